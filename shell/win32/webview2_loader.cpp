// Environment creation without Microsoft's loader library: find the installed
// runtime the way the loader does, load its client library and call its
// creation export.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <cwchar>
#include <memory>

#include "shell/path.h"
#include "shell/utf.h"
#include "shell/win32/com_object.h"
#include "shell/win32/webview.h"

namespace shell::win32 {
namespace {

// Edge Update client ids, most stable first.
constexpr std::array<const wchar_t*, 5> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // WebView2 Runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // Internal
};
// Older runtimes lack what the loader relies on.
constexpr std::array<unsigned, 4> kMinimumVersion = {86, 0, 616, 0};

#if defined(_M_ARM64) || defined(__aarch64__)
// Picks the architecture folder inside the runtime's EBWebView directory, so the client library
// matches this process's own build; an x64 build loads
// "...\EBWebView\x64\EmbeddedBrowserWebView.dll".
constexpr const wchar_t* kArch = L"arm64";
#elif defined(_M_X64) || defined(__x86_64__)
constexpr const wchar_t* kArch = L"x64";
#else
constexpr const wchar_t* kArch = L"x86";
#endif

// Two calls: the first, with no buffer, returns the size needed including the terminator (0 when
// unset); the second fills the buffer and returns the length without it, which the resize trims
// to. Both unset and empty give nullopt, so an empty override counts as absent.
std::optional<std::wstring> environment(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    if (value.empty()) return std::nullopt;
    return value;
}

// Reads a REG_SZ value through the 32-bit registry view; the first call only asks for the byte
// size, and anything under two bytes cannot hold a character, so it counts as missing.
std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD bytes = 0;
    DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    if (RegGetValueW(root, key.c_str(), name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes < 2)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key.c_str(), name, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // The byte count includes the terminating null and a stored value may carry more nulls, so the
    // string is cut at the first one; 10 bytes holding "abcd\0" give 5 slots and a length of 4.
    value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
    if (value.empty()) return std::nullopt;
    return value;
}

// "138.0.3351.48" -> its four numbers; nothing for anything else.
std::optional<std::array<unsigned, 4>> parse_version(const std::wstring& text) {
    // Reads exactly four dot-separated decimal fields: "120.0.2210.91" gives {120, 0, 2210, 91},
    // "120.0.2210" fails at the missing third dot, and "120..1.2" fails because a field has no
    // digits.
    std::array<unsigned, 4> parts{};
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        size_t start = at;
        unsigned long value = 0;
        // A field stops after nine digits, so its value stays within 999999999 and fits an
        // unsigned; a tenth digit is then met where a dot or the end is required, and the text is
        // rejected.
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 9)
            value = value * 10 + (text[at++] - L'0');
        if (at == start) return std::nullopt;
        parts[i] = unsigned(value);
        if (i < 3) {
            if (at >= text.size() || text[at] != L'.') return std::nullopt;
            ++at;
        }
    }
    if (at != text.size()) return std::nullopt;
    return parts;
}

// False both for a missing path and for a directory.
bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring client_library_in(std::wstring folder) {
    // A separator is added only when missing, so "C:\rt" and "C:\rt\" give the same library path.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + L"EBWebView\\" + kArch + L"\\EmbeddedBrowserWebView.dll";
}

// GetModuleFileNameW truncates and returns the full buffer size when the path does not fit, so the
// loop doubles the buffer (260, 520, 1040, ...) until n is smaller; a failed call gives an empty
// folder.
std::wstring executable_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return Path(std::move(buffer)).parent().native();
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A fixed-version runtime named by the documented environment variable.
std::optional<RuntimeLocation> fixed_runtime(const std::wstring& folder) {
    // A drive path ("C:\...") or a UNC path ("\\server\...") is used as given; anything else is
    // taken relative to the executable's folder.
    bool absolute = (folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\') || folder.starts_with(L"\\\\");
    std::wstring base = absolute ? folder : executable_folder() + L'\\' + folder;
    // The second field is 1 here and 0 for installed runtimes; start passes it to the creation
    // export as the runtime type. A fixed runtime carries no version text.
    RuntimeLocation found{client_library_in(base), 1, L""};
    if (!is_file(found.client_library)) return std::nullopt;
    return found;
}

// Channels are tried in order and, within each channel, the per-user key before the machine-wide
// one; the first folder whose name parses as a version of at least kMinimumVersion and that holds
// the client library wins.
std::optional<RuntimeLocation> installed_runtime() {
    // Only the exact value "1" reverses the order so the least stable installed channel is tried
    // first; any other value, or none, keeps stable first.
    bool least_stable_first = environment(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE") == std::wstring(L"1");
    for (size_t i = 0; i < kChannels.size(); ++i) {
        // Reversed, i = 0 picks index 4 and i = 4 picks index 0.
        const wchar_t* channel = kChannels[least_stable_first ? kChannels.size() - 1 - i : i];
        std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            auto folder = registry_string(root, key, L"EBWebView");
            if (!folder) continue;
            // The folder is named after the version: ...\Application\120.0.2210.91
            std::wstring version = to_wide(Path(*folder).file_name());
            auto parts = parse_version(version);
            if (!parts || *parts < kMinimumVersion) continue;
            RuntimeLocation found{client_library_in(*folder), 0, version};
            if (is_file(found.client_library)) return found;
        }
    }
    return std::nullopt;
}

// Keeps the search, the call and the one retry together until the runtime
// has answered.
struct Creation {
    std::optional<std::wstring> user_data_folder;
    Com<ICoreWebView2EnvironmentOptions> options;
    // Moved out before it is called, so it runs at most once however many completions arrive.
    EnvironmentCreated done;
    // Allows exactly one full restart after a failed completion.
    bool retried = false;
};

// Searches for the runtime afresh on each call, so a retry may pick up a different install. A
// missing runtime, a library that will not load or a missing export fails synchronously; otherwise
// the export's own HRESULT is returned and the outcome arrives later through the handler, whose
// captured shared_ptr keeps the Creation alive until then.
HRESULT start(std::shared_ptr<Creation> creation) {
    auto runtime = find_runtime();
    if (!runtime) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The environment's objects live in this library for the rest of the
    // process, so it stays loaded.
    HMODULE library = LoadLibraryExW(runtime->client_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

    auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [creation](HRESULT result, ICoreWebView2Environment* created) -> HRESULT {
            // After the first failure the whole start runs again; if the export accepts it, this
            // completion reports nothing and the next one delivers the result. If the restart
            // fails synchronously, its HRESULT is what done receives now; retried is set first, so
            // a second failed completion goes straight to done.
            if (FAILED(result) && !creation->retried) {
                creation->retried = true;
                HRESULT again = start(creation);
                if (SUCCEEDED(again)) return S_OK;
                result = again;
            }
            Com<ICoreWebView2Environment> environment;
            // A success with a null environment is reported as E_POINTER; otherwise the interface
            // is queried so done holds its own reference.
            if (SUCCEEDED(result) && created)
                result = created->QueryInterface(IID_ICoreWebView2Environment, environment.put_void());
            else if (SUCCEEDED(result))
                result = E_POINTER;
            auto done = std::move(creation->done);
            // done gets a null environment whenever the result is a failure.
            if (done) done(result, SUCCEEDED(result) ? environment : nullptr);
            // The runtime always receives S_OK; the outcome travels only through done.
            return S_OK;
        });
    // The pointer points into the Creation, which the handler's capture keeps alive for as long as
    // the runtime may read it.
    const wchar_t* folder = creation->user_data_folder ? creation->user_data_folder->c_str() : nullptr;
    return create(true, runtime->runtime_type, folder, creation->options.get(), handler.get());
}

}  // namespace

std::optional<RuntimeLocation> find_runtime() {
    // When this variable is set and non-empty only that folder is checked: a missing library there
    // gives nullopt without falling back to installed runtimes.
    if (auto folder = environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) return fixed_runtime(*folder);
    return installed_runtime();
}

// Returns start's synchronous HRESULT; when start fails before the export is called, done is never
// run and that HRESULT is the only report.
HRESULT create_environment(const std::optional<std::wstring>& user_data_folder,
                           Com<ICoreWebView2EnvironmentOptions> options, EnvironmentCreated done) {
    auto creation = std::make_shared<Creation>();
    // The documented override of the data folder wins, as with the SDK's loader.
    if (auto folder = environment(L"WEBVIEW2_USER_DATA_FOLDER"))
        creation->user_data_folder = *folder;
    else if (user_data_folder)
        creation->user_data_folder = *user_data_folder;
    creation->options = std::move(options);
    creation->done = std::move(done);
    return start(std::move(creation));
}

}  // namespace shell::win32
