#include "shell/gtk/webview.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "build_config.h"
#include "shell/file.h"
#include "shell/gtk/rendering.h"
#include "shell/log.h"
#include "shell/url.h"

namespace embedded {
extern const uint8_t js_top_world[];
extern const size_t js_top_world_size;
}  // namespace embedded

namespace shell::gtk {

namespace {

// The Shell's own origins: local pages and the command bridge's traffic.
constexpr const char* kLocalSchemes[] = {"ossel", "ipc"};

// The page message handler's world: only the Shell's own script runs there.
constexpr const char* kTopWorld = "tavolin";

// The origin of uri as the engine serializes it ("null" when it has none).
std::string origin_of(const char* uri) {
    if (!uri) return "null";
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    Chars text(webkit_security_origin_to_string(origin));
    webkit_security_origin_unref(origin);
    return text ? text.get() : "null";
}

// The origin of the document behind a local-origin request: the request's
// Origin header when the engine sent one, else the page's own address.
std::string requesting_origin(WebKitURISchemeRequest* request) {
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* origin = soup_message_headers_get_one(headers, "Origin")) return origin;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    return origin_of(view ? webkit_web_view_get_uri(view) : nullptr);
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
    log("WebKitGTK ", std::to_string(webkit_get_major_version()), ".", std::to_string(webkit_get_minor_version()), ".",
        std::to_string(webkit_get_micro_version()));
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

// A script for the top document, before its own; in the page's world unless
// another is named.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world = nullptr) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

PermissionAnswer ask(const WindowConfig& config, PermissionKind kind) {
    return config.on_permission ? config.on_permission(kind) : PermissionAnswer::Default;
}

// Only a failed load of a web address gets our page.
bool is_web_address(const char* uri) {
    auto url = parse_url(uri);
    return url && (url->scheme == "https" || url->scheme == "http");
}

}  // namespace

WebView::WebView(const WindowConfig& config, WebHost& host, Window& owner)
    : config_(config),
      host_(host),
      owner_(owner),
      recovery_(host.app().context().config.product_name, recovery_port()) {}

WebView::~WebView() {
    if (retry_timer_) g_source_remove(retry_timer_);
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

    // Page scripts: main frame only, before the page's own, in the host's
    // order. The page message handler exists only in a world of the Shell's
    // own, and the Shell's script there only on the top document: WebKit
    // offers a handler to every frame of its world without saying which one
    // posted, while a command is judged by the address of the top document
    // that sent it.
    content_ = adopt(webkit_user_content_manager_new());
    add_script(content_.get(),
               std::string(reinterpret_cast<const char*>(embedded::js_top_world), embedded::js_top_world_size),
               kTopWorld);
    for (const std::string& source : host_.init_scripts()) add_script(content_.get(), source);
    g_signal_connect(content_.get(), "script-message-received::ipc", G_CALLBACK(on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), "ipc", kTopWorld))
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
    // Where no GPU renders, the engine paints without compositing (rendering.h).
    if (!accelerated_compositing())
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
    g_signal_connect(v, "resource-load-started", G_CALLBACK(on_resource), this);
    g_signal_connect(v, "create", G_CALLBACK(on_create), this);
    g_signal_connect(v, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(v, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(v, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(v, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
    g_signal_connect(v, "notify::zoom-level", G_CALLBACK(on_zoom), this);
    g_signal_connect(v, "event", G_CALLBACK(on_event), this);
    g_signal_connect(v, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(v, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(v, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(v, "web-process-terminated", G_CALLBACK(on_crash), this);
    printing_ = std::make_unique<Printing>(view_.get());
    downloads_ = std::make_unique<Downloads>(view_.get(), host_.app());
    g_signal_connect(v, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(v, "map", G_CALLBACK(on_map), this);
    return {};
}

Recovery::Port WebView::recovery_port() {
    Recovery::Port port;
    port.show_page = [this](const std::string& html) {
        // Alternate HTML for the address: the engine reloads that address,
        // while the document itself is about:blank, an origin nothing trusts.
        page_pending_ = true;
        webkit_web_view_load_alternate_html(view_.get(), html.c_str(), recovery_.url().c_str(), nullptr);
        network_.watch([this] { recovery_.nudge(); });
    };
    port.load = [this](const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); };
    port.set_timer = [this](std::chrono::milliseconds delay) {
#ifdef TAVOLIN_TEST_HOOKS
        // Tests that must see a retry come from elsewhere than the timer.
        if (const char* fixed = std::getenv("TAVOLIN_TEST_RETRY_SECONDS"))
            delay = std::chrono::seconds(std::atoi(fixed));
#endif
        if (retry_timer_) g_source_remove(retry_timer_);
        retry_timer_ = g_timeout_add(static_cast<guint>(delay.count()), on_retry_timer, this);
    };
    port.cancel_timer = [this] {
        if (retry_timer_) g_source_remove(retry_timer_);
        retry_timer_ = 0;
    };
    port.visible = [this] { return view_ && gtk_widget_get_mapped(widget()); };
    return port;
}

void WebView::load(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

void WebView::eval(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// ---- Signals ----------------------------------------------------------------

void WebView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    // From top-world.js: [kind, the address of the document, value].
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_array(value)) return;
    auto kind = adopt(jsc_value_object_get_property_at_index(value, 0));
    auto sender = adopt(jsc_value_object_get_property_at_index(value, 1));
    auto item = adopt(jsc_value_object_get_property_at_index(value, 2));
    if (!jsc_value_is_string(kind.get()) || !jsc_value_is_string(sender.get())) return;
    Chars what(jsc_value_to_string(kind.get()));
    Chars url(jsc_value_to_string(sender.get()));
    // A document that no longer shows: one that had a web process of its own
    // may still be heard from after the next one committed.
    if (!what || !url || origin_of(url.get()) != web->document_origin_) return;

    if (g_strcmp0(what.get(), "link") == 0) {
        Chars link(jsc_value_is_string(item.get()) ? jsc_value_to_string(item.get()) : nullptr);
        web->clicked_ = link ? link.get() : "";
        return;
    }
    if (g_strcmp0(what.get(), "ipc") != 0 || !jsc_value_is_string(item.get())) return;
    Bytes text(jsc_value_to_string_as_bytes(item.get()));
    gsize size = 0;
    const char* data = text ? static_cast<const char*>(g_bytes_get_data(text.get(), &size)) : nullptr;
    web->host_.on_message(web->owner_, url.get(), std::string(data ? data : "", size));
}

// The navigation hook is about the window's own page, every hop of it, and
// never about a frame's (an embedded page of another site must not be sent to
// the browser). WebKit asks its navigation question for every frame alike,
// without saying which, so the hook is asked there only about a link the top
// document itself told of (see top-world.js); it answers before anything is
// sent or stopped. Everything else is asked about where the engine speaks of
// the main frame alone: the first request of its load, each redirect, the
// response it would commit, or the failure it ended in (an address it cannot
// show, mailto: for one). A refused one is stopped before it commits, and the
// window keeps its page. Each address is asked about once per load.
//
// Our own page is asked about never, and the hops of a retry only quietly: a
// network that answers a retry with another site gets it refused, not handed
// to the browser.
bool WebView::allows(const std::string& uri) {
    if (page_load_) return true;
    if (uri != judged_) {
        judged_ = uri;
        judged_allowed_ = retrying_ ? host_.on_retry_navigation(config_, uri) : host_.on_navigation(config_, uri);
        if (retrying_ && !judged_allowed_) retry_refused_ = true;
    }
    return judged_allowed_;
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
            std::string clicked = std::move(web->clicked_);
            web->clicked_.clear();
            if (!uri) return FALSE;
            if (uri == clicked &&
                webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
                // The top document's own link: refused, nothing starts; allowed,
                // the load it starts keeps this answer.
                web->judged_.clear();
                if (!web->allows(uri)) {
                    web->judged_.clear();
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                web->keep_judged_ = true;
            }
            web->decided_[web->next_decided_] = uri;
            web->next_decided_ = (web->next_decided_ + 1) % web->decided_.size();
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No window is ever opened for a page, and nothing else opens instead.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The last moment before the main frame commits: nothing the hook
            // refuses gets past it.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
                const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                if (uri && !web->allows(uri)) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            return Downloads::save_unshowable(decision) ? TRUE : FALSE;
        }
        default:
            return FALSE;
    }
}

// The main frame's first request: asked about at once, so that a refused
// address goes out without waiting for its server. The first resource of the
// main frame after a load started is its document, unless the old document
// still fetched something in between: only an address a navigation asked for
// counts.
void WebView::on_resource(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                          gpointer self) {
    auto* web = static_cast<WebView*>(self);
    if (resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || std::find(web->decided_.begin(), web->decided_.end(), uri) == web->decided_.end()) return;
    if (!web->allows(uri)) webkit_web_view_stop_loading(view);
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

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            if (!web->keep_judged_) web->judged_.clear();
            web->keep_judged_ = false;
            // A load of the address our page stands for is a retry, whoever
            // started it: the timer, the reload keys, "Try again", the
            // engine's own reload.
            const char* uri = webkit_web_view_get_uri(view);
            web->page_load_ = std::exchange(web->page_pending_, false);
            web->retrying_ = !web->page_load_ && web->recovery_.active() && uri && web->recovery_.url() == uri;
            web->retry_refused_ = false;
            if (web->retrying_) {
                web->judged_.clear();
                web->recovery_.started();
            }
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            if (const char* uri = webkit_web_view_get_uri(view); uri && !web->allows(uri))
                webkit_web_view_stop_loading(view);
            break;
        case WEBKIT_LOAD_COMMITTED:
            // Our page's messages are heard by no one.
            web->document_origin_ = web->page_load_ ? std::string() : origin_of(webkit_web_view_get_uri(view));
            // A new main-frame document: page channels of the old one are void.
            web->owner_.begin_document();
            if (!web->page_load_) {
                web->retrying_ = false;
                web->recovery_.loaded();
            }
            break;
        default:
            break;
    }
}

// A load that ended before a response, or at an address the engine cannot
// show: a refused one was handed out, and the window keeps its page instead of
// an error page. A page of the service that failed for a network reason gets
// our page, and retries; any other failure is left to the engine.
gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    // Stopped (refused above, or another load took its place), or its
    // response taken elsewhere (refused above, a download).
    bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    bool taken =
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    // (Judged first: a retry's hop refused here ends the retry.)
    bool refused = !cancelled && !taken && uri && !web->allows(uri);
    if (web->retry_ended()) return TRUE;
    if (refused) return TRUE;
    // (A retry that another load took the place of: that load decides.)
    if (cancelled) return FALSE;
    bool retry = std::exchange(web->retrying_, false);
    if (taken) {
        if (retry) web->recovery_.settled();
        return FALSE;
    }
    const char* reason = error && error->message ? error->message : "";
    if (!uri || !is_web_address(uri) || !is_network_failure(error)) {
        log("a page of ", log_address(uri ? uri : ""), " failed to load: ", reason);
        return FALSE;
    }
    web->recovery_.failed(uri, reason, retry);
    return TRUE;
}

gboolean WebView::on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self) {
    // Let through, an allowed one ends in load-failed with a TLS error.
    auto* web = static_cast<WebView*>(self);
    if (!uri || web->allows(uri)) return FALSE;
    web->retry_ended();
    return TRUE;
}

// A retry one of whose hops left the service was stopped: our page stays,
// and the retries go on.
bool WebView::retry_ended() {
    if (!retrying_ || !retry_refused_) return false;
    retrying_ = false;
    retry_refused_ = false;
    recovery_.failed(recovery_.url(), kRetryLeftTheService, true);
    return true;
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

// F5 and Ctrl+R reload (with Shift, past the cache); on our page they retry.
gboolean WebView::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* web = static_cast<WebView*>(self);
    GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    guint key = gdk_keyval_to_lower(event->keyval);
    bool reload = (key == GDK_KEY_F5 && (mods & ~GDK_SHIFT_MASK) == 0) ||
                  (key == GDK_KEY_r && (mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK);
    if (!reload) return FALSE;
    if (web->recovery_.active()) web->recovery_.retry();
    else if (mods & GDK_SHIFT_MASK) webkit_web_view_reload_bypass_cache(web->view_.get());
    else webkit_web_view_reload(web->view_.get());
    return TRUE;
}

// The window came on screen: our page retries at once.
void WebView::on_map(GtkWidget*, gpointer self) { static_cast<WebView*>(self)->recovery_.nudge(); }

gboolean WebView::on_retry_timer(gpointer self) {
    auto* web = static_cast<WebView*>(self);
    web->retry_timer_ = 0;
    web->recovery_.on_timer();
    return G_SOURCE_REMOVE;
}

void WebView::on_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    // A page that died is brought back rather than left blank, but a page
    // that dies again at once is left alone instead of reloaded in a loop.
    auto* web = static_cast<WebView*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    gint64 now = g_get_monotonic_time();
    bool again = web->last_crash_ != 0 && now - web->last_crash_ < 10 * G_TIME_SPAN_SECOND;
    web->last_crash_ = now;
    log("the page's web process ended (", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory", ")",
        again ? ", again at once: not reloaded" : ": reloaded");
    if (!again) webkit_web_view_reload(view);
}

}  // namespace shell::gtk
