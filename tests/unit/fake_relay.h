// A scripted single-instance transport: which copy this is, on which search
// attempt the running copy shows up, and a log of every step.
#pragma once

#include <string>
#include <vector>

#include "src/services/single_instance.h"

namespace fake {

namespace relay = tavolin::services::relay;

struct RelayScript {
    relay::RelayTransport::Claim claim = relay::RelayTransport::Claim::First;
    int found_on_attempt = 1;  // 0: never found
    std::string cwd = "C:\\Work";
    std::vector<std::string> args{"C:\\Apps\\tavolin.exe", "--hidden"};
    bool listen_fails = false;

    std::vector<std::string> log;
    relay::Names names;
    relay::RelayTransport::Receiver receiver;
    uint64_t sent_code = 0;
    std::string sent;
};

class Relay : public relay::RelayTransport {
public:
    explicit Relay(RelayScript& script) : s_(script) {}
    ~Relay() override { s_.log.push_back("closed"); }

    Claim claim(const relay::Names& names) override {
        s_.log.push_back("claim " + names.mutex);
        s_.names = names;
        return s_.claim;
    }
    shell::Status listen(const relay::Names& names, Receiver receiver) override {
        s_.log.push_back("listen " + names.window_class + " " + names.window_name);
        if (s_.listen_fails) return shell::Error{"no window"};
        s_.receiver = std::move(receiver);
        return {};
    }
    void release() override { s_.log.push_back("release"); }
    bool find(const relay::Names&) override {
        ++attempts_;
        s_.log.push_back("find");
        return s_.found_on_attempt > 0 && attempts_ >= s_.found_on_attempt;
    }
    void pause(std::chrono::milliseconds time) override { s_.log.push_back("pause " + std::to_string(time.count())); }
    void allow_foreground() override { s_.log.push_back("allow_foreground"); }
    std::string current_directory() override { return s_.cwd; }
    std::vector<std::string> arguments() override { return s_.args; }
    void send(uint64_t code, std::string_view payload) override {
        s_.log.push_back("send " + std::to_string(code));
        s_.sent_code = code;
        s_.sent = std::string(payload);
    }

private:
    RelayScript& s_;
    int attempts_ = 0;
};

}  // namespace fake
