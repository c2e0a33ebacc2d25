// Warnings in the Application event log, through the real calls (under Wine
// here), and the message table that makes their text readable.

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>

#include "platform/Gbk.h"
#include "platform/WindowsPlatform.h"

namespace {

std::wstring modulePath() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

TEST(WindowsEventLog, TheMessageTableShowsTheEventsOwnText) {
    const std::wstring line = L"2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库";
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(line.c_str())};
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                           FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       GetModuleHandleW(nullptr), WindowsPlatform::kAlertEventId, 0,
                       reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list*>(args));
    ASSERT_GT(n, 0u) << "no message " << WindowsPlatform::kAlertEventId << " in the module";
    EXPECT_EQ(std::wstring(text), line + L"\r\n");
    LocalFree(text);
}

TEST(WindowsEventLog, AWarningIsWrittenAndTheSourcePointsAtTheProgram) {
    WindowsPlatform os;
    EXPECT_TRUE(
        os.writeSystemLog(utf8ToGbk("2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库")));
    // Wine's prefix runs with administrator rights: the source was registered.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WindowsPlatform::eventSourceKey().c_str(), 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    wchar_t file[MAX_PATH * 4] = {};
    DWORD size = sizeof file;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"EventMessageFile", nullptr, &type,
                               reinterpret_cast<BYTE*>(file), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(std::wstring(file), modulePath());
    RegCloseKey(key);
    // A second warning in the same run goes out as well.
    EXPECT_TRUE(os.writeSystemLog("second"));
}

}  // namespace
