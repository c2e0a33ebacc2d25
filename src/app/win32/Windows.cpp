// The windows' messages, loading and destroying windows, the message loops.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>
#include <windowsx.h>

#include <chrono>

#include "app/ControlTable.h"
#include "app/win32/Text.h"

namespace {

constexpr int kFirstControlId = 100;

Win32View* viewOf(HWND hwnd) {
    return reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

Win32View::Win32View(HINSTANCE instance, int dpi) : instance_(instance) {
    HDC screen = GetDC(nullptr);
    if (screen) {
        systemDpi_ = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    if (systemDpi_ <= 0) systemDpi_ = 96;
    fixedDpi_ = dpi > 0;
    dpi_ = fixedDpi_ ? dpi : systemDpi_;
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    white_ = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
    black_ = CreateSolidBrush(RGB(0, 0, 0));
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

Win32View::~Win32View() {
    sink_ = nullptr;
    for (Window w : {Window::Chooser, Window::Main}) {
        if (state(w).hwnd) destroyNow(w);
    }
    freeDeadWindows();
    for (auto& [size, font] : fonts_) DeleteObject(font);
    DeleteObject(white_);
    DeleteObject(black_);
    if (wakeEvent_) CloseHandle(wakeEvent_);
}

bool Win32View::windowExists(Window w) const { return state(w).hwnd != nullptr; }

HWND Win32View::handle(Control c) const { return controls_[static_cast<std::size_t>(c)]; }

HWND Win32View::handle(Window w) const { return state(w).hwnd; }

Control Win32View::controlOf(HWND hwnd) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i] && controls_[i] == hwnd) return static_cast<Control>(i);
    }
    return ControlCount;
}

void Win32View::freeDeadWindows() {
    std::vector<HWND> dead;
    dead.swap(dead_);
    for (HWND hwnd : dead) DestroyWindow(hwnd);
}

// ---------------------------------------------------------------------------
// Loading and destroying.

void Win32View::loadWindow(Window w, bool modal) {
    WindowState& st = state(w);
    if (st.hwnd) return;  // each window exists at most once
    if (!buildWindow(w)) return;
    if (w == Window::Main) deliver([](EventSink& s) { s.created(); });
    if (!st.hwnd) return;  // destroyed inside its created event
    if (windowSpec(w).visibleWhenLoaded) ShowWindow(st.hwnd, SW_SHOW);
    if (!modal) return;

    // Modal: every other window takes no input until this one is destroyed.
    std::vector<HWND> disabled;
    for (WindowState& other : windows_) {
        if (&other != &st && other.hwnd && IsWindowEnabled(other.hwnd)) {
            EnableWindow(other.hwnd, FALSE);
            disabled.push_back(other.hwnd);
        }
    }
    HWND self = st.hwnd;
    st.modalRunning = true;
    while (st.hwnd == self && pumpOne(true)) {
    }
    for (HWND other : disabled) {
        if (IsWindow(other)) EnableWindow(other, TRUE);
    }
    // The chooser had the activation: give it back to the main window.
    if (HWND main = state(Window::Main).hwnd; main && IsWindowVisible(main))
        SetForegroundWindow(main);
}

void Win32View::destroyWindow(Window w) {
    WindowState& st = state(w);
    if (!st.hwnd || st.destroyPending) return;
    st.destroyPending = true;
    PostMessageW(st.hwnd, kDestroyMessage, static_cast<WPARAM>(w), 0);
}

void Win32View::destroyNow(Window w) {
    WindowState& st = state(w);
    HWND hwnd = st.hwnd;
    if (!hwnd) return;
    removeTray(w);
    if (w == Window::Main) destroyChart();  // the chart goes with the main window
    if (w == Window::Main) {
        if (endBlocked_) ShutdownBlockReasonDestroy(hwnd);
        endBlocked_ = false;
        endBlockReason_.clear();
        if (timerId_) KillTimer(hwnd, timerId_);
        timerId_ = 0;
        period_ = 0;
    }
    for (const ControlSpec& s : controlTable()) {
        if (s.window != w) continue;
        const auto i = static_cast<std::size_t>(s.id);
        controls_[i] = nullptr;
        logBytes_[i].clear();
        choices_[i] = Choice{};
        itemText_[i].clear();
    }
    st = WindowState{};
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // cut off from the sink
    if (handlerDepth_ > 0) {
        // One of its own handlers may still run (a click whose handler
        // waits): hide it now, free it once that handler has returned.
        ShowWindow(hwnd, SW_HIDE);
        dead_.push_back(hwnd);
    } else {
        DestroyWindow(hwnd);
    }
}

// ---------------------------------------------------------------------------
// Message loops.

void Win32View::dispatch(MSG& msg) {
    // Tab and the arrow keys move between controls as in a dialog.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top && viewOf(top) == this && IsDialogMessageW(top, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

// Handles one message; with wait, sleeps until one comes. False when the
// queue holds WM_QUIT (taken out and posted again for the outer loop).
bool Win32View::pumpOne(bool wait) {
    MSG msg;
    if (wait) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
    } else if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        return true;
    }
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    dispatch(msg);
    return true;
}

int Win32View::runEventLoop() {
    while ((windowExists(Window::Main) || windowExists(Window::Chooser)) && pumpOne(true)) {
    }
    freeDeadWindows();
    return 0;
}

void Win32View::waitProcessingEvents(int milliseconds) {
    if (milliseconds <= 0) return;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto elapsed = Clock::now() - start;
        if (elapsed > limit) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed).count() + 1;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to end the wait: it goes on, the quit waits for later.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            dispatch(msg);
        }
    }
}

void Win32View::waitUntil(const std::function<bool()>& done) {
    bool quit = false;
    WPARAM quitCode = 0;
    while (!done()) {
        // Without the event (none could be made) the wait looks again every 10 ms.
        MsgWaitForMultipleObjectsEx(wakeEvent_ ? 1 : 0, wakeEvent_ ? &wakeEvent_ : nullptr,
                                    wakeEvent_ ? INFINITE : 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to end the wait: the quit waits for the outer loop.
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            dispatch(msg);
        }
    }
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void Win32View::wake() {
    if (wakeEvent_) SetEvent(wakeEvent_);
}

// ---------------------------------------------------------------------------
// Window procedures.

LRESULT CALLBACK Win32View::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Win32View* view = viewOf(hwnd);
    if (view) {
        for (Window w : {Window::Main, Window::Chooser}) {
            if (view->state(w).hwnd == hwnd) return view->handle(w, hwnd, msg, wp, lp);
        }
    }
    // A window cut off from the view: it only waits to be freed.
    if (msg == WM_CLOSE) return 0;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32View::handle(Window w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
        onTaskbarCreated(w);  // Explorer (re)started: the icon comes back
        return 0;
    }
    switch (msg) {
        case WM_COMMAND:
            return onCommand(w, hwnd, wp, lp);
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
            return onColour(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
        case WM_CLOSE:
            closeRequested(w);
            return 0;
        case 0x02E0:  // WM_DPICHANGED: moved to a display of another DPI
            relayout(w, LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        case WM_TIMER:
            // Windows makes WM_TIMER only when the queue is otherwise empty and
            // keeps at most one pending: ticks never pile up.
            if (w == Window::Main && wp == timerId_ && period_ > 0) {
                // A whole-second timer is aimed anew at every tick.
                if (period_ == 1000) SetTimer(hwnd, timerId_, timerDelay(), nullptr);
                deliver([](EventSink& s) { s.tick(时钟1); });
            }
            return 0;
        case WM_NOTIFY:
            return onNotify(reinterpret_cast<NMHDR*>(lp));
        case kDestroyMessage:
            if (state(w).destroyPending) destroyNow(w);
            return 0;
        case WM_QUERYENDSESSION:
            return w == Window::Main ? onQueryEndSession(hwnd) : TRUE;
        case WM_ENDSESSION:
            if (w == Window::Main && wp) deliver([](EventSink& s) { s.endRequested(true); });
            return 0;
        case kTrayMessage:
            onTrayMessage(lp);
            return 0;
        case kMenuMessage: {
            const auto item = static_cast<Control>(wp);
            if (item < ControlCount && itemEnabled_[item] && itemVisible_[item])
                deliver([item](EventSink& s) { s.menuSelected(item); });
            return 0;
        }
        case kRedrawMessage: {
            const auto c = static_cast<Control>(wp);
            if (c >= ControlCount || !drawingHeld_[c]) return 0;
            drawingHeld_[c] = false;
            if (HWND h = handle(c)) {
                SendMessageW(h, WM_SETREDRAW, TRUE, 0);
                RedrawWindow(h, nullptr, nullptr,
                             RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
            }
            return 0;
        }
        case kChoiceMessage: {
            const auto c = static_cast<Control>(wp);
            if (c >= ControlCount || !handle(c)) return 0;
            Choice& choice = choices_[c];
            choice.posted = false;
            if (choice.dropped || !(choice.accepted || choice.changed)) return 0;
            choice.accepted = choice.changed = false;
            if (IsWindowEnabled(handle(c)) && IsWindowVisible(handle(c)))
                deliver([c](EventSink& s) { s.itemSelected(c); });
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT Win32View::onNotify(NMHDR* header) {
    // The list view asks for a row's tooltip when the pointer rests on it.
    if (header->code != LVN_GETINFOTIPW || controlOf(header->hwndFrom) != 超级列表框1) return 0;
    auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(header);
    const auto row = static_cast<std::size_t>(tip.iItem);
    if (row >= rowTips_.size() || rowTips_[row].empty() || !tip.pszText || tip.cchTextMax <= 0)
        return 0;
    const std::wstring& text = rowTips_[row];
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(tip.cchTextMax - 1));
    text.copy(tip.pszText, n);
    tip.pszText[n] = L'\0';
    return 0;
}

// Windows shows the reason while it waits, and lets the user end the session
// anyway; then WM_ENDSESSION follows.
LRESULT Win32View::onQueryEndSession(HWND hwnd) {
    const std::string reason = sink_ ? sink_->endBlocker() : std::string();
    if (reason.empty()) return TRUE;
    endBlockReason_ = fromGbk(reason);
    ShutdownBlockReasonCreate(hwnd, endBlockReason_.c_str());
    endBlocked_ = true;
    return FALSE;
}

void Win32View::liftEndBlock() {
    if (sink_ && !sink_->endBlocker().empty()) return;
    if (HWND main = state(Window::Main).hwnd) ShutdownBlockReasonDestroy(main);
    endBlocked_ = false;
    endBlockReason_.clear();
}

void Win32View::closeRequested(Window w) {
    HWND hwnd = state(w).hwnd;
    if (w != Window::Main) {
        destroyNow(w);  // no close-request handler: it closes at once
        return;
    }
    // A window disabled by a modal one takes no close request either.
    if (!IsWindowEnabled(hwnd)) return;
    bool mayClose = true;
    deliver([&mayClose](EventSink& s) { mayClose = s.closeRequested(); });
    if (mayClose && state(w).hwnd == hwnd) destroyNow(w);
}

LRESULT Win32View::onCommand(Window, HWND, WPARAM wp, LPARAM lp) {
    HWND from = reinterpret_cast<HWND>(lp);
    const int id = LOWORD(wp) - kFirstControlId;
    const int code = HIWORD(wp);
    if (!from || id < 0 || id >= ControlCount) return 0;
    const auto c = static_cast<Control>(id);
    if (handle(c) != from) return 0;
    const ControlSpec& s = spec(c);
    if (s.kind == Kind::ComboBox) {
        // The view's own changes notify too: they stop here.
        if (quiet_ == 0 && s.wired) onComboNotification(c, code);
        return 0;
    }
    if (quiet_ > 0 || !s.wired || code != BN_CLICKED) return 0;
    if (s.kind == Kind::Button || s.kind == Kind::CheckBox) {
        // An automatic check box has toggled its mark before BN_CLICKED.
        deliver([c](EventSink& sink) { sink.clicked(c); });
    }
    return 0;
}

// The choice is final when the user takes an item from the open list, or
// changes it with the keys while the list is closed. Windows sends the
// notifications of one choice in no fixed order, so they are gathered and the
// choice goes to the sink once, after them.
void Win32View::onComboNotification(Control c, int code) {
    Choice& choice = choices_[c];
    switch (code) {
        case CBN_DROPDOWN:
            choice.dropped = true;
            choice.accepted = false;
            return;
        case CBN_SELENDOK:
            if (choice.dropped) choice.accepted = true;
            break;
        case CBN_SELENDCANCEL:
            choice.accepted = false;
            return;
        case CBN_SELCHANGE:
            if (SendMessageW(handle(c), CB_GETDROPPEDSTATE, 0, 0)) return;
            if (!choice.dropped) choice.changed = true;
            break;
        case CBN_CLOSEUP:
            choice.dropped = false;
            break;
        default:
            return;
    }
    if (!choice.posted && (choice.accepted || choice.changed)) {
        choice.posted = true;
        PostMessageW(state(spec(c).window).hwnd, kChoiceMessage, static_cast<WPARAM>(c), 0);
    }
}

LRESULT Win32View::onColour(UINT msg, HDC dc, HWND control) {
    const Control c = controlOf(control);
    if (c != ControlCount && spec(c).kind == Kind::LogBox) {
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(black_);
    }
    // Everything else: black on white; disabled texts keep the system's grey.
    if (msg != WM_CTLCOLORBTN) SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    return reinterpret_cast<LRESULT>(white_);
}

LRESULT CALLBACK Win32View::clickAreaProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // no background of its own
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            const std::wstring text = windowText(hwnd);
            if (!text.empty()) {
                Win32View* view = viewOf(hwnd);
                const Control c = view ? view->controlOf(hwnd) : ControlCount;
                RECT r;
                GetClientRect(hwnd, &r);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(0xC0, 0xC0, 0xC0));
                HGDIOBJ old = SelectObject(
                    dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
                UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
                if (c != ControlCount && spec(c).align == Align::Center) format |= DT_CENTER;
                if (c != ControlCount && spec(c).align == Align::Right) format |= DT_RIGHT;
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
                SelectObject(dc, old);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETFONT:
            SetPropW(hwnd, L"KarvathFont", reinterpret_cast<HANDLE>(wp));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(GetPropW(hwnd, L"KarvathFont"));
        case WM_NCDESTROY:
            RemovePropW(hwnd, L"KarvathFont");
            break;
        case WM_LBUTTONDOWN: {
            Win32View* view = viewOf(hwnd);
            if (!view) return 0;
            const Control c = view->controlOf(hwnd);
            if (c == ControlCount || !spec(c).wired || view->quiet_ != 0) return 0;
            // The row beneath is taken before the press is delivered: its
            // handler clears the list, and the second press of a double-click
            // finds no row.
            if (c == 透明标签_log状态)
                view->pressedRow_ = view->listRowAt(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            view->deliver([c](EventSink& s) { s.mousePressed(c); });
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // The second press of a double-click, then the row that lay
            // beneath its first press.
            Win32View* view = viewOf(hwnd);
            if (!view) return 0;
            const Control c = view->controlOf(hwnd);
            if (c == ControlCount || !spec(c).wired || view->quiet_ != 0) return 0;
            view->deliver([c](EventSink& s) { s.mousePressed(c); });
            if (c == 透明标签_log状态 && viewOf(hwnd) == view && IsWindowEnabled(hwnd) &&
                view->pressedRow_ >= 0) {
                const int row = view->pressedRow_;
                view->deliver([row](EventSink& s) { s.rowDoubleClicked(超级列表框1, row); });
            }
            return 0;
        }
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            return 0;  // taken, so nothing beneath gets it
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The edit boxes' input rules: typed characters only; text the program sets
// and pasted text pass (the length limit of EM_SETLIMITTEXT covers typing and
// pasting, never WM_SETTEXT).
LRESULT CALLBACK Win32View::editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                     DWORD_PTR self) {
    auto* view = reinterpret_cast<Win32View*>(self);
    const Control c = view->controlOf(hwnd);
    const ControlSpec* s = c != ControlCount ? &spec(c) : nullptr;
    switch (msg) {
        case WM_CHAR:
            if (s && (s->rule == InputRule::Digits || s->rule == InputRule::Integer)) {
                const wchar_t ch = static_cast<wchar_t>(wp);
                const bool control = ch < 32 || ch == 127;
                if (!control && !((ch >= L'0' && ch <= L'9') || ch == L'-')) return 0;
            }
            break;
        case WM_KILLFOCUS:
            if (s && s->rule == InputRule::Integer) {
                const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
                const std::wstring text = windowText(hwnd);
                const std::wstring rewritten = normalizedInteger(text);
                if (rewritten != text) {
                    ++view->quiet_;
                    SetWindowTextW(hwnd, rewritten.c_str());
                    --view->quiet_;
                }
                return result;
            }
            break;
        case WM_SETCURSOR:
            // The activity log shows the arrow, not the text cursor.
            if (s && s->kind == Kind::LogBox && LOWORD(lp) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
                return TRUE;
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(hwnd, editProc, 1);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}
