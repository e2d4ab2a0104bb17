// Which of the engine's load errors get the unreachable page on Linux.
#include <gtest/gtest.h>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject.h"
#include "shell/gtk/unreachable.h"

namespace {

using shell::gtk::adopt;
using shell::gtk::is_network_failure;

// Each row pairs an error domain and code with the answer is_network_failure must give. The false
// rows inside the same domains (cancelled, internal, proxy authentication, certificate required)
// show the domain alone does not decide.
TEST(NetworkFailure, NetworkReasonsAreThoseOfTheNetworkOnly) {
    struct Case {
        GQuark domain;
        // Codes only mean something within their domain: the last row reuses the
        // connection-refused number under another quark and must not count.
        int code;
        bool network;
    } cases[] = {
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, false},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
        {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, true},
        {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, false},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        {G_IO_ERROR, G_IO_ERROR_FAILED, false},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, true},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, false},
        {G_TLS_ERROR, G_TLS_ERROR_UNAVAILABLE, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, true},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, false},
        {g_quark_from_static_string("some-other-quark"), G_IO_ERROR_CONNECTION_REFUSED, false},
    };
    for (const Case& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        // The domain name and code go into the failure text so a failing row can be told apart
        // inside the loop.
        EXPECT_EQ(is_network_failure(error), c.network) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    // No error at all is never a network failure.
    EXPECT_FALSE(is_network_failure(nullptr));
}

// The error here comes from a real connection attempt, so the test checks what GIO actually
// reports rather than a hand-built error.
TEST(NetworkFailure, ARefusedConnectionIsOne) {
    // A port nobody listens on: bound, never listened to, so it stays free.
    auto socket =
        adopt(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    ASSERT_TRUE(socket);
    // Port 0 lets the system choose a free port; the real port is read back from the bound socket.
    auto any = adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    ASSERT_TRUE(g_socket_bind(socket.get(), any.get(), FALSE, nullptr));
    auto bound = adopt(g_socket_get_local_address(socket.get(), nullptr));
    auto client = adopt(g_socket_client_new());
    GError* error = nullptr;
    // A blocking connect to the bound but unlistened port is refused at once, leaving connection
    // empty and error set.
    auto connection = adopt(g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(bound.get()), nullptr, &error));
    ASSERT_FALSE(connection);
    ASSERT_TRUE(error);
    EXPECT_TRUE(is_network_failure(error)) << error->message;
    // The error is not held by adopt, so it is freed by hand.
    g_error_free(error);
}

}  // namespace
