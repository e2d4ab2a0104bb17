#include "shell/gtk/unreachable.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace shell::gtk {

// WebKit passes the network library's own errors through. Network reasons:
// - name resolution: G_RESOLVER_ERROR_NOT_FOUND, _TEMPORARY_FAILURE (also what
//   a machine without a network gets), G_IO_ERROR_HOST_NOT_FOUND;
// - no way there: G_IO_ERROR_NETWORK_UNREACHABLE, _HOST_UNREACHABLE,
//   _CONNECTION_REFUSED, _PROXY_FAILED;
// - lost on the way: G_IO_ERROR_CONNECTION_CLOSED (a reset; the same value as
//   _BROKEN_PIPE), _NOT_CONNECTED, _TIMED_OUT, WEBKIT_NETWORK_ERROR_TRANSPORT,
//   SOUP_SESSION_ERROR_PARSING (an answer that is not HTTP);
// - TLS: G_TLS_ERROR_BAD_CERTIFICATE (what load-failed-with-tls-errors ends in
//   when it is let through), _NOT_TLS, _HANDSHAKE, _EOF, _MISC,
//   _INAPPROPRIATE_FALLBACK.
// Not: WEBKIT_NETWORK_ERROR_CANCELLED (stopped, refused, superseded), every
// WEBKIT_POLICY_ERROR (a download, a response the engine does not show), a
// proxy or a server that wants credentials, a client certificate, and any
// error not named here. An HTTP error status is a page, never a failure.
bool is_network_failure(const GError* error) {
    if (!error) return false;
    if (error->domain == G_RESOLVER_ERROR)
        return error->code == G_RESOLVER_ERROR_NOT_FOUND || error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_PROXY_FAILED:
            case G_IO_ERROR_CONNECTION_CLOSED:
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_TIMED_OUT:
                return true;
            default:
                return false;
        }
    }
    if (error->domain == G_TLS_ERROR) {
        switch (error->code) {
            case G_TLS_ERROR_BAD_CERTIFICATE:
            case G_TLS_ERROR_NOT_TLS:
            case G_TLS_ERROR_HANDSHAKE:
            case G_TLS_ERROR_EOF:
            case G_TLS_ERROR_MISC:
            case G_TLS_ERROR_INAPPROPRIATE_FALLBACK:
                return true;
            default:
                return false;
        }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR) return error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
    if (error->domain == SOUP_SESSION_ERROR) return error->code == SOUP_SESSION_ERROR_PARSING;
    return false;
}

NetworkWatch::~NetworkWatch() {
    if (monitor_ && handler_) g_signal_handler_disconnect(monitor_, handler_);
}

void NetworkWatch::watch(std::function<void()> on_available) {
    on_available_ = std::move(on_available);
    if (monitor_) return;
    monitor_ = g_network_monitor_get_default();
    if (monitor_) handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
}

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* watch = static_cast<NetworkWatch*>(self);
    if (available && watch->on_available_) watch->on_available_();
}

}  // namespace shell::gtk
