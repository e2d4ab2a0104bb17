// The whole path of a page message: read within its bounds, duplicate keys
// noted, judged for the web app, the local origin and a page that may run
// nothing, routed to its service, and read by the notification service as it
// would be. The input may stand for a long message (see amplify), so that
// deep and repetitive ones are reached too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz.h"
#include "shell/bridge.h"
#include "shell/platform.h"
#include "src/program.h"
#include "src/services/notification.h"
#include "src/services/toast.h"

using json = nlohmann::json;
using shell::PageMessage;

std::unique_ptr<tavolin::services::ToastPresenter> tavolin::services::make_toast_presenter() { return nullptr; }
shell::Result<std::string> shell::executable_path() { return shell::Error{"not in the fuzzer"}; }

namespace {

// "\x01" c0 c1 head "\x02" fragment "\x02" tail: head, then the fragment
// (c0 + 256 * c1) * 64 times, then tail; up to twice the message bound.
// Anything else is the message itself.
std::string amplify(std::string_view in) {
    if (in.size() < 3 || in[0] != '\x01') return std::string(in);
    size_t count = (uint8_t(in[1]) + 256 * size_t(uint8_t(in[2]))) * 64;
    in.remove_prefix(3);
    size_t a = in.find('\x02');
    size_t b = a == std::string_view::npos ? a : in.find('\x02', a + 1);
    if (b == std::string_view::npos) return std::string(in);
    std::string_view head = in.substr(0, a), fragment = in.substr(a + 1, b - a - 1), tail = in.substr(b + 1);
    std::string out(head);
    for (size_t i = 0; i < count && !fragment.empty() && out.size() < 2 * shell::kMaxMessageBytes; ++i)
        out += fragment;
    return out += tail;
}

// Depth and number of values of a parsed value, without recursion.
void measure(const json& root, size_t& depth, size_t& values) {
    std::vector<std::pair<const json*, size_t>> stack{{&root, 1}};
    depth = values = 0;
    while (!stack.empty()) {
        auto [v, d] = stack.back();
        stack.pop_back();
        ++values;
        depth = std::max(depth, d);
        if (v->is_structured())
            for (const auto& child : *v) stack.push_back({&child, d + 1});
    }
}

// Every duplicate the bridge noted is a key of an object at that place.
void check_duplicates(const json& args, const shell::DuplicateKeys& duplicates) {
    for (const std::string& pointer : duplicates.pointers()) {
        json::json_pointer at(pointer);
        FUZZ_CHECK(args.contains(at));
        FUZZ_CHECK(args.at(at.parent_pointer()).is_object());
    }
}

void route(const PageMessage& m) {
    using namespace tavolin::services;
    // As the bridge routes: the service between "plugin:" and the bar.
    std::string_view command = m.command;
    if (command.rfind("plugin:notification|", 0) != 0) return;
    if (auto it = m.args.find("options"); it != m.args.end())
        if (auto n = read_notification_data(*it, m.duplicates.in("options")); n.ok()) (void)to_json(*n).dump();
    if (auto it = m.args.find("types"); it != m.args.end()) (void)read_action_types(*it, m.duplicates.in("types"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto table = tavolin::access_table();
    static const shell::acl::Caller callers[] = {
        shell::acl::caller_for("main", "main", tavolin::kWebAppAddress),
        shell::acl::caller_for("main", "main", "ossel://localhost/"),
        shell::acl::caller_for("main", "main", "https://elsewhere.example/"),
    };
    const std::string text = amplify(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& caller : callers) {
        PageMessage m = shell::read_page_message(text, table.value(), caller);
        switch (m.fate) {
            case PageMessage::Fate::Drop:
                break;
            case PageMessage::Fate::Reject:
                FUZZ_CHECK(m.rejection.rfind("invalid command message: ", 0) == 0 ||
                           m.rejection == shell::acl::refusal(m.command) ||
                           m.rejection.rfind("invalid args for command `", 0) == 0);
                break;
            case PageMessage::Fate::Run: {
                FUZZ_CHECK(text.size() <= shell::kMaxMessageBytes);
                FUZZ_CHECK(shell::acl::judge(table.value(), m.command, caller).has_value());
                FUZZ_CHECK(m.args.is_object());
                size_t depth = 0, values = 0;
                measure(m.args, depth, values);
                FUZZ_CHECK(depth + 1 <= shell::kMaxMessageDepth && values <= shell::kMaxMessageValues);
                check_duplicates(m.args, m.duplicates);
                // What the library itself makes of the text agrees.
                json whole = json::parse(text, nullptr, false);
                FUZZ_CHECK(whole.is_object());
                auto payload = whole.find("payload");
                FUZZ_CHECK(payload == whole.end() || payload->is_null() ? m.args == json::object()
                                                                       : m.args == *payload);
                route(m);
                break;
            }
        }
        // A page that may run nothing never gets past the judge.
        if (&caller == &callers[2]) FUZZ_CHECK(m.fate != PageMessage::Fate::Run);
    }
    return 0;
}
