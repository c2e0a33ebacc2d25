#include <windows.h>
// windows.h first: the tool help header needs its types.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/Paths.h"
#include "platform/Gbk.h"
#include "platform/WindowsPlatform.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }
std::wstring wide(const std::string& utf8Text) {
    const std::u16string t = utf8ToUtf16(utf8Text);
    return std::wstring(t.begin(), t.end());
}
std::string narrow(const std::wstring& text) {
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// A fresh directory with a Chinese name under the temporary one, so that every
// path below holds characters outside every ANSI code page but 936.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
            const std::string candidate =
                os.tempDirectory() + utf8(u8"卡瓦斯平台-") + std::to_string(seed());
            if (CreateDirectoryW(wide(candidate).c_str(), nullptr)) dir = candidate;
        }
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(fs::path(wide(dir)))) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::error_code ec;
        fs::remove_all(fs::path(wide(dir)), ec);
    }

    std::string content(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(os.readFile(path, bytes)) << path;
        return bytes;
    }
    // Wine reports every regular file as "archive" whatever was set (Windows
    // sets it on every write anyway), so that one bit is left out.
    static DWORD attributes(const std::string& path) {
        return GetFileAttributesW(wide(path).c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE};
    }
    // The names in the directory as Windows lists them, in UTF-8.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((wide(dir) + L"\\*").c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") found.push_back(narrow(name));
        } while (FindNextFileW(h, &data));
        FindClose(h);
        return found;
    }

    WindowsPlatform os;
    std::string dir;
};

using Files = TempDir;

TEST_F(Files, ChineseNamesWhateverTheCodePage) {
    // The settings file's own shape: run directory, forward slash, Chinese name.
    const std::string path = settingsPath(dir);
    ASSERT_TRUE(os.replaceFile(path, "[\xC5\xE4\xD6\xC3]\r\n"));
    EXPECT_TRUE(os.exists(path));
    EXPECT_EQ(os.fileSize(path), 8);
    EXPECT_EQ(content(path), "[\xC5\xE4\xD6\xC3]\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{utf8(u8"配置文件.ini")});

    // A path as the server reports it, in GBK: 销售库_log.ldf
    const std::string gbkLog = "\xCF\xFA\xCA\xDB\xBF\xE2_log.ldf";
    const std::string log = dir + "\\" + os.nativePath(gbkLog);
    EXPECT_EQ(os.nativePath(gbkLog), utf8(u8"销售库_log.ldf"));
    ASSERT_TRUE(os.writeFileExclusive(log, std::string(3000, 'x')));
    EXPECT_EQ(os.fileSize(log), 3000);
    EXPECT_TRUE(os.removeFile(log));
    EXPECT_FALSE(os.exists(log));
    EXPECT_EQ(os.fileSize(log), -1);
    EXPECT_FALSE(os.removeFile(log));
}

TEST_F(Files, HiddenIsTheOnlyAttributeAndSurvivesEveryWrite) {
    const std::string path = settingsPath(dir);
    ASSERT_TRUE(os.replaceFile(path, "one"));
    ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_ARCHIVE |
                                                           FILE_ATTRIBUTE_SYSTEM |
                                                           FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(os.restrictToOwner(path));
    EXPECT_EQ(attributes(path), DWORD{FILE_ATTRIBUTE_HIDDEN});

    // CREATE_ALWAYS would be refused on a hidden file: both write paths survive it.
    ASSERT_TRUE(os.replaceFile(path, "two"));
    EXPECT_EQ(content(path), "two");
    EXPECT_EQ(attributes(path), DWORD{FILE_ATTRIBUTE_HIDDEN});
    ASSERT_TRUE(os.writeFileExclusive(path, "three"));
    EXPECT_EQ(content(path), "three");
    EXPECT_EQ(attributes(path), DWORD{FILE_ATTRIBUTE_HIDDEN});
    ASSERT_TRUE(os.replaceFile(path, "4"));
    EXPECT_EQ(content(path), "4");
    EXPECT_EQ(attributes(path) & FILE_ATTRIBUTE_HIDDEN, DWORD{FILE_ATTRIBUTE_HIDDEN});
    EXPECT_EQ(names().size(), 1u);  // no temporary file left beside it
}

TEST_F(Files, HidingNeedsAFile) {
    EXPECT_FALSE(os.restrictToOwner(dir + "\\missing.ini"));
    EXPECT_FALSE(os.restrictToOwner(dir));
}

TEST_F(Files, ReplaceInterruptedBeforeTheRenameLeavesTheOldFile) {
    const std::string path = settingsPath(dir);
    ASSERT_TRUE(os.replaceFile(path, "old content"));
    ASSERT_TRUE(os.restrictToOwner(path));
    std::string temp;
    ASSERT_TRUE(os.replaceFileSteps(path, "new content", false, &temp));
    // What a crash at that moment leaves: the old file whole, the new one beside it.
    EXPECT_EQ(content(path), "old content");
    EXPECT_EQ(attributes(path), DWORD{FILE_ATTRIBUTE_HIDDEN});
    EXPECT_EQ(content(temp), "new content");
    EXPECT_EQ(names().size(), 2u);
    // The next write goes through as usual.
    ASSERT_TRUE(os.replaceFile(path, "next"));
    EXPECT_EQ(content(path), "next");
}

TEST_F(Files, ReplaceCreatesAMissingFileAndRefusesADirectory) {
    const std::string path = dir + "\\new.ini";
    ASSERT_TRUE(os.replaceFile(path, "x"));
    EXPECT_EQ(content(path), "x");
    EXPECT_EQ(attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);

    const std::string sub = dir + "\\sub";
    ASSERT_TRUE(CreateDirectoryW(wide(sub).c_str(), nullptr));
    EXPECT_FALSE(os.replaceFile(sub, "x"));
    EXPECT_FALSE(os.writeFileExclusive(sub, "x"));
    std::string bytes;
    EXPECT_FALSE(os.readFile(sub, bytes));
    EXPECT_TRUE(os.exists(sub));
    EXPECT_EQ(os.fileSize(sub), -1);
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(Files, AppendAddsToAFileThatIsThereWhileAReaderHoldsIt) {
    const std::string path = dir + utf8(u8"\\日志历史.csv");
    EXPECT_FALSE(os.appendFile(path, "x"));
    ASSERT_TRUE(os.replaceFile(path, "a\r\n"));
    {
        // A spreadsheet that has the file open for reading.
        HANDLE reader = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(os.appendFile(path, "b\r\n"));
        CloseHandle(reader);
    }
    EXPECT_EQ(content(path), "a\r\nb\r\n");
    EXPECT_FALSE(os.appendFile(dir, "x"));
}

TEST_F(Files, VolumeFreeBytesOfAFileItsFolderAndTheRoot) {
    const std::string path = dir + utf8(u8"\\销售库_log.ldf");
    ASSERT_TRUE(os.replaceFile(path, "x"));
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW((wide(dir) + L"\\").c_str(), &available, &total, &free));
    const double expected = static_cast<double>(free.QuadPart);
    EXPECT_NEAR(static_cast<double>(os.volumeFreeBytes(path)), expected, 64.0 * 1024 * 1024);
    EXPECT_NEAR(static_cast<double>(os.volumeFreeBytes(dir)), expected, 64.0 * 1024 * 1024);
    EXPECT_EQ(os.volumeFreeBytes(dir + "\\missing\\l.ldf"), -1);
}

TEST_F(Files, ExclusiveWriteTruncatesAndWaitsForABriefHolder) {
    const std::string path = dir + "\\log.txt";
    ASSERT_TRUE(os.writeFileExclusive(path, "a long first text"));
    ASSERT_TRUE(os.writeFileExclusive(path, "short"));
    EXPECT_EQ(content(path), "short");

    // Another program holds the file without sharing for a moment.
    HANDLE held = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(300);
        CloseHandle(held);
    });
    EXPECT_TRUE(os.writeFileExclusive(path, "after"));
    release.join();
    EXPECT_EQ(content(path), "after");
}

TEST_F(Files, ExclusiveWriteFailsWhileTheFileStaysHeld) {
    const std::string path = dir + "\\log.txt";
    ASSERT_TRUE(os.writeFileExclusive(path, "kept"));
    HANDLE held = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(os.writeFileExclusive(path, "lost"));
    CloseHandle(held);
    EXPECT_EQ(content(path), "kept");
}

// The Run key of the current user, read back with the registry's own functions.
class RunKey : public testing::Test {
protected:
    void SetUp() override { os.unregisterAtLogon(); }
    void TearDown() override { os.unregisterAtLogon(); }

    // The value's data, or "(absent)"; fails the test unless it is a REG_SZ.
    static std::wstring value() {
        wchar_t data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG rc = RegGetValueW(HKEY_CURRENT_USER, WindowsPlatform::runKey().c_str(),
                                     L"Karvath.exe", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size);
        if (rc != ERROR_SUCCESS) return L"(absent)";
        EXPECT_EQ(type, DWORD{REG_SZ});
        EXPECT_EQ(size % sizeof(wchar_t), 0u);
        EXPECT_EQ(data[size / sizeof(wchar_t) - 1], L'\0');  // stored with its zero
        return data;
    }

    WindowsPlatform os;
};

TEST_F(RunKey, KeyAndValueNameComeFromOneLiteral) {
    EXPECT_EQ(WindowsPlatform::runKey(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(WindowsPlatform::runValueName(), L"Karvath.exe");
}

TEST_F(RunKey, CreateRepointQuoteAndRemove) {
    EXPECT_EQ(value(), L"(absent)");
    struct Step {
        std::string path;  // as the handler joins it
        std::wstring stored;
    };
    const Step steps[] = {
        {executableFilePath("C:\\Tools", "Karvath.exe"), L"C:\\Tools\\Karvath.exe"},
        // a copy started from another folder re-points the value to itself
        {executableFilePath("D:\\Other", "karvath2.exe"), L"D:\\Other\\karvath2.exe"},
        {executableFilePath("C:", "Karvath.exe"), L"C:\\Karvath.exe"},
        // blanks: quoted, or Windows might start C:\Program.exe
        {executableFilePath("C:\\Program Files\\Karvath", "Karvath.exe"),
         L"\"C:\\Program Files\\Karvath\\Karvath.exe\""},
        {executableFilePath(utf8(u8"D:\\工具\\卡瓦斯"), "Karvath.exe"),
         L"D:\\\u5DE5\u5177\\\u5361\u74E6\u65AF\\Karvath.exe"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(os.registerAtLogon(step.path)) << step.path;
        EXPECT_EQ(value(), step.stored) << step.path;
    }
    os.unregisterAtLogon();
    EXPECT_EQ(value(), L"(absent)");
    os.unregisterAtLogon();  // an absent value is no error
    EXPECT_EQ(value(), L"(absent)");
    EXPECT_FALSE(os.registerAtLogon(""));
    EXPECT_EQ(value(), L"(absent)");
}

TEST_F(RunKey, RemovalLeavesOtherValuesAlone) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WindowsPlatform::runKey().c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t other[] = L"C:\\Other\\other.exe";
    ASSERT_EQ(RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                             sizeof other),
              ERROR_SUCCESS);
    ASSERT_TRUE(os.registerAtLogon("C:\\K\\Karvath.exe"));
    os.unregisterAtLogon();
    EXPECT_EQ(value(), L"(absent)");
    EXPECT_EQ(RegQueryValueExW(key, L"Other", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegDeleteValueW(key, L"Other");
    RegCloseKey(key);
}

// Another copy of this test program running one test that only runs as a
// child: by default one that waits until it is told to end.
class Child {
public:
    explicit Child(const std::wstring& exe, const wchar_t* test = L"Processes.WaitsWhenAsked",
                   const wchar_t* variable = L"KARVATH_WAIT_CHILD",
                   const std::wstring& value = L"1") {
        std::wstring command = L"\"" + exe + L"\" --gtest_filter=" + test;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        SetEnvironmentVariableW(variable, value.c_str());
        started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &info_);
        SetEnvironmentVariableW(variable, nullptr);
    }
    // Waits for the child's end: its exit code, or -1.
    int exitCode() {
        DWORD code = 0;
        if (!started_ || WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(info_.hProcess, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }
    ~Child() {
        if (!started_) return;
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool started() const { return started_; }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

std::wstring ownExecutable() { return wide(WindowsPlatform().executablePath()); }

// Waits until the count reaches the expected number, for a child just started.
int countSettled(WindowsPlatform& os, const std::string& name, int expected) {
    int count = 0;
    for (int i = 0; i < 100 && (count = os.countProcesses(name)) != expected; ++i) Sleep(50);
    return count;
}

TEST(Processes, WaitsWhenAsked) {
    if (!std::getenv("KARVATH_WAIT_CHILD")) GTEST_SKIP() << "only as another test's child";
    Sleep(60000);
}

TEST_F(TempDir, ProcessesCountedByExactExecutableName) {
    const std::string self = Paths::fromExecutable(os.executablePath()).executableName;
    EXPECT_EQ(self, "karvath_platform_tests.exe");
    // CTest runs other tests of this program at the same time: at least itself.
    EXPECT_GE(os.countProcesses(self), 1);
    EXPECT_EQ(os.countProcesses(""), 0);

    // Copies of this program under names no other test uses: one with Chinese
    // characters, and another program that differs only in letter case.
    const std::string tag = std::to_string(std::random_device()());
    const std::string program = utf8(u8"卡瓦斯-") + tag + ".exe";
    const std::string other = utf8(u8"卡瓦斯-") + tag + ".EXE";
    const std::string otherDir = dir + "\\other";
    ASSERT_TRUE(CreateDirectoryW(wide(otherDir).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(ownExecutable().c_str(), wide(dir + "\\" + program).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(ownExecutable().c_str(), wide(otherDir + "\\" + other).c_str(), FALSE));
    EXPECT_EQ(os.countProcesses(program), 0);
    {
        Child first(wide(dir + "\\" + program));
        ASSERT_TRUE(first.started());
        EXPECT_EQ(countSettled(os, program, 1), 1);  // a lone copy counts 1
        Child second(wide(dir + "\\" + program));
        Child different(wide(otherDir + "\\" + other));
        ASSERT_TRUE(second.started());
        ASSERT_TRUE(different.started());
        EXPECT_EQ(countSettled(os, program, 2), 2);
        EXPECT_EQ(countSettled(os, other, 1), 1);
    }
    EXPECT_EQ(countSettled(os, program, 0), 0);
    EXPECT_EQ(countSettled(os, other, 0), 0);
}

TEST(Names, ReportsItsOwnPath) {
    wchar_t expected[4096];
    const DWORD n = GetEnvironmentVariableW(L"KARVATH_EXPECT_EXE", expected, 4096);
    if (n == 0 || n >= 4096) GTEST_SKIP() << "only as another test's child";
    EXPECT_EQ(WindowsPlatform().executablePath(), narrow(std::wstring(expected, n)));
}

// The longest path a program can be started from without long-path support:
// MAX_PATH - 1 characters, Chinese folder names included. (Beyond it the
// program cannot be started at all, neither under Wine nor on a Windows
// without long paths; the method's growing buffer covers those that have them.)
TEST_F(TempDir, ExecutablePathAtTheLongestStartablePath) {
    const std::string tail = utf8(u8"卡瓦斯.exe");
    std::string deep = dir;
    const std::string folder = "\\" + utf8(u8"很长的文件夹名称-long-folder-name");
    while (wide(deep + folder + "\\" + tail).size() < MAX_PATH - 1) {
        deep += folder;
        ASSERT_TRUE(CreateDirectoryW(wide(deep).c_str(), nullptr)) << deep;
    }
    // The last folder's name fills the path up to the limit.
    const std::size_t missing = MAX_PATH - 1 - wide(deep + "\\" + tail).size();
    ASSERT_GE(missing, 2u);
    deep += "\\" + std::string(missing - 1, 'x');
    ASSERT_TRUE(CreateDirectoryW(wide(deep).c_str(), nullptr));
    const std::string copy = deep + "\\" + tail;
    ASSERT_EQ(wide(copy).size(), std::size_t{MAX_PATH - 1});
    ASSERT_TRUE(CopyFileW(ownExecutable().c_str(), wide(copy).c_str(), FALSE));
    Child child(wide(copy), L"Names.ReportsItsOwnPath", L"KARVATH_EXPECT_EXE", wide(copy));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(Names, ComputerNameIsTheNetBiosNameInGbk) {
    WindowsPlatform os;
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    const std::string computer = os.computerName();
    EXPECT_FALSE(computer.empty());
    EXPECT_LE(computer.size(), 15u);
    EXPECT_EQ(computer, utf16ToGbk(std::u16string(name, name + size)));
}

TEST(Names, HostNameAndItsFirstIPv4) {
    WindowsPlatform os;
    EXPECT_FALSE(os.hostName().empty());
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("localhost"), "127.0.0.1");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of(""), "");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("no-such-host.invalid"), "");
    const std::string ip = os.firstIPv4();
    ASSERT_FALSE(ip.empty());
    unsigned a, b, c, d;
    char rest;
    EXPECT_EQ(std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest), 4) << ip;
    EXPECT_EQ(ip, WindowsPlatform::firstIPv4Of(os.hostName()));
}

TEST(Names, TempDirectoryAndExecutable) {
    WindowsPlatform os;
    const std::string temp = os.tempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_TRUE(os.exists(temp));

    const std::string exe = os.executablePath();
    EXPECT_TRUE(os.exists(exe));
    EXPECT_GT(os.fileSize(exe), 0);
    const Paths paths = Paths::fromExecutable(exe);
    EXPECT_EQ(paths.executableName, "karvath_platform_tests.exe");
    EXPECT_EQ(exe, paths.runDirectory + "\\" + paths.executableName);
    EXPECT_EQ(executableFilePath(paths.runDirectory, paths.executableName), exe);
    EXPECT_EQ(activityLogPath(paths.runDirectory), paths.runDirectory + "\\log.txt");
}

TEST(Clock, NowIsLocalTimeWithSundayFirst) {
    WindowsPlatform os;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before;
        GetLocalTime(&before);
        const DateTime now = os.now();
        SYSTEMTIME after;
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;  // a second went by: try again
        EXPECT_EQ(now.year, before.wYear);
        EXPECT_EQ(now.month, before.wMonth);
        EXPECT_EQ(now.day, before.wDay);
        EXPECT_EQ(now.hour, before.wHour);
        EXPECT_EQ(now.minute, before.wMinute);
        EXPECT_EQ(now.second, before.wSecond);
        using namespace std::chrono;
        const sys_days date = year{now.year} / month{static_cast<unsigned>(now.month)} /
                              day{static_cast<unsigned>(now.day)};
        EXPECT_EQ(now.dayOfWeek, static_cast<int>(weekday{date}.c_encoding()) + 1);
        return;
    }
    FAIL() << "the clock never held still for a second";
}

TEST(Environment, DefaultOnlyWhenUnset) {
    WindowsPlatform os;
    SetEnvironmentVariableW(L"KARVATH_TEST_DEFAULT", nullptr);
    os.setEnvironmentDefault("KARVATH_TEST_DEFAULT", "7.4");
    wchar_t value[32] = {};
    GetEnvironmentVariableW(L"KARVATH_TEST_DEFAULT", value, 32);
    EXPECT_EQ(std::wstring(value), L"7.4");
    SetEnvironmentVariableW(L"KARVATH_TEST_DEFAULT", L"5.0");
    os.setEnvironmentDefault("KARVATH_TEST_DEFAULT", "7.4");
    GetEnvironmentVariableW(L"KARVATH_TEST_DEFAULT", value, 32);
    EXPECT_EQ(std::wstring(value), L"5.0");
    SetEnvironmentVariableW(L"KARVATH_TEST_DEFAULT", nullptr);
}

// The test script runs every suite under two system code pages; this checks
// that each run really has the one it names, and that GBK texts convert the
// same under both.
TEST(CodePage, IsTheOneTheRunNames) {
    const char* expected = std::getenv("KARVATH_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "KARVATH_EXPECT_ACP not set";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    EXPECT_EQ(gbkToUtf16("\xCF\xFA\xCA\xDB\xBF\xE2"), u"销售库");
}

}  // namespace
