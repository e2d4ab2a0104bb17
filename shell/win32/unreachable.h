// What the WebView2 web view needs to recover from an unreachable service:
// which navigation errors are network failures, their reasons in words, and
// word of the network coming back.
#pragma once

#include <windows.h>

#include <string>

#include "shell/win32/webview2_abi.h"

namespace shell::win32 {

// Whether a top-level navigation that completed with status failed for a
// network reason. error_page: the runtime committed its error page for it
// (a download ends with no page).
bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status, bool error_page);

// The reason shown and told for such a failure.
std::string failure_reason(COREWEBVIEW2_WEB_ERROR_STATUS status);

// Posts message to window whenever an IP address comes up on this machine
// (the network came back), from the first watch() until destroyed. Where
// the system offers no such notice, nothing is posted.
class AddressWatch {
public:
    AddressWatch() = default;
    ~AddressWatch();
    AddressWatch(const AddressWatch&) = delete;
    AddressWatch& operator=(const AddressWatch&) = delete;

    void watch(HWND window, UINT message);
    // Any thread.
    void post() const { PostMessageW(window_, message_, 0, 0); }

private:
    HANDLE notification_ = nullptr;
    bool tried_ = false;
    HWND window_ = nullptr;
    UINT message_ = 0;
};

}  // namespace shell::win32
