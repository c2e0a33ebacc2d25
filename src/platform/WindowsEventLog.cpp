// Warnings in the Application event log, readable in the Event Viewer without
// a message DLL: karvath.exe holds the message table, and the source's
// EventMessageFile names it.

#include "platform/WindowsPlatform.h"

// clang-format off
#include <windows.h>
// clang-format on

#include "platform/Gbk.h"

namespace {

// The source name the event is reported under; it matches the last part of eventSourceKey, where
// its message file is registered.
constexpr wchar_t kSource[] = L"Karvath";

// Doubles the buffer until the whole path fits: GetModuleFileNameW returns the full buffer size
// when it truncates, so a 300-character path is cut at 260, retried at 520 and kept at 300.
std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring WindowsPlatform::eventSourceKey() {
    return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Karvath";
}

// Needs write access to HKEY_LOCAL_MACHINE. The registered length counts the path's terminating
// zero.
bool WindowsPlatform::registerEventSource() {
    const std::wstring exe = modulePath();
    if (exe.empty()) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, eventSourceKey().c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The && skips TypesSupported when EventMessageFile could not be set.
    const bool ok =
        RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(exe.c_str()),
                       static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                       sizeof types) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool WindowsPlatform::writeSystemLog(const std::string& text) {
    // Tried once per platform object, whatever the outcome.
    if (!eventSourceTried_) {
        eventSourceTried_ = true;
        registerEventSource();  // without the rights the event is still written
    }
    HANDLE source = RegisterEventSourceW(nullptr, kSource);
    if (!source) return false;
    const std::u16string utf16 = gbkToUtf16(text);
    // wchar_t is 16 bits on Windows, so each UTF-16 unit carries over unchanged.
    const std::wstring message(utf16.begin(), utf16.end());
    const wchar_t* strings[] = {message.c_str()};
    // One insertion string and no raw data.
    const BOOL ok = ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, kAlertEventId, nullptr, 1, 0,
                                 strings, nullptr);
    DeregisterEventSource(source);
    return ok != FALSE;
}
