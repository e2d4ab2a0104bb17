// The relay's payload and a later copy's hand-over. Nothing here needs the
// Shell: the Linux front program (shell/gtk/front.cpp) links it on its own.
#include <cstdio>
#include <cstdlib>

#include "shell/utf.h"
#include "single_instance.h"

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

void hand_over(RelayTransport& transport, const Names& n) {
    // The running copy may still be starting: give it about a second.
    bool found = false;
    for (int attempt = 0; attempt < kSearchAttempts && !found; ++attempt) {
        if (attempt > 0) transport.pause(kSearchPause);
        found = transport.find(n);
    }
    if (!found) return;
    transport.allow_foreground();
    std::string payload = encode(transport.current_directory(), transport.arguments());
    transport.send(kNulSeparated, payload);
}

bool handed_over(std::string_view identifier) {
    Names n = names(identifier);
    auto transport = make_relay_transport();
    if (transport->claim(n) != RelayTransport::Claim::Second) return false;
    hand_over(*transport, n);
    return true;
}

// A later copy has nothing of its own by now but its transport, which the
// caller has closed; the streams are flushed.
void end_second_copy() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace tavolin::services::relay
