// The installer's helper. NSIS cannot give a shortcut an application user
// model ID, and without a Start-menu shortcut carrying it Windows shows none
// of the program's toasts. The uninstaller also uses it to ask a running copy
// to quit.
//
//   set-aumid --create <shortcut.lnk> <target.exe> <app id>
//       writes the shortcut (target, working folder, icon) with
//       System.AppUserModel.ID = <app id>
//   set-aumid --read-aumid <shortcut.lnk>
//       prints the shortcut's ID; exit 1 when it carries none
//   set-aumid --quit-running <app id> [<milliseconds>]
//       asks the running copy (through its single-instance relay window) to
//       quit and waits for it; exit 1 when it is still running at the end
//   set-aumid --find-webview2
//       looks for the WebView2 runtime with the program's own search and
//       prints its version and client library; exit 1 when there is none
//
// Exit status: 0 done, 1 as said above, 2 bad usage, 3 a Windows error
// (printed to the standard error stream).
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "installer/shortcut_id.h"
#include "shell/utf.h"
#include "shell/win32/handle.h"
#include "shell/win32/webview.h"

using shell::win32::Com;
using shell::win32::FileHandle;
using shell::win32::Handle;

namespace {

// System.AppUserModel.ID; written out so that no property-key library is needed.
constexpr PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Windows refuses longer IDs; spaces are not allowed in them either.
constexpr size_t kMaxAppIdLength = 128;

constexpr int kDone = 0, kNotThere = 1, kUsage = 2, kFailed = 3;

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "set-aumid: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return kFailed;
}

int usage() {
    std::fputs(
        "usage: set-aumid --create <shortcut.lnk> <target.exe> <app id>\n"
        "       set-aumid --read-aumid <shortcut.lnk>\n"
        "       set-aumid --quit-running <app id> [<milliseconds>]\n"
        "       set-aumid --find-webview2\n",
        stderr);
    return kUsage;
}

bool valid_app_id(std::wstring_view id) {
    return !id.empty() && id.size() <= kMaxAppIdLength && id.find(L' ') == std::wstring_view::npos;
}

struct ComApartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComApartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// A PROPVARIANT that frees what it holds.
struct PropVariant {
    PROPVARIANT value{};
    PropVariant() { PropVariantInit(&value); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { PropVariantClear(&value); }
};

HRESULT make_string_value(std::wstring_view text, PropVariant& out) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    PropVariantClear(&out.value);
    out.value.vt = VT_LPWSTR;
    out.value.pwszVal = copy;
    return S_OK;
}

// The shell link wants full paths; the caller may pass relative ones.
std::wstring full_path(const wchar_t* path) {
    DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(path, n, out.data(), nullptr);
    out.resize(n);
    return out;
}

std::wstring folder_of(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

HRESULT read_file(const std::wstring& path, std::vector<uint8_t>& out) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return HRESULT_FROM_WIN32(GetLastError());
    if (size.QuadPart > (1 << 20)) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    out.resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file.get(), out.data(), DWORD(out.size()), &got, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    out.resize(got);
    return S_OK;
}

HRESULT write_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HRESULT_FROM_WIN32(GetLastError());
    DWORD put = 0;
    if (!WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &put, nullptr) || put != bytes.size())
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// The ID as the link file stores it, read without the shell.
int read_app_id_from_file(const std::wstring& link, std::u16string& id) {
    std::vector<uint8_t> bytes;
    if (HRESULT hr = read_file(link, bytes); FAILED(hr)) return fail("reading the shortcut", hr);
    auto found = installer::read_link_app_id(bytes);
    if (!found) {
        std::fprintf(stderr, "set-aumid: %s\n", found.error().message.c_str());
        return kFailed;
    }
    if (!*found) return kNotThere;
    id = **found;
    return kDone;
}

// The shell link's property store, loaded from the file.
HRESULT load_store(const std::wstring& link, Com<IPropertyStore>& store) {
    Com<IShellLinkW> shortcut;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shortcut.put_void());
    if (FAILED(hr)) return hr;
    auto file = shortcut.as<IPersistFile>(IID_IPersistFile);
    if (!file) return E_NOINTERFACE;
    if (FAILED(hr = file->Load(link.c_str(), STGM_READ))) return hr;
    store = shortcut.as<IPropertyStore>(IID_IPropertyStore);
    return store ? S_OK : E_NOINTERFACE;
}

// Some shells accept the ID but never store it (they answer E_NOTIMPL when it
// is read back); for them the block is written into the file directly.
int add_app_id_to_file(const std::wstring& link, std::wstring_view app_id) {
    std::vector<uint8_t> bytes;
    if (HRESULT hr = read_file(link, bytes); FAILED(hr)) return fail("reading the shortcut", hr);
    std::u16string id(app_id.begin(), app_id.end());
    auto with_id = installer::add_link_app_id(bytes, id);
    if (!with_id) {
        std::fprintf(stderr, "set-aumid: %s\n", with_id.error().message.c_str());
        return kFailed;
    }
    if (HRESULT hr = write_file(link, *with_id); FAILED(hr)) return fail("writing the shortcut", hr);
    std::u16string stored;
    int rc = read_app_id_from_file(link, stored);
    if (rc != kDone) return rc == kNotThere ? fail("checking the shortcut", E_FAIL) : rc;
    return stored == id ? kDone : fail("checking the shortcut", E_FAIL);
}

int create_shortcut(const std::wstring& link, const std::wstring& target, std::wstring_view app_id) {
    if (!valid_app_id(app_id)) {
        std::fputs("set-aumid: the app id must be 1 to 128 characters without spaces\n", stderr);
        return kUsage;
    }
    ComApartment com;
    if (FAILED(com.hr)) return fail("CoInitializeEx", com.hr);

    Com<IShellLinkW> shortcut;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shortcut.put_void());
    if (FAILED(hr)) return fail("creating the shell link", hr);
    if (FAILED(hr = shortcut->SetPath(target.c_str()))) return fail("IShellLinkW::SetPath", hr);
    std::wstring folder = folder_of(target);
    if (FAILED(hr = shortcut->SetWorkingDirectory(folder.c_str())))
        return fail("IShellLinkW::SetWorkingDirectory", hr);
    if (FAILED(hr = shortcut->SetIconLocation(target.c_str(), 0)))
        return fail("IShellLinkW::SetIconLocation", hr);

    auto store = shortcut.as<IPropertyStore>(IID_IPropertyStore);
    if (!store) return fail("IPropertyStore", E_NOINTERFACE);
    PropVariant id;
    if (FAILED(hr = make_string_value(app_id, id))) return fail("PROPVARIANT", hr);
    if (FAILED(hr = store->SetValue(kAppUserModelId, id.value))) return fail("IPropertyStore::SetValue", hr);
    if (FAILED(hr = store->Commit())) return fail("IPropertyStore::Commit", hr);

    auto file = shortcut.as<IPersistFile>(IID_IPersistFile);
    if (!file) return fail("IPersistFile", E_NOINTERFACE);
    if (FAILED(hr = file->Save(link.c_str(), TRUE))) return fail("saving the shortcut", hr);

    // Read it back from the file: only a stored ID makes the toasts show.
    Com<IPropertyStore> saved;
    if (FAILED(hr = load_store(link, saved))) return fail("loading the saved shortcut", hr);
    PropVariant stored;
    hr = saved->GetValue(kAppUserModelId, &stored.value);
    if (hr == E_NOTIMPL) return add_app_id_to_file(link, app_id);
    if (FAILED(hr)) return fail("IPropertyStore::GetValue", hr);
    if (stored.value.vt != VT_LPWSTR || !stored.value.pwszVal || app_id != stored.value.pwszVal)
        return fail("checking the shortcut", E_FAIL);
    return kDone;
}

int read_app_id(const std::wstring& link) {
    ComApartment com;
    if (FAILED(com.hr)) return fail("CoInitializeEx", com.hr);
    Com<IPropertyStore> store;
    if (HRESULT hr = load_store(link, store); FAILED(hr)) return fail("loading the shortcut", hr);

    PropVariant id;
    HRESULT hr = store->GetValue(kAppUserModelId, &id.value);
    if (hr == E_NOTIMPL) {
        std::u16string text;
        int rc = read_app_id_from_file(link, text);
        if (rc == kDone) std::printf("%s\n", shell::utf16_to_utf8(text).c_str());
        return rc;
    }
    if (FAILED(hr)) return fail("IPropertyStore::GetValue", hr);
    if (id.value.vt == VT_EMPTY) return kNotThere;
    if (id.value.vt != VT_LPWSTR || !id.value.pwszVal) return fail("reading the ID (not a string)", DISP_E_TYPEMISMATCH);
    std::printf("%s\n", shell::from_wide(id.value.pwszVal).c_str());
    return kDone;
}

// The running copy owns a relay window named after the app id; asking it to
// quit goes through that window, never through the process's image name.
int quit_running(std::wstring_view app_id, DWORD wait_ms) {
    if (!valid_app_id(app_id)) return usage();
    std::wstring id(app_id);
    HWND relay = FindWindowW((id + L"-sic").c_str(), (id + L"-siw").c_str());
    if (!relay) return kDone;

    UINT quit = RegisterWindowMessageW((id + L"-quit").c_str());
    if (!quit) return fail("RegisterWindowMessageW", HRESULT_FROM_WIN32(GetLastError()));
    DWORD pid = 0;
    GetWindowThreadProcessId(relay, &pid);
    Handle process(pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr);
    if (!PostMessageW(relay, quit, 0, 0)) return fail("PostMessageW", HRESULT_FROM_WIN32(GetLastError()));

    if (process) return WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0 ? kDone : kNotThere;
    // Without a handle on the process, the relay window's end says it is going.
    for (DWORD waited = 0; waited < wait_ms; waited += 50) {
        if (!IsWindow(relay)) return kDone;
        Sleep(50);
    }
    return IsWindow(relay) ? kNotThere : kDone;
}

// The installer asks before it installs: the program would find this runtime,
// or would show its missing-runtime dialog.
int find_webview2() {
    auto runtime = shell::win32::find_runtime();
    if (!runtime) return kNotThere;
    std::printf("%s %s\n", runtime->version.empty() ? "fixed" : shell::from_wide(runtime->version).c_str(),
                shell::from_wide(runtime->client_library).c_str());
    return kDone;
}

bool parse_ms(const wchar_t* text, DWORD& out) {
    wchar_t* end = nullptr;
    errno = 0;
    unsigned long v = std::wcstoul(text, &end, 10);
    if (!*text || *end || errno || v > 600000) return false;
    out = static_cast<DWORD>(v);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    std::wstring_view mode = argv[1];
    if (mode == L"--create" && argc == 5) return create_shortcut(full_path(argv[2]), full_path(argv[3]), argv[4]);
    if (mode == L"--read-aumid" && argc == 3) return read_app_id(full_path(argv[2]));
    if (mode == L"--quit-running" && (argc == 3 || argc == 4)) {
        DWORD wait_ms = 5000;
        if (argc == 4 && !parse_ms(argv[3], wait_ms)) return usage();
        return quit_running(argv[2], wait_ms);
    }
    if (mode == L"--find-webview2" && argc == 2) return find_webview2();
    return usage();
}
