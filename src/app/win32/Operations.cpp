// The View operations on single controls, and the timer.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

#include "app/ControlTable.h"
#include "app/SecondTimer.h"
#include "app/win32/Text.h"

std::wstring windowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return text;
}

namespace {

// Repaints what lies beneath a transparent label, so that a change of its
// text or visibility shows.
void repaintBeneath(HWND area) {
    HWND parent = GetParent(area);
    RECT r;
    GetWindowRect(area, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

void Win32View::setVisible(Control c, bool visible) {
    if (spec(c).kind == Kind::MenuItem) {
        if (state(spec(c).window).hwnd) itemVisible_[c] = visible;
        return;
    }
    HWND h = handle(c);
    if (!h) return;
    ++quiet_;
    ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
    if (spec(c).kind == Kind::ClickArea) repaintBeneath(h);
    --quiet_;
}

void Win32View::setVisible(Window w, bool visible) {
    HWND h = state(w).hwnd;
    if (!h) return;
    ShowWindow(h, visible ? SW_SHOW : SW_HIDE);
}

void Win32View::setEnabled(Control c, bool enabled) {
    if (spec(c).kind == Kind::MenuItem) {
        if (state(spec(c).window).hwnd) itemEnabled_[c] = enabled;
        return;
    }
    if (HWND h = handle(c)) {
        ++quiet_;
        EnableWindow(h, enabled ? TRUE : FALSE);
        --quiet_;
    }
}

std::string Win32View::getText(Control c) {
    if (spec(c).kind == Kind::MenuItem) return itemText_[c];
    HWND h = handle(c);
    if (!h) return {};
    switch (spec(c).kind) {
        case Kind::LogBox:
            return logBytes_[c];
        case Kind::Edit:
        case Kind::Button:
        case Kind::CheckBox:
        case Kind::Label:
        case Kind::ClickArea:
        case Kind::GroupBox:
        case Kind::ComboBox:
            return toGbk(windowText(h));
        default:
            return {};
    }
}

void Win32View::setText(Control c, const std::string& text) {
    const ControlSpec& s = spec(c);
    if (s.kind == Kind::MenuItem) {
        if (state(s.window).hwnd) itemText_[c] = text;
        return;
    }
    HWND h = handle(c);
    if (!h) return;
    ++quiet_;
    switch (s.kind) {
        case Kind::LogBox:
            logBytes_[c] = text;
            SetWindowTextW(h, displayText(text).c_str());
            break;
        case Kind::Edit:
        case Kind::Button:
        case Kind::CheckBox:
        case Kind::Label:
        case Kind::GroupBox:
            SetWindowTextW(h, fromGbk(text).c_str());
            break;
        case Kind::ClickArea:
            SetWindowTextW(h, fromGbk(text).c_str());
            repaintBeneath(h);
            break;
        case Kind::ComboBox:
            if (s.editableField) SetWindowTextW(h, fromGbk(text).c_str());
            break;
        default:
            break;
    }
    --quiet_;
}

void Win32View::appendText(Control c, const std::string& text) {
    HWND h = handle(c);
    if (!h) return;
    const Kind kind = spec(c).kind;
    if (kind != Kind::LogBox && kind != Kind::Edit) return;
    ++quiet_;
    std::wstring shown;
    if (kind == Kind::LogBox) {
        shown = displayText(text, logBytes_[c]);
        logBytes_[c] += text;
    } else {
        shown = fromGbk(text);
    }
    // The caret to the end, scrolled into view, and the text inserted there.
    const int end = GetWindowTextLengthW(h);
    SendMessageW(h, EM_SETSEL, end, end);
    SendMessageW(h, EM_SCROLLCARET, 0, 0);
    SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(h, EM_SCROLLCARET, 0, 0);
    --quiet_;
}

bool Win32View::isChecked(Control c) {
    HWND h = handle(c);
    return h && spec(c).kind == Kind::CheckBox && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32View::setChecked(Control c, bool checked) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::CheckBox) return;
    ++quiet_;
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    --quiet_;
}

int Win32View::currentIndex(Control c) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ComboBox) return -1;
    const LRESULT index = SendMessageW(h, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

std::string Win32View::itemText(Control c, int index) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ComboBox || index < 0) return {};
    const LRESULT length = SendMessageW(h, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(h, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    if (got == CB_ERR) return {};
    text.resize(static_cast<std::size_t>(got));
    return toGbk(text);
}

void Win32View::clearItems(Control c) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ComboBox) return;
    ++quiet_;
    // CB_RESETCONTENT also empties an editable field; the field keeps its text,
    // as it does in the Qt view.
    const std::wstring field = spec(c).editableField ? windowText(h) : std::wstring();
    SendMessageW(h, CB_RESETCONTENT, 0, 0);
    if (spec(c).editableField) SetWindowTextW(h, field.c_str());
    --quiet_;
}

int Win32View::addItem(Control c, const std::string& text) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ComboBox) return -1;
    ++quiet_;
    const std::wstring item = fromGbk(text);
    // CB_ADDSTRING would sort in a sorted box; these are not sorted, and
    // inserting at the end says so.
    const LRESULT index = SendMessageW(h, CB_INSERTSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(item.c_str()));
    --quiet_;
    return index < 0 ? -1 : static_cast<int>(index);
}

int Win32View::selectByText(Control c, const std::string& prefix) {
    HWND h = handle(c);
    // The empty text names no item: selecting the first one would show a
    // database that nobody chose.
    if (!h || spec(c).kind != Kind::ComboBox || prefix.empty()) return -1;
    const std::wstring p = fromGbk(prefix);
    const int count = static_cast<int>(SendMessageW(h, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (startsWithIgnoringAsciiCase(fromGbk(itemText(c, i)), p)) {
            ++quiet_;
            SendMessageW(h, CB_SETCURSEL, i, 0);
            --quiet_;
            return i;
        }
    }
    return -1;
}

void Win32View::clearRows(Control c) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ListView) return;
    ++quiet_;
    ListView_DeleteAllItems(h);
    --quiet_;
    rowTips_.clear();
}

// Wine's list view draws its scroll bar anew for every row added once the rows
// overflow it, some 20 ms a row: the rows of a listing of 100 databases kept
// the window from answering for seconds. So rows go in with the list's drawing
// held, and it is drawn once, when the window's thread next takes its messages.
// A posted message comes before any input, so the list is drawn again before
// a click can reach it. The WS_VISIBLE style is the list's own: held drawing
// clears it, and the resumed drawing sets it again.
void Win32View::holdDrawing(Control c) {
    HWND h = handle(c);
    HWND owner = state(spec(c).window).hwnd;
    if (drawingHeld_[c] || !h || !owner || !(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) return;
    if (!PostMessageW(owner, kRedrawMessage, static_cast<WPARAM>(c), 0)) return;
    drawingHeld_[c] = true;
    SendMessageW(h, WM_SETREDRAW, FALSE, 0);
}

int Win32View::insertRow(Control c) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ListView) return -1;
    holdDrawing(c);
    ++quiet_;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(h);
    item.pszText = const_cast<wchar_t*>(L"");
    const int row = ListView_InsertItem(h, &item);
    --quiet_;
    return row < 0 ? -1 : row;
}

void Win32View::setRowToolTip(Control c, int row, const std::string& text) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ListView) return;
    if (row < 0 || row >= ListView_GetItemCount(h)) return;
    if (rowTips_.size() <= static_cast<std::size_t>(row)) rowTips_.resize(row + 1);
    rowTips_[row] = fromGbk(text);
}

void Win32View::setCellText(Control c, int row, int column, const std::string& text) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ListView) return;
    if (row < 0 || row >= ListView_GetItemCount(h) || column < 0 || column > 1) return;
    std::wstring t = fromGbk(text);
    ++quiet_;
    ListView_SetItemText(h, row, column, t.data());
    --quiet_;
}

int Win32View::getPosition(Control c) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ProgressBar) return 0;
    return static_cast<int>(SendMessageW(h, PBM_GETPOS, 0, 0));
}

void Win32View::setPosition(Control c, int position) {
    HWND h = handle(c);
    if (!h || spec(c).kind != Kind::ProgressBar) return;
    SendMessageW(h, PBM_SETPOS, std::clamp(position, 0, 100), 0);
}

void Win32View::setPeriod(Control timer, int milliseconds) {
    HWND main = state(spec(timer).window).hwnd;
    if (timer != 时钟1 || !main) return;
    milliseconds = std::max(0, milliseconds);
    if (milliseconds == period_) return;  // a running timer keeps its rhythm
    period_ = milliseconds;
    if (timerId_) KillTimer(main, timerId_);
    timerId_ = 0;
    if (period_ > 0) {
        // A new id: a WM_TIMER of the old period still queued names no timer.
        static UINT_PTR nextId = 1;
        timerId_ = SetTimer(main, nextId++, timerDelay(), nullptr);
        if (timerId_ == 0) period_ = 0;
    }
}

UINT Win32View::timerDelay() const {
    if (period_ != 1000) return static_cast<UINT>(period_);
    // FILETIME counts 100-ns steps from 1601, a whole number of seconds before
    // 1970: its milliseconds within the second are the wall clock's.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<UINT>(msToMiddleOfNextSecond(ticks / 10000));
}
