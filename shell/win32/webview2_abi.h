// The WebView2 COM interfaces this program and its test runtime use, declared
// by hand (no SDK here). Each interface is a struct deriving from its parent
// with every vtable slot, in slot order, as a pure virtual method under its SDK
// name; the trailing number is the slot. No virtual destructors and no
// overloads: either would shift the slots.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

// EventRegistrationToken: one signed 64-bit value, passed by value to remove_*.
#if __has_include(<eventtoken.h>)
#include <eventtoken.h>
#else
// Defined here only when eventtoken.h is not available. The runtime fills the token in add_* and
// reads the same 8 bytes back in remove_*, so adding a field or changing the type would change
// what is passed by value at those slots.
typedef struct EventRegistrationToken {
    // Opaque to this program. Keep the value an add_* call wrote and hand it unchanged to the
    // matching remove_* call on the same object.
    int64_t value;
} EventRegistrationToken;
#endif

// The IID of interface T, for QueryInterface and for the objects we implement.
template <class T>
struct WebView2Iid;

// Declares the interface struct first, so the IID and the WebView2Iid specialization can come
// before the struct body. The inline constexpr IID gives one object even when several translation
// units include the header. Arguments follow the GUID text in the comment above each use:
// 2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5 becomes l=0x2FDE08A8, w1=0x1E9A, w2=0x4766, then the eight
// bytes 0x8C 0x05 0x95 0xA9 0xCE 0xB9 0xD1 0xC5. The macro holds an explicit specialization, so it
// works only at namespace scope.
#define TAVOLIN_WEBVIEW2_IID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    struct type;                                                             \
    inline constexpr IID IID_##type = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
    template <>                                                              \
    struct WebView2Iid<type> {                                               \
        static constexpr const IID& value = IID_##type;                      \
    };


// ---- Enumerations (all 32-bit) ------------------------------------------------

enum COREWEBVIEW2_PERMISSION_KIND : int {
    // The numbers are the runtime's own values for each kind, and the ": int" base fixes the size
    // at 32 bits. Entries must keep these exact numbers; reordering them or letting the compiler
    // number them would misread what get_PermissionKind reports.
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
    COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
    COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
    COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
    COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
    COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
    COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// Zero is DEFAULT, so a zero-initialized variable of this type reads as DEFAULT. ALLOW and DENY
// are the values a handler passes to put_State to decide a request itself.
enum COREWEBVIEW2_PERMISSION_STATE : int {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// ALL (0) is the value passed to AddWebResourceRequestedFilter or RemoveWebResourceRequestedFilter
// to match requests of every context. The other values name one kind each, and get_ResourceContext
// reports one of them for each request.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Passed to the controller's MoveFocus. PROGRAMMATIC moves focus into the web view without a
// direction. NEXT and PREVIOUS act like tabbing forward into it or backward into it.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Read through get_WebErrorStatus on the navigation-completed args. It says why a navigation
// failed, so it tells the caller something only when get_IsSuccess gives FALSE.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// Only the first parameter of CapturePreview (slot 30) uses this type. The program never calls
// that slot, so the enum is here to keep that slot's declaration complete.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// Bit flags: each item is its own power of two, and put_HiddenPdfToolbarItems takes their union.
// SAVE | PRINT gives 1 | 2 = 3. On this unscoped enum, operator| yields int, so the result needs a
// static_cast back to COREWEBVIEW2_PDF_TOOLBAR_ITEMS. NONE (0) hides nothing.
enum COREWEBVIEW2_PDF_TOOLBAR_ITEMS : int {
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE = 0,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_SAVE = 1,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_PRINT = 2,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_SAVE_AS = 4,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_ZOOM_IN = 8,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_ZOOM_OUT = 16,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_ROTATE = 32,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_FIT_PAGE = 64,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_PAGE_LAYOUT = 128,
    // The doubling goes on from 128. It is written in hex from here: 0x100 is 256, and
    // MORE_SETTINGS at 0x1000 is 4096.
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_BOOKMARKS = 0x100,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_PAGE_SELECTOR = 0x200,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_SEARCH = 0x400,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_FULL_SCREEN = 0x800,
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS_MORE_SETTINGS = 0x1000,
};

// Read and written through ICoreWebView2EnvironmentOptions7. It picks the order in which installed
// release channels are searched, from the most stable or from the least stable.
enum COREWEBVIEW2_CHANNEL_SEARCH_KIND : int {
    COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
    COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
};

// Flags, like the PDF toolbar items. STABLE | BETA is 1 | 2 = 3 and needs a cast back to this type
// for put_ReleaseChannels. NONE (0) names no channel.
enum COREWEBVIEW2_RELEASE_CHANNELS : int {
    COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0,
    COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 1,
    COREWEBVIEW2_RELEASE_CHANNELS_BETA = 2,
    COREWEBVIEW2_RELEASE_CHANNELS_DEV = 4,
    COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 8,
};

// Set through ICoreWebView2EnvironmentOptions8. DEFAULT (0) keeps the standard scroll bars, and
// FLUENT_OVERLAY picks the overlay style.
enum COREWEBVIEW2_SCROLLBAR_STYLE : int {
    COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
    COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
};

// Passed by value to put_DefaultBackgroundColor, so the field order A, R, G, B and the one-byte
// size of each field make up the four-byte layout the runtime reads. A is the alpha: opaque white
// is {255, 255, 255, 255}.
struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// ---- Forward declarations ----------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
// These declarations let a slot name an interface whose body appears later. For example,
// ICoreWebView2Environment's slot 3 takes the controller-completed handler that is defined after
// it. A struct may be declared more than once, so declaring it again in the macro is allowed.
struct ICoreWebView2Environment;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2EnvironmentOptions2;
struct ICoreWebView2EnvironmentOptions3;
struct ICoreWebView2EnvironmentOptions4;
struct ICoreWebView2EnvironmentOptions5;
struct ICoreWebView2EnvironmentOptions6;
struct ICoreWebView2EnvironmentOptions7;
struct ICoreWebView2EnvironmentOptions8;
// The controller is what CreateCoreWebView2Controller delivers. It owns placement, visibility and
// focus, and the ICoreWebView2 that handles navigation and scripts is reached from it through
// get_CoreWebView2.
struct ICoreWebView2Controller;
struct ICoreWebView2;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2Settings7;
struct ICoreWebView2Settings8;
struct ICoreWebView2Settings9;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2Deferral;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventArgs2;
struct ICoreWebView2PermissionRequestedEventArgs3;
// Reached by QueryInterface on a controller object. It adds only the default background color on
// top of the controller's 26 slots.
struct ICoreWebView2Controller2;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2SourceChangedEventArgs;

// Only passed through slots this program never calls.
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
// Each of these is only ever a pointer parameter, so an incomplete type is enough. None has a
// TAVOLIN_WEBVIEW2_IID line, so WebView2Iid for any of them stays undefined, and a generic
// QueryInterface for one fails at compile time instead of using a wrong IID.
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
// Only the out-parameter of get_WindowFeatures (slot 10 of the new-window args) uses this type.
// Without a body it can be received and released as an IUnknown but not called.
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// ---- Interfaces ----------------------------------------------------------------

// 4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D)
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Slots 0 to 2 belong to IUnknown, so the first own method is slot 3, and "4 slots" counts
    // those three. Under COM rules the environment is an in-parameter: a handler that keeps it
    // past Invoke must AddRef it. Check errorCode before using the environment.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;  // 3
};

// B96D755E-0319-4E92-A296-23436F46A1FC, 8 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Environment, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC)
struct ICoreWebView2Environment : IUnknown {
    // Returns at once. The finished controller, or the failure code, arrives later through the
    // handler's Invoke, slot 3 of the controller-completed handler below. parentWindow is the
    // window the web view will live in.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    // Builds a response object that a WebResourceRequested handler can hand to put_Response. The
    // response out-pointer follows the COM out rule: the caller owns one reference and must
    // Release it. All headers go in the one headers string.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // For LPWSTR out-parameters, the WebView2 rule applies here and in every get_ that returns a
    // string: the callee allocates the string with CoTaskMemAlloc, and the caller frees it with
    // CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;  // 5
    // Every add_ in these interfaces works the same way: the runtime AddRefs the handler and
    // writes a token. Passing that token to the matching remove_ drops the registration.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;  // 7
};

// 6C4819F3-C9B7-4260-8127-C9F5BDE7F68C, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C)
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;  // 3
};

// 2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5, 11 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions, 0x2FDE08A8, 0x1E9A, 0x4766, 0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5)
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Getter and setter pairs sit in adjacent slots, getter first. Declaring a put_ before its
    // get_ would swap the two slots and send each call to the other method.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;  // 8
    // BOOL is the Win32 int type, not the C++ bool type. Passing TRUE or FALSE keeps the four-byte
    // size the slot expects.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;  // 10
};

// FF85C98A-1BA7-4A6B-90C8-2B752C89E9E2, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions2, 0xFF85C98A, 0x1BA7, 0x4A6B, 0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2)
struct ICoreWebView2EnvironmentOptions2 : IUnknown {
    // Unlike the Settings chain, each ICoreWebView2EnvironmentOptionsN derives directly from
    // IUnknown. Its methods therefore restart at slot 3 (5 slots in all), and it is reached by
    // QueryInterface on the options object, not by a cast.
    virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;  // 4
};

// 4A5C436E-A9E3-4A2E-89C3-910D3513F5CC, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions3, 0x4A5C436E, 0xA9E3, 0x4A2E, 0x89, 0xC3, 0x91, 0x0D, 0x35, 0x13, 0xF5, 0xCC)
struct ICoreWebView2EnvironmentOptions3 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) = 0;  // 4
};

// AC52D13F-0D38-475A-9DCA-876580D6793E, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions4, 0xAC52D13F, 0x0D38, 0x475A, 0x9D, 0xCA, 0x87, 0x65, 0x80, 0xD6, 0x79, 0x3E)
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    // The count and the array travel together. On Get, the callee allocates the array; on Set,
    // count must equal the number of pointers, and 0 registers no schemes.
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;  // 4
};

// 0AE35D64-C47F-4464-814E-259C345D1501, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions5, 0x0AE35D64, 0xC47F, 0x4464, 0x81, 0x4E, 0x25, 0x9C, 0x34, 0x5D, 0x15, 0x01)
struct ICoreWebView2EnvironmentOptions5 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) = 0;  // 4
};

// 57D29CC3-C84F-42A0-B0E2-EFFBD5E179DE, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions6, 0x57D29CC3, 0xC84F, 0x42A0, 0xB0, 0xE2, 0xEF, 0xFB, 0xD5, 0xE1, 0x79, 0xDE)
struct ICoreWebView2EnvironmentOptions6 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) = 0;  // 4
};

// C48D539F-E39F-441C-AE68-1F66E570BDC5, 7 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions7, 0xC48D539F, 0xE39F, 0x441C, 0xAE, 0x68, 0x1F, 0x66, 0xE5, 0x70, 0xBD, 0xC5)
struct ICoreWebView2EnvironmentOptions7 : IUnknown {
    // The search kind sets which end of the channel list is tried first. ReleaseChannels below
    // limits which channels are tried at all.
    virtual HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;  // 4
    // Takes a combination of COREWEBVIEW2_RELEASE_CHANNELS flags, such as STABLE | DEV = 5, cast
    // back to the enum type.
    virtual HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;  // 6
};

// 7C7ECF51-E918-5CAF-853C-E9A2BCC27775, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions8, 0x7C7ECF51, 0xE918, 0x5CAF, 0x85, 0x3C, 0xE9, 0xA2, 0xBC, 0xC2, 0x77, 0x75)
struct ICoreWebView2EnvironmentOptions8 : IUnknown {
    // The last options interface declared here. Each interface from Options2 on is queried
    // separately, so a runtime without one of them simply fails that QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;  // 4
};

// 4D00C0D1-9434-4EB6-8078-8697A560334F, 26 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Controller, 0x4D00C0D1, 0x9434, 0x4EB6, 0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F)
struct ICoreWebView2Controller : IUnknown {
    // Slots 3 to 25 follow the base controller order. ICoreWebView2Controller2 appends at 26, so
    // no entry here may be added, removed or moved.
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;  // 5
    // The rectangle is in the parent window's client coordinates and is passed by value. For an
    // 800 by 600 client area, {0, 0, 800, 600} fills it.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // 6
    // 1.0 is 100 percent zoom, and 1.5 is 150 percent.
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;  // 10
    // Sets the bounds and the zoom factor in one call, where two separate puts would lay the page
    // out twice.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;  // 11
    // Puts keyboard focus inside the web view, with the reason taken from
    // COREWEBVIEW2_MOVE_FOCUS_REASON.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;  // 20
    // The window the web view is drawn into. It is the parentWindow given to
    // CreateCoreWebView2Controller unless put_ParentWindow changes it.
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;  // 22
    // Bounds are relative to the parent, so moving the parent changes no bounds. This call tells
    // the runtime the parent's screen position changed, so it can update the screen position of
    // what it shows.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
    // Shuts down this web view. Call it before dropping the last reference, while the parent
    // window still exists.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 24
    // Returns an AddRef'd ICoreWebView2 for this controller; the caller must Release it.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;  // 25
};

// 76ECEACB-0462-4D94-AC83-423A6793775E, 61 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2, 0x76ECEACB, 0x0462, 0x4D94, 0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E)
struct ICoreWebView2 : IUnknown {
    // Returns the base settings interface. Settings2 through Settings9 are reached by
    // QueryInterface on the same object, and each is a cast-compatible extension of the one
    // before.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;  // 4
    // Navigate takes a URI. NavigateToString loads the given HTML text as the page.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;  // 6
    // The top-level and frame variants (slot 17) use the same handler type. One handler object can
    // serve both, and registering it twice gives two tokens.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;  // 8
    // ContentLoading fires between NavigationStarting and NavigationCompleted of the same
    // navigation. The three share a NavigationId in their args.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;  // 14
    // Fires once per top-level navigation, whether it succeeded or failed; the args say which.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;  // 20
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;  // 22
    // The handler sets the outcome through put_State on the args. It can also take a deferral and
    // decide after Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;  // 24
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;  // 26
    // The script runs in each new document before its own scripts. The completion handler gets an
    // id string, which is the argument RemoveScriptToExecuteOnDocumentCreated needs to drop it.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;  // 28
    // Asynchronous: the completion handler gets the error code and the script's result encoded as
    // JSON. A null handler means the result is not wanted.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;  // 30
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
    // The JSON variant delivers a parsed value to the page, and the String variant delivers the
    // text as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;  // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;  // 33
    // Fires when the page posts a message to the host. The args give the sender's source and the
    // message.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;  // 34
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;  // 38
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;  // 39
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;  // 40
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;  // 41
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;  // 42
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;  // 43
    // Fires when the page asks for a new window, before any window is made.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 44
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;  // 45
    // The event carries no data; get_DocumentTitle (slot 48) reads the new title.
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 46
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;  // 47
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;  // 48
    // Takes a VARIANT by pointer so any COM object can be exposed under name. Settings'
    // AreHostObjectsAllowed decides whether pages can reach it.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;  // 49
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;  // 50
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;  // 51
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;  // 53
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;  // 54
    // The handler receives only requests that match a filter added through slot 57. Adding the
    // handler alone delivers nothing.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;  // 56
    // A top-level const on a by-value parameter is not part of the function type, so these two
    // declarations still match the slot signature. A filter is removed by passing the same uri and
    // context it was added with.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;  // 57
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;  // 58
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;  // 59
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;  // 60
};

// E562E4F0-D7FA-43AC-8D71-C05150499F00, 21 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings, 0xE562E4F0, 0xD7FA, 0x43AC, 0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00)
struct ICoreWebView2Settings : IUnknown {
    // Settings changes take effect on the next navigation in WebView2, so they are set before the
    // first Navigate.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;  // 20
};

// EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A, 23 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings2, 0xEE9A0F68, 0xF46C, 0x4E32, 0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A)
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    // Settings2 derives from Settings, so its own methods start right after slot 20. Each later
    // SettingsN adds two or four slots on top of its parent's count.
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;  // 22
};

// FDB5AB74-AF33-4854-84F0-0A631DEB5EBA, 25 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings3, 0xFDB5AB74, 0xAF33, 0x4854, 0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA)
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    // When FALSE, browser shortcut keys are not handled inside the web view.
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;  // 24
};

// CB56846C-4168-4D53-B04F-03B6D6796FF2, 29 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings4, 0xCB56846C, 0x4168, 0x4D53, 0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2)
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    // Password saving and general autofill are separate switches, each with its own pair of slots.
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;  // 28
};

// 183E7052-1D03-43A0-AB99-98E043B66B39, 31 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings5, 0x183E7052, 0x1D03, 0x43A0, 0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39)
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    // Pinch zoom is set on its own, apart from IsZoomControlEnabled at slot 17 of the base
    // settings.
    virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;  // 30
};

// 11CB3ACD-9BC8-43B8-83BF-F40753714F87, 33 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings6, 0x11CB3ACD, 0x9BC8, 0x43B8, 0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87)
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    // Turns swipe gestures for back and forward navigation on or off.
    virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;  // 31
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;  // 32
};

// 488DC902-35EF-42D2-BC7D-94B65C4BC49C, 35 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings7, 0x488DC902, 0x35EF, 0x42D2, 0xBC, 0x7D, 0x94, 0xB6, 0x5C, 0x4B, 0xC4, 0x9C)
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
    // Takes the COREWEBVIEW2_PDF_TOOLBAR_ITEMS flags to hide, combined with | and cast back to the
    // enum type.
    virtual HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) = 0;  // 33
    virtual HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) = 0;  // 34
};

// 9E6B0E8F-86AD-4E81-8147-A9B5EDB68650, 37 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings8, 0x9E6B0E8F, 0x86AD, 0x4E81, 0x81, 0x47, 0xA9, 0xB5, 0xED, 0xB6, 0x86, 0x50)
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
    // A BOOL switch that sits in its own pair of slots, 35 and 36.
    virtual HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* value) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) = 0;  // 36
};

// 0528A73B-E92D-49F4-927A-E547DDDAA37D, 39 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Settings9, 0x0528A73B, 0xE92D, 0x49F4, 0x92, 0x7A, 0xE5, 0x47, 0xDD, 0xDA, 0xA3, 0x7D)
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
    // The last settings interface declared; Settings9 has 39 slots counting IUnknown's three.
    virtual HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* value) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) = 0;  // 38
};

// 9ADBE429-F36D-432B-9DDC-F8881FBD76E3, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3)
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // Called on each navigation before it starts. Setting Cancel on the args within Invoke stops
    // the navigation.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};

// 5B495469-E119-438A-9B18-7604F25F2E49, 10 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5B495469, 0xE119, 0x438A, 0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49)
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The URI being navigated to, as a string the caller frees.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;  // 7
    // put_Cancel(TRUE) must be called before Invoke returns to have effect, since no deferral is
    // offered on these args.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
    // The same id appears on the ContentLoading and NavigationCompleted args of this navigation,
    // which ties the three events together.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;  // 9
};

// D33A35BF-1C49-4F98-93AB-006E0533FE1C, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler, 0xD33A35BF, 0x1C49, 0x4F98, 0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C)
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    // The sender is the ICoreWebView2 that navigated, and the args tell success or failure.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;  // 3
};

// 30D68B7D-20D9-4752-A9CA-EC8448FBB5C1, 6 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs, 0x30D68B7D, 0x20D9, 0x4752, 0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1)
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // When this gives FALSE, get_WebErrorStatus gives the reason.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;  // 4
    // Matches get_NavigationId on the starting args of the same navigation.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;  // 5
};

// The commit of a new document. These four are not in our fact sheet; their
// IIDs and slots are those of Microsoft's public WebView2 reference, where
// they have stood unchanged since the first SDK.

// 364471E7-F2BE-4910-BDBA-D72077D51C4B, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler, 0x364471E7, 0xF2BE, 0x4910, 0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B)
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // Fires once content starts loading for a navigation.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;  // 3
};

// 0C8A1275-9B6B-4901-87AD-70DF25BAFA6E, 5 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventArgs, 0x0C8A1275, 0x9B6B, 0x4901, 0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E)
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    // TRUE when the content is an error page and not the requested document.
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;  // 3
    // Matches the NavigationId on the starting and completed args of the same navigation.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;  // 4
};

// 3C067F9F-5388-4772-8B48-79F7EF1AB37C, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2SourceChangedEventHandler, 0x3C067F9F, 0x5388, 0x4772, 0x8B, 0x48, 0x79, 0xF7, 0xEF, 0x1A, 0xB3, 0x7C)
struct ICoreWebView2SourceChangedEventHandler : IUnknown {
    // Fires when the web view's source URI changes.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) = 0;  // 3
};

// 31E0E545-1DBA-4266-8914-F63848A1F7D7, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2SourceChangedEventArgs, 0x31E0E545, 0x1DBA, 0x4266, 0x89, 0x14, 0xF6, 0x38, 0x48, 0xA1, 0xF7, 0xD7)
struct ICoreWebView2SourceChangedEventArgs : IUnknown {
    // TRUE when the source change came with a new document; FALSE for a change within the same
    // document.
    virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* isNewDocument) = 0;  // 3
};

// F5F2B923-953E-4042-9F95-F3A118E1AFD4, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2DocumentTitleChangedEventHandler, 0xF5F2B923, 0x953E, 0x4042, 0x9F, 0x95, 0xF3, 0xA1, 0x18, 0xE1, 0xAF, 0xD4)
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    // The args pointer is an IUnknown with no data of its own; the handler reads the title from
    // sender.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;  // 3
};

// 15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15E1C6A3, 0xC72A, 0x4DF3, 0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD)
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    // The handler decides through the args, and that decision applies to this one request.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;  // 3
};

// 973AE2EF-FF18-4894-8FB2-3C758F046810, 9 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs, 0x973AE2EF, 0xFF18, 0x4894, 0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10)
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    // One of the COREWEBVIEW2_PERMISSION_KIND values declared above.
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;  // 6
    // One of ALLOW, DENY or DEFAULT. It is read after Invoke returns, or after the deferral's
    // Complete if a deferral was taken.
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;  // 7
    // Taking a deferral lets the decision wait past Invoke. The runtime holds the request until
    // Complete is called on the deferral.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;  // 8
};

// D4C185FE-C81C-4989-97AF-2D3FA7AB5651, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51)
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    // Fires for each request the page makes to open a window.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};

// 34ACB11C-FC37-4418-9132-F9C21D1EAFB9, 11 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34ACB11C, 0xFC37, 0x4418, 0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9)
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    // Hands over a web view to show the new content in place of a new window.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;  // 5
    // put_Handled(TRUE) with no NewWindow set keeps the runtime from opening its own window for
    // the request.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // 8
    // A deferral here lets the handler supply NewWindow or Handled after Invoke returns, and
    // Complete ends the wait.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;  // 10
};

// C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Deferral, 0xC10E7F7B, 0xB585, 0x46F0, 0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0)
struct ICoreWebView2Deferral : IUnknown {
    // Complete ends the deferral it was taken from. Until it is called, the runtime waits for the
    // deferred event's result.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // 3
};

// 57213F19-00E6-49FA-8E07-898EA01ECBD2, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2)
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // Invoked for each message the page posts to the host.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // 3
};

// 0F99A40C-E962-4207-9E92-E3D542EFF849, 6 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0F99A40C, 0xE962, 0x4207, 0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49)
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The URI of the document that posted the message.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;  // 3
    // The message as JSON text. A string message arrives here in quoted JSON form.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;  // 4
    // Gives the raw text only when the message is a plain string; for any other JSON value it
    // fails, so check its HRESULT.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;  // 5
};

// AB00B74C-15F1-4646-80E8-E76341D25D71, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71)
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // Invoked for each request that matches a filter added with AddWebResourceRequestedFilter.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};

// 453E667F-12C7-49D4-BE6D-DDBE7956F57A, 8 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453E667F, 0x12C7, 0x49D4, 0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A)
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // The request object is AddRef'd for the caller, who reads its URI, method, body and headers
    // through it.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // Replacing the response with one from CreateWebResourceResponse serves the request from the
    // host.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
    // A deferral lets the handler set the response after Invoke returns, and Complete releases the
    // request.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;  // 6
    // Which of the COREWEBVIEW2_WEB_RESOURCE_CONTEXT kinds the request belongs to.
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;  // 7
};

// 97055CD4-512C-4264-8B5F-E3F446CEA6A5, 10 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, 0x97055CD4, 0x512C, 0x4264, 0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5)
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;  // 6
    // The body as an IStream; requests without a body give no stream.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;  // 9
};

// AAFCC94F-FA27-48FD-97DF-830EF75AAEC9, 10 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2WebResourceResponse, 0xAAFCC94F, 0xFA27, 0x48FD, 0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9)
struct ICoreWebView2WebResourceResponse : IUnknown {
    // The body stream sent back to the page.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;  // 4
    // Response headers are reached through this object, not set by a put_ on the response.
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;  // 6
    // The HTTP status code as an int, for example 200 or 404.
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;  // 9
};

// E86CAC0E-5523-465C-B536-8FB9FC8C8C60, 9 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2HttpRequestHeaders, 0xE86CAC0E, 0x5523, 0x465C, 0xB5, 0x36, 0x8F, 0xB9, 0xFC, 0x8C, 0x8C, 0x60)
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    // GetHeader returns one value for a name. GetHeaders returns an iterator over every value sent
    // under that name.
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;  // 5
    // SetHeader replaces the named header, and RemoveHeader drops it.
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;  // 8
};

// 03C5FF5A-9B45-4A88-881C-89A9F328619C, 8 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2HttpResponseHeaders, 0x03C5FF5A, 0x9B45, 0x4A88, 0x88, 0x1C, 0x89, 0xA9, 0xF3, 0x28, 0x61, 0x9C)
struct ICoreWebView2HttpResponseHeaders : IUnknown {
    // AppendHeader adds a header without replacing one of the same name, so appending a name twice
    // leaves two entries.
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;  // 7
};

// B99369F3-9B11-47B5-BC6F-8E7895FCEA17, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xB99369F3, 0x9B11, 0x47B5, 0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17)
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // Same signature as the execute-script handler below, but a different IID, so one object
    // cannot stand in for both unless its QueryInterface answers both.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;  // 3
};

// 49511172-CC67-4BCA-9923-137112F4C4CC, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xCC67, 0x4BCA, 0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC)
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // result is JSON text. It is an in-parameter, so it must be copied if needed after Invoke
    // returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;  // 3
};

// 0702FC30-F43B-47BB-AB52-A42CB552AD9F, 6 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2HttpHeadersCollectionIterator, 0x0702FC30, 0xF43B, 0x47BB, 0xAB, 0x52, 0xA4, 0x2C, 0xB5, 0x52, 0xAD, 0x9F)
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    // Walk it as: while get_HasCurrentHeader gives TRUE, read GetCurrentHeader and then call
    // MoveNext. An empty collection gives FALSE on the first check.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;  // 5
};

// D60AC92C-37A6-4B26-A39E-95CFE59047BB, 10 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2CustomSchemeRegistration, 0xD60AC92C, 0x37A6, 0x4B26, 0xA3, 0x9E, 0x95, 0xCF, 0xE5, 0x90, 0x47, 0xBB)
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
    // Read-only: the scheme name is fixed when the registration object is made.
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;  // 5
    // The origins list is a count plus an array. On Set, count must match the array length, and 0
    // gives an empty list.
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount, LPWSTR** allowedOrigins) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount, LPCWSTR* allowedOrigins) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) = 0;  // 9
};

// F9A2976E-D34E-44FC-ADEE-81B6B57CA914, 4 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2NewBrowserVersionAvailableEventHandler, 0xF9A2976E, 0xD34E, 0x44FC, 0xAD, 0xEE, 0x81, 0xB6, 0xB5, 0x7C, 0xA9, 0x14)
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
    // The sender is the environment the handler was registered on, and args carries no data.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;  // 3
};

// 74D7127F-9DE6-4200-8734-42D6FB4FF741, 11 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs2, 0x74D7127F, 0x9DE6, 0x4200, 0x87, 0x34, 0x42, 0xD6, 0xFB, 0x4F, 0xF7, 0x41)
struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
    // PermissionRequestedEventArgs2 derives from the base args, so Handled continues at slot 9. It
    // is reached by QueryInterface on the args passed to the handler.
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;  // 10
};

// E61670BC-3DCE-4177-86D2-C629AE3CB6AC, 13 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs3, 0xE61670BC, 0x3DCE, 0x4177, 0x86, 0xD2, 0xC6, 0x29, 0xAE, 0x3C, 0xB6, 0xAC)
struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
    // Args3 extends Args2 at slot 11 with SavesInProfile.
    virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) = 0;  // 12
};

// C979903E-D4CA-4228-92EB-47EE3FA96EAB, 28 slots
TAVOLIN_WEBVIEW2_IID(ICoreWebView2Controller2, 0xC979903E, 0xD4CA, 0x4228, 0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB)
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    // Controller2 continues the controller's slots at 26. The color goes by value as the four-byte
    // COREWEBVIEW2_COLOR.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;  // 27
};

// ---- The runtime's client library ------------------------------------------

// EmbeddedBrowserWebView.dll's environment-creation export. The first argument
// is a flag the SDK's loader always passes as true; runtime_type is 0 for an
// installed (Evergreen) runtime, 1 for a fixed-version one.
using CreateWebViewEnvironmentWithOptionsInternalProc = HRESULT(STDMETHODCALLTYPE*)(
    bool unknown, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
