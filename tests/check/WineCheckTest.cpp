// karvath-check.exe as Windows runs it: a console program under Wine, its
// standard output redirected to a file, odbc32 handing over to the host's
// FreeTDS and the stand-in program on loopback. Run under code pages 936 and
// 1252: what it writes to a file is UTF-8 whatever the code page.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "StandinProgram.h"
#include "platform/Gbk.h"

namespace {

// This file's narrow literals are GBK; what the program writes is UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::wstring wide(const std::string& utf8Text) {
    const std::u16string t = utf8ToUtf16(utf8Text);
    return std::wstring(t.begin(), t.end());
}

struct Outcome {
    DWORD exitCode = 999;
    std::string out;
};

std::wstring folderOfThisProgram() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/"));
}

// Runs karvath-check.exe (beside the build's top folder) with its standard
// output redirected to a file, and reads that file's bytes.
Outcome runCheck(const std::wstring& arguments, const std::string& password,
                 const std::wstring& workingDir = L"") {
    Outcome outcome;
    std::wstring program = folderOfThisProgram();
    program = program.substr(0, program.find_last_of(L"\\/"));  // tests/check -> tests
    program = program.substr(0, program.find_last_of(L"\\/"));  // tests -> the build's top
    program += L"\\karvath-check.exe";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int calls = 0;
    const std::wstring outPath = std::wstring(temp) + L"karvath-check-out-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(++calls) + L".txt";
    // Wine may close the child's copy of the handle a moment after the child ends.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, share, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        outcome.out = "cannot create the output file, error " + std::to_string(GetLastError());
        return outcome;
    }
    SetEnvironmentVariableW(L"KARVATH_PASSWORD", wide(password).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + program + L"\" " + arguments;
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr,
                                        workingDir.empty() ? nullptr : workingDir.c_str(), &si, &pi);
    const DWORD why = GetLastError();
    CloseHandle(out);
    if (!started) {
        outcome.out = "cannot start " + utf16ToUtf8(std::u16string(program.begin(), program.end())) +
                      ", error " + std::to_string(why);
        return outcome;
    }
    WaitForSingleObject(pi.hProcess, 120000);
    GetExitCodeProcess(pi.hProcess, &outcome.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    HANDLE in = CreateFileW(outPath.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) outcome.out.append(buffer, n);
        CloseHandle(in);
    }
    DeleteFileW(outPath.c_str());
    return outcome;
}

TEST(WineCheck, ChecksTheStandinAndWritesUtf8WhenRedirected) {
    // The test script runs this under code page 936 and under 1252.
    if (const char* expected = std::getenv("KARVATH_EXPECT_ACP"))
        EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    StandinProgram standin;
    ASSERT_NE(standin.port(), 0) << standin.error();
    const std::wstring state = L" --state-dir \"" + folderOfThisProgram() + L"\"";
    const Outcome ok = runCheck(L"--server " + wide(standin.serverText()) + L" --login sa" + state,
                                "Karvath#2026");
    EXPECT_EQ(ok.exitCode, 0u) << ok.out;
    EXPECT_EQ(ok.out.rfind("KARVATH OK - " + standin.serverText() + utf8(u8"：4 个数据库的日志正常 | "), 0),
              0u)
        << ok.out;
    EXPECT_NE(ok.out.find("/master/size'=8388608B;1073741824;2147483648;0;"), std::string::npos);

    // Nothing listens on the stand-in's port plus one here: CRITICAL, in Chinese, in UTF-8.
    const std::string closed = "127.0.0.1," + std::to_string(standin.port() + 1);
    const Outcome down = runCheck(L"--server " + wide(closed) + L" --login sa --timeout 5" + state,
                                  "Karvath#2026");
    EXPECT_EQ(down.exitCode, 2u) << down.out;
    EXPECT_NE(down.out.find(utf8(u8"检测失败：无法连接数据库（") + closed + utf8(u8"）")),
              std::string::npos)
        << down.out;

    // A wrong password: the login refused, a check that could not complete.
    const Outcome wrong = runCheck(L"--server " + wide(standin.serverText()) + L" --login sa" + state,
                                   "wrong");
    EXPECT_EQ(wrong.exitCode, 3u) << wrong.out;
    EXPECT_EQ(wrong.out.rfind("KARVATH UNKNOWN - ", 0), 0u) << wrong.out;
    EXPECT_NE(wrong.out.find(utf8(u8"检测失败：服务器拒绝了登录（") + standin.serverText() +
                             utf8(u8"）")),
              std::string::npos)
        << wrong.out;

    const Outcome refused = runCheck(L"--server " + wide(standin.serverText()) +
                                         L" --login sa --password Karvath#2026",
                                     "");
    EXPECT_EQ(refused.exitCode, 3u) << refused.out;
    EXPECT_NE(refused.out.find(utf8(u8"KARVATH UNKNOWN - 不接受 --password")), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("Karvath#2026"), std::string::npos);
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(file);
}

std::string narrow(const std::wstring& text) {
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// A scheduled task's working directory is not the admin's: a password file a
// servers file names relatively ("\" or "/") is the one beside the servers
// file; one named from a drive letter or a leading separator stays as it is.
TEST(WineCheck, APasswordFileNamedRelativelyIsTheOneBesideTheServersFile) {
    StandinProgram standin;
    ASSERT_NE(standin.port(), 0) << standin.error();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring top = std::wstring(temp) + L"karvath-servers-" +
                             std::to_wstring(GetCurrentProcessId());
    const std::wstring keys = top + L"\\keys";
    ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(keys.c_str(), nullptr));
    writeBytes(keys + L"\\sa.pw", "Karvath#2026\r\n");
    writeBytes(top + L"\\abs.pw", "Karvath#2026\r\n");
    const std::string absolute = narrow(top) + "\\abs.pw";  // "C:\\users\\...\\abs.pw"
    std::string forward = absolute;                          // "C:/users/.../abs.pw"
    for (char& c : forward)
        if (c == '\\') c = '/';
    const std::string rooted = absolute.substr(2);  // "\\users\\...": the current drive's
    // A name from "/": Windows takes it from the current drive's root, Wine as
    // a Unix path (Z: is "/"); neither is the servers file's folder.
    const std::string unixFolder = "/tmp/karvath-servers-" + std::to_string(GetCurrentProcessId());
    const std::wstring unixTop = L"Z:" + wide(unixFolder);
    ASSERT_TRUE(CreateDirectoryW(unixTop.c_str(), nullptr));
    writeBytes(unixTop + L"\\abs.pw", "Karvath#2026\r\n");
    std::string ini;
    const std::pair<const char*, std::string> servers[] = {
        {"back", "keys\\sa.pw"}, {"forward", "keys/sa.pw"},         {"drive", absolute},
        {"drive-forward", forward}, {"rooted", rooted}, {"slashed", unixFolder + "/abs.pw"},
    };
    for (const auto& [name, file] : servers)
        ini += std::string("[") + name + "]\r\naddress = " + standin.serverText() +
               "\r\nlogin = sa\r\npassword_file = " + file + "\r\n";
    writeBytes(top + L"\\servers.ini", ini);
    const std::wstring state = L" --state-dir \"" + folderOfThisProgram() + L"\"";

    // Working directories on the servers file's drive that hold no keys: its
    // root, and the system folder with the servers file named from the root.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const Outcome fromRoot = runCheck(L"--servers \"" + top + L"\\servers.ini\"" + state, "",
                                      top.substr(0, 3));
    const Outcome fromSystem =
        runCheck(L"--servers \"" + top.substr(2) + L"\\servers.ini\"" + state, "", system);
    for (const Outcome* o : {&fromRoot, &fromSystem}) {
        EXPECT_EQ(o->exitCode, 0u) << o->out;
        EXPECT_EQ(o->out.rfind(utf8(u8"KARVATH OK - 6 台服务器：OK 6, WARNING 0, CRITICAL 0, UNKNOWN 0 | "), 0),
                  0u)
            << o->out;
    }
    DeleteFileW((unixTop + L"\\abs.pw").c_str());
    RemoveDirectoryW(unixTop.c_str());
    for (const wchar_t* file : {L"\\keys\\sa.pw", L"\\abs.pw", L"\\servers.ini"})
        DeleteFileW((top + file).c_str());
    RemoveDirectoryW(keys.c_str());
    RemoveDirectoryW(top.c_str());
}

}  // namespace
