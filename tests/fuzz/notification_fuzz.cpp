// A page's command arguments: read by the bridge as the payload of a message
// from the web app (duplicate keys noted on the way), then the notification
// readers on them, as the service does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz.h"
#include "shell/bridge.h"
#include "shell/platform.h"
#include "src/program.h"
#include "src/services/notification.h"
#include "src/services/toast.h"

using namespace tavolin::services;

// The service's object file names the backend's presenter and program path;
// the readers need neither, and the fuzzer never creates the service.
std::unique_ptr<ToastPresenter> tavolin::services::make_toast_presenter() { return nullptr; }
shell::Result<std::string> shell::executable_path() { return shell::Error{"not in the fuzzer"}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto table = tavolin::access_table();
    static const auto caller = shell::acl::caller_for("main", "main", tavolin::kWebAppAddress);
    std::string text = R"({"cmd":"plugin:notification|notify","callback":1,"error":2,"payload":)";
    text.append(reinterpret_cast<const char*>(data), size);
    text += "}";
    auto m = shell::read_page_message(text, table.value(), caller);
    if (m.fate != shell::PageMessage::Fate::Run) return 0;
    FUZZ_CHECK(m.args.is_object());
    if (auto n = read_notification_data(m.args, m.duplicates); n.ok()) (void)to_json(*n).dump();
    (void)read_action_types(m.args, m.duplicates);
    if (auto it = m.args.find("options"); it != m.args.end())
        (void)read_notification_data(*it, m.duplicates.in("options"));
    if (auto it = m.args.find("types"); it != m.args.end()) (void)read_action_types(*it, m.duplicates.in("types"));
    return 0;
}
