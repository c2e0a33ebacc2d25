// winsock2.h before windows.h, windows.h before the tool help header.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>
// clang-format on
#include <gtest/gtest.h>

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
    EXPECT_EQ(os.fileSize(path).bytes, 8);
    EXPECT_EQ(os.fileSize(path).lookup, FileLookup::Found);
    EXPECT_EQ(content(path), "[\xC5\xE4\xD6\xC3]\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{utf8(u8"配置文件.ini")});

    // A path as the server reports it, in GBK: 销售库_log.ldf
    const std::string gbkLog = "\xCF\xFA\xCA\xDB\xBF\xE2_log.ldf";
    const std::string log = dir + "\\" + os.nativePath(gbkLog);
    EXPECT_EQ(os.nativePath(gbkLog), utf8(u8"销售库_log.ldf"));
    ASSERT_TRUE(os.writeFileExclusive(log, std::string(3000, 'x')));
    EXPECT_EQ(os.fileSize(log).bytes, 3000);
    EXPECT_TRUE(os.removeFile(log));
    EXPECT_FALSE(os.exists(log));
    EXPECT_EQ(os.fileSize(log).bytes, -1);
    EXPECT_EQ(os.fileSize(log).lookup, FileLookup::Missing);
    EXPECT_EQ(os.fileSize(dir + "\\no\\such.ldf").lookup, FileLookup::Missing);
    EXPECT_FALSE(os.removeFile(log));
}

struct ErrorCase {
    DWORD error;
    FileLookup lookup;
};

class LookupOfError : public testing::TestWithParam<ErrorCase> {};

// A log the user may not look at (the server's data folder, a program not
// started elevated) is told apart from one that is not there.
TEST_P(LookupOfError, TellsMissingFromNotAllowed) {
    EXPECT_EQ(WindowsPlatform::lookupOfError(GetParam().error), GetParam().lookup);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupOfError,
                         testing::Values(ErrorCase{ERROR_FILE_NOT_FOUND, FileLookup::Missing},
                                         ErrorCase{ERROR_PATH_NOT_FOUND, FileLookup::Missing},
                                         ErrorCase{ERROR_INVALID_DRIVE, FileLookup::Missing},
                                         ErrorCase{ERROR_INVALID_NAME, FileLookup::Missing},
                                         ErrorCase{ERROR_BAD_PATHNAME, FileLookup::Missing},
                                         ErrorCase{ERROR_BAD_NETPATH, FileLookup::Missing},
                                         ErrorCase{ERROR_BAD_NET_NAME, FileLookup::Missing},
                                         ErrorCase{ERROR_NOT_READY, FileLookup::Missing},
                                         ErrorCase{ERROR_ACCESS_DENIED, FileLookup::Denied},
                                         ErrorCase{ERROR_PRIVILEGE_NOT_HELD, FileLookup::Denied},
                                         ErrorCase{ERROR_LOGON_FAILURE, FileLookup::Denied},
                                         ErrorCase{ERROR_SHARING_VIOLATION, FileLookup::Failed},
                                         ErrorCase{ERROR_CANT_ACCESS_FILE, FileLookup::Failed},
                                         ErrorCase{ERROR_NOT_ENOUGH_MEMORY, FileLookup::Failed},
                                         ErrorCase{ERROR_SUCCESS, FileLookup::Failed}));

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

TEST_F(Files, ReadOnlyIsTheAttribute) {
    const std::string file = dir + "\\f.txt";
    ASSERT_TRUE(os.replaceFile(file, "x"));
    EXPECT_FALSE(os.isReadOnly(file));
    ASSERT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(os.isReadOnly(file));
    EXPECT_FALSE(os.isReadOnly(dir + "\\missing.txt"));
    EXPECT_FALSE(os.isReadOnly(dir));
    SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);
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
    EXPECT_EQ(os.fileSize(sub).bytes, -1);
    EXPECT_EQ(os.fileSize(sub).lookup, FileLookup::Missing);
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

// A catalogue path is looked at only on a disk of this machine: the temporary
// folder's drive is one; a share, a device, a relative path and a drive
// letter that names no drive are not. Nothing here goes to the network.
TEST_F(Files, OnlyAPathOnALocalDiskIsLocal) {
    const std::string path = dir + utf8(u8"\\销售库_log.ldf");
    EXPECT_TRUE(os.isLocalDiskPath(path)) << path;
    if (path.rfind("\\\\?\\", 0) != 0) EXPECT_TRUE(os.isLocalDiskPath("\\\\?\\" + path));
    for (const char* other : {"\\\\127.0.0.1\\share\\x.ldf", "\\\\?\\UNC\\127.0.0.1\\share\\x.ldf",
                              "\\\\.\\PhysicalDrive0", "\\\\?\\GLOBALROOT\\Device\\Null", "x.ldf"})
        EXPECT_FALSE(os.isLocalDiskPath(other)) << other;
    bool unusedFound = false;
    for (wchar_t letter = L'Y'; letter >= L'D' && !unusedFound; --letter) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR) continue;
        unusedFound = true;
        EXPECT_FALSE(os.isLocalDiskPath(std::string(1, static_cast<char>(letter)) + ":\\x.ldf"));
    }
    EXPECT_TRUE(unusedFound);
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

// Names past MAX_PATH go to the W functions in their extended form, which
// Windows takes as it stands: full, with backslashes only.
TEST(FileNames, PastMaxPathTheExtendedFormIsGiven) {
    const std::string deep = "C:\\" + std::string(120, 'a') + "\\" + std::string(120, 'b');
    struct Case {
        std::string path;
        std::wstring name;
    };
    const Case cases[] = {
        {"C:\\short\\log.txt", L"C:\\short\\log.txt"},
        {deep + "/" + utf8(u8"配置文件.ini"),
         L"\\\\?\\" + wide(deep) + L"\\" + wide(utf8(u8"配置文件.ini"))},
        {deep + "\\.\\x\\..\\log.txt", L"\\\\?\\" + wide(deep) + L"\\log.txt"},
        {"\\\\server\\share\\" + std::string(250, 'c'),
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(250, L'c')},
        {"\\\\?\\C:\\" + std::string(300, 'd'), L"\\\\?\\C:\\" + std::wstring(300, L'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WindowsPlatform::fileName(c.path), c.name);
    }
}

// A run folder far past MAX_PATH: the settings file, log.txt and the file
// written beside each before the rename.
TEST_F(Files, ARunFolderPastMaxPath) {
    std::string run = dir;
    std::vector<std::string> folders;
    while (run.size() < 400) {
        run += "\\" + utf8(u8"很长的文件夹名称-") + std::string(80, 'k');
        folders.push_back(run);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(run)).c_str(), nullptr)) << run.size();
    }
    const std::string settings = settingsPath(run);
    ASSERT_TRUE(os.replaceFile(settings, "one"));
    ASSERT_TRUE(os.replaceFile(settings, "two"));
    EXPECT_TRUE(os.exists(settings));
    EXPECT_EQ(content(settings), "two");
    ASSERT_TRUE(os.restrictToOwner(settings));
    ASSERT_TRUE(os.writeFileExclusive(settings, "three"));
    ASSERT_TRUE(os.replaceFile(settings, "four"));
    EXPECT_EQ(content(settings), "four");
    EXPECT_EQ(attributes(settings), DWORD{FILE_ATTRIBUTE_HIDDEN});

    const std::string log = activityLogPath(run);
    ASSERT_TRUE(os.replaceFile(log, "a\r\n"));
    ASSERT_TRUE(os.replaceFile(log, "a\r\nb\r\n"));
    EXPECT_EQ(content(log), "a\r\nb\r\n");
    ASSERT_TRUE(os.createPrivateFile(run + "\\~sqlsrv.dsn", "[ODBC]"));

    for (const std::string& file : {settings, log, run + "\\~sqlsrv.dsn"}) {
        EXPECT_TRUE(os.removeFile(file)) << file;
        EXPECT_FALSE(os.exists(file)) << file;
    }
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + wide(*f)).c_str())) << "left behind in it";
}

// Access rules as text: the DACL in the security descriptor language.
std::wstring accessRules(const std::string& path) {
    DWORD size = 0;
    GetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::string descriptor(size, '\0');
    if (size == 0 || !GetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION,
                                       descriptor.data(), size, &size))
        return L"(unreadable)";
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(unconvertible)";
    std::wstring rules = text;
    LocalFree(text);
    return rules;
}

TEST_F(Files, ReplacingKeepsTheOldFilesAccessRulesNotTheFolders) {
    const std::string path = activityLogPath(dir);
    ASSERT_TRUE(os.replaceFile(path, "one"));
    // Only the system, administrators and the owner: everyone else is shut out.
    // (Wine keeps such rules as the Unix file's mode and reads them back from it.)
    const std::wstring rules = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const BOOL set = SetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    ASSERT_TRUE(set);
    const std::wstring kept = accessRules(path);
    ASSERT_EQ(kept.find(L";;;WD)"), std::wstring::npos) << narrow(kept);

    // A file made anew in the folder has other rules, the folder's: everyone may read.
    ASSERT_TRUE(os.replaceFile(dir + "\\fresh.txt", "x"));
    ASSERT_NE(accessRules(dir + "\\fresh.txt"), kept);

    ASSERT_TRUE(os.replaceFile(path, "two"));
    EXPECT_EQ(content(path), "two");
    EXPECT_EQ(accessRules(path), kept);
}

// Why a write failed, in the system's words, with the code.
TEST_F(Files, AFailedWriteSaysWhy) {
    const std::string sub = dir + "\\sub";
    ASSERT_TRUE(CreateDirectoryW(wide(sub).c_str(), nullptr));
    EXPECT_FALSE(os.replaceFile(sub + "\\missing\\log.txt", "x"));
    const std::string missing = os.lastFileError();
    EXPECT_NE(missing.find("(3)"), std::string::npos) << missing;  // the path is not found
    EXPECT_GT(missing.size(), 4u) << "and the system's words before it";
    std::string bytes;
    EXPECT_FALSE(os.readFile(sub, bytes));
    EXPECT_FALSE(os.lastFileError().empty());
}

// A symbolic link at `link` to `target`, as someone else might plant it.
// Under Wine, a link of the Unix file system made by the host's ln, which Wine
// follows as Windows follows its own (Wine's own reparse points are not read
// through); on Windows, its own symbolic link. False when none can be made.
bool plantLink(const std::string& link, const std::string& target) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) {
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags) != 0;
    }
    const auto unixPath = [&](const std::string& path) {
        char* name = unixName(wide(path).c_str());
        const std::string text = name ? name : "";
        if (name) HeapFree(GetProcessHeap(), 0, name);
        return text;
    };
    // The link's name is not there yet: name its folder, then the link in it.
    const std::size_t cut = link.rfind('\\');
    const std::string folderUnix = unixPath(link.substr(0, cut));
    const std::string targetUnix = unixPath(target);
    if (folderUnix.empty() || targetUnix.empty()) return false;
    const std::string linkUnix = folderUnix + "/" + link.substr(cut + 1);
    // The shell leaves a mark beside the link once it is made: Wine does not
    // tell a Windows process when a host process has ended.
    std::wstring command = LR"(/bin/sh -c "ln -s \"$0\" \"$1\" && : >\"$1.made\"" ")" +
                           wide(targetUnix) + L"\" \"" + wide(linkUnix) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const std::wstring made = wide(link + ".made");
    for (int i = 0; i < 300 && GetFileAttributesW(made.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    return DeleteFileW(made.c_str()) != 0;
}

TEST_F(Files, PrivateFileIsMadeAnewAndReplacesAnOldOne) {
    const std::string dsn = dir + "\\~sqlsrv.dsn";
    ASSERT_TRUE(os.createPrivateFile(dsn, "[ODBC]\r\n"));
    EXPECT_EQ(content(dsn), "[ODBC]\r\n");
    ASSERT_TRUE(os.createPrivateFile(dsn, "x"));
    EXPECT_EQ(content(dsn), "x");
    EXPECT_EQ(names(), std::vector<std::string>{"~sqlsrv.dsn"});
}

// Someone plants a link where the DSN file goes: the file is made in the
// link's place, and what the link pointed to is neither written nor made.
TEST_F(Files, PrivateFileNeverGoesThroughALinkAtItsPlace) {
    const std::string dsn = dir + "\\~sqlsrv.dsn";
    const std::string victim = dir + "\\victim.txt";
    ASSERT_TRUE(os.replaceFile(victim, "precious"));
    if (!plantLink(dsn, victim)) GTEST_SKIP() << "no symbolic link can be made here";
    ASSERT_EQ(content(dsn), "precious");  // the link is followed when read

    ASSERT_TRUE(os.createPrivateFile(dsn, "[ODBC]\r\n"));
    EXPECT_EQ(content(victim), "precious");
    EXPECT_EQ(content(dsn), "[ODBC]\r\n");
    EXPECT_EQ(GetFileAttributesW(wide(dsn).c_str()) &
                  (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              0u);
    // Removed, the file takes nothing with it.
    EXPECT_TRUE(os.removeFile(dsn));
    EXPECT_EQ(content(victim), "precious");

    // A link to a file that is not there yet: following it would create it.
    const std::string planted = dir + "\\planted.txt";
    if (!plantLink(dsn, planted)) GTEST_SKIP() << "no dangling link can be made here";
    ASSERT_TRUE(os.createPrivateFile(dsn, "[ODBC]\r\n"));
    EXPECT_FALSE(os.exists(planted));
    EXPECT_EQ(content(dsn), "[ODBC]\r\n");
}

// A link planted where a file beside the executable goes: the no-follow
// writes refuse it and leave its target as it was.
TEST_F(Files, NoFollowWritesRefuseALinkAndLeaveItsTargetAlone) {
    const std::string path = dir + "\\history.csv";
    const std::string victim = dir + "\\victim.txt";
    ASSERT_TRUE(os.replaceFile(victim, "precious"));
    const std::string plain = dir + "\\plain.csv";
    EXPECT_FALSE(os.appendFileNoFollow(plain, "x"));  // appending needs a file
    ASSERT_TRUE(os.replaceFileNoFollow(plain, "one\r\n"));
    ASSERT_TRUE(os.appendFileNoFollow(plain, "two\r\n"));
    EXPECT_EQ(content(plain), "one\r\ntwo\r\n");

    if (!plantLink(path, victim)) GTEST_SKIP() << "no symbolic link can be made here";
    ASSERT_EQ(content(path), "precious");
    // The link goes by a rename over it (Wine deletes a host link's target,
    // not the link), so the folder can be removed after the test.
    const auto unplant = [&] { EXPECT_TRUE(os.createPrivateFile(path, "")); };
    if (!(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        unplant();
        GTEST_SKIP() << "this system shows the link as a plain file";
    }
    EXPECT_FALSE(os.appendFileNoFollow(path, "appended"));
    EXPECT_FALSE(os.lastFileError().empty());
    EXPECT_FALSE(os.replaceFileNoFollow(path, "replaced"));
    EXPECT_FALSE(os.lastFileError().empty());
    EXPECT_EQ(content(victim), "precious");
    EXPECT_NE(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    unplant();
    EXPECT_EQ(content(victim), "precious");
}

// The history's lock: one open of the lock file holds it at a time (another
// process, or another handle of this one, waits its bound and is told it is
// busy); the file is made hidden and empty, and a link in its place refused.
TEST_F(Files, AFileLockIsHeldByOneHandleAtATimeAndWaitsItsBound) {
    const std::string path = dir + "\\" + utf8(u8"日志历史.csv.lock");
    HeldFileLock first = os.lockFile(path, 0);
    ASSERT_EQ(first.state, FileLockState::Held);
    ASSERT_NE(first.lock, nullptr);
    EXPECT_EQ(attributes(path), DWORD{FILE_ATTRIBUTE_HIDDEN});
    EXPECT_EQ(content(path), "");
    // The system's own lock: LockFileEx of another handle is refused too.
    const HANDLE other = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    EXPECT_FALSE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));

    const auto start = std::chrono::steady_clock::now();
    const HeldFileLock second = os.lockFile(path, 300);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.state, FileLockState::Busy);
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(250));  // the tick counts in steps of ~16 ms
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_NE(os.lastFileError().find("(33)"), std::string::npos);

    // Let go, it is had at once; and a waiter gets it when the holder lets go.
    first.lock.reset();
    OVERLAPPED again{};
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &again));
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        OVERLAPPED byte{};
        UnlockFileEx(other, 0, 1, 0, &byte);
    });
    const HeldFileLock third = os.lockFile(path, 20000);
    release.join();
    EXPECT_EQ(third.state, FileLockState::Held);
    CloseHandle(other);

    // The history beside it is replaced by a rename while the lock is held.
    const std::string history = dir + "\\" + utf8(u8"日志历史.csv");
    ASSERT_TRUE(os.replaceFileNoFollow(history, "one\r\n"));
    ASSERT_TRUE(os.replaceFileNoFollow(history, "two\r\n"));
    EXPECT_EQ(content(history), "two\r\n");

    EXPECT_EQ(os.lockFile(dir + "\\missing\\x.lock", 0).state, FileLockState::Failed);
    EXPECT_EQ(os.lockFile(dir, 0).state, FileLockState::Failed);
    const std::string victim = dir + "\\victim.txt";
    ASSERT_TRUE(os.replaceFile(victim, "precious"));
    const std::string link = dir + "\\link.lock";
    if (!plantLink(link, victim)) return;
    if (GetFileAttributesW(wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
        EXPECT_EQ(os.lockFile(link, 0).state, FileLockState::Failed);
    }
    EXPECT_EQ(content(victim), "precious");
    EXPECT_TRUE(os.createPrivateFile(link, ""));  // the link goes, as above
}

// A file read in pieces from an offset: every byte once, in order.
TEST_F(Files, ReadFromAnOffsetInPieces) {
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i) big += std::to_string(i) + ",";
    const std::string path = dir + "\\big.csv";
    ASSERT_TRUE(os.replaceFile(path, big));
    for (std::size_t from : {std::size_t{0}, std::size_t{5}, big.size() - 3, big.size()}) {
        std::string read;
        ASSERT_TRUE(os.readFileFrom(path, static_cast<std::int64_t>(from), [&](std::string_view piece) {
            EXPECT_LE(piece.size(), std::size_t{1} << 20);
            read += piece;
            return true;
        }));
        EXPECT_EQ(read, big.substr(from)) << from;
    }
    EXPECT_FALSE(os.readFileFrom(dir + "\\missing", 0, [](std::string_view) { return true; }));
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

// As another test's child: holds the file lock at the path it is given for
// a second and a half, then ends, and the lock with it.
TEST(Processes, HoldsAFileLockWhenAsked) {
    wchar_t path[4096];
    const DWORD n = GetEnvironmentVariableW(L"KARVATH_LOCK_CHILD", path, 4096);
    if (n == 0 || n >= 4096) GTEST_SKIP() << "only as another test's child";
    WindowsPlatform os;
    const HeldFileLock held = os.lockFile(narrow(std::wstring(path, n)), 20000);
    ASSERT_EQ(held.state, FileLockState::Held);
    Sleep(1500);
}

// The history's lock between processes: while another process holds it, a
// lock is busy after its wait; once that process ends, it is had.
TEST_F(TempDir, AFileLockOfAnotherProcessIsWaitedForUntilItEnds) {
    const std::string path = dir + "\\" + utf8(u8"日志历史.csv.lock");
    Child child(wide(os.executablePath()), L"Processes.HoldsAFileLockWhenAsked",
                L"KARVATH_LOCK_CHILD", wide(path));
    ASSERT_TRUE(child.started());
    bool childHolds = false;
    for (int i = 0; i < 1500 && !childHolds; ++i) {
        HeldFileLock probe = os.lockFile(path, 0);
        childHolds = probe.state == FileLockState::Busy;
        if (!childHolds) Sleep(20);
    }
    ASSERT_TRUE(childHolds) << "the child never took the lock";
    EXPECT_EQ(os.lockFile(path, 100).state, FileLockState::Busy);
    EXPECT_EQ(os.lockFile(path, 30000).state, FileLockState::Held);
    EXPECT_EQ(child.exitCode(), 0);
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

// The first IPv4 address the system's resolver gives for a name, dotted;
// empty when it gives none.
std::string resolvedFirstIPv4(const std::string& name) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    std::string text;
    if (GetAddrInfoW(wide(name).c_str(), nullptr, &hints, &found) == 0) {
        for (const ADDRINFOW* a = found; a && text.empty(); a = a->ai_next) {
            if (a->ai_family != AF_INET || !a->ai_addr) continue;
            wchar_t buffer[64] = {};
            DWORD size = 64;
            if (WSAAddressToStringW(a->ai_addr, static_cast<DWORD>(a->ai_addrlen), nullptr, buffer,
                                    &size) == 0)
                text = narrow(buffer);
        }
        FreeAddrInfoW(found);
    }
    WSACleanup();
    return text;
}

TEST(Names, HostNameAndItsFirstIPv4) {
    WindowsPlatform os;
    EXPECT_FALSE(os.hostName().empty());
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("localhost"), "127.0.0.1");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of(""), "");
    EXPECT_EQ(WindowsPlatform::firstIPv4Of("no-such-host.invalid"), "");
    // The machine's own name need not resolve (a host without it in its hosts
    // file): the address is then empty. Whatever the system's resolver says,
    // asked here through its wide entry point, is the answer.
    const std::string ip = os.firstIPv4();
    EXPECT_EQ(ip, resolvedFirstIPv4(os.hostName()));
    if (!ip.empty()) {
        unsigned a, b, c, d;
        char rest;
        EXPECT_EQ(std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest), 4) << ip;
    }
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
    EXPECT_GT(os.fileSize(exe).bytes, 0);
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
