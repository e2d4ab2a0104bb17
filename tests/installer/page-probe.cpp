// Reads and works the setup program's and the uninstaller's pages for the
// installer tier, from inside the same Wine prefix. Every wait is bounded.
//
//   page-probe page <title start> <text> <seconds>
//       waits until a window whose title starts so shows a control with that
//       text, then prints the page: "title [<title>]" (brackets show any space
//       at the end), and "text <class> [<text>]" for each visible control,
//       followed by " CUT" when the text does not fit its control; a control
//       that scrolls sideways (a list too narrow for its items) prints
//       "hscroll <class>"
//   page-probe click <title start> <text>
//       clicks the visible button with that text ('&' marks left out)
//   page-probe next <title start>
//       clicks the page's Next / Install / Finish button
//   page-probe shot <title start> <file.bmp>
//       writes the window's picture
//
// Exit status: 0 done, 1 not found in time, 2 bad usage, 3 a Windows error.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/utf.h"

namespace {

constexpr int kNotFound = 1, kUsage = 2, kFailed = 3;

std::wstring text_of(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring without_marks(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'&') out += c;
    return out;
}

void print(const std::wstring& line) {
    std::string out = shell::from_wide(line);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The visible top-level windows whose title starts so (a page, a message box).
std::vector<HWND> top_windows(const std::wstring& title_start) {
    struct Search {
        const std::wstring* start;
        std::vector<HWND> found;
    } search{&title_start, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (IsWindowVisible(window) && text_of(window).rfind(*s->start, 0) == 0) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> visible_controls(HWND top) {
    std::vector<HWND> out;
    EnumChildWindows(
        top,
        [](HWND child, LPARAM param) -> BOOL {
            if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

HWND control_with_text(HWND top, const std::wstring& text) {
    for (HWND child : visible_controls(top))
        if (without_marks(text_of(child)) == without_marks(text)) return child;
    return nullptr;
}

// A label, not an icon, a picture or a frame (whose "text" is a resource id).
bool is_label(HWND control) {
    LONG type = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}

// Whether the text needs more room than the control gives it, in the dialog
// font: wrapped to its width for a label, on one line beside the box for a
// check box or radio button. Spaces at the end do not show.
bool text_is_cut(HWND control, const std::wstring& cls, std::wstring text) {
    LONG style = GetWindowLongW(control, GWL_STYLE);
    UINT kind = style & BS_TYPEMASK;
    bool box = cls == L"Button" && (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                                    kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE);
    if (cls != L"Static" && !box) return false;
    text.erase(text.find_last_not_of(L' ') + 1);
    if (text.empty()) return false;
    LONG type = style & SS_TYPEMASK;
    bool one_line = box ? !(style & BS_MULTILINE) : (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP);
    RECT client{};
    GetClientRect(control, &client);
    int width = client.right - (box ? GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2 : 0);
    HDC dc = GetDC(control);
    // Another process's font does not reach us; the pages use the dialog font.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT need{0, 0, width, 0};
    UINT flags = DT_CALCRECT | DT_EXPANDTABS | (one_line ? DT_SINGLELINE : DT_WORDBREAK);
    if (cls == L"Static" && (style & SS_NOPREFIX)) flags |= DT_NOPREFIX;
    DrawTextW(dc, text.c_str(), int(text.size()), &need, flags);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need.right > width || need.bottom > client.bottom;
}

void print_page(HWND top) {
    print(L"title [" + text_of(top) + L"]");
    for (HWND child : visible_controls(top)) {
        std::wstring cls = class_of(child);
        std::wstring text = text_of(child);
        // An icon's or a picture's "text" is a resource id.
        if (!text.empty() && (cls != L"Static" || is_label(child)))
            print(L"text " + cls + L" [" + text + L"]" + (text_is_cut(child, cls, text) ? L" CUT" : L""));
        if (GetWindowLongW(child, GWL_STYLE) & WS_HSCROLL) print(L"hscroll " + cls);
    }
}

int page(const std::wstring& title_start, const std::wstring& marker, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        for (HWND top : top_windows(title_start))
            if (control_with_text(top, marker)) {
                print_page(top);
                return 0;
            }
        Sleep(100);
    }
    for (HWND top : top_windows(title_start)) print_page(top);
    print(L"no page showing [" + marker + L"]");
    return kNotFound;
}

int click(const std::wstring& title_start, HWND (*find)(HWND, const std::wstring&), const std::wstring& what) {
    for (HWND top : top_windows(title_start))
        if (HWND button = find(top, what))
            // Posted: the next page may run a message loop of its own inside the click.
            return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : kFailed;
    print(L"no button [" + what + L"]");
    return kNotFound;
}

HWND next_button(HWND top, const std::wstring&) { return GetDlgItem(top, IDOK); }

int shot(const std::wstring& title_start, const std::wstring& file) {
    auto tops = top_windows(title_start);
    if (tops.empty()) return kNotFound;
    HWND top = tops.front();
    RECT frame{};
    GetWindowRect(top, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    // What the screen shows there: the window is the test display's only one.
    BOOL ok = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    GdiFlush();
    int rc = kFailed;
    if (ok && bits) {
        // Opaque: GDI leaves the fourth byte at zero, which viewers take for alpha.
        auto* pixel = static_cast<uint8_t*>(bits);
        for (size_t i = 3; i < size_t(width) * size_t(height) * 4; i += 4) pixel[i] = 0xFF;
        DWORD size = DWORD(width) * DWORD(height) * 4;
        BITMAPFILEHEADER head{};
        head.bfType = 0x4D42;  // "BM"
        head.bfOffBits = sizeof head + sizeof info.bmiHeader;
        head.bfSize = head.bfOffBits + size;
        if (FILE* out = _wfopen(file.c_str(), L"wb")) {
            bool written = std::fwrite(&head, sizeof head, 1, out) == 1 &&
                           std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                           std::fwrite(bits, 1, size, out) == size;
            rc = (std::fclose(out) == 0 && written) ? 0 : kFailed;
        }
    }
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return rc;
}

int usage() {
    std::fputs(
        "usage: page-probe page <title start> <text> <seconds>\n"
        "       page-probe click <title start> <text>\n"
        "       page-probe next <title start>\n"
        "       page-probe shot <title start> <file.bmp>\n",
        stderr);
    return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return usage();
    std::wstring mode = argv[1];
    if (mode == L"page" && argc == 5) return page(argv[2], argv[3], std::max(1, _wtoi(argv[4])));
    if (mode == L"click" && argc == 4) return click(argv[2], control_with_text, argv[3]);
    if (mode == L"next" && argc == 3) return click(argv[2], next_button, L"Next");
    if (mode == L"shot" && argc == 4) return shot(argv[2], argv[3]);
    return usage();
}
