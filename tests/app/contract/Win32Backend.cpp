// The contract's backend on Win32: user actions arrive as the messages the
// system sends for them, at the window the system would send them to.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>

#include <functional>
#include <memory>
#include <utility>

#include "ViewBackend.h"
#include "app/win32/Text.h"
#include "platform/Gbk.h"

namespace {

std::function<void()> later;  // the posted click

void CALLBACK runLater(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (auto f = std::move(later)) f();
}

ViewBackend::SeenBox* seenBox = nullptr;

// Looks for the thread's message box (dialog class #32770) until it is up,
// keeping the timer going meanwhile so that the box has time to pass ticks.
void CALLBACK answerBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM found) {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(found) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    static int waited = 0;
    if (++waited < 4) return;  // a few periods of the view's timer first
    waited = 0;
    KillTimer(nullptr, id);
    seenBox->title = gbkToUtf8(toGbk(windowText(box)));
    int buttons = 0;
    for (int button : {IDOK, IDCANCEL, IDYES, IDNO}) buttons += GetDlgItem(box, button) != nullptr;
    seenBox->buttons = buttons;
    // The default button: the one drawn as default, or the dialog's own.
    int defaultId = 0;
    for (int button : {IDOK, IDYES, IDNO, IDCANCEL}) {
        HWND b = GetDlgItem(box, button);
        if (b && (GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            defaultId = button;
    }
    if (defaultId == 0) {
        const LRESULT id0 = SendMessageW(box, DM_GETDEFID, 0, 0);
        defaultId = HIWORD(id0) == DC_HASDEFID ? LOWORD(id0) : IDOK;
    }
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(defaultId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, defaultId)));
}

class Win32Backend : public ViewBackend {
public:
    View& view() override { return *view_; }
    void start(EventSink& sink) override {
        view_ = std::make_unique<Win32View>(GetModuleHandleW(nullptr));
        view_->setEventSink(&sink);
        view_->loadWindow(Window::Main, false);
    }
    bool windowExists(Window w) override { return view_->windowExists(w); }
    bool windowEnabled(Window w) override {
        return view_->handle(w) && IsWindowEnabled(view_->handle(w));
    }
    void processEvents() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The mouse goes to the window under the pointer, as the system finds it:
    // never a hidden or disabled one.
    void mouse(Control c, UINT down, UINT up) {
        HWND control = view_->handle(c);
        if (!control) return;
        RECT r;
        GetWindowRect(control, &r);
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        HWND target = WindowFromPoint(at);
        if (!target || !IsWindowEnabled(target)) return;
        ScreenToClient(target, &at);
        const LPARAM where = MAKELPARAM(at.x, at.y);
        SendMessageW(target, WM_MOUSEACTIVATE, 0, 0);
        SendMessageW(target, down, MK_LBUTTON, where);
        if (up) SendMessageW(target, up, 0, where);
    }
    void click(Control c) override { mouse(c, WM_LBUTTONDOWN, WM_LBUTTONUP); }
    void press(Control area) override { mouse(area, WM_LBUTTONDOWN, 0); }
    void chooseNext(Control combo) override {
        HWND h = view_->handle(combo);
        SetFocus(h);
        SendMessageW(h, WM_KEYDOWN, VK_DOWN, 0);
        SendMessageW(h, WM_KEYUP, VK_DOWN, 0);
    }
    void pickFromList(Control combo, int steps) override {
        HWND h = view_->handle(combo);
        if (!h) return;
        SetFocus(h);
        // Dropped down as by its button; while it is open the keys move in the
        // list, and Enter takes the item.
        SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
        for (int i = 0; i < steps; ++i) {
            SendMessageW(h, WM_KEYDOWN, VK_DOWN, 0);
            SendMessageW(h, WM_KEYUP, VK_DOWN, 0);
        }
        SendMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
        SendMessageW(h, WM_KEYUP, VK_RETURN, 0);
    }
    std::function<bool()> watchWindow(Window w) override {
        HWND h = view_->handle(w);
        return [h] { return h && IsWindow(h); };
    }
    void type(Control edit, const std::string& utf8) override {
        HWND h = view_->handle(edit);
        SetFocus(h);
        for (wchar_t ch : fromUtf8(utf8)) SendMessageW(h, WM_CHAR, ch, 1);
    }
    void leave(Control edit) override {
        HWND h = view_->handle(edit);
        SetFocus(view_->handle(按钮_连接));
        if (GetFocus() == h) SendMessageW(h, WM_KILLFOCUS, 0, 0);
    }
    void closeButton(Window w) override {
        SendMessageW(view_->handle(w), WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void trayMouse(int action) override {
        const UINT message = action == 1   ? WM_LBUTTONUP
                             : action == 2 ? WM_LBUTTONDBLCLK
                                           : WM_RBUTTONUP;
        SendMessageW(view_->handle(Window::Main), Win32View::kTrayMessage, 1, message);
    }
    void postClick(Control c) override {
        later = [this, c] { click(c); };
        SetTimer(nullptr, 0, 1, runLater);
    }
    void postEndRequest() override {
        later = [this] {
            HWND main = view_->handle(Window::Main);
            const LRESULT mayEnd = SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            SendMessageW(main, WM_ENDSESSION, mayEnd ? TRUE : FALSE, ENDSESSION_LOGOFF);
        };
        SetTimer(nullptr, 0, 1, runLater);
    }
    void pressDefaultOfNextBox(SeenBox& seen) override {
        seenBox = &seen;
        SetTimer(nullptr, 0, 50, answerBox);
    }
    std::string shownText(Control c) override {
        HWND h = view_->handle(c);
        const std::wstring text = windowText(h);
        const wchar_t mask = static_cast<wchar_t>(SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0));
        if (mask == 0) return gbkToUtf8(toGbk(text));
        return gbkToUtf8(toGbk(std::wstring(text.size(), mask)));
    }
    bool trayShown() override { return view_->trayIconShown(Window::Main); }
    std::string trayTip() override { return gbkToUtf8(toGbk(view_->trayTip(Window::Main))); }

    std::string lastBalloon() override { return gbkToUtf8(toGbk(view_->lastBalloon())); }
    // The window under the middle of a row of the list and the place there,
    // as the system finds them; no window when none takes the mouse.
    std::pair<HWND, LPARAM> overListRow(int row) {
        HWND list = view_->handle(超级列表框1);
        RECT r{};
        r.left = LVIR_BOUNDS;
        if (!list || !SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r)))
            return {nullptr, 0};
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &at);
        HWND target = WindowFromPoint(at);
        if (!target || !IsWindowEnabled(target)) return {nullptr, 0};
        ScreenToClient(target, &at);
        return {target, MAKELPARAM(at.x, at.y)};
    }
    void doubleClickListRow(int row) override {
        const auto [target, where] = overListRow(row);
        if (!target) return;
        // As the system sends a double-click to a class that asks for them.
        SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
        SendMessageW(target, WM_LBUTTONUP, 0, where);
        SendMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
        SendMessageW(target, WM_LBUTTONUP, 0, where);
    }
    void queueDoubleClickListRow(int row) override {
        const auto [target, where] = overListRow(row);
        if (!target) return;
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(target, WM_LBUTTONUP, 0, where);
        PostMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
        PostMessageW(target, WM_LBUTTONUP, 0, where);
    }

private:
    std::unique_ptr<Win32View> view_;
};

}  // namespace

std::unique_ptr<ViewBackend> makeBackend() { return std::make_unique<Win32Backend>(); }
