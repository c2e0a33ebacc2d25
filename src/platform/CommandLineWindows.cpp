#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Gbk.h"
#include "platform/Platform.h"

std::optional<std::string> environmentValue(const std::string& name) {
    const std::u16string wideName = utf8ToUtf16(name);
    const auto* n = reinterpret_cast<const wchar_t*>(wideName.c_str());
    SetLastError(0);
    const DWORD size = GetEnvironmentVariableW(n, nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(n, buffer.data(), size);
    if (length >= size) return std::nullopt;
    return utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length));
}

int filePermissionBits(const std::string&) { return -1; }

// The platform's replaceFile already writes beside the target and renames it
// over; a new file takes the folder's inherited access rules.
bool publishFile(Platform& os, const std::string& path, const std::string& bytes) {
    return os.replaceFile(path, bytes);
}

void writeStandard(int stream, const std::string& utf8) {
    HANDLE handle = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::u16string text = utf8ToUtf16(utf8);
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
            if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.data() + done), chunk,
                               &written, nullptr) ||
                written == 0)
                return;
            done += written;
        }
        return;
    }
    std::size_t done = 0;
    while (done < utf8.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

namespace {

// The console's control handler runs on a thread of its own.
std::atomic<bool> endRequested{false};
std::atomic<bool> endHeld{false};

BOOL WINAPI holdEnd(DWORD event) {
    endRequested = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // noted; the program goes on
    // Close, logoff, shutdown: the process ends when this returns, so it
    // returns once the hold is over, or when the system stops waiting.
    while (endHeld) Sleep(50);
    return FALSE;
}

}  // namespace

struct EndRequestsHeld::Held {};

EndRequestsHeld::EndRequestsHeld() : held_(std::make_unique<Held>()) {
    endRequested = false;
    endHeld = true;
    SetConsoleCtrlHandler(holdEnd, TRUE);
}

EndRequestsHeld::~EndRequestsHeld() {
    endHeld = false;
    SetConsoleCtrlHandler(holdEnd, FALSE);
}

bool EndRequestsHeld::requested() { return endRequested; }
