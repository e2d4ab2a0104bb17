// The WebKitGTK web view of a window, configured as the Shell's web view host
// settings require: persistent browsing data, page scripts, the page message
// channel, the local origins, navigation and permission decisions.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/download.h"
#include "shell/gtk/gobject.h"
#include "shell/gtk/print.h"
#include "shell/gtk/unreachable.h"
#include "shell/platform.h"
#include "shell/unreachable.h"
#include "shell/webhost.h"

namespace shell::gtk {

class WebView {
public:
    // What can keep a web view from being made (its browsing-data folder),
    // checked and set up ahead of create().
    static Status prepare(WebHost& host);
    // The web view of owner; it does not load anything yet.
    static Result<std::unique_ptr<WebView>> create(const WindowConfig& config, WebHost& host, Window& owner);
    ~WebView();
    WebView(const WindowConfig& config, WebHost& host, Window& owner);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    void load(const std::string& url);
    void eval(const std::string& script);

private:
    Status build();
    bool allows(const std::string& uri);

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_resource(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                            gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void on_zoom(GObject*, GParamSpec*, gpointer self);
    static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer);
    static void on_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_retry_timer(gpointer self);
    Recovery::Port recovery_port();
    bool retry_ended();

    WindowConfig config_;
    WebHost& host_;
    Window& owner_;
    Object<WebKitUserContentManager> content_;
    Object<WebKitWebView> view_;
    gint64 last_crash_ = 0;
    // The main frame's load: the address the hook was asked about last, and
    // its answer; kept for the load that the answer starts.
    std::string judged_;
    bool judged_allowed_ = true;
    bool keep_judged_ = false;
    std::string clicked_;  // a link the top document's user or script just clicked
    // The latest addresses any frame decided to navigate to.
    std::array<std::string, 4> decided_;
    size_t next_decided_ = 0;
    std::string document_origin_;  // of the main frame's committed document
    std::unique_ptr<Printing> printing_;
    std::unique_ptr<Downloads> downloads_;
    // The service could not be reached: our page stands in for the address
    // (alternate HTML, so that a reload retries it) until a retry loads it.
    Recovery recovery_;
    NetworkWatch network_;
    guint retry_timer_ = 0;
    bool page_pending_ = false;  // our page is asked for
    bool page_load_ = false;     // the load under way is our page
    bool retrying_ = false;      // the load under way retries the outage's address
    bool retry_refused_ = false;  // and one of its hops left the service
};

}  // namespace shell::gtk
