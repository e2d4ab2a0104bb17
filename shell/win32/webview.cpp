// The Main window's web view: environment, controller, settings, page
// scripts and the events the Shell answers.
#include "shell/win32/webview.h"

#include <shlwapi.h>

#include <chrono>
#include <map>
#include <utility>

#include "shell/file.h"
#include "shell/log.h"
#include "shell/unreachable.h"
#include "shell/url.h"
#include "shell/utf.h"
#include "shell/webhost.h"
#include "shell/win32/com_object.h"
#include "shell/win32/hresult.h"
#include "shell/win32/unreachable.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* kHostClass = L"TavolinWebViewHost";
// The local origins the Shell answers itself.
constexpr const wchar_t* kLocalFilters[] = {L"http://ossel.localhost/*", L"http://ipc.localhost/*"};
// The runtime answers within seconds; this only keeps a broken one from
// hanging the start for good.
constexpr auto kCreationLimit = std::chrono::minutes(2);
// The host window's own timer and messages: the next retry of an unreachable
// page, a retry asked for from inside the runtime's events, the network back.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryNow = WM_APP + 1;
constexpr UINT kNetworkBack = WM_APP + 2;

#define RETURN_IF_FAILED(expr)         \
    do {                               \
        HRESULT hr_ = (expr);          \
        if (FAILED(hr_)) return hr_;   \
    } while (0)

// Runs the message loop until done() holds. Fails when the loop is told to
// end meanwhile (the quit is passed on) or the limit passes.
HRESULT pump_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kCreationLimit;
    MSG msg;
    while (!done()) {
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                return HRESULT_FROM_WIN32(ERROR_CANCELLED);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return S_OK;
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 206: return L"Partial Content";
        case 301: return L"Moved Permanently";
        case 302: return L"Found";
        case 304: return L"Not Modified";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

// The runtime runs document-created scripts in every frame; ours belong to
// the top document alone. Both names are unforgeable, and the test runs before
// any script of the document, so no page can make a frame pass it.
std::string main_frame_only(const std::string& script) {
    return "if (window === window.top) {\n" + script + "\n}\n";
}

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
    if (kind < COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION || kind > COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT)
        return PermissionKind::Unknown;  // a kind added after ours
    return static_cast<PermissionKind>(int(kind));
}

// The settings, in this order; later settings versions only where the
// runtime offers them.
HRESULT apply_settings(ICoreWebView2* webview) {
    Com<ICoreWebView2Settings> settings;
    RETURN_IF_FAILED(webview->get_Settings(settings.put()));
    if (!settings) return E_NOINTERFACE;
    RETURN_IF_FAILED(settings->put_IsStatusBarEnabled(FALSE));
    RETURN_IF_FAILED(settings->put_AreDefaultContextMenusEnabled(TRUE));
    RETURN_IF_FAILED(settings->put_IsZoomControlEnabled(FALSE));
    RETURN_IF_FAILED(settings->put_AreDevToolsEnabled(FALSE));
    RETURN_IF_FAILED(settings->put_IsScriptEnabled(TRUE));
    if (auto v4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
        RETURN_IF_FAILED(v4->put_IsGeneralAutofillEnabled(TRUE));
    if (auto v5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
        RETURN_IF_FAILED(v5->put_IsPinchZoomEnabled(FALSE));
    if (auto v6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
        RETURN_IF_FAILED(v6->put_IsSwipeNavigationEnabled(FALSE));
    if (auto v9 = settings.as<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
        RETURN_IF_FAILED(v9->put_IsNonClientRegionSupportEnabled(TRUE));
    return S_OK;
}

// Only a failed load of a web address gets our page.
bool is_web_address(const std::string& uri) {
    auto url = parse_url(uri);
    return url && (url->scheme == "https" || url->scheme == "http");
}

// What a navigation to a string of ours (or a reload of one) is reported as:
// the text as a data: address, or about:blank. The navigation hook lets both
// through in any case.
bool is_string_document(const std::string& uri) { return uri.rfind("data:", 0) == 0 || uri == "about:blank"; }

LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

HWND create_host_window(HWND parent) {
    static const ATOM registered = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = host_procedure;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.lpszClassName = kHostClass;
        return RegisterClassExW(&cls);
    }();
    if (!registered) return nullptr;
    RECT client{};
    GetClientRect(parent, &client);
    return CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                           client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class Host final : public WebView {
public:
    Host(HWND parent, const WindowConfig& config, WebHost& web, Window& window)
        : parent_(parent),
          config_(config),
          web_(web),
          window_(window),
          recovery_(web.app().context().config.product_name, recovery_port()) {}

    ~Host() override {
        for (HWND h : drop_windows_) RevokeDragDrop(h);
        if (controller_) controller_->Close();
        if (host_) {
            KillTimer(host_.get(), kRetryTimer);
            SetWindowLongPtrW(host_.get(), GWLP_USERDATA, 0);
        }
    }

    HRESULT create(const std::optional<std::wstring>& data_folder) {
        host_.reset(create_host_window(parent_));
        if (!host_) return HRESULT_FROM_WIN32(GetLastError());
        SetWindowLongPtrW(host_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        // The runtime answers through callbacks that may outlive a creation
        // given up on (time limit, quit); they write here, not into this frame.
        struct Pending {
            bool done = false;
            bool abandoned = false;
            HRESULT result = S_OK;
            Com<ICoreWebView2Environment> environment;
            Com<ICoreWebView2Controller> controller;
        };
        auto pending = std::make_shared<Pending>();
        auto wait = [&] {
            HRESULT waited = pump_until([&] { return pending->done; });
            if (FAILED(waited)) pending->abandoned = true;
            return FAILED(waited) ? waited : pending->result;
        };

        RETURN_IF_FAILED(create_environment(data_folder, make_environment_options(),
                                            [pending](HRESULT hr, Com<ICoreWebView2Environment> created) {
                                                pending->result = hr;
                                                pending->environment = std::move(created);
                                                pending->done = true;
                                            }));
        RETURN_IF_FAILED(wait());
        environment_ = pending->environment;

        *pending = Pending{};
        auto on_controller = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [pending](HRESULT hr, ICoreWebView2Controller* created) -> HRESULT {
                if (pending->abandoned) {
                    if (created) created->Close();
                    return S_OK;
                }
                pending->result = SUCCEEDED(hr) && !created ? E_POINTER : hr;
                if (SUCCEEDED(hr) && created) {
                    created->AddRef();
                    pending->controller = Com<ICoreWebView2Controller>::adopt(created);
                }
                pending->done = true;
                return S_OK;
            });
        RETURN_IF_FAILED(environment_->CreateCoreWebView2Controller(host_.get(), on_controller.get()));
        RETURN_IF_FAILED(wait());
        controller_ = pending->controller;

        RETURN_IF_FAILED(controller_->get_CoreWebView2(webview_.put()));
        if (!webview_) return E_NOINTERFACE;
        fit();
        RETURN_IF_FAILED(apply_settings(webview_.get()));
        RETURN_IF_FAILED(add_scripts());
        RETURN_IF_FAILED(add_handlers());
        replace_drop_targets();
        return webview_->Navigate(to_wide(config_.url).c_str());
    }

    void fit() override {
        if (!host_) return;
        RECT client{};
        GetClientRect(parent_, &client);
        MoveWindow(host_.get(), 0, 0, client.right, client.bottom, TRUE);
        if (controller_) controller_->put_Bounds(RECT{0, 0, client.right, client.bottom});
    }
    void focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void parent_moved() override {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }
    void set_visible(bool visible) override {
        if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
    }
    void on_screen(bool shown) override {
        // Coming on screen, our page retries at once.
        if (shown && !on_screen_) recovery_.nudge();
        on_screen_ = shown;
    }
    void eval(const std::string& script) override {
        if (!webview_) return;
        webview_->ExecuteScript(to_wide(script).c_str(),
                                callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; })
                                    .get());
    }

    // The host window's messages.
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_TIMER:
                if (wparam != kRetryTimer) break;
                KillTimer(host_.get(), kRetryTimer);
                recovery_.on_timer();
                return 0;
            case kRetryNow:
                recovery_.retry();
                return 0;
            case kNetworkBack:
                recovery_.nudge();
                return 0;
        }
        return DefWindowProcW(host_.get(), message, wparam, lparam);
    }

private:
    // One top-level navigation, from its start to its completion.
    struct Navigation {
        std::string uri;  // of its latest hop
        bool ours = false;  // our page
        bool retry = false;  // of the address our page stands for
        bool refused = false;  // one of its hops, by the hook (or quietly, in a retry)
        bool error_page = false;  // the runtime committed its error page
    };

    Recovery::Port recovery_port() {
        Recovery::Port port;
        port.show_page = [this](const std::string& html) {
            // A document of no origin the permission table trusts; a reload
            // of it is taken for a retry (see on_navigation_starting).
            page_pending_ = true;
            webview_->NavigateToString(to_wide(html).c_str());
            network_.watch(host_.get(), kNetworkBack);
        };
        port.load = [this](const std::string& url) { webview_->Navigate(to_wide(url).c_str()); };
        port.set_timer = [this](std::chrono::milliseconds delay) {
            SetTimer(host_.get(), kRetryTimer, UINT(delay.count()), nullptr);
        };
        port.cancel_timer = [this] { KillTimer(host_.get(), kRetryTimer); };
        port.visible = [this] { return IsWindowVisible(parent_) && !IsIconic(parent_); };
        return port;
    }

    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        CoString uri;
        RETURN_IF_FAILED(args->get_Uri(uri.put()));
        UINT64 id = 0;
        RETURN_IF_FAILED(args->get_NavigationId(&id));
        BOOL redirected = FALSE;
        RETURN_IF_FAILED(args->get_IsRedirected(&redirected));
        std::string url = from_wide(uri.get());
        if (!redirected) {
            Navigation started;
            started.ours = page_pending_ && is_string_document(url);
            if (started.ours) page_pending_ = false;
            // Our page reloaded (F5, the context menu): a retry instead.
            if (!started.ours && showing_page_ && is_string_document(url)) {
                PostMessageW(host_.get(), kRetryNow, 0, 0);
                return args->put_Cancel(TRUE);
            }
            // Any load of the address our page stands for is a retry: the
            // timer's, "Try again", the runtime's reload of its error page.
            started.retry = !started.ours && recovery_.active() && url == recovery_.url();
            if (started.retry) recovery_.started();
            // Navigations that never complete are not kept for ever.
            if (navigations_.size() >= 16) navigations_.erase(navigations_.begin());
            navigations_[id] = started;
        }
        Navigation& navigation = navigations_[id];
        navigation.uri = url;
        if (navigation.ours) return S_OK;
        bool allowed =
            navigation.retry ? web_.on_retry_navigation(config_, url) : web_.on_navigation(config_, url);
        if (allowed) return S_OK;
        navigation.refused = true;
        return args->put_Cancel(TRUE);
    }

    HRESULT on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
        UINT64 id = 0;
        RETURN_IF_FAILED(args->get_NavigationId(&id));
        BOOL error_page = FALSE;
        RETURN_IF_FAILED(args->get_IsErrorPage(&error_page));
        auto found = navigations_.find(id);
        bool ours = found != navigations_.end() && found->second.ours;
        if (found != navigations_.end() && error_page) found->second.error_page = true;
        window_.begin_document();
        showing_page_ = ours;
        // A document of the service, or of anything but the runtime's error
        // page and ours: the outage is over.
        if (!ours && !error_page) recovery_.loaded();
        return S_OK;
    }

    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        RETURN_IF_FAILED(args->get_NavigationId(&id));
        auto node = navigations_.extract(id);
        if (node.empty()) return S_OK;
        const Navigation& navigation = node.mapped();
        BOOL success = FALSE;
        RETURN_IF_FAILED(args->get_IsSuccess(&success));
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        RETURN_IF_FAILED(args->get_WebErrorStatus(&status));
        if (success || navigation.ours) return S_OK;
        // A retry sent off the service was cancelled, not handed out.
        if (navigation.retry && navigation.refused) {
            recovery_.failed(recovery_.url(), kRetryLeftTheService, true);
        } else if (navigation.refused) {
            // handed out by the hook; the window keeps its page
        } else if (is_web_address(navigation.uri) && is_network_failure(status, navigation.error_page)) {
            recovery_.failed(navigation.uri, failure_reason(status), navigation.retry);
        } else if (navigation.error_page) {
            log("a page of ", log_address(navigation.uri), " failed to load: ", failure_reason(status));
        } else if (navigation.retry && !navigation.error_page &&
                   status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
            // Answered with a download: no more retries by themselves. (One
            // another navigation took the place of is left to that one.)
            recovery_.settled();
        }
        return S_OK;
    }

    HRESULT add_scripts() {
        for (const std::string& script : web_.init_scripts()) {
            auto added = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                [](HRESULT, LPCWSTR) { return S_OK; });
            RETURN_IF_FAILED(
                webview_->AddScriptToExecuteOnDocumentCreated(to_wide(main_frame_only(script)).c_str(), added.get()));
        }
        return S_OK;
    }

    HRESULT add_handlers() {
        EventRegistrationToken token{};
        RETURN_IF_FAILED(webview_->add_NavigationStarting(
            callback<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    return on_navigation_starting(args);
                })
                .get(),
            &token));

        // A navigation that starts may still be refused, redirected elsewhere,
        // turn into a download or fail; the page on screen is replaced only
        // when the new document (or an error page) commits.
        RETURN_IF_FAILED(webview_->add_ContentLoading(
            callback<ICoreWebView2ContentLoadingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                    return on_content_loading(args);
                })
                .get(),
            &token));

        // How a navigation ended: a network failure of a page of the service
        // gets our page in place of the runtime's, and retries.
        RETURN_IF_FAILED(webview_->add_NavigationCompleted(
            callback<ICoreWebView2NavigationCompletedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                    return on_navigation_completed(args);
                })
                .get(),
            &token));

        RETURN_IF_FAILED(webview_->add_PermissionRequested(
            callback<ICoreWebView2PermissionRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                    if (!config_.on_permission) return S_OK;
                    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                    RETURN_IF_FAILED(args->get_PermissionKind(&kind));
                    switch (config_.on_permission(permission_kind(kind))) {
                        case PermissionAnswer::Allow: return args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
                        case PermissionAnswer::Deny: return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                        case PermissionAnswer::Default: return S_OK;
                    }
                    return S_OK;
                })
                .get(),
            &token));

        // No window is ever supplied: handled with none, nothing opens.
        RETURN_IF_FAILED(webview_->add_NewWindowRequested(
            callback<ICoreWebView2NewWindowRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); })
                .get(),
            &token));

        RETURN_IF_FAILED(webview_->add_WebMessageReceived(
            callback<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    CoString source;
                    CoString text;
                    RETURN_IF_FAILED(args->get_Source(source.put()));
                    // Only text messages belong to the bridge.
                    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
                    web_.on_message(window_, from_wide(source.get()), from_wide(text.get()));
                    return S_OK;
                })
                .get(),
            &token));

        for (const wchar_t* filter : kLocalFilters)
            RETURN_IF_FAILED(webview_->AddWebResourceRequestedFilter(filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
        RETURN_IF_FAILED(webview_->add_WebResourceRequested(
            callback<ICoreWebView2WebResourceRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    return answer_local_request(args);
                })
                .get(),
            &token));
        return S_OK;
    }

    HRESULT answer_local_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        Com<ICoreWebView2WebResourceRequest> request;
        RETURN_IF_FAILED(args->get_Request(request.put()));
        CoString uri;
        RETURN_IF_FAILED(request->get_Uri(uri.put()));
        std::string origin;
        Com<ICoreWebView2HttpRequestHeaders> headers;
        if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
            CoString value;
            if (SUCCEEDED(headers->GetHeader(L"Origin", value.put()))) origin = from_wide(value.get());
        }

        LocalResponse answer = web_.on_local_request(from_wide(uri.get()), origin);
        std::string header_text;
        if (!answer.content_type.empty()) header_text += "Content-Type: " + answer.content_type + "\r\n";
        for (const auto& [name, value] : answer.headers) header_text += name + ": " + value + "\r\n";

        Com<IStream> body = Com<IStream>::adopt(
            SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(), UINT(answer.body.size())));
        if (!body) return E_OUTOFMEMORY;
        Com<ICoreWebView2WebResourceResponse> response;
        RETURN_IF_FAILED(environment_->CreateWebResourceResponse(body.get(), answer.status, reason_phrase(answer.status),
                                                                 to_wide(header_text).c_str(), response.put()));
        return args->put_Response(response.get());
    }

    // The web view's own windows would hand dropped files to the page; ours
    // report them as window events instead.
    void replace_drop_targets() {
        EnumChildWindows(
            host_.get(),
            [](HWND child, LPARAM self) -> BOOL {
                reinterpret_cast<Host*>(self)->replace_drop_target(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
    }
    void replace_drop_target(HWND child) {
        RevokeDragDrop(child);
        auto target = make_drop_target(child, [this](WindowEvent& event) { window_.emit(event); });
        if (SUCCEEDED(RegisterDragDrop(child, target.get()))) drop_windows_.push_back(child);
    }

    HWND parent_;
    WindowConfig config_;
    WebHost& web_;
    Window& window_;
    WindowHandle host_;
    Com<ICoreWebView2Environment> environment_;
    Com<ICoreWebView2Controller> controller_;
    Com<ICoreWebView2> webview_;
    std::vector<HWND> drop_windows_;
    // The service could not be reached: our page stands in for the address
    // until a retry loads it.
    Recovery recovery_;
    AddressWatch network_;
    std::map<UINT64, Navigation> navigations_;
    bool page_pending_ = false;  // our page is asked for
    bool showing_page_ = false;  // and is the document on screen
    bool on_screen_ = false;
};

LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        return host->handle(message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Error webview_error(HRESULT hr) {
    return Error{"failed to create webview: WebView2 error: " + hresult_text(hr), int64_t(hr)};
}

Result<std::unique_ptr<WebView>> create_webview(HWND parent, const WindowConfig& config, WebHost& web,
                                                Window& window) {
    std::optional<std::wstring> data_folder;
    if (auto folder = web.app().app_folder(Folder::Local)) {
        Status made = create_folders(folder.value());
        if (!made) return made.error();
        data_folder = folder.value().native();
    }

    auto runtime = find_runtime();
    if (!runtime) {
        show_missing_runtime_dialog();
        return Error{kMissingRuntimeError};
    }
    log("WebView2 runtime ", from_wide(runtime->version));

    // The runtime needs a single-threaded apartment; the backend joined one at
    // start, this only makes sure.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto host = std::make_unique<Host>(parent, config, web, window);
    HRESULT hr = host->create(data_folder);
    if (FAILED(hr)) return webview_error(hr);
    return std::unique_ptr<WebView>(std::move(host));
}

}  // namespace shell::win32
