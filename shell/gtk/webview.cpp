#include "shell/gtk/webview.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <random>

#include "build_config.h"
#include "shell/file.h"

namespace shell::gtk {

namespace {

// The Shell's own origins: local pages and the command bridge's traffic.
constexpr const char* kLocalSchemes[] = {"ossel", "ipc"};

// The origin of the document behind a local-origin request: the request's
// Origin header when the engine sent one, else the page's own address.
std::string requesting_origin(WebKitURISchemeRequest* request) {
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* origin = soup_message_headers_get_one(headers, "Origin")) return origin;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri) return "null";
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    Chars text(webkit_security_origin_to_string(origin));
    webkit_security_origin_unref(origin);
    return text ? text.get() : "null";
}

void answer_local_request(WebKitURISchemeRequest* request, gpointer host) {
    const WebHost& web = *static_cast<const WebHost*>(host);
    LocalResponse answer = web.on_local_request(webkit_uri_scheme_request_get_uri(request), requesting_origin(request));

    Bytes body(g_bytes_new(answer.body.data(), answer.body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    if (!answer.content_type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

#ifdef TAVOLIN_TEST_CERTIFICATE
// Test builds only: the stand-in of the web app has a certificate of its own.
void trust_test_certificate(WebKitWebContext* context) {
    GErrorBox error;
    auto certificate = adopt(g_tls_certificate_new_from_file(TAVOLIN_TEST_CERTIFICATE, error.out()));
    if (!certificate) {
        g_warning("test certificate not loaded: %s", error.message().c_str());
        return;
    }
    for (const char* host : {TAVOLIN_APP_HOST, TAVOLIN_APEX_HOST, TAVOLIN_WWW_HOST})
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host);
}
#endif

// The browsing-data folder (the local per-user folder), made if missing;
// nothing when there is no such folder to be had.
Result<std::optional<Path>> data_folder(WebHost& host) {
    auto folder = host.app().app_folder(Folder::Local);
    if (!folder) return std::optional<Path>();
    if (auto made = create_folders(folder.value()); !made)
        return Error{"cannot create " + folder.value().utf8() + ": " + made.error().message, made.error().code};
    return std::optional<Path>(folder.value());
}

// One engine context for the process: its browsing data lives in the local
// per-user folder and outlives the run. Built with the first window.
Result<WebKitWebContext*> shared_context(WebHost& host) {
    static Object<WebKitWebContext> context;
    if (context) return context.get();

    auto made_folder = data_folder(host);
    if (!made_folder) return made_folder.error();
    const auto& folder = made_folder.value();
    Object<WebKitWebsiteDataManager> data;
    if (folder) {
        const std::string base = folder.value().native();
        const std::string cache = (folder.value() / "cache").native();
        data = adopt(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                     cache.c_str(), nullptr));
        // Cookies are kept only where they are told to be.
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                     (folder.value() / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        // No folder to be had: the engine's own default place.
        data = adopt(webkit_website_data_manager_new(nullptr));
    }
    auto made = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(made.get());
    for (const char* scheme : kLocalSchemes) {
        webkit_web_context_register_uri_scheme(made.get(), scheme, answer_local_request, &host, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
#ifdef TAVOLIN_TEST_CERTIFICATE
    trust_test_certificate(made.get());
#endif
    context = std::move(made);
    return context.get();
}

// WebKit offers the message handler to every frame and does not say which one
// posted, while commands are judged by the top document's address. So the top
// document's copy of the handler signs what it posts with a key no other frame
// can read, and unsigned messages are dropped.
std::string make_sender_key() {
    std::random_device random;
    std::string key;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", unsigned(random()));
        key += part;
    }
    return key;
}

// On the prototype, not the handler object: the handler's script wrapper is
// only weakly cached, and once collected a fresh one would come back without
// the signing.
std::string signing_script(const std::string& key) {
    return "(function () {"
           " var handlers = window.webkit && window.webkit.messageHandlers;"
           " var handler = handlers && handlers.ipc;"
           " if (!handler) return;"
           " var prototype = Object.getPrototypeOf(handler);"
           " var post = prototype.postMessage;"
           " Object.defineProperty(prototype, 'postMessage', { value: function (message) {"
           " return post.call(this, typeof message === 'string' ? '" + key + "' + message : message); } });"
           "})();";
}

PermissionAnswer ask(const WindowConfig& config, PermissionKind kind) {
    return config.on_permission ? config.on_permission(kind) : PermissionAnswer::Default;
}

}  // namespace

WebView::WebView(const WindowConfig& config, WebHost& host, Window& owner)
    : config_(config), host_(host), owner_(owner) {}

WebView::~WebView() {
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

Status WebView::prepare(WebHost& host) {
    auto folder = data_folder(host);
    if (!folder) return folder.error();
    return {};
}

Result<std::unique_ptr<WebView>> WebView::create(const WindowConfig& config, WebHost& host, Window& owner) {
    auto view = std::make_unique<WebView>(config, host, owner);
    if (auto st = view->build(); !st) return st.error();
    return view;
}

Status WebView::build() {
    auto context = shared_context(host_);
    if (!context) return context.error();

    // Page scripts: main frame only, before the page's own, in the host's order,
    // after the one that signs the top document's messages.
    content_ = adopt(webkit_user_content_manager_new());
    sender_key_ = make_sender_key();
    std::vector<std::string> scripts{signing_script(sender_key_)};
    for (const std::string& source : host_.init_scripts()) scripts.push_back(source);
    for (const std::string& source : scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), script);
        webkit_user_script_unref(script);
    }
    g_signal_connect(content_.get(), "script-message-received::ipc", G_CALLBACK(on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler(content_.get(), "ipc"))
        return Error{"failed to create webview: the page message channel is taken"};

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    // Camera and microphone reach the page (the permission hook decides).
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_webrtc(settings.get(), TRUE);
    webkit_settings_set_enable_media(settings.get(), TRUE);
    // A page cannot open windows of its own, even through the engine.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
#ifdef TAVOLIN_TEST_HOOKS
    webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
#endif

    auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    view_ = retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.value(),
                                                "user-content-manager", content_.get(), "settings",
                                                settings.get(), "website-policies", policies.get(), nullptr)));
    if (!view_) return Error{"failed to create webview"};
    webkit_web_view_set_zoom_level(view_.get(), 1.0);

    GObject* v = G_OBJECT(view_.get());
    g_signal_connect(v, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(v, "create", G_CALLBACK(on_create), this);
    g_signal_connect(v, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(v, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(v, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(v, "notify::uri", G_CALLBACK(on_uri), this);
    g_signal_connect(v, "notify::zoom-level", G_CALLBACK(on_zoom), this);
    g_signal_connect(v, "event", G_CALLBACK(on_event), this);
    g_signal_connect(v, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(v, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(v, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(v, "web-process-terminated", G_CALLBACK(on_crash), this);
    return {};
}

void WebView::load(const std::string& url) {
    pending_load_ = url;
    provisional_ = true;  // the engine shows the new address before it starts
    webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebView::eval(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// ---- Signals ----------------------------------------------------------------

void WebView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The channel carries text; anything else is not a message of ours.
    if (!value || !jsc_value_is_string(value)) return;
    Chars text(jsc_value_to_string(value));
    std::string_view message = text ? text.get() : "";
    if (message.substr(0, web->sender_key_.size()) != web->sender_key_) return;  // not the top document
    message.remove_prefix(web->sender_key_.size());
    // The sender is the document that shows, not one still loading.
    web->host_.on_message(web->owner_, web->page_url_, std::string(message));
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* web = static_cast<WebView*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (!uri || !web->asks_before(action, uri)) return FALSE;
            if (!web->host_.on_navigation(web->config_, uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            web->allowed_ = uri;
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No window is ever opened for a page, and nothing else opens instead.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean WebView::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine's own handling
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return FALSE;
    std::vector<PermissionAnswer> answers;
    if (webkit_user_media_permission_is_for_audio_device(media))
        answers.push_back(ask(web->config_, PermissionKind::Microphone));
    if (webkit_user_media_permission_is_for_video_device(media))
        answers.push_back(ask(web->config_, PermissionKind::Camera));
    if (answers.empty()) return FALSE;
    bool all_allowed = true;
    for (PermissionAnswer a : answers) {
        if (a == PermissionAnswer::Deny) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        if (a != PermissionAnswer::Allow) all_allowed = false;
    }
    if (!all_allowed) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
}

// WebKitGTK asks one policy question for the main frame and every subframe
// alike, without saying which frame navigates; the navigation hook is about
// the window's own page only (an embedded frame of another site must not be
// sent to the browser). So the hook is asked before a navigation only where
// that is safe: the window's own loads, links the user clicked and addresses
// that are not web pages; any other web navigation is checked once the main
// frame commits to it (see on_load_changed).
bool WebView::asks_before(WebKitNavigationAction* action, const std::string& uri) {
    if (!pending_load_.empty() && uri == pending_load_) {
        pending_load_.clear();
        return true;
    }
    const char* scheme = g_uri_peek_scheme(uri.c_str());  // interned, lower case
    bool web = scheme && (g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0);
    return !web || webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    if (event == WEBKIT_LOAD_STARTED) web->provisional_ = true;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    web->provisional_ = false;
    const char* committed = webkit_web_view_get_uri(view);
    std::string uri = committed ? committed : "";
    web->page_url_ = uri;
    // A new main-frame document: page channels of the old one are void.
    web->owner_.begin_document();

    // The main frame arrived somewhere the hook was not asked about (a
    // redirect, a script, a form): ask now, and leave a refused page.
    std::string allowed = std::move(web->allowed_);
    web->allowed_.clear();
    if (uri.empty() || uri == allowed) return;
    if (web->host_.on_navigation(web->config_, uri)) return;
    webkit_web_view_stop_loading(view);
    if (webkit_web_view_can_go_back(view)) {
        web->provisional_ = true;
        webkit_web_view_go_back(view);
    } else {
        web->load(web->config_.url);
    }
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<WebView*>(self)->provisional_ = false;
    return FALSE;
}

// The address of the document that is showing: a pending navigation's target
// is not it, a same-document change (history.pushState, a fragment) is.
void WebView::on_uri(GObject* view, GParamSpec*, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    if (web->provisional_) return;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    web->page_url_ = uri ? uri : "";
}

void WebView::on_zoom(GObject* view, GParamSpec*, gpointer) {
    // The zoom level is fixed; whatever changed it is undone.
    if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0)
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

gboolean WebView::on_event(GtkWidget*, GdkEvent* event, gpointer) {
    // Pinch gestures would scale the page; they are swallowed.
    return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

// Drags from other programs never reach the page: files get the copy cursor
// and change nothing, anything else is refused. Drags that start inside the
// page (the web platform's own drag and drop) go on as usual.
gboolean WebView::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (gtk_drag_get_source_widget(context)) return FALSE;
    bool files = false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        Chars name(gdk_atom_name(GDK_POINTER_TO_ATOM(t->data)));
        if (name && g_strcmp0(name.get(), "text/uri-list") == 0) files = true;
    }
    gdk_drag_status(context, files ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

gboolean WebView::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (gtk_drag_get_source_widget(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void WebView::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (!gtk_drag_get_source_widget(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void WebView::on_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    // A page that died is brought back rather than left blank, but a page
    // that dies again at once is left alone instead of reloaded in a loop.
    auto* web = static_cast<WebView*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    gint64 now = g_get_monotonic_time();
    bool again = web->last_crash_ != 0 && now - web->last_crash_ < 10 * G_TIME_SPAN_SECOND;
    web->last_crash_ = now;
    if (!again) webkit_web_view_reload(view);
}

}  // namespace shell::gtk
