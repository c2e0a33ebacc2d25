// The tray icon's balloon, for what needs a person.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <shellapi.h>

#include "app/win32/Text.h"

namespace {

constexpr UINT kTrayId = 1;  // the id Tray.cpp gives the window's icon

// At most n UTF-16 units, never half a surrogate pair.
std::wstring cutWide(std::wstring text, std::size_t n) {
    if (text.size() <= n) return text;
    text.resize(n);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    return text;
}

}  // namespace

void Win32View::showTrayBalloon(Window w, const std::string& text) {
    WindowState& st = state(w);
    if (!st.hwnd || !st.tray.shown()) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = st.hwnd;
    data.uID = kTrayId;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_WARNING;
    data.uTimeout = 15000;  // ignored since Vista: the system's accessibility setting rules
    const std::wstring message = cutWide(fromGbk(text), sizeof(data.szInfo) / sizeof(wchar_t) - 1);
    message.copy(data.szInfo, message.size());
    const std::wstring title = L"Karvath";
    title.copy(data.szInfoTitle, title.size());
    if (Shell_NotifyIconW(NIM_MODIFY, &data)) lastBalloon_ = message;
}
