// (The IP Helper's declarations want Winsock's first.)
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include "shell/win32/unreachable.h"

#include <utility>

namespace shell::win32 {

namespace {

struct Reason {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    const char* text;
};

// The network reasons, with what they are called on the page:
// - a certificate the runtime does not accept for the server (a network in
//   the middle, or a clock far off): CERTIFICATE_COMMON_NAME_IS_INCORRECT,
//   _EXPIRED, _REVOKED, _IS_INVALID;
// - no way there: HOST_NAME_NOT_RESOLVED, SERVER_UNREACHABLE, CANNOT_CONNECT;
// - lost on the way: TIMEOUT, CONNECTION_RESET, CONNECTION_ABORTED,
//   DISCONNECTED, ERROR_HTTP_INVALID_SERVER_RESPONSE (an answer that is not
//   HTTP).
// Not: UNKNOWN, OPERATION_CANCELED (stopped, refused, superseded),
// REDIRECT_FAILED, UNEXPECTED_ERROR, credentials a server or proxy wants,
// CLIENT_CERTIFICATE_CONTAINS_ERRORS, and any status added later.
constexpr Reason kReasons[] = {
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, "The server's certificate is for another name"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "The server's certificate has expired"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, "The server's certificate has been revoked"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, "The server's certificate is not valid"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "The server could not be reached"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "The connection timed out"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server's answer could not be read"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "The connection was aborted"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, "The connection was reset"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "The network connection was lost"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "Could not connect to the server"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "The server's name could not be resolved"},
};

const Reason* find_reason(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    for (const Reason& r : kReasons)
        if (r.status == status) return &r;
    return nullptr;
}

// On a thread of the system's: the window's thread takes it from here. An
// address that came or became usable; one that went is no news.
void CALLBACK on_address_change(PVOID watch, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE type) {
    if (type == MibAddInstance || type == MibParameterNotification) static_cast<AddressWatch*>(watch)->post();
}

}  // namespace

bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status, bool error_page) {
    // A download ends aborted too, but with no page.
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED) return error_page;
    return find_reason(status) != nullptr;
}

std::string failure_reason(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    const Reason* r = find_reason(status);
    return std::string(r ? r->text : "The page could not be loaded") + " (WebView2 error status " +
           std::to_string(int(status)) + ")";
}

AddressWatch::~AddressWatch() {
    // Waits for a call of ours under way.
    if (notification_) CancelMibChangeNotify2(notification_);
}

void AddressWatch::watch(HWND window, UINT message) {
    if (notification_ || std::exchange(tried_, true)) return;
    window_ = window;
    message_ = message;
    if (NotifyUnicastIpAddressChange(AF_UNSPEC, on_address_change, this, FALSE, &notification_) != NO_ERROR)
        notification_ = nullptr;
}

}  // namespace shell::win32
