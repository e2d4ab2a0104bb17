// An app on the fake platform whose pages can send commands through the real
// bridge, with a UI-thread queue that runtime threads may post to.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_badge.h"
#include "fake_platform.h"
#include "fake_toast.h"
#include "shell/app_state.h"
#include "shell/bridge.h"
#include "src/program.h"
#include "src/services/badge.h"
#include "src/services/notification.h"
#include "src/services/opener.h"
#include "src/services/services.h"

namespace rig {

using json = nlohmann::json;

inline constexpr const char* kRemote = "https://" TAVOLIN_APP_HOST "/";

// The fake backend, with a posting queue that any thread may fill.
class Backend : public fake::Backend {
public:
    using fake::Backend::Backend;
    void post(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    // Runs posted tasks until done() holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) return true;
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(lock_);
                if (!wake_.wait_until(hold, end, [&] { return !queue_.empty(); })) return done();
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

struct Answer {
    bool resolved = false;
    json value;
};

// Picks "receive(id, value)" calls out of what a window evaluated.
inline std::optional<json> received(const fake::Window& w, uint32_t id) {
    std::string head = std::string(shell::kPageReceiver) + "(" + std::to_string(id) + ", ";
    for (auto& s : w.scripts)
        if (s.rfind(head, 0) == 0 && s.back() == ')') return json::parse(s.substr(head.size(), s.size() - head.size() - 1));
    return std::nullopt;
}

struct App {
    std::shared_ptr<fake::Log> log = std::make_shared<fake::Log>();
    Backend* backend = nullptr;
    std::shared_ptr<fake::Toasts> toasts = std::make_shared<fake::Toasts>();
    tavolin::services::NotificationService* notifications = nullptr;
    std::shared_ptr<fake::BadgePort> badge_port = std::make_shared<fake::BadgePort>();
    tavolin::services::BadgeService* badge = nullptr;
    // What the badge listener heard, and how often the window was raised (UI thread).
    std::vector<std::optional<shell::Badge>> badges;
    int raised = 0;
    std::unique_ptr<shell::App> app;
    uint32_t next_id = 1;

    explicit App(tavolin::services::ToastWaits waits = {},
                 std::chrono::milliseconds focus_grace = tavolin::services::kFocusGrace) {
        auto b = std::make_unique<Backend>(fake::Options{}, log);
        backend = b.get();
        auto n = std::make_unique<tavolin::services::NotificationService>(
            toasts, waits, [this](shell::AppHandle&) { ++raised; }, focus_grace);
        notifications = n.get();
        auto badges_service = std::make_unique<tavolin::services::BadgeService>(
            badge_port, [this](shell::AppHandle&, const std::optional<shell::Badge>& b) { badges.push_back(b); });
        badge = badges_service.get();
        shell::Builder builder;
        builder.add_service(std::move(n)).add_service(tavolin::services::opener()).add_service(std::move(badges_service));
        auto context = tavolin::build_context();
        EXPECT_TRUE(context.ok());
        auto built = builder.build(std::move(context.value()), std::move(b));
        EXPECT_TRUE(built.ok());
        app = std::move(built.value());
        window("main");
    }

    shell::AppHandle& handle() { return app->handle(); }

    fake::Window& window(const std::string& label) {
        if (!backend->windows.count(label)) {
            shell::WindowConfig config;
            config.label = label;
            EXPECT_TRUE(handle().create_window(config).ok());
        }
        return *backend->windows.at(label);
    }

    // Posts a raw message as the page at url in window label would.
    void post_text(const std::string& text, const std::string& label = "main", const std::string& url = kRemote) {
        handle().state().web->on_message(window(label), url, text);
    }

    // Sends a command and waits for its answer; nothing when none comes.
    std::optional<Answer> call(const std::string& cmd, const json& payload = json::object(),
                               const std::string& label = "main", const std::string& url = kRemote) {
        uint32_t ok = next_id++, err = next_id++;
        post_text(json{{"cmd", cmd}, {"callback", ok}, {"error", err}, {"payload", payload}}.dump(), label, url);
        return wait_answer(label, ok, err);
    }

    std::optional<Answer> wait_answer(const std::string& label, uint32_t ok, uint32_t err,
                                      std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        fake::Window& w = window(label);
        std::optional<Answer> answer;
        backend->pump_until(
            [&] {
                if (auto v = received(w, ok)) answer = Answer{true, *v};
                if (auto v = received(w, err)) answer = Answer{false, *v};
                return answer.has_value();
            },
            limit);
        return answer;
    }

    // Runs what is posted for a while (for things that should not happen).
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150)) {
        backend->pump_until([] { return false; }, time);
    }
};

}  // namespace rig
