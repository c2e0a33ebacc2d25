// Building the windows from the control table with Win32's own controls.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "app/ControlTable.h"
#include "app/win32/Text.h"

namespace {

constexpr wchar_t kMainClass[] = L"KarvathMain";
constexpr wchar_t kChooserClass[] = L"KarvathChooser";
constexpr wchar_t kClickAreaClass[] = L"KarvathClickArea";
constexpr int kIconResource = 1;  // the program icon in karvath.rc
constexpr int kFirstControlId = 100;

DWORD alignStyle(const ControlSpec& s, DWORD left, DWORD right, DWORD centre) {
    switch (s.align) {
        case Align::Right:
            return right;
        case Align::Center:
            return centre;
        default:
            return left;
    }
}

}  // namespace

int Win32View::px(int tablePixels) const {
    return static_cast<int>(std::lround(tablePixels * dpi_ / 96.0));
}

void Win32View::registerClasses(HINSTANCE instance) {
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX common{sizeof(common),
                                ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);

    WNDCLASSEXW top{};
    top.cbSize = sizeof(top);
    top.lpfnWndProc = windowProc;
    top.hInstance = instance;
    top.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    top.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    top.lpszClassName = kMainClass;
    top.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    top.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&top);
    top.lpszClassName = kChooserClass;
    top.hIcon = nullptr;  // the chooser has no icon of its own
    top.hIconSm = nullptr;
    RegisterClassExW(&top);

    // A transparent label: no background, only its text, and every mouse
    // press over it. A double-click is a second press, and then names the
    // list row beneath.
    WNDCLASSEXW area{};
    area.cbSize = sizeof(area);
    area.style = CS_DBLCLKS;
    area.lpfnWndProc = clickAreaProc;
    area.hInstance = instance;
    area.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    area.lpszClassName = kClickAreaClass;
    RegisterClassExW(&area);
}

HFONT Win32View::fontOf(int pixels) {
    // Fonts are kept per pixel height and DPI until the view goes: a control
    // may still hold one of an earlier DPI while the window is laid out anew.
    const int key = pixels * 10000 + dpi_;
    for (auto& [size, font] : fonts_) {
        if (size == key) return font;
    }
    LOGFONTW lf{};
    if (pixels == 0) {
        // The system's GUI font, as message boxes use it.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
            lf = metrics.lfMessageFont;
        } else {
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        }
        // The system gives it for its own DPI.
        lf.lfHeight = MulDiv(lf.lfHeight, dpi_, systemDpi_);
    } else {
        // A character height, normal weight, upright, in a typeface that
        // holds Latin and Chinese alike: left to choose one for the Chinese
        // character set, a system with a Western code page takes one whose
        // Latin letters are boxes.
        lf.lfHeight = -px(pixels);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
        wcscpy(lf.lfFaceName, kLatinAndChineseFace);
    }
    HFONT font = CreateFontIndirectW(&lf);
    fonts_.emplace_back(key, font);
    return font;
}

RECT Win32View::placeOf(const ControlSpec& s) const {
    int x = s.x, y = s.y;
    // Controls inside a group box are placed relative to it; in Win32 they are
    // children of the window, since a group box passes no notifications on.
    if (s.parent != NoParent && spec(s.parent).kind == Kind::GroupBox) {
        x += spec(s.parent).x;
        y += spec(s.parent).y;
    }
    return RECT{px(x), px(y), px(x + s.w), px(y + s.h)};
}

HWND Win32View::buildWindow(Window w) {
    registerClasses(instance_);
    const WindowSpec& ws = windowSpec(w);
    // No WS_CLIPCHILDREN: the window paints the white beneath the group boxes
    // and the transparent labels, which draw no background of their own.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (ws.minimizeButton) style |= WS_MINIMIZEBOX;
    DWORD exStyle = 0;
    if (ws.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
    if (!ws.taskbarButton) exStyle |= WS_EX_TOOLWINDOW;

    const std::wstring caption = fromUtf8(ws.caption);
    HWND hwnd =
        CreateWindowExW(exStyle, w == Window::Main ? kMainClass : kChooserClass, caption.c_str(),
                        style, 0, 0, 0, 0, nullptr, nullptr, instance_, this);
    if (!hwnd) return nullptr;
    state(w).hwnd = hwnd;
    // The DPI of the display the window is on, where the system can say it
    // (Windows 10 1607 on); before that, and under Wine, the system's.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (!fixedDpi_ && getDpiForWindow) {
        if (const int dpi = static_cast<int>(getDpiForWindow(hwnd)); dpi > 0) dpi_ = dpi;
    }

    // The table's client area, scaled; the frame is the system's own, so the
    // controls fit whatever its metrics. Centred on the screen.
    RECT outer{0, 0, px(ws.clientWidth), px(ws.clientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(0)), FALSE);

    // Rows come in creation order; parents come before their children.
    for (const ControlSpec& s : controlTable()) {
        if (s.window != w) continue;
        createControl(s, hwnd);
    }
    // Stacking: later rows lie above earlier ones. Win32 puts each new child
    // below its elder siblings, so the group boxes go to the bottom and the
    // click areas to the top; the rest keep the creation (tab) order.
    for (const ControlSpec& s : controlTable()) {
        HWND c = controls_[static_cast<std::size_t>(s.id)];
        if (s.window != w || !c) continue;
        if (s.kind == Kind::GroupBox)
            SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    for (const ControlSpec& s : controlTable()) {
        HWND c = controls_[static_cast<std::size_t>(s.id)];
        if (s.window != w || !c) continue;
        if (s.kind == Kind::ClickArea)
            SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return hwnd;
}

HWND Win32View::createControl(const ControlSpec& s, HWND parent) {
    const std::size_t i = static_cast<std::size_t>(s.id);
    const std::wstring text = fromUtf8(s.text);
    const wchar_t* cls = nullptr;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;

    switch (s.kind) {
        case Kind::Timer:
            period_ = 0;
            return nullptr;
        case Kind::Menu:
            return nullptr;
        case Kind::MenuItem:
            itemText_[i] = toGbk(text);
            itemVisible_[i] = s.visible;
            itemEnabled_[i] = s.enabled;
            return nullptr;
        case Kind::Label:
            cls = L"STATIC";
            style |= SS_NOPREFIX | SS_CENTERIMAGE |
                     alignStyle(s, SS_LEFTNOWORDWRAP, SS_RIGHT, SS_CENTER);
            break;
        case Kind::Edit:
            cls = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL | alignStyle(s, ES_LEFT, ES_RIGHT, ES_CENTER);
            if (s.rule == InputRule::Password) style |= ES_PASSWORD;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::LogBox:
            cls = L"EDIT";
            style |= WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::Button:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_CENTER | BS_VCENTER |
                     (s.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            break;
        case Kind::CheckBox:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER;
            break;
        case Kind::ComboBox:
            cls = L"COMBOBOX";
            style |= WS_TABSTOP | WS_VSCROLL |
                     (s.editableField ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST);
            break;
        case Kind::GroupBox:
            cls = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        case Kind::ClickArea:
            cls = kClickAreaClass;
            exStyle |= WS_EX_TRANSPARENT;
            break;
        case Kind::ListView:
            cls = WC_LISTVIEWW;
            style |= WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::ProgressBar:
            cls = PROGRESS_CLASSW;
            exStyle |= WS_EX_STATICEDGE;
            break;
    }
    if (s.visible) style |= WS_VISIBLE;
    if (!s.enabled) style |= WS_DISABLED;

    const RECT r = placeOf(s);
    const wchar_t* caption = s.kind == Kind::Edit || s.kind == Kind::LogBox ||
                                     s.kind == Kind::ComboBox || s.kind == Kind::ClickArea
                                 ? L""
                                 : text.c_str();
    ++quiet_;
    HWND c = CreateWindowExW(
        exStyle, cls, caption, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + s.id)), instance_, this);
    if (!c) {
        --quiet_;
        return nullptr;
    }
    controls_[i] = c;
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(s.fontPixels)), FALSE);

    switch (s.kind) {
        case Kind::Edit:
            if (s.rule == InputRule::Password) SendMessageW(c, EM_SETPASSWORDCHAR, L'*', 0);
            if (s.maxLength > 0) {
                SendMessageW(c, EM_SETLIMITTEXT, s.maxLength, 0);
                // The schedule boxes are 20 px wide: without the default
                // margins their two digits fit.
                SendMessageW(c, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(0, 0));
            }
            SetWindowSubclass(c, editProc, 1, reinterpret_cast<DWORD_PTR>(this));
            SetWindowTextW(c, text.c_str());
            break;
        case Kind::LogBox:
            SendMessageW(c, EM_SETLIMITTEXT, 0, 0);  // no limit beyond memory
            SetWindowSubclass(c, editProc, 1, reinterpret_cast<DWORD_PTR>(this));
            logBytes_[i] = toGbk(text);
            SetWindowTextW(c, displayText(logBytes_[i]).c_str());
            break;
        case Kind::ComboBox:
            for (const char* item : s.items) {
                SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fromUtf8(item).c_str()));
            }
            SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            if (s.editableField) SetWindowTextW(c, text.c_str());
            break;
        case Kind::CheckBox:
            SendMessageW(c, BM_SETCHECK, s.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case Kind::ClickArea:
            SetWindowTextW(c, text.c_str());
            break;
        case Kind::ListView: {
            ListView_SetExtendedListViewStyle(c, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
            const wchar_t* names[] = {L"Log_Name", L"Log_Size"};
            const int widths[] = {170, 145};
            for (int column = 0; column < 2; ++column) {
                LVCOLUMNW col{};
                col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
                col.fmt = LVCFMT_LEFT;
                col.cx = px(widths[column]);
                col.pszText = const_cast<wchar_t*>(names[column]);
                col.iSubItem = column;
                ListView_InsertColumn(c, column, &col);
            }
            break;
        }
        case Kind::ProgressBar:
            SendMessageW(c, PBM_SETRANGE32, 0, 100);
            SendMessageW(c, PBM_SETPOS, 0, 0);
            break;
        default:
            break;
    }
    --quiet_;
    return c;
}

// The window moved to a display of another DPI (WM_DPICHANGED): every control
// placed, sized and given fonts again for it, the window at the suggested place.
void Win32View::relayout(Window w, int dpi, const RECT& suggested) {
    HWND hwnd = state(w).hwnd;
    if (!hwnd || dpi <= 0) return;
    dpi_ = dpi;
    ++quiet_;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(0)), FALSE);
    for (const ControlSpec& s : controlTable()) {
        HWND c = controls_[static_cast<std::size_t>(s.id)];
        if (s.window != w || !c) continue;
        const RECT r = placeOf(s);
        SetWindowPos(c, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(s.fontPixels)), TRUE);
        if (s.kind == Kind::ListView) {
            ListView_SetColumnWidth(c, 0, px(170));
            ListView_SetColumnWidth(c, 1, px(145));
        }
    }
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    --quiet_;
    InvalidateRect(hwnd, nullptr, TRUE);
}
