// A page's message text: the duplicate-key scan the bridge runs on it, then
// the notification readers on its payload, as the bridge and service do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/platform.h"
#include "src/services/notification.h"
#include "src/services/toast.h"

using namespace tavolin::services;

// The service's object file names the backend's presenter and program path;
// the readers need neither, and the fuzzer never creates the service.
std::unique_ptr<ToastPresenter> tavolin::services::make_toast_presenter() { return nullptr; }
shell::Result<std::string> shell::executable_path() { return shell::Error{"not in the fuzzer"}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto duplicates = shell::duplicate_keys(text);
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) return 0;
    if (auto n = read_notification_data(message, duplicates); n.ok()) (void)to_json(*n).dump();
    (void)read_action_types(message, duplicates);
    if (message.is_object()) {
        if (auto it = message.find("options"); it != message.end()) (void)read_notification_data(*it, duplicates);
        if (auto it = message.find("types"); it != message.end()) (void)read_action_types(*it, duplicates);
    }
    return 0;
}
