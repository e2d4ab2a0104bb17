// Our drop target on the web view's windows: dropped files become window
// events instead of reaching the page.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include "shell/utf.h"
#include "shell/win32/com_object.h"
#include "shell/win32/webview.h"

namespace shell::win32 {
namespace {

// The list comes from another process, so it is read within the block's own
// size: DragQueryFile trusts the terminating empty name and walks past the end
// of a list that lacks it.
std::vector<std::string> files_from_hdrop(HGLOBAL memory) {
    std::vector<std::string> paths;
    SIZE_T size = GlobalSize(memory);
    const auto* base = static_cast<const char*>(GlobalLock(memory));
    if (!base) return paths;
    DROPFILES header{};
    // Every check is made against the size from GlobalSize, so a short or malformed block yields
    // an empty list instead of a read past its end.
    if (size >= sizeof header) {
        memcpy(&header, base, sizeof header);
        // pFiles is the offset of the name list from the block's start. An offset inside the
        // header or past the end leaves the list empty.
        if (header.pFiles >= sizeof header && header.pFiles < size) {
            const char* at = base + header.pFiles;
            const char* end = base + size;
            while (at < end) {
                std::wstring name;
                if (header.fWide) {
                    const size_t room = size_t(end - at) / sizeof(wchar_t);
                    size_t length = 0;
                    wchar_t unit = 0;
                    // Units are copied out with memcpy because pFiles need not be even, so at may
                    // not be aligned for wchar_t.
                    while (length < room && (memcpy(&unit, at + length * sizeof unit, sizeof unit), unit != 0)) {
                        name.push_back(unit);
                        ++length;
                    }
                    if (length == room) break;  // unterminated: not a name
                    at += (length + 1) * sizeof(wchar_t);
                } else {
                    const char* stop = static_cast<const char*>(memchr(at, 0, size_t(end - at)));
                    if (!stop) break;
                    // ANSI names are converted with the process code page: the first call measures
                    // the name and the second fills it.
                    int wide = MultiByteToWideChar(CP_ACP, 0, at, int(stop - at), nullptr, 0);
                    name.resize(size_t(wide));
                    if (wide > 0) MultiByteToWideChar(CP_ACP, 0, at, int(stop - at), name.data(), wide);
                    at = stop + 1;
                }
                if (name.empty()) break;  // the empty name ends the list
                paths.push_back(from_wide(name));
            }
        }
    }
    // This is reached on every path once the lock succeeded, including the early breaks above.
    GlobalUnlock(memory);
    return paths;
}

// This route is used when CF_HDROP gave no paths. Only items with a file-system path are kept, so
// items without one are skipped silently.
std::vector<std::string> files_from_shell_items(IDataObject* data) {
    std::vector<std::string> paths;
    Com<IShellItemArray> items;
    if (FAILED(SHCreateShellItemArrayFromDataObject(data, IID_IShellItemArray, items.put_void()))) return paths;
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return paths;
    for (DWORD i = 0; i < count; ++i) {
        Com<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.put()))) continue;
        CoString path;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) && !path.empty())
            paths.push_back(from_wide(path.get()));
    }
    return paths;
}

// entered_ records whether DragEnter found any files. Only then do the later calls report events
// and offer a copy, so a drag carrying no files is answered with DROPEFFECT_NONE and reports
// nothing.
class DropTarget final : public ComObject<DropTarget, IDropTarget> {
public:
    DropTarget(HWND window, DropReport report) : window_(window), report_(std::move(report)) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        // The files are read at this point to decide acceptance and to send them with the enter
        // event.
        std::vector<std::string> paths = data ? dropped_files(data) : std::vector<std::string>{};
        entered_ = !paths.empty();
        if (entered_) {
            WindowEvent event(WindowEvent::Kind::DragEnter);
            event.paths = std::move(paths);
            event.position = client_position(point);
            report(event);
        }
        return answer(effect);
    }

    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
        if (entered_) {
            WindowEvent event(WindowEvent::Kind::DragOver);
            event.position = client_position(point);
            report(event);
        }
        return answer(effect);
    }

    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (entered_) {
            entered_ = false;
            WindowEvent event(WindowEvent::Kind::DragLeave);
            report(event);
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        // The answer is taken before entered_ is cleared, so an accepted drop still reports
        // DROPEFFECT_COPY to the source.
        HRESULT result = answer(effect);
        if (entered_) {
            entered_ = false;
            WindowEvent event(WindowEvent::Kind::DragDrop);
            // The list is read again from the data object handed to Drop instead of being kept
            // from DragEnter.
            event.paths = data ? dropped_files(data) : std::vector<std::string>{};
            event.position = client_position(point);
            report(event);
        }
        return result;
    }

private:
    HRESULT answer(DWORD* effect) const {
        if (!effect) return E_INVALIDARG;
        *effect = entered_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    // OLE gives the point in screen coordinates, while events carry positions relative to the
    // window's client area.
    PhysicalPosition client_position(POINTL point) const {
        POINT p{point.x, point.y};
        ScreenToClient(window_, &p);
        return {int32_t(p.x), int32_t(p.y)};
    }
    void report(WindowEvent& event) {
        if (report_) report_(event);
    }

    HWND window_;
    DropReport report_;
    bool entered_ = false;
};

}  // namespace

// CF_HDROP in global memory is tried first. When that fails or yields no paths, the shell-item
// route is asked instead, so a data object offering only one of the two still gives files.
std::vector<std::string> dropped_files(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
        std::vector<std::string> paths;
        if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) paths = files_from_hdrop(medium.hGlobal);
        // The data object owns the list it handed out; releasing the medium
        // frees it (or tells its owner), where DragFinish could free it twice.
        ReleaseStgMedium(&medium);
        if (!paths.empty()) return paths;
    }
    return files_from_shell_items(data);
}

// create starts the reference count at one, and the returned Com adopts that reference.
Com<IDropTarget> make_drop_target(HWND window, DropReport report) {
    return DropTarget::create<IDropTarget>(window, std::move(report));
}

}  // namespace shell::win32
