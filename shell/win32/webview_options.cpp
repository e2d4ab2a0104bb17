// Our ICoreWebView2EnvironmentOptions: the runtime reads the browser
// arguments, language and target version from it. The later option
// interfaces are not offered, so the runtime keeps its own defaults for them
// (custom scheme registrations among them: none).
#include <optional>
#include <string>

#include "shell/win32/com_object.h"
#include "shell/win32/webview.h"

namespace shell::win32 {
namespace {

// Each string option is optional, so a value never set and one set to null both read back as null,
// apart from an empty string.
class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    // Each getter hands the stored text, or null when unset, to co_copy together with the caller's
    // out pointer.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return get(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return put(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        // A null out pointer is refused with E_POINTER before anything is written.
        if (!allow) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        // Any nonzero BOOL is stored as TRUE, so the getter reports exactly TRUE or FALSE.
        single_sign_on_ = allow ? TRUE : FALSE;
        return S_OK;
    }

private:
    static HRESULT get(const std::optional<std::wstring>& field, LPWSTR* value) {
        return co_copy(field ? field->c_str() : nullptr, value);
    }
    // Null clears the field back to unset; otherwise the text is copied into the object, so the
    // caller's buffer need not outlive the call.
    static HRESULT put(std::optional<std::wstring>& field, LPCWSTR value) {
        if (value)
            field = value;
        else
            field.reset();
        return S_OK;
    }

    std::optional<std::wstring> arguments_;
    std::optional<std::wstring> language_;
    std::optional<std::wstring> target_version_;
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

std::optional<std::wstring> user_ui_language() {
    LANGID language = GetUserDefaultUILanguage();
    wchar_t name[32] = {};
    // The return counts characters including the terminator: 0 on failure and 1 for an empty name
    // are both rejected. Neutral names let a language without a region still yield a name instead
    // of failing.
    int n = LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
    if (n <= 1) return std::nullopt;
    return std::wstring(name);
}

// Builds fresh options on every call: the fixed browser arguments and target version, plus the
// user's UI language when it can be named; otherwise Language stays unset and the runtime chooses.
// Single sign-on stays FALSE.
Com<ICoreWebView2EnvironmentOptions> make_environment_options() {
    auto options = EnvironmentOptions::create<ICoreWebView2EnvironmentOptions>();
    options->put_AdditionalBrowserArguments(kBrowserArguments);
    if (auto language = user_ui_language()) options->put_Language(language->c_str());
    options->put_TargetCompatibleBrowserVersion(kTargetBrowserVersion);
    return options;
}

}  // namespace shell::win32
