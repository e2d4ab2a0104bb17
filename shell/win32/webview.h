// The Main window's WebView2 web view, and what creating one needs: the
// installed runtime, our environment options, the missing-runtime dialog and
// the replacement drop target.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/win32/handle.h"
#include "shell/win32/webview2_abi.h"

namespace shell {
class WebHost;
}

namespace shell::win32 {

// ---- Runtime (webview2_loader.cpp) --------------------------------------------

struct RuntimeLocation {
    std::wstring client_library;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
    int runtime_type = 0;         // 0 installed (Evergreen), 1 fixed version
    std::wstring version;
};

// The runtime an environment would be created with, or nothing when no usable
// runtime is installed for this user.
std::optional<RuntimeLocation> find_runtime();

using EnvironmentCreated = std::function<void(HRESULT, Com<ICoreWebView2Environment>)>;

// Loads the runtime's client library and asks it for an environment; done runs
// once, on this (STA) thread, from the message loop. A failed completion is
// retried once with a fresh search, as the SDK's loader does.
HRESULT create_environment(const std::optional<std::wstring>& user_data_folder,
                           Com<ICoreWebView2EnvironmentOptions> options, EnvironmentCreated done);

// ---- Environment options (webview_options.cpp) ----------------------------------

inline constexpr const wchar_t* kBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
inline constexpr const wchar_t* kTargetBrowserVersion = L"145.0.3800.47";

// The user's default UI language as a locale name ("en-US", or a neutral "fr").
std::optional<std::wstring> user_ui_language();
Com<ICoreWebView2EnvironmentOptions> make_environment_options();

// ---- Missing runtime (dialog.cpp) -----------------------------------------------

inline constexpr const char* kMissingRuntimeError = "Could not find the webview runtime, make sure it is installed";
// Shows the missing-runtime task dialog and returns when the user closed it.
void show_missing_runtime_dialog();

// ---- Drop target (drop.cpp) ------------------------------------------------------

using DropReport = std::function<void(WindowEvent&)>;
// Our drop target for one window: files give the copy effect and are reported;
// anything else gets no effect and no report.
Com<IDropTarget> make_drop_target(HWND window, DropReport report);
// Files carried by a drag: a plain file list first, else a shell item array.
std::vector<std::string> dropped_files(IDataObject* data);

// ---- The web view (webview.cpp) ------------------------------------------------

class WebView {
public:
    virtual ~WebView() = default;
    // Fits the web view to the parent's client area.
    virtual void fit() = 0;
    virtual void focus() = 0;
    virtual void parent_moved() = 0;
    virtual void set_visible(bool visible) = 0;
    // The window came on screen (shown, or restored from the task bar) or left it.
    virtual void on_screen(bool shown) = 0;
    virtual void eval(const std::string& script) = 0;
};

// Creates the web view inside parent, waiting (with the message loop running)
// until the runtime has made it. window receives the web view's events.
Result<std::unique_ptr<WebView>> create_webview(HWND parent, const WindowConfig& config, WebHost& host,
                                                Window& window);

// "failed to create webview: WebView2 error: " and the HRESULT's description.
Error webview_error(HRESULT hr);

}  // namespace shell::win32
