// The command bridge: page messages in, judged, routed to a service on the
// runtime, answered on the UI thread; and page channels for later messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app.h"

namespace shell {

// A page function that native code may call again later. It lives as long as
// the document that created it.
struct Channel {
    std::string window;
    uint64_t document = 0;
    uint32_t id = 0;
};

// Sends value to the channel's page function (the send itself happens on the
// UI thread). False when the channel's document is gone: nothing is sent and
// the caller should forget the channel.
bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::json& value);
// The same, for values whose key order matters to the page.
bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::ordered_json& value);

// JSON pointers ("/options/title") of keys given more than once in text,
// which a JSON object alone cannot show (it keeps the last).
std::set<std::string> duplicate_keys(std::string_view text);

// One page command on its way to a service. Copies share the answer: the
// first resolve or reject wins, later ones are ignored.
class Invocation {
public:
    struct Reply;

    Invocation(AppHandle app, std::string command, nlohmann::json args, std::string window, uint64_t document,
               uint32_t resolve_id, uint32_t reject_id, std::set<std::string> duplicates = {});

    // "plugin:notification|notify"
    const std::string& command() const { return command_; }
    // The service name between "plugin:" and the bar ("notification").
    std::string service() const;
    // The command name after the bar ("notify").
    std::string name() const;
    const nlohmann::json& args() const { return args_; }
    const std::string& window() const { return window_; }

    // Keys given twice below args[key], as pointers relative to args[key]
    // ("/title" for a second "title" directly inside it).
    std::set<std::string> duplicates_in(std::string_view key) const;

    // The page channel passed as args[key], if that is one.
    std::optional<Channel> channel(std::string_view key) const;

    void resolve(const nlohmann::json& value);
    void reject(const std::string& text);
    bool answered() const;

private:
    AppHandle app_;
    std::string command_;
    nlohmann::json args_;
    std::string window_;
    uint64_t document_;
    std::set<std::string> duplicates_;
    std::shared_ptr<Reply> reply_;
};

// The page-side function the bridge calls with answers and channel messages.
inline constexpr std::string_view kPageReceiver = "window.__TAVOLIN_INTERNALS__.receive";

}  // namespace shell
