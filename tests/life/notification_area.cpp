// A notification area of its own for the tray scenario under Wine, standing in
// for the one that is not ready yet at logon, or for a restarted Explorer. It
// owns a window of the class "Shell_TrayWnd", to which Shell_NotifyIconW sends
// its requests (the newest such window is the one found), announces itself
// with TaskbarCreated as Explorer does, and writes every request it answers to
// standard output ("add 1 ok", "add 1 refused", "modify 1 ok").
//
// It takes commands from a file, each on a line, read once and emptied:
// "ready" (a late area starts to answer), "rbuttonup" and "lbuttondblclk"
// (mouse actions on the icon, sent to its owner).
//
// Usage: notification_area.exe COMMAND_FILE [late]
//   late: refuses every request until "ready", and announces itself never, so
//   that only a program that keeps trying gets its icon in.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The head of Wine's own record of a request, which its shell32 sends in
// WM_COPYDATA (the icon's pixels follow; they are not needed here).
struct WineNotifyHead {
    LONG window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
};

struct Icon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    bool there = false;
};

Icon icon;
std::wstring commandFile;
bool ready = true;

const char* nameOf(ULONG_PTR message) {
    switch (message) {
        case 0:
            return "add";
        case 1:
            return "modify";
        case 2:
            return "delete";
        default:
            return "other";
    }
}

BOOL request(const COPYDATASTRUCT* data) {
    if (!data || data->cbData < sizeof(WineNotifyHead)) return FALSE;
    WineNotifyHead head;
    memcpy(&head, data->lpData, sizeof head);
    const HWND owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(head.window));
    const bool same = icon.there && icon.owner == owner && icon.id == head.id;
    BOOL ok = FALSE;
    switch (ready ? data->dwData : ~ULONG_PTR{0}) {
        case 0:  // NIM_ADD: one icon per owner and id, as Windows keeps it
            ok = !same;
            if (ok) icon = Icon{owner, head.id, head.callbackMessage, true};
            break;
        case 1:  // NIM_MODIFY
            ok = same;
            if (ok && (head.flags & NIF_MESSAGE)) icon.callbackMessage = head.callbackMessage;
            break;
        case 2:  // NIM_DELETE
            ok = same;
            if (ok) icon.there = false;
            break;
        default:
            break;
    }
    printf("%s %u %s\n", nameOf(data->dwData), head.id, ok ? "ok" : "refused");
    fflush(stdout);
    return ok;
}

// Delivers the mouse actions the scenario asks for to the icon's owner.
void readCommands() {
    HANDLE file =
        CreateFileW(commandFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char buffer[512];
    DWORD n = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &n, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    buffer[n] = '\0';
    for (char* line = strtok(buffer, "\r\n"); line; line = strtok(nullptr, "\r\n")) {
        const std::string what = line;
        if (what == "ready") {
            ready = true;
            printf("ready to answer\n");
            fflush(stdout);
            continue;
        }
        const UINT action = what == "rbuttonup"       ? WM_RBUTTONUP
                            : what == "lbuttondblclk" ? WM_LBUTTONDBLCLK
                                                      : 0;
        if (!action || !icon.there) continue;
        POINT at{500, 10};  // where the menu opens
        SetCursorPos(at.x, at.y);
        PostMessageW(icon.owner, icon.callbackMessage, icon.id, action);
        printf("sent %s\n", line);
        fflush(stdout);
    }
}

LRESULT CALLBACK trayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) return request(reinterpret_cast<const COPYDATASTRUCT*>(lp));
    if (msg == WM_TIMER) {
        readCommands();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    commandFile = argv[1];
    const bool late = argc > 2 && std::wstring(argv[2]) == L"late";
    ready = !late;
    WNDCLASSW cls{};
    cls.lpfnWndProc = trayProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"Shell_TrayWnd";
    if (!RegisterClassW(&cls)) return 1;
    HWND tray = CreateWindowExW(0, cls.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                cls.hInstance, nullptr);
    if (!tray) return 1;
    SetTimer(tray, 1, 200, nullptr);
    printf("started\n");
    fflush(stdout);
    // Every top-level window hears that a notification area has started.
    if (!late) PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}
