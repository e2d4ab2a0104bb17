/*
 * Checks a page's open_url requests and hands the accepted addresses to the system's default
 * programs. handle checks the arguments and refuses any program chosen by the page. openable_url
 * then parses the address, allows only four schemes and re-serialises it. The launch is posted to
 * the UI thread, where without_attachments removes mail attachment parameters just before
 * system_open. init_scripts returns the embedded link-interception script as the service's only
 * init script.
 */
#include "opener.h"

#include <algorithm>

#include "services.h"
#include "shell/bridge.h"
#include "shell/log.h"
#include "shell/platform.h"
#include "shell/url.h"

namespace embedded {
// The script's bytes and their length are linked into the program; init_scripts builds its string
// from both, going by the size rather than by any terminator.
extern const uint8_t js_link_interception[];
extern const size_t js_link_interception_size;
}  // namespace embedded

namespace tavolin::services {

namespace {

// Returns the value of one hexadecimal digit in either case, or -1, which parameter_name takes as
// "not an escape".
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A parameter's name as a mail program reads it: percent-decoded, in lower
// case, without surrounding blanks.
std::string parameter_name(std::string_view parameter) {
    std::string_view raw = parameter.substr(0, parameter.find('='));
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
        int high = 0, low = 0;
        // A percent sign is decoded only when two hex digits follow it; "%4" or "%zz" are copied
        // as they are. high and low are set inside the condition, so they hold real values only
        // when every check passed. Example: "attach%20=x" decodes to "attach ", which the trimming
        // below turns into "attach".
        if (raw[i] == '%' && i + 2 < raw.size() && (high = hex_digit(raw[i + 1])) >= 0 &&
            (low = hex_digit(raw[i + 2])) >= 0) {
            name += char(high * 16 + low);
            i += 2;
        } else {
            name += raw[i];
        }
    }
    // Lowering runs after decoding, so escaped capitals are caught too; only ASCII letters change.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // A name that is empty or made only of blanks yields "", which without_attachments keeps.
    size_t first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// Compares the prefix without regard to case, so "MAILTO:" and "Mailto:" count as mail addresses;
// anything shorter fails at once.
bool starts_with_mailto(std::string_view url) {
    constexpr std::string_view scheme = "mailto:";
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

// Some mail programs attach the local files that "attach" parameters name,
// so a page could have a user mail away a file with one click.
std::string without_attachments(std::string_view url) {
    size_t query = url.find('?');
    // Only a mailto address that has a query is rewritten; every other address is returned byte
    // for byte.
    if (!starts_with_mailto(url) || query == std::string_view::npos) return std::string(url);
    // A fragment is looked for only after the '?', and everything from it on is copied back
    // unchanged.
    size_t fragment = std::min(url.find('#', query), url.size());
    std::string_view parameters = url.substr(query + 1, fragment - query - 1);
    std::string kept;
    bool any = false;
    // `<=` makes a trailing or empty segment count too, so "a&" keeps both "a" and the empty
    // segment, and its ampersand survives. Example: "mailto:x@y?subject=Hi&Attach=%2Fp&body=b#f"
    // becomes "mailto:x@y?subject=Hi&body=b#f".
    for (size_t start = 0; start <= parameters.size();) {
        size_t end = std::min(parameters.find('&', start), parameters.size());
        std::string_view parameter = parameters.substr(start, end - start);
        std::string name = parameter_name(parameter);
        if (name != "attach" && name != "attachment") {
            // Kept parameters are copied raw, not decoded, in their original order, joined by
            // single ampersands.
            if (any) kept += '&';
            kept += parameter;
            any = true;
        }
        start = end + 1;
    }
    std::string out(url.substr(0, query));
    // When every parameter asked for an attachment, the '?' goes too: "mailto:x@y?attach=f"
    // becomes "mailto:x@y".
    if (any) out += "?" + kept;
    out += url.substr(fragment);
    return out;
}

shell::Result<std::string> openable_url(std::string_view text) {
    auto url = shell::parse_url(text);
    if (!url) return shell::Error{"Not allowed to open url " + std::string(text) + ": it is not a valid URL"};
    const std::string& scheme = url->scheme;
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        return shell::Error{"Not allowed to open url " + std::string(text) +
                            ": only http, https, mailto and tel addresses may be opened"};
    // The parsed form: what the system sees is exactly what was judged.
    return url->href();
}

std::vector<std::string> OpenerService::init_scripts() const {
    return {std::string(reinterpret_cast<const char*>(embedded::js_link_interception),
                        embedded::js_link_interception_size)};
}

bool OpenerService::handle(shell::AppHandle& app, shell::Invocation& call) {
    // Any other command is left to other services by returning false; from here on every call is
    // answered and true is returned.
    if (call.name() != "open_url") return false;
    auto url = call.args().find("url");
    if (url == call.args().end()) {
        call.reject("command open_url missing required key url");
        return true;
    }
    if (!url->is_string()) {
        call.reject("invalid args `url` for command `open_url`: invalid type: " + std::string(url->type_name()) +
                    ", expected a string");
        return true;
    }
    auto with = call.args().find("with");
    // An explicit null for "with" is treated the same as no "with" key.
    if (with != call.args().end() && !with->is_null()) {
        // A page never picks the program that runs.
        call.reject("Not allowed to open url " + url->get<std::string>() + " with a program chosen by the page");
        return true;
    }
    auto target = openable_url(url->get<std::string>());
    if (!target) {
        call.reject(target.error().message);
        return true;
    }
    // The system's launchers expect the UI thread (a single-threaded apartment on Windows).
    app.post([call, address = without_attachments(target.value())]() mutable {
        shell::Status opened = shell::system_open(address, std::nullopt);
        if (opened) return call.resolve(nullptr);
        // The log shows the address only through log_address and hides it inside the system's
        // message, while the page still receives the full message.
        shell::log("the system did not open ", shell::log_address(address), ": ",
                   shell::hide_address(opened.error().message, address));
        call.reject(opened.error().message);
    });
    return true;
}

// The service keeps no state, so one plain instance serves the whole program.
std::unique_ptr<shell::Service> opener() { return std::make_unique<OpenerService>(); }

}  // namespace tavolin::services
