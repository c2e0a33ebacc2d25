// The window icon, the tray icon and its pop-up menu.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <shellapi.h>

#include <cstdint>
#include <cstring>

#include "app/ControlTable.h"
#include "app/TextCut.h"
#include "app/win32/Text.h"

namespace {

constexpr int kIconResource = 1;
constexpr UINT kTrayId = 1;
constexpr UINT kFirstMenuId = 1000;
// Far from the ids of the period timer, which count up from 1.
constexpr UINT_PTR kTrayRetryTimer = 0x7A11C0DE;

std::uint16_t word(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t dword(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
           static_cast<std::uint32_t>(p[3]) << 24;
}

void putWord(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void putDword(std::string& out, std::uint32_t v) {
    putWord(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putWord(out, static_cast<std::uint16_t>(v >> 16));
}

// The icon of the icon-file bytes whose size is nearest the wanted one;
// nullptr when the bytes are no icon file.
HICON iconFromFile(const IconData& data, int wanted) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 6 || word(p) != 0 || word(p + 2) != 1) return nullptr;
    const std::size_t count = word(p + 4);
    if (count == 0 || data.size() < 6 + 16 * count) return nullptr;
    std::size_t best = count;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = p + 6 + 16 * i;
        const int size = entry[0] == 0 ? 256 : entry[0];
        const std::uint32_t length = dword(entry + 8);
        const std::uint32_t offset = dword(entry + 12);
        if (offset > data.size() || length > data.size() - offset) continue;
        const int distance = size >= wanted ? size - wanted : 2 * (wanted - size);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best == count) return nullptr;
    const unsigned char* entry = p + 6 + 16 * best;
    return CreateIconFromResourceEx(const_cast<unsigned char*>(p + dword(entry + 12)),
                                    dword(entry + 8), TRUE, 0x00030000, wanted, wanted,
                                    LR_DEFAULTCOLOR);
}

}  // namespace

// The main window's icon as an icon file, made from the program's icon
// resource (the same images the window shows).
IconData Win32View::windowIcon(Window w) {
    if (w != Window::Main || !state(w).hwnd) return {};
    HRSRC group = FindResourceW(instance_, MAKEINTRESOURCEW(kIconResource), RT_GROUP_ICON);
    HGLOBAL groupData = group ? LoadResource(instance_, group) : nullptr;
    const auto* dir =
        groupData ? static_cast<const unsigned char*>(LockResource(groupData)) : nullptr;
    if (!dir || SizeofResource(instance_, group) < 6) return {};
    const std::size_t count = word(dir + 4);
    if (SizeofResource(instance_, group) < 6 + 14 * count) return {};

    std::string header, images;
    putWord(header, 0);
    putWord(header, 1);
    putWord(header, static_cast<std::uint16_t>(count));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = dir + 6 + 14 * i;
        HRSRC image = FindResourceW(instance_, MAKEINTRESOURCEW(word(entry + 12)), RT_ICON);
        HGLOBAL imageData = image ? LoadResource(instance_, image) : nullptr;
        const void* bytes = imageData ? LockResource(imageData) : nullptr;
        if (!bytes) return {};
        const std::uint32_t length = SizeofResource(instance_, image);
        header.append(reinterpret_cast<const char*>(entry), 8);  // size, colours, planes, bits
        putDword(header, length);
        putDword(header, offset);
        images.append(static_cast<const char*>(bytes), length);
        offset += length;
    }
    return header + images;
}

// One window's icon in the notification area.
class Win32View::TrayShell : public TrayKeeper::Shell {
public:
    explicit TrayShell(WindowState& st) : st_(st) {}

    bool add() override { return notify(NIM_ADD); }
    bool modify() override { return notify(NIM_MODIFY); }
    void remove() override { notify(NIM_DELETE); }
    void startRetries(unsigned milliseconds) override {
        SetTimer(st_.hwnd, kTrayRetryTimer, milliseconds, &Win32View::trayRetryProc);
    }
    void stopRetries() override { KillTimer(st_.hwnd, kTrayRetryTimer); }

private:
    bool notify(DWORD message) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = st_.hwnd;
        data.uID = kTrayId;
        if (message != NIM_DELETE) {
            data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            data.uCallbackMessage = kTrayMessage;
            data.hIcon = st_.trayIcon;
            wcsncpy(data.szTip, st_.tip.c_str(), sizeof(data.szTip) / sizeof(wchar_t) - 1);
        }
        return Shell_NotifyIconW(message, &data) != FALSE;
    }

    WindowState& st_;
};

void Win32View::setTrayIcon(Window w, const IconData& icon, const std::string& tip) {
    WindowState& st = state(w);
    if (!st.hwnd) return;
    // An elevated copy hears of a restarted Explorer only when the message may
    // pass from a process of lower integrity.
    if (taskbarCreated_)
        ChangeWindowMessageFilterEx(st.hwnd, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    if (icon.empty()) {
        removeTray(w);
        return;
    }
    HICON picture = iconFromFile(icon, GetSystemMetrics(SM_CXSMICON));
    if (!picture) return;
    if (st.trayIcon) DestroyIcon(st.trayIcon);
    st.trayIcon = picture;
    st.tip = fromGbk(cutGbk(tip, kTrayTipBytes));
    showTray(w);
}

// Puts the icon up, or changes it in place: a window never has two.
void Win32View::showTray(Window w) {
    WindowState& st = state(w);
    TrayShell shell(st);
    st.tray.show(shell);
}

void Win32View::removeTray(Window w) {
    WindowState& st = state(w);
    TrayShell shell(st);
    st.tray.hide(shell);
    if (st.trayIcon) DestroyIcon(st.trayIcon);
    st.trayIcon = nullptr;
    st.tip.clear();
}

bool Win32View::trayIconShown(Window w) const { return state(w).tray.shown(); }

void Win32View::onTaskbarCreated(Window w) {
    WindowState& st = state(w);
    TrayShell shell(st);
    st.tray.taskbarCreated(shell);
}

void CALLBACK Win32View::trayRetryProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
    auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    for (Window w : {Window::Main, Window::Chooser}) {
        if (!view || view->state(w).hwnd != hwnd) continue;
        TrayShell shell(view->state(w));
        view->state(w).tray.retry(shell);
        return;
    }
    KillTimer(hwnd, kTrayRetryTimer);  // a window cut off from its view
}

std::wstring Win32View::trayTip(Window w) const { return state(w).tip; }

// Action codes: 1 left button released, 2 left double-click (so a double-click
// arrives as 1, 2, 1), 3 right button released or the context-menu key.
void Win32View::onTrayMessage(LPARAM lp) {
    int action = 0;
    switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
            action = 1;
            break;
        case WM_LBUTTONDBLCLK:
            action = 2;
            break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            action = 3;
            break;
        default:
            return;
    }
    deliver([action](EventSink& s) { s.trayEvent(action); });
}

void Win32View::popupTrayMenu(Window w, Control menu) {
    HWND hwnd = state(w).hwnd;
    if (!hwnd) return;
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    int items = 0;
    for (const ControlSpec& s : controlTable()) {
        if (s.parent != menu || s.kind != Kind::MenuItem || !itemVisible_[s.id]) continue;
        const std::wstring text = fromGbk(itemText_[s.id]);
        AppendMenuW(popup, MF_STRING | (itemEnabled_[s.id] ? MF_ENABLED : MF_GRAYED),
                    kFirstMenuId + s.id, text.c_str());
        ++items;
    }
    if (items == 0) {
        DestroyMenu(popup);
        return;
    }
    // The window in the foreground, so that a click elsewhere closes the menu.
    SetForegroundWindow(hwnd);
    POINT pointer{};
    GetCursorPos(&pointer);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(popup, TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       pointer.x - 5, pointer.y - 5, 0, hwnd, nullptr));
    DestroyMenu(popup);
    PostMessageW(hwnd, WM_NULL, 0, 0);  // lets the menu close for good
    // The choice reaches the sink after the handler that opened the menu.
    if (chosen >= kFirstMenuId && chosen < kFirstMenuId + ControlCount && state(w).hwnd == hwnd)
        PostMessageW(hwnd, kMenuMessage, chosen - kFirstMenuId, 0);
}

void Win32View::setNormalState(Window w) {
    HWND hwnd = state(w).hwnd;
    if (!hwnd || !IsWindowVisible(hwnd)) return;
    if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}
