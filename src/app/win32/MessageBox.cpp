// The message boxes of the View.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include "app/win32/Text.h"

// No owner and no icon; MB_TASKMODAL keeps the program's windows from taking
// input while the box is open. A Yes/No box has no close button of its own.
MessageResult Win32View::showMessage(const std::string& text, int buttons,
                                     const std::optional<std::string>& title) {
    const std::wstring body = fromGbk(text);
    const std::wstring caption = title ? fromGbk(*title) : fromUtf8("信息：");
    const UINT type =
        (buttons == MB_YESNO ? MB_YESNO | MB_DEFBUTTON1 : MB_OK) | MB_TASKMODAL | MB_SETFOREGROUND;
    int result = 0;
    result = MessageBoxW(nullptr, body.c_str(), caption.c_str(), type);
    switch (result) {
        case IDYES:
            return MR_YES;
        case IDNO:
            return MR_NO;
        default:
            return MR_OK;
    }
}
