// Single instance: the first copy answers; a later copy hands its working
// directory and arguments over and ends before anything else of it starts.
#include "single_instance.h"

#include <cstdio>
#include <cstdlib>

#include "shell/utf.h"

namespace tavolin::services::relay {

Names names(std::string_view identifier) {
    std::string id(identifier);
    return Names{id + "-sim", id + "-sic", id + "-siw", id + "-quit"};
}

std::string encode(std::string_view cwd, const std::vector<std::string>& args) {
    std::string payload = shell::sanitize_utf8(cwd);
    for (const auto& arg : args) {
        payload += '\0';
        payload += shell::sanitize_utf8(arg);
    }
    return payload;
}

std::optional<Delivery> decode(uint64_t code, std::string_view bytes) {
    char separator;
    if (code == kNulSeparated) {
        separator = '\0';
    } else if (code == kBarSeparated) {
        separator = '|';
        bytes = bytes.substr(0, bytes.find('\0'));
    } else {
        return std::nullopt;
    }
    // Neither separator can be swallowed by an invalid sequence: both are
    // ASCII, which always ends one.
    std::string text = shell::sanitize_utf8(bytes);
    Delivery d;
    size_t at = text.find(separator);
    d.cwd = text.substr(0, at);
    while (at != std::string::npos) {
        size_t next = text.find(separator, at + 1);
        d.args.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return d;
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    auto at = [&](size_t k) -> char16_t { return k < line.size() ? line[k] : u'\0'; };
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };

    // Argument 0 is a path: quotes group, backslashes are just characters.
    std::u16string first;
    bool quoted = false;
    for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        else first += line[i];
    }
    args.push_back(std::move(first));

    quoted = false;
    for (;;) {
        while (blank(at(i))) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        for (;;) {
            size_t backslashes = 0;
            while (at(i) == u'\\') {
                ++i;
                ++backslashes;
            }
            bool literal = true;
            if (at(i) == u'"') {
                if (backslashes % 2 == 0) {
                    // Inside quotes, "" stands for one quotation mark.
                    if (quoted && at(i + 1) == u'"') {
                        ++i;
                    } else {
                        literal = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            arg.append(backslashes, u'\\');
            if (i >= line.size() || (!quoted && blank(line[i]))) break;
            if (literal) arg += line[i];
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

namespace {

// Ends a later copy the way the Shell's clean-up before exit would, with what
// a later copy has by this point: nothing of its own but the service's
// transport, which the caller has already closed; the streams are flushed.
[[noreturn]] void end_second_copy() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

class SingleInstance : public shell::Service {
public:
    SingleInstance(SecondInstanceCallback callback, std::function<std::unique_ptr<RelayTransport>()> transport,
                   std::function<void()> end_process)
        : callback_(std::move(callback)), make_transport_(std::move(transport)), end_process_(std::move(end_process)) {}

    std::string_view name() const override { return "single-instance"; }

    shell::Status init(shell::AppHandle& app) override {
        Names n = names(app.context().config.identifier);
        transport_ = make_transport_();
        if (transport_->claim(n) == RelayTransport::Claim::Second) {
            hand_over(n);
            transport_.reset();
            end_process_();
            return shell::Error{"handed over to the running copy"};
        }
        // A relay that cannot be set up costs only the hand-over; the program
        // itself still starts.
        (void)transport_->listen(n, [app, callback = callback_](uint64_t code, std::string_view bytes) mutable {
            if (code == kQuitRequest) return app.exit(0);
            auto delivery = decode(code, bytes);
            if (!delivery || !callback) return;
            // A later copy may hand over while this one still makes its
            // window (which pumps messages); it is answered once that is done.
            app.after_setup([app, callback, d = std::move(*delivery)]() mutable {
                callback(app, std::move(d.args), std::move(d.cwd));
            });
        });
        return {};
    }

    void on_exit(shell::AppHandle&) override {
        if (transport_) transport_->release();
    }

private:
    void hand_over(const Names& n) {
        // The running copy may still be starting: give it about a second.
        bool found = false;
        for (int attempt = 0; attempt < kSearchAttempts && !found; ++attempt) {
            if (attempt > 0) transport_->pause(kSearchPause);
            found = transport_->find(n);
        }
        if (!found) return;
        transport_->allow_foreground();
        std::string payload = encode(transport_->current_directory(), transport_->arguments());
        transport_->send(kNulSeparated, payload);
    }

    SecondInstanceCallback callback_;
    std::function<std::unique_ptr<RelayTransport>()> make_transport_;
    std::function<void()> end_process_;
    std::unique_ptr<RelayTransport> transport_;
};

}  // namespace

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback,
                                                std::function<std::unique_ptr<RelayTransport>()> transport,
                                                std::function<void()> end_process) {
    return std::make_unique<SingleInstance>(std::move(callback), std::move(transport), std::move(end_process));
}

}  // namespace tavolin::services::relay

namespace tavolin::services {

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback) {
    return relay::single_instance(std::move(callback), relay::make_relay_transport, relay::end_second_copy);
}

}  // namespace tavolin::services
