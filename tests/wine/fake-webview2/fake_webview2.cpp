// A stand-in WebView2 runtime for the process tests: a client library with
// the creation export the program's loader calls, built from the program's own
// interface declarations. It renders nothing and runs no script. It writes
// what the host does to fake-webview2.log next to itself, and takes commands
// from a file fake-webview2.cmd there (one per line; the file is read and
// deleted every 50 ms on the host's UI thread):
//   navigate <uri>             the page navigates its top document
//   redirect <uri> <uri>...    the same, answered by redirects to the later uris
//   download <uri>             a top-level navigation whose answer is a download
//   fail <uri> <status>        a top-level navigation that fails with a
//                              COREWEBVIEW2_WEB_ERROR_STATUS number
//   answer <uri> fail <status> from now on every top-level load of <uri>
//   answer <uri> redirect <uri>...  (the host's own Navigate too) fails, or
//   answer <uri> page          is redirected, or loads as usual again
//   reload                     the user reloads the page (F5, the menu)
//   frame <id> <uri> [<uri>...]  child frame <id> navigates (with redirects)
//   frame-message <id> <text>  child frame <id> posts a message
//   permission <kind> <uri>    fire PermissionRequested with a permission kind number
//   newwindow <uri>            fire NewWindowRequested
//   message <source> <text>    the top document posts a string message
//   request <uri> <origin>     fire WebResourceRequested when a filter matches
//   window                     describe the host's top-level window
//   close                      ask the host's top-level window to close
//   release                    complete a held controller creation
// It also logs every time the host's top-level window is shown, and every
// later move or resize while it is visible, with its place at that moment.
// Environment: FAKE_WEBVIEW2_SETTINGS_VERSION limits the settings versions
// offered (1..9, default 9); FAKE_WEBVIEW2_FAIL=<method> makes that call fail
// with E_ACCESSDENIED; FAKE_WEBVIEW2_HOLD_CONTROLLER=1 keeps the controller's
// creation from completing until the command "release" (the host's message
// loop runs meanwhile, as it does while the real runtime starts).
//
// The event order follows Microsoft's WebView2 reference for ICoreWebView2
// and its event arguments:
// - Every top-level navigation, the host's own Navigate included, raises
//   NavigationStarting; each redirect raises it again with IsRedirected and
//   the same NavigationId. Cancelling any hop ends the navigation there:
//   NavigationCompleted with IsSuccess false and OPERATION_CANCELED, and the
//   document on screen stays.
// - A navigation that commits raises SourceChanged (IsNewDocument), then
//   ContentLoading, before any script of the new document runs; the
//   document-created scripts run then; NavigationCompleted comes last.
// - A failed load commits the built-in error page (ContentLoading with
//   IsErrorPage) while IsBuiltInErrorPageEnabled is on, then completes with
//   IsSuccess false and the given WebErrorStatus.
// - A download never commits: the document stays, and the navigation
//   completes with IsSuccess false. The reference does not name the status;
//   the stand-in uses CONNECTION_ABORTED.
// - NavigateToString starts a navigation like any other, to a data: address
//   holding the text (what NavigationStarting reports for it); the document
//   it commits reports about:blank as its Source. A reload navigates to the
//   address of the document again, user-initiated.
// - Child frames raise FrameNavigationStarting and FrameNavigationCompleted,
//   never NavigationStarting, and the document-created scripts run in every
//   frame's new document as in the top one. A frame's own messages reach only
//   that frame's WebMessageReceived (on ICoreWebView2Frame2, offered through
//   FrameCreated of ICoreWebView2_4), never the web view's; the stand-in does
//   not offer those interfaces, so a frame's message reaches nobody.
// Not modelled: HistoryChanged, DOMContentLoaded, same-document navigations
// (fragments, history.pushState), back and forward, reloads, a page's own
// timing (its scripts, its network), the download events of ICoreWebView2_4,
// what is shown with the built-in error page off, and the frame interfaces of
// ICoreWebView2_4 and later.
#include <windows.h>
#include <ole2.h>
#include <shlwapi.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/win32/com_object.h"
#include "shell/win32/handle.h"
#include "shell/win32/webview2_abi.h"

using shell::win32::callback;
using shell::win32::Com;
using shell::win32::ComObject;
using shell::win32::co_copy;

namespace {

// Set by DllMain. folder() uses it to find this DLL's directory, and it is the instance for the
// window classes registered here.
HMODULE self_module = nullptr;

// Directory of this DLL: the module path cut at its last backslash. The log, the command file and
// every dumped file live there.
std::wstring folder() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(self_module, path, MAX_PATH * 2);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\'));
}

// An empty view returns an empty string without calling the API. Otherwise the first call measures
// the UTF-8 length and the second fills a string of that size.
std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Same two-pass pattern, from UTF-8 to UTF-16.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// Standard base64, three input bytes to four digits. When r = size - i bytes are left, digit k is
// written while k <= r; for a 2-byte tail, k = 0..2 are digits and k = 3 is '='.
std::wstring base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::wstring out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Missing trailing bytes stay zero in n, so the last real digit is still correct.
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        for (size_t k = 0; k < 4; ++k)
            out += k <= bytes.size() - i ? wchar_t(digits[(n >> (18 - 6 * k)) & 63]) : L'=';
    }
    return out;
}

// One line per event; line breaks escaped so a line stays a line.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Opens, appends and closes for every line, so each line is on disk at once. The share flags let
// the test read or delete the log while the host runs.
void log(const std::string& line) {
    std::wstring path = folder() + L"\\fake-webview2.log";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // Escaped first, so a line break inside an address or message cannot split one event over two
    // log lines.
    std::string text = escape(line) + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

// CREATE_ALWAYS replaces any earlier file of that name, so each dump holds only the latest
// content.
void write_file(const std::wstring& name, const std::string& content) {
    HANDLE file = CreateFileW((folder() + L"\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
}

// Returns empty both when the variable is unset and when its value needs 256 chars or more. In
// that case GetEnvironmentVariableA returns the needed size, which fails n < sizeof value.
std::string env(const char* name) {
    char value[256] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

// The configured failure, if this is the call.
bool fails(const char* method) {
    // Read once per process; changing FAKE_WEBVIEW2_FAIL after the first check has no effect.
    static const std::string failing = env("FAKE_WEBVIEW2_FAIL");
    if (failing != method) return false;
    log(std::string("failing ") + method);
    return true;
}
// Used as the first statement of a COM method: returns E_ACCESSDENIED when FAKE_WEBVIEW2_FAIL
// names this method, after fails() has logged it.
#define FAIL_IF_ASKED(name) \
    if (fails(name)) return E_ACCESSDENIED

int settings_version() {
    // Parsed once and clamped to 1..9. Unset gives 9, "0" or non-numeric text gives 1 (atoi yields
    // 0), and "12" gives 9.
    static const int version = [] {
        std::string v = env("FAKE_WEBVIEW2_SETTINGS_VERSION");
        int n = v.empty() ? 9 : atoi(v.c_str());
        return n < 1 ? 1 : n > 9 ? 9 : n;
    }();
    return version;
}

// A star matches any run, a question mark one character, a backslash escapes.
bool glob_match(const wchar_t* pattern, const wchar_t* text) {
    // Recursive match. For example, "*.js" against "a.js": '*' first tries to match nothing (".js"
    // vs "a.js" fails), then eats 'a', and ".js" matches ".js".
    if (!*pattern) return !*text;
    if (*pattern == L'*') return glob_match(pattern + 1, text) || (*text && glob_match(pattern, text + 1));
    // A trailing lone backslash falls through to the plain-character case and matches a literal
    // backslash.
    if (*pattern == L'\\' && pattern[1]) return *text == pattern[1] && glob_match(pattern + 2, text + 1);
    if (*pattern == L'?') return *text && glob_match(pattern + 1, text + 1);
    return *text == *pattern && glob_match(pattern + 1, text + 1);
}

// ---- Work on the host's UI thread -----------------------------------------------

std::deque<std::function<void()>> queued;
// A controller creation that waits for the command "release".
std::function<void()> held_controller;
// Message-only window that runs queued jobs and drives command polling. It is created by the first
// later() call, on that caller's thread, which must pump messages.
HWND pump_window = nullptr;
// Private message that tells pump_procedure the queue has work.
constexpr UINT kRun = WM_APP + 7;
void poll_commands();

LRESULT CALLBACK pump_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRun) {
        // Drains the whole queue, including jobs queued by the jobs it runs. A kRun posted for a
        // job already run finds the queue empty and does nothing.
        while (!queued.empty()) {
            auto job = std::move(queued.front());
            queued.pop_front();
            job();
        }
        return 0;
    }
    // The 50 ms timer set in later() polls the command file on this same thread.
    if (message == WM_TIMER) {
        poll_commands();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Defers a job to the host's message loop, as the runtime delivers its callbacks: nothing queued
// here runs inside the call that queued it.
void later(std::function<void()> job) {
    if (!pump_window) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = pump_procedure;
        cls.hInstance = self_module;
        cls.lpszClassName = L"FakeWebView2Pump";
        RegisterClassW(&cls);
        // HWND_MESSAGE makes a window that is never shown and only receives messages.
        pump_window = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_module, nullptr);
        // Timer id 1 every 50 ms. Polling for commands starts with the first queued job, not at
        // load time.
        SetTimer(pump_window, 1, 50, nullptr);
    }
    queued.push_back(std::move(job));
    PostMessageW(pump_window, kRun, 0, 0);
}

// Gives the caller its own reference.
template <class T, class I>
HRESULT hand_out(const Com<T>& object, I** out) {
    // A null out pointer gives E_POINTER. An empty object yields S_OK with a null result;
    // otherwise the caller gets its own AddRef'd reference.
    if (!out) return E_POINTER;
    *out = object.get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

// ---- Small objects -----------------------------------------------------------

class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral> {
public:
    // Only logs. Events that offer a deferral are still read the moment their handlers return, so
    // completing one changes nothing.
    HRESULT STDMETHODCALLTYPE Complete() override {
        log("deferral complete");
        return S_OK;
    }
};

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Case-insensitive name match; the first entry with that name wins, and a null name finds nothing.
const std::wstring* find_header(const HeaderList& list, LPCWSTR name) {
    for (const auto& [n, v] : list)
        if (name && _wcsicmp(n.c_str(), name) == 0) return &v;
    return nullptr;
}

class RequestHeaders final : public ComObject<RequestHeaders, ICoreWebView2HttpRequestHeaders> {
public:
    // Filled by fire_request (the Origin header) and by the host through SetHeader.
    HeaderList list;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::wstring* found = find_header(list, name);
        // A missing header gives the ERROR_NOT_FOUND HRESULT, not S_OK with null.
        if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return co_copy(found->c_str(), value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        *value = find_header(list, name) != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        // Appends without replacing an earlier header of the same name, so GetHeader keeps
        // returning the first one.
        list.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
};

class ResponseHeaders final : public ComObject<ResponseHeaders, ICoreWebView2HttpResponseHeaders> {
public:
    // Filled by CreateWebResourceResponse from its header text and by AppendHeader; fire_request
    // logs it.
    HeaderList list;
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        list.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        *value = find_header(list, name) != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::wstring* found = find_header(list, name);
        if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return co_copy(found->c_str(), value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
};

class Request final : public ComObject<Request, ICoreWebView2WebResourceRequest> {
public:
    // Set by fire_request to the requested address before handlers run.
    std::wstring uri;
    std::wstring method = L"GET";
    Com<RequestHeaders> headers = RequestHeaders::create();
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_copy(uri.c_str(), value); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR value) override {
        uri = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* value) override { return co_copy(method.c_str(), value); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR value) override {
        method = value;
        return S_OK;
    }
    // Requests here never carry a body.
    HRESULT STDMETHODCALLTYPE get_Content(IStream** value) override {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** value) override {
        // The caller gets its own reference to the one headers object, so headers it sets are seen
        // by later reads.
        headers->AddRef();
        *value = headers.get();
        return S_OK;
    }
};

class Response final : public ComObject<Response, ICoreWebView2WebResourceResponse> {
public:
    // Empty until put_Content; fire_request reads it back from the start.
    Com<IStream> content;
    int status = 200;
    std::wstring reason;
    Com<ResponseHeaders> headers = ResponseHeaders::create();
    HRESULT STDMETHODCALLTYPE get_Content(IStream** value) override {
        if (content) content->AddRef();
        *value = content.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override {
        // Takes its own reference before adopting, since the caller keeps its own. A null value
        // empties the content.
        if (value) value->AddRef();
        content = Com<IStream>::adopt(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** value) override {
        headers->AddRef();
        *value = headers.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override {
        *value = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
        status = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* value) override { return co_copy(reason.c_str(), value); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override {
        // A null phrase is stored as empty, so get_ReasonPhrase always has a string to copy.
        reason = value ? value : L"";
        return S_OK;
    }
};

// ---- Event arguments ---------------------------------------------------------

class NavigationArgs final : public ComObject<NavigationArgs, ICoreWebView2NavigationStartingEventArgs> {
public:
    // One object per hop: redirected is true for every hop after the first, and all hops of a
    // navigation share id.
    NavigationArgs(std::wstring uri, UINT64 id, bool redirected, bool user)
        : uri(std::move(uri)), id(id), redirected(redirected), user(user) {}
    std::wstring uri;
    UINT64 id;
    bool redirected;
    bool user;
    // Handlers set this; start() reads it right after firing, and TRUE ends the navigation at this
    // hop.
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_copy(uri.c_str(), value); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        *value = redirected;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id;
        return S_OK;
    }
};

// Carries the outcome for both NavigationCompleted and FrameNavigationCompleted.
class CompletedArgs final : public ComObject<CompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
public:
    CompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : id(id), success(success), status(status) {}
    UINT64 id;
    bool success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        *value = success;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        *value = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id;
        return S_OK;
    }
};

class ContentLoadingArgs final : public ComObject<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
public:
    // error_page is true when a failed load commits the built-in error page.
    ContentLoadingArgs(UINT64 id, bool error_page) : id(id), error_page(error_page) {}
    UINT64 id;
    bool error_page;
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
        *value = error_page;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = id;
        return S_OK;
    }
};

// IsNewDocument is always TRUE, because only commit() raises SourceChanged, and every commit is a
// new document.
class SourceChangedArgs final : public ComObject<SourceChangedArgs, ICoreWebView2SourceChangedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
};

class PermissionArgs final : public ComObject<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::wstring uri, int kind) : uri(std::move(uri)), kind(kind) {}
    std::wstring uri;
    int kind;
    // Left at DEFAULT unless a handler sets it; fire_permission logs the value once the handlers
    // return.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_copy(uri.c_str(), value); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
        *value = COREWEBVIEW2_PERMISSION_KIND(kind);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        return hand_out(Deferral::create<ICoreWebView2Deferral>(), value);
    }
};

class NewWindowArgs final : public ComObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : uri(std::move(uri)) {}
    std::wstring uri;
    BOOL handled = FALSE;
    // Records only whether the host passed a web view; get_NewWindow still returns null.
    bool window_given = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_copy(uri.c_str(), value); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
        window_given = value != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        return hand_out(Deferral::create<ICoreWebView2Deferral>(), value);
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
};

class MessageArgs final : public ComObject<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring text) : source(std::move(source)), text(std::move(text)) {}
    std::wstring source;
    std::wstring text;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return co_copy(source.c_str(), value); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return co_copy(text.c_str(), value); }
};

class ResourceArgs final : public ComObject<ResourceArgs, ICoreWebView2WebResourceRequestedEventArgs> {
public:
    Com<Request> request = Request::create();
    // Empty unless a handler answers; fire_request reads it after the event and logs "unanswered"
    // while it stays empty.
    Com<ICoreWebView2WebResourceResponse> response;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        request->AddRef();
        *value = request.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** value) override {
        if (response) response->AddRef();
        *value = response.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        if (value) value->AddRef();
        response = Com<ICoreWebView2WebResourceResponse>::adopt(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        return hand_out(Deferral::create<ICoreWebView2Deferral>(), value);
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) override {
        *value = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
};

// ---- Settings ----------------------------------------------------------------

class Settings final : public ComObject<Settings, ICoreWebView2Settings9> {
public:
    // Overrides the QueryInterface ComObject would give, so the host can be tested against older
    // runtimes.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Offer the versions up to the configured one only.
        const IID* versions[] = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                 &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                 &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9};
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown is answered whatever version is configured.
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<ICoreWebView2Settings9*>(this);
            AddRef();
            return S_OK;
        }
        for (int v = 0; v < 9; ++v) {
            if (!IsEqualIID(iid, *versions[v])) continue;
            // The index v stands for version v + 1. With FAKE_WEBVIEW2_SETTINGS_VERSION=3, a query
            // for ICoreWebView2Settings4 (v = 3) hits 4 > 3 and gets E_NOINTERFACE, while
            // Settings3 still succeeds.
            if (v + 1 > settings_version()) return E_NOINTERFACE;
            *out = static_cast<ICoreWebView2Settings9*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

// Each boolean setting starts TRUE. A put can be made to fail through FAKE_WEBVIEW2_FAIL ("put_"
// plus the name); otherwise it is logged and stored, so a later get returns it.
#define FAKE_BOOL_SETTING(Name)                                  \
    BOOL Name##_ = TRUE;                                         \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        *value = Name##_;                                        \
        return S_OK;                                             \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        FAIL_IF_ASKED("put_" #Name);                             \
        log("setting " #Name " " + std::to_string(value));       \
        Name##_ = value;                                         \
        return S_OK;                                             \
    }
    FAKE_BOOL_SETTING(IsScriptEnabled)
    FAKE_BOOL_SETTING(IsWebMessageEnabled)
    FAKE_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
    FAKE_BOOL_SETTING(IsStatusBarEnabled)
    FAKE_BOOL_SETTING(AreDevToolsEnabled)
    FAKE_BOOL_SETTING(AreDefaultContextMenusEnabled)
    FAKE_BOOL_SETTING(AreHostObjectsAllowed)
    FAKE_BOOL_SETTING(IsZoomControlEnabled)
    FAKE_BOOL_SETTING(IsBuiltInErrorPageEnabled)
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return co_copy(L"FakeWebView2", value); }
    // Logged but not kept; get_UserAgent keeps returning its fixed text.
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        log("setting UserAgent " + utf8(value ? value : L""));
        return S_OK;
    }
    FAKE_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
    FAKE_BOOL_SETTING(IsPasswordAutosaveEnabled)
    FAKE_BOOL_SETTING(IsGeneralAutofillEnabled)
    FAKE_BOOL_SETTING(IsPinchZoomEnabled)
    FAKE_BOOL_SETTING(IsSwipeNavigationEnabled)
    HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
        *value = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
        return S_OK;
    }
    // Logged only; the getter keeps answering NONE.
    HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
        log("setting HiddenPdfToolbarItems " + std::to_string(int(value)));
        return S_OK;
    }
    FAKE_BOOL_SETTING(IsReputationCheckingRequired)
    FAKE_BOOL_SETTING(IsNonClientRegionSupportEnabled)
#undef FAKE_BOOL_SETTING
};

// ---- The web view ------------------------------------------------------------

template <class H>
struct Handlers {
    // Registration token and held handler, in the order added.
    std::vector<std::pair<int64_t, Com<H>>> list;
    HRESULT add(H* handler, EventRegistrationToken* token, int64_t& next) {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        // The counter is shared by all of a web view's events, so no two registrations on that
        // view get the same token.
        token->value = ++next;
        list.emplace_back(token->value, Com<H>::adopt(handler));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        // Unknown tokens are ignored and still give S_OK.
        std::erase_if(list, [&](auto& e) { return e.first == token.value; });
        return S_OK;
    }
    // Raises the event; a handler added or removed meanwhile does not change this round.
    template <class Args>
    void fire(ICoreWebView2* sender, Args* args) {
        // Copies the list, references included: handlers removed while firing still run this round
        // and stay alive until it ends.
        auto current = list;
        for (auto& [t, h] : current) h->Invoke(sender, args);
    }
};

class WebView;
// The web view commands act on. It is set when a controller creation completes and cleared when
// that controller closes.
WebView* the_webview = nullptr;

class WebView final : public ComObject<WebView, ICoreWebView2> {
public:
    Com<Settings> settings = Settings::create();
    // What get_Source reports: the committed address, or about:blank for a data: document.
    std::wstring source = L"about:blank";
    // Pattern and context pairs. fire_request matches on the pattern only.
    std::vector<std::pair<std::wstring, int>> filters;
    // The document-created scripts in force, by id.
    std::map<int, std::wstring> scripts;
    // Last script id handed out; ids start at 1, so 0 never names a script.
    int next_script = 0;
    int64_t next_token = 0;
    // One counter for top-level and frame navigations, so every navigation id is unique across
    // both.
    UINT64 next_navigation = 0;
    // Child frames of the top document: id -> address of the frame's document.
    std::map<int, std::wstring> frames;
    // Set by close(); load and load_frame do nothing afterwards.
    bool closed = false;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
    Handlers<ICoreWebView2SourceChangedEventHandler> source_changed;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
    Com<ICoreWebView2Environment> environment;
    // The child window made at controller creation. Bounds move it, and the top-level window is
    // found from it.
    HWND widget = nullptr;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        // Can be made to fail through FAKE_WEBVIEW2_FAIL=get_Settings.
        FAIL_IF_ASKED("get_Settings");
        settings->AddRef();
        *value = settings.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return co_copy(source.c_str(), value); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        FAIL_IF_ASKED("Navigate");
        if (!uri) return E_INVALIDARG;
        log("navigate " + utf8(uri));
        // The runtime starts it later, from the host's message loop.
        Com<WebView> self = Com<WebView>::adopt(this);
        AddRef();
        // A host call is never user-initiated. An answer registered for this address still
        // applies, because the outcome is Document.
        later([self, target = std::wstring(uri)] { self->load({target}, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        FAIL_IF_ASKED("NavigateToString");
        if (!html) return E_INVALIDARG;
        std::string text = utf8(html);
        log("navigate-to-string " + std::to_string(text.size()) + " bytes");
        // The full text is dumped to a file, since the log only records its size.
        write_file(L"navigate-to-string.html", text);
        Com<WebView> self = Com<WebView>::adopt(this);
        AddRef();
        // The navigation goes to a data: address holding the text as UTF-8 in base64; commit()
        // then reports about:blank as Source.
        later([self, target = L"data:text/html;charset=utf-8;base64," + base64(text)] { self->load({target}, false); });
        return S_OK;
    }

// Events that are really raised: add stores the handler under a fresh token and can be made to
// fail with "add_" plus the name; remove drops it by token.
#define FAKE_EVENT(Name, Handler, store)                                                               \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        FAIL_IF_ASKED("add_" #Name);                                                                   \
        log("add " #Name);                                                                             \
        return store.add(handler, token, next_token);                                                  \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return store.remove(token); }
// Events this code never raises: adding one is logged and succeeds, but the handler is not kept
// and the token is left unset.
#define UNUSED_EVENT(Name, Handler)                                                                    \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler*, EventRegistrationToken*) override {                \
        log("add " #Name);                                                                             \
        return S_OK;                                                                                   \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override { return S_OK; }

    FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting)
    FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
    FAKE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed)
    UNUSED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed)
    FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting)
    FAKE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, frame_navigation_completed)
    UNUSED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested)
    UNUSED_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        FAIL_IF_ASKED("AddScriptToExecuteOnDocumentCreated");
        // ids are 1, 2, 3 and so on in call order; a null script is stored as empty text.
        int n = ++next_script;
        scripts[n] = script ? script : L"";
        // Each script's text is dumped to script-<id>.js, so a test can inspect what the host
        // injected.
        write_file(L"script-" + std::to_wstring(n) + L".js", utf8(script ? script : L""));
        log("script " + std::to_string(n) + " " + std::to_string(wcslen(script ? script : L"")));
        if (handler) {
            handler->AddRef();
            // The completion handler gets the id as decimal text, later, from the message loop.
            // RemoveScriptToExecuteOnDocumentCreated parses that same text back.
            later([handler, n] {
                handler->Invoke(S_OK, std::to_wstring(n).c_str());
                handler->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        log("script removed " + utf8(id ? id : L""));
        // _wtoi turns text that is not a number into 0, which names no script, so the erase does
        // nothing.
        scripts.erase(id ? _wtoi(id) : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        log("execute " + utf8(script ? script : L""));
        if (handler) {
            handler->AddRef();
            later([handler] {
                // Every script reports the JSON result "null", since no script runs.
                handler->Invoke(S_OK, L"null");
                handler->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return E_NOTIMPL;
    }
    // The reload command does not come here; it calls load() with the committed address.
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        log("post-json " + utf8(json ? json : L""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        log("post-string " + utf8(text ? text : L""));
        return S_OK;
    }
    FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
        *value = GetCurrentProcessId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return E_NOTIMPL;
    }
    // Nothing is ever in progress between message-loop turns, so there is nothing to stop.
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested)
    UNUSED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* value) override { return co_copy(L"", value); }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        log("devtools opened");
        return S_OK;
    }
    UNUSED_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, web_resource_requested)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        FAIL_IF_ASKED("AddWebResourceRequestedFilter");
        log("filter " + utf8(uri ? uri : L"") + " " + std::to_string(int(context)));
        // Duplicates are kept; removing filters is not offered.
        filters.emplace_back(uri ? uri : L"", int(context));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return E_NOTIMPL;
    }
    UNUSED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef FAKE_EVENT
#undef UNUSED_EVENT

    // ---- What a test drives ----

    // The runtime stops raising events once its controller is closed.
    void close() {
        // Clearing the handler lists drops their references, so a closed view holds nothing of the
        // host's. Events raised later by commands reach nobody.
        closed = true;
        navigation_starting.list.clear();
        content_loading.list.clear();
        source_changed.list.clear();
        navigation_completed.list.clear();
        frame_navigation_starting.list.clear();
        frame_navigation_completed.list.clear();
        permission_requested.list.clear();
        new_window_requested.list.clear();
        web_message_received.list.clear();
        web_resource_requested.list.clear();
    }

    // Script ids in force, comma-separated in ascending order (for example "1,3"), or "none".
    // Document log lines use it to show which scripts would run.
    std::string script_list() const {
        std::string list;
        for (const auto& [id, text] : scripts) list += (list.empty() ? "" : ",") + std::to_string(id);
        return list.empty() ? "none" : list;
    }

    // NavigationStarting for each hop, the first one first; false once a hop
    // is cancelled, which ends the navigation.
    template <class H>
    bool start(Handlers<H>& starting, const std::string& who, const std::vector<std::wstring>& hops, UINT64 id,
               bool user) {
        // For hops a, b, c, NavigationStarting is raised three times with the same id and
        // IsRedirected false, true, true. A cancel at b means c is never announced.
        for (size_t i = 0; i < hops.size(); ++i) {
            auto args = NavigationArgs::create(hops[i], id, i > 0, user);
            starting.fire(this, args.get());
            // who is empty for the top document and "frame <id> " for a frame, so one helper
            // serves both logs.
            log(who + (i ? "redirect " : "navigation ") + utf8(hops[i]) + " cancel=" + std::to_string(args->cancel));
            if (args->cancel) return false;
        }
        return true;
    }
    void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        auto args = CompletedArgs::create(id, success, status);
        // Handlers run before the log line is written, so lines the host's handlers cause come
        // before "completed".
        navigation_completed.fire(this, args.get());
        log("completed " + std::to_string(id) + " success=" + std::to_string(success) + " status=" +
            std::to_string(int(status)));
    }
    // A new top document: its frames go, the scripts run in it.
    void commit(const std::wstring& uri, UINT64 id, bool error_page) {
        // Remembered so the reload command can navigate to it again.
        committed = uri;
        // rfind(..., 0) == 0 is a prefix test: any data: address shows as about:blank.
        source = uri.rfind(L"data:", 0) == 0 ? L"about:blank" : uri;
        // Child frames belong to the document being replaced, so they go with it.
        frames.clear();
        auto changed = SourceChangedArgs::create();
        // SourceChanged before ContentLoading, as the real runtime orders them.
        source_changed.fire(this, changed.get());
        auto loading = ContentLoadingArgs::create(id, error_page);
        content_loading.fire(this, loading.get());
        log(std::string(error_page ? "error page " : "document ") + utf8(source) + " scripts=" + script_list());
    }


    // What each kind of top-level navigation ends in.
    enum class Outcome { Document, Download, Failure };

    // How loads of an address are answered from now on (the command answer).
    struct Answer {
        // The defaults stand for "page": loads of the address commit a document as usual.
        Outcome outcome = Outcome::Document;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        std::vector<std::wstring> redirects;
    };
    std::map<std::wstring, Answer> answers;
    std::wstring committed;  // the address the document on screen was navigated to

    void answer(const std::vector<std::wstring>& words) {
        // Fewer than two words is logged and ignored.
        if (words.size() < 2) return log("answer needs an address and an outcome");
        Answer a;
        // "fail" needs exactly one status word, so "answer x fail" or "answer x fail 1 2" falls to
        // the unknown-answer log below. The status is the number as given, and non-numeric text
        // reads as 0.
        if (words[1] == L"fail" && words.size() == 3) {
            a.outcome = Outcome::Failure;
            a.status = COREWEBVIEW2_WEB_ERROR_STATUS(_wtoi(words[2].c_str()));
        } else if (words[1] == L"redirect") {
            // Every word after "redirect" becomes a hop added after the requested address.
            a.redirects.assign(words.begin() + 2, words.end());
        } else if (words[1] != L"page") {
            return log("unknown answer " + utf8(words[1]));
        }
        // Replaces any earlier answer for the address. "page" stores a default answer rather than
        // erasing the entry; the effect is the same.
        answers[words[0]] = a;
    }

    void load(std::vector<std::wstring> hops, bool user, Outcome outcome = Outcome::Document,
              COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
        // A load with no hops, or one after close(), raises nothing and uses no navigation id.
        if (closed || hops.empty()) return;
        // Answers are looked up by the first hop and used only for ordinary loads. Explicit
        // download and fail commands ignore them. After "answer a redirect b", navigating to a
        // gives hops a, b, and a fail answer turns the load into a failure.
        if (auto a = answers.find(hops.front()); a != answers.end() && outcome == Outcome::Document) {
            hops.insert(hops.end(), a->second.redirects.begin(), a->second.redirects.end());
            outcome = a->second.outcome;
            failure = a->second.status;
        }
        UINT64 id = ++next_navigation;
        // A cancel at any hop completes with OPERATION_CANCELED without a commit, so Source and
        // frames keep the current document.
        if (!start(navigation_starting, "", hops, id, user)) {
            complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return;
        }
        switch (outcome) {
            case Outcome::Document:
                commit(hops.back(), id, false);
                complete(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
                return;
            case Outcome::Download:
                log("download " + utf8(hops.back()));
                // A download commits nothing and completes as a failure with CONNECTION_ABORTED.
                complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
                return;
            case Outcome::Failure:
                // With the built-in error page off, the failure leaves the current document on
                // screen and only completes.
                if (settings->IsBuiltInErrorPageEnabled_) commit(hops.back(), id, true);
                complete(id, false, failure);
                return;
        }
    }

    // Same hop and cancel rules as top-level loads, but raised through the frame events and under
    // a fresh id from the shared counter. No answers apply, and the frame id is taken as given, so
    // an unknown id creates that frame.
    void load_frame(int frame, const std::vector<std::wstring>& hops) {
        if (closed || hops.empty()) return;
        UINT64 id = ++next_navigation;
        std::string who = "frame " + std::to_string(frame) + " ";
        bool went_on = start(frame_navigation_starting, who, hops, id, false);
        if (went_on) {
            // A frame's document changes only when no hop was cancelled.
            frames[frame] = hops.back();
            log(who + "document " + utf8(hops.back()) + " scripts=" + script_list());
        }
        // FrameNavigationCompleted is raised in both cases; a cancel reports failure with
        // OPERATION_CANCELED.
        auto args = CompletedArgs::create(id, went_on,
                                          went_on ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                  : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        frame_navigation_completed.fire(this, args.get());
    }

    // Nothing is fired: the log only records whether the frame exists and the address of its
    // document.
    void frame_message(int frame) {
        auto it = frames.find(frame);
        if (it == frames.end()) return log("frame " + std::to_string(frame) + " does not exist");
        // Only the frame's own WebMessageReceived would hear it.
        log("frame " + std::to_string(frame) + " message from " + utf8(it->second) + " not delivered");
    }

    void fire_permission(int kind, const std::wstring& uri) {
        auto args = PermissionArgs::create(uri, kind);
        permission_requested.fire(this, args.get());
        // The state logged is whatever the handlers set before returning. Deferrals are not waited
        // on.
        log("permission " + std::to_string(kind) + " state=" + std::to_string(int(args->state)));
    }
    void fire_new_window(const std::wstring& uri) {
        auto args = NewWindowArgs::create(uri);
        new_window_requested.fire(this, args.get());
        log("newwindow " + utf8(uri) + " handled=" + std::to_string(args->handled) +
            " window=" + std::to_string(args->window_given));
    }
    void fire_message(const std::wstring& from, const std::wstring& text) {
        auto args = MessageArgs::create(from, text);
        web_message_received.fire(this, args.get());
        log("message delivered");
    }
    void fire_request(const std::wstring& uri, const std::wstring& origin) {
        bool matched = false;
        // Any filter whose pattern matches counts, whatever its context. Without a match no event
        // fires, which is how the runtime skips requests nobody asked for.
        for (auto& [pattern, context] : filters) matched = matched || glob_match(pattern.c_str(), uri.c_str());
        if (!matched) {
            log("request " + utf8(uri) + " unfiltered");
            return;
        }
        auto args = ResourceArgs::create();
        args->request->uri = uri;
        // The Origin header is added only when the command gave one.
        if (!origin.empty()) args->request->headers->list.emplace_back(L"Origin", origin);
        web_resource_requested.fire(this, args.get());
        Com<Response> response;
        // The answer is read back through its interface; without one, the request is logged as
        // unanswered.
        if (args->response) args->response->QueryInterface(IID_ICoreWebView2WebResourceResponse, response.put_void());
        if (!response) {
            log("request " + utf8(uri) + " unanswered");
            return;
        }
        std::string headers;
        for (auto& [n, v] : response->headers->list) headers += utf8(n) + ": " + utf8(v) + "; ";
        std::string body;
        if (response->content) {
            LARGE_INTEGER zero{};
            // Rewound first, because the host may have written the stream and left its position at
            // the end.
            response->content->Seek(zero, STREAM_SEEK_SET, nullptr);
            char buffer[4096];
            ULONG got = 0;
            while (SUCCEEDED(response->content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
        }
        // Status, reason, headers and body size go on one line; the body itself goes to
        // response.body.
        log("response " + std::to_string(response->status) + " " + utf8(response->reason) + " | " + headers +
            "| " + std::to_string(body.size()) + " bytes");
        write_file(L"response.body", body);
    }
};

// ---- Controller and environment --------------------------------------------------

class WidgetDropTarget final : public ComObject<WidgetDropTarget, IDropTarget> {
public:
    // Logged on destruction, so the log shows when the last reference to the widget's drop target
    // is let go.
    ~WidgetDropTarget() { log("runtime drop target released"); }
    // Every drag over the widget is accepted as a copy.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
};

class Controller final : public ComObject<Controller, ICoreWebView2Controller> {
public:
    Com<WebView> webview = WebView::create();
    HWND parent = nullptr;
    // Visible from the start; put_IsVisible logs only actual changes.
    BOOL visible = TRUE;
    RECT bounds{};

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
        *value = visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        if (value != visible) log("visible " + std::to_string(value));
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
        *value = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        // Logged only when the rectangle changes, so repeated identical layouts add no lines.
        if (!EqualRect(&value, &bounds))
            log("bounds " + std::to_string(value.left) + " " + std::to_string(value.top) + " " + std::to_string(value.right) +
                " " + std::to_string(value.bottom));
        bounds = value;
        // The widget follows the bounds, so the host's layout is visible on a real child window.
        if (webview->widget)
            MoveWindow(webview->widget, value.left, value.top, value.right - value.left, value.bottom - value.top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override {
        *value = 1.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    // The zoom factor is ignored; only the bounds are applied.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT value, double) override { return put_Bounds(value); }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        // The reason is logged as its enum number.
        log("focus " + std::to_string(int(reason)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                        EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* value) override {
        *value = parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override {
        parent = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Stops all further events on the view. Commands also stop reaching it, unless another
    // controller's view has become the_webview since.
    HRESULT STDMETHODCALLTYPE Close() override {
        log("controller closed");
        webview->close();
        if (the_webview == webview.get()) the_webview = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        webview->AddRef();
        *value = webview.get();
        return S_OK;
    }
};

// Outer position and size, client size, and whether the window is maximized or minimized, as one
// comparable string.
std::string place(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    RECT client{};
    GetClientRect(window, &client);
    return "outer=" + std::to_string(outer.left) + "," + std::to_string(outer.top) + " " +
           std::to_string(outer.right - outer.left) + "x" + std::to_string(outer.bottom - outer.top) +
           " client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
           " zoomed=" + std::to_string(bool(IsZoomed(window))) + " iconic=" + std::to_string(bool(IsIconic(window)));
}

// Watches the host's top-level window from inside its thread: when it is
// shown, and when it lands elsewhere while it is visible.
HWND watched = nullptr;
// Installed once, on the thread of the first controller creation.
HHOOK watch_hook = nullptr;
// The place seen at the last WM_WINDOWPOSCHANGED of the watched window, kept to drop repeats.
std::string last_place;
// WH_CALLWNDPROCRET sees each message after the window procedure has handled it, so place() reads
// the window's new position.
LRESULT CALLBACK watch_procedure(int code, WPARAM wparam, LPARAM lparam) {
    auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && call && call->hwnd == watched && call->message == WM_WINDOWPOSCHANGED) {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(call->lParam);
        std::string now = place(watched);
        // A show is always logged. A move or resize is logged only while the window is visible and
        // only when its place changed.
        if (pos->flags & SWP_SHOWWINDOW) log("shown " + now);
        else if (IsWindowVisible(watched) && now != last_place) log("placed " + now);
        // Updated even when nothing is logged, so a change made while hidden is not reported once
        // the window is visible again.
        last_place = now;
    }
    return CallNextHookEx(watch_hook, code, wparam, lparam);
}
// Watching the same window again does nothing. A different top-level window replaces the old one,
// and the hook is reused.
void watch(HWND top) {
    if (watched == top) return;
    watched = top;
    // Hooks only the calling thread, which is the host's UI thread where controller creation is
    // called.
    if (!watch_hook) watch_hook = SetWindowsHookExW(WH_CALLWNDPROCRET, watch_procedure, nullptr, GetCurrentThreadId());
    log(std::string("watching the top-level window, ") + (IsWindowVisible(top) ? "visible" : "hidden"));
}

std::string window_class(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return utf8(name);
}

class Environment final : public ComObject<Environment, ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        FAIL_IF_ASKED("CreateCoreWebView2Controller");
        if (!handler) return E_POINTER;
        // Records what the host passes: the parent's window class, whether it is a child window,
        // and the calling thread's COM apartment.
        log("controller parent=" + window_class(parent) + " child=" + std::to_string(bool(GetWindowLongPtrW(parent, GWL_STYLE) & WS_CHILD)) +
            " apartment=" + apartment());
        // The controller and its widget exist right away. Only the completion callback is deferred
        // or held.
        auto controller = Controller::create();
        controller->parent = parent;
        if (HWND top = GetAncestor(parent, GA_ROOT)) watch(top);
        // adopt takes no reference of its own; the AddRef below supplies the one the web view now
        // holds.
        controller->webview->environment = Com<ICoreWebView2Environment>::adopt(this);
        AddRef();
        // The browser's own widget with its own drop target, as the runtime has.
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = self_module;
        cls.lpszClassName = L"FakeWebView2Widget";
        RegisterClassW(&cls);
        // A 10x10 visible child of the given parent. put_Bounds resizes it later.
        HWND widget = CreateWindowExW(0, cls.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                                      self_module, nullptr);
        controller->webview->widget = widget;
        auto target = WidgetDropTarget::create<IDropTarget>();
        // Registration needs OLE on this thread; whether it worked is logged, not returned.
        HRESULT registered = RegisterDragDrop(widget, target.get());
        log("runtime drop target " + std::string(SUCCEEDED(registered) ? "registered" : "not registered"));
        handler->AddRef();
        // the_webview is set before the host's handler runs, so commands can reach the view from
        // the moment the host has it. With the controller-completion failure configured, the host
        // gets E_FAIL and a null controller.
        auto complete = [handler, controller] {
            the_webview = controller->webview.get();
            HRESULT failure = fails("controller-completion") ? E_FAIL : S_OK;
            handler->Invoke(failure, failure == S_OK ? static_cast<ICoreWebView2Controller*>(controller.get()) : nullptr);
            handler->Release();
        };
        // Read at each creation. A held completion waits for the command "release"; the message
        // loop, and so command polling, keeps running.
        if (env("FAKE_WEBVIEW2_HOLD_CONTROLLER") == "1") {
            log("controller held");
            held_controller = complete;
        } else {
            later(complete);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        // Used by the host to answer WebResourceRequested. fire_request later reads the status,
        // reason, headers and content back from it.
        auto made = Response::create();
        made->put_Content(content);
        made->status = status;
        made->reason = reason ? reason : L"";
        // Header lines "Name: value", separated by line breaks.
        std::wstring all = headers ? headers : L"";
        size_t start = 0;
        // Header text is split at every CR or LF. Empty pieces and lines without a colon are
        // skipped, and spaces after the colon are trimmed. "Content-Type: text/html\r\nX:1" gives
        // two headers, Content-Type and X.
        while (start < all.size()) {
            size_t end = all.find_first_of(L"\r\n", start);
            if (end == std::wstring::npos) end = all.size();
            std::wstring line = all.substr(start, end - start);
            size_t colon = line.find(L':');
            if (colon != std::wstring::npos) {
                size_t value = line.find_first_not_of(L' ', colon + 1);
                made->headers->list.emplace_back(line.substr(0, colon),
                                                 value == std::wstring::npos ? L"" : line.substr(value));
            }
            start = end + 1;
        }
        *response = made.get();
        // The caller receives its own reference; made drops its reference at return.
        made->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* value) override { return co_copy(L"140.0.3485.44", value); }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override {
        // Accepted and ignored; the event is never raised.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return S_OK; }

    // "none" when COM is not initialized on the calling thread, "sta" for a single-threaded or
    // main apartment, "other" otherwise.
    static std::string apartment() {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
        return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta" : "other";
    }
};

// ---- Commands ------------------------------------------------------------------

HWND top_window() {
    // The host's top-level window, found from the current web view's widget. There is none before
    // a controller completes or after it closes.
    return the_webview && the_webview->widget ? GetAncestor(the_webview->widget, GA_ROOT) : nullptr;
}

void describe_window() {
    HWND top = top_window();
    if (!top) {
        log("window none");
        return;
    }
    wchar_t title[256] = {};
    GetWindowTextW(top, title, 256);
    RECT client{};
    GetClientRect(top, &client);
    MINMAXINFO limits{};
    // Asks the window itself for its minimum tracking size by sending WM_GETMINMAXINFO with a
    // zeroed structure; the reported min is whatever the window's handling leaves there.
    SendMessageW(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT outer{};
    GetWindowRect(top, &outer);
    log("window title=" + utf8(title) + " class=" + window_class(top) + " client=" + std::to_string(client.right) + "x" +
        std::to_string(client.bottom) + " outer=" + std::to_string(outer.right - outer.left) + "x" +
        std::to_string(outer.bottom - outer.top) + " min=" + std::to_string(limits.ptMinTrackSize.x) + "x" +
        std::to_string(limits.ptMinTrackSize.y) + " visible=" + std::to_string(bool(IsWindowVisible(top))));
}

// The verb is the first word. first is the next word, and second is the rest of the line, spaces
// included. For "message page hello world", the source is "page" and the text is "hello world".
void run_command(const std::string& line) {
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    size_t split = rest.find(' ');
    std::wstring first = wide(rest.substr(0, split));
    std::wstring second = split == std::string::npos ? L"" : wide(rest.substr(split + 1));
    log("command " + line);
    // window, release and close act on the top-level window or the held creation, so they work
    // before any web view exists.
    if (verb == "window") return describe_window();
    if (verb == "release") {
        // exchange empties the slot, so a second release finds nothing. The completion is queued
        // rather than run here, matching the non-held path.
        if (auto job = std::exchange(held_controller, nullptr)) later(job);
        return;
    }
    if (verb == "close") {
        if (HWND top = top_window()) PostMessageW(top, WM_CLOSE, 0, 0);
        return;
    }
    if (!the_webview) {
        log("no web view");
        return;
    }
    // The words after the verb.
    std::vector<std::wstring> words;
    // All words after the verb, split on single spaces, with empty pieces from repeated spaces
    // dropped. redirect, answer and frame take their lists from this.
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        if (end > at) words.push_back(wide(rest.substr(at, end - at)));
        at = end + 1;
    }
    using Outcome = WebView::Outcome;
    // Commands are user actions, so their top-level loads are user-initiated.
    if (verb == "navigate") the_webview->load({first}, true);
    else if (verb == "answer") the_webview->answer(words);
    else if (verb == "reload") the_webview->load({the_webview->committed}, true);
    else if (verb == "redirect") the_webview->load(words, true);
    else if (verb == "download") the_webview->load({first}, true, Outcome::Download);
    else if (verb == "fail")
        the_webview->load({first}, true, Outcome::Failure, COREWEBVIEW2_WEB_ERROR_STATUS(_wtoi(second.c_str())));
    else if (verb == "frame" && words.size() >= 2)
        the_webview->load_frame(_wtoi(words[0].c_str()), std::vector<std::wstring>(words.begin() + 1, words.end()));
    else if (verb == "frame-message") the_webview->frame_message(_wtoi(first.c_str()));
    else if (verb == "permission") the_webview->fire_permission(_wtoi(first.c_str()), second);
    else if (verb == "newwindow") the_webview->fire_new_window(first);
    else if (verb == "message") the_webview->fire_message(first, second);
    else if (verb == "request") the_webview->fire_request(first, second);
    else log("unknown command " + verb);
}

void poll_commands() {
    std::wstring path = folder() + L"\\fake-webview2.cmd";
    // Opened with no sharing and with delete access. While the test still has the file open, the
    // open fails and the file is tried again on the next tick, so a half-written command file is
    // not read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < 1 << 20) text.append(buffer, got);
    CloseHandle(file);
    // Deleted after closing, so the test can write the next batch under the same name.
    DeleteFileW(path.c_str());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A trailing CR is dropped, so files with CRLF line ends work; blank lines are skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) run_command(line);
        start = end + 1;
    }
}

// Logs what the host passed as environment options: the basic fields, which later option
// interfaces the object answers to, and how many custom schemes it registers.
void log_options(IUnknown* options) {
    if (!options) {
        log("options none");
        return;
    }
    Com<ICoreWebView2EnvironmentOptions> o;
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, o.put_void())) || !o) {
        log("options not ICoreWebView2EnvironmentOptions");
        return;
    }
    // Frees the returned string in every case (CoTaskMemFree accepts null) and reports a failed
    // get or a null value in place of text.
    auto text = [](HRESULT hr, LPWSTR value) {
        std::string out = FAILED(hr) ? "<failed>" : value ? utf8(value) : "<null>";
        CoTaskMemFree(value);
        return out;
    };
    LPWSTR value = nullptr;
    HRESULT hr = o->get_AdditionalBrowserArguments(&value);
    log("options.arguments " + text(hr, value));
    value = nullptr;
    hr = o->get_Language(&value);
    log("options.language " + text(hr, value));
    value = nullptr;
    hr = o->get_TargetCompatibleBrowserVersion(&value);
    log("options.target " + text(hr, value));
    BOOL sso = TRUE;
    // Logged as TRUE if the call fails, since sso starts TRUE.
    o->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
    log("options.single_sign_on " + std::to_string(sso));
    const std::pair<const char*, const IID*> later_versions[] = {
        {"2", &IID_ICoreWebView2EnvironmentOptions2}, {"3", &IID_ICoreWebView2EnvironmentOptions3},
        {"4", &IID_ICoreWebView2EnvironmentOptions4}, {"5", &IID_ICoreWebView2EnvironmentOptions5},
        {"6", &IID_ICoreWebView2EnvironmentOptions6}, {"7", &IID_ICoreWebView2EnvironmentOptions7},
        {"8", &IID_ICoreWebView2EnvironmentOptions8}};
    std::string offered;
    for (auto& [name, iid] : later_versions) {
        Com<IUnknown> other;
        // Each later interface that succeeds is listed by number, for example " 2 3 4", or "
        // none".
        if (SUCCEEDED(options->QueryInterface(*iid, other.put_void())) && other) offered += std::string(" ") + name;
    }
    log("options.later_versions" + (offered.empty() ? std::string(" none") : offered));
    Com<ICoreWebView2EnvironmentOptions4> schemes;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, schemes.put_void())) && schemes) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** list = nullptr;
        schemes->GetCustomSchemeRegistrations(&count, &list);
        // Each registration and the array itself belong to the caller and are released here after
        // counting.
        for (UINT32 i = 0; i < count; ++i) list[i]->Release();
        CoTaskMemFree(list);
        log("options.custom_schemes " + std::to_string(count));
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Only the module handle is recorded at attach; the log and command files hang off its folder.
    if (reason == DLL_PROCESS_ATTACH) self_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Arguments and options are logged before the configured failure is checked, so the log shows
    // the call even when it is made to fail.
    log("create flag=" + std::to_string(flag) + " runtime_type=" + std::to_string(runtime_type) +
        " user_data_folder=" + (user_data_folder ? utf8(user_data_folder) : "<null>") +
        " apartment=" + Environment::apartment());
    log_options(options);
    // The configured failure is checked before the handler, so it returns E_ACCESSDENIED even with
    // a null handler.
    if (fails("CreateWebViewEnvironmentWithOptionsInternal")) return E_ACCESSDENIED;
    if (!handler) return E_POINTER;
    handler->AddRef();
    // The first later() call here creates the pump window on the host's calling thread and starts
    // command polling. The completion arrives from that thread's message loop, as with the
    // runtime.
    later([handler] {
        // With environment-completion configured, the handler gets the ERROR_INVALID_STATE HRESULT
        // and a null environment.
        HRESULT failure = fails("environment-completion") ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
        auto environment = Environment::create<ICoreWebView2Environment>();
        handler->Invoke(failure, failure == S_OK ? environment.get() : nullptr);
        handler->Release();
    });
    return S_OK;
}

// S_FALSE keeps the module loaded: the pump window, its timer and the window hook all call into
// code in this module.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
