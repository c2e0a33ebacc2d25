// The ODBC session as the Windows program runs it: Windows' odbc32 under Wine,
// which hands the wide calls to the host's unixODBC and the FreeTDS driver
// registered as "SQL Server", talking to the stand-in program on loopback.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "StandinProgram.h"
#include "platform/Gbk.h"
#include "platform/WindowsPlatform.h"
#include "sql/OdbcSession.h"

namespace {

// This file's narrow literals are GBK; the stand-in speaks UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr char kPassword[] = "Karvath#2026";
const char* const kCountList = "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES";
const char* const kNamesList = "SELECT NAME FROM MASTER.DBO.SYSDATABASES";

std::string logFileQuery(const std::string& database) {
    return "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
           "sys.master_files where database_id=db_id(N'" +
           database + "');";
}

// The Windows platform with a chosen computer name and a temporary directory of
// its own, with a Chinese name; writes and removals are recorded, then done.
class TestPlatform : public WindowsPlatform {
public:
    TestPlatform() {
        std::random_device seed;
        const std::string base = WindowsPlatform::tempDirectory();
        for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
            const std::string dir = base + utf8(u8"卡瓦斯临时-") + std::to_string(seed());
            if (CreateDirectoryW(wide(dir).c_str(), nullptr)) temp = dir + "\\";
        }
    }
    ~TestPlatform() override {
        if (temp.empty()) return;
        for (const std::string& path : written) DeleteFileW(wide(path).c_str());
        RemoveDirectoryW(wide(temp).c_str());
    }

    static std::wstring wide(const std::string& text) {
        const std::u16string t = utf8ToUtf16(text);
        return std::wstring(t.begin(), t.end());
    }

    std::string computer = "KARVATHTEST";
    std::string temp;
    std::vector<std::string> written;
    std::vector<std::string> dsnAtWrite;
    std::vector<std::string> removed;

    std::string computerName() override { return computer; }
    std::string tempDirectory() override { return temp; }
    bool createPrivateFile(const std::string& path, const std::string& bytes) override {
        written.push_back(path);
        dsnAtWrite.push_back(bytes);
        return WindowsPlatform::createPrivateFile(path, bytes);
    }
    bool removeFile(const std::string& path) override {
        removed.push_back(path);
        return WindowsPlatform::removeFile(path);
    }
};

const std::string kState = utf8(
    u8R"(
[database]
name = Shop

[database]
name = 销售库

[login]
user = sa
password = Karvath#2026

[login]
user = 销售员
password = 口令

[login]
user = user0
password = ab;cd

[login]
user = user1
password = {x

[login]
user = user2
password = x{;y
)");

class WineOdbcTest : public ::testing::Test {
protected:
    explicit WineOdbcTest(const std::string& state = kState) : standin(state) {}
    void SetUp() override {
        ASSERT_NE(standin.port(), 0) << standin.error();
        ASSERT_FALSE(platform.temp.empty());
    }
    bool open(const std::string& login = "sa", const std::string& password = kPassword,
              const std::string& database = "master") {
        return session.openConnection(standin.serverText(), login, password, database);
    }

    StandinProgram standin;
    TestPlatform platform;
    OdbcSession session{platform};
};

TEST_F(WineOdbcTest, ServerReceivesTheLoginFields) {
    ASSERT_TRUE(open());
    const auto logins = standin.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, kPassword);
    EXPECT_EQ(logins[0].workstation, "KARVATHTEST");
    EXPECT_EQ(logins[0].database, "master");
    EXPECT_TRUE(logins[0].accepted);
    EXPECT_EQ(session.readField(session.runQuery(kCountList), 1).asCount(), 6);
}

TEST_F(WineOdbcTest, DsnFileGoesToTheTempFolderAndIsRemovedAfterEachAttempt) {
    ASSERT_TRUE(open());
    EXPECT_FALSE(open("sa", "wrong"));
    const std::string dsn = platform.temp + "~sqlsrv.dsn";
    EXPECT_EQ(platform.written, (std::vector<std::string>{dsn, dsn}));
    EXPECT_EQ(platform.removed, (std::vector<std::string>{dsn, dsn}));
    EXPECT_FALSE(platform.exists(dsn));
    EXPECT_EQ(platform.dsnAtWrite[0],
              "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=" + standin.serverText() +
                  "\r\nUID=sa\r\nDATABASE=master\r\nWSID=KARVATHTEST\r\n");
}

// Passwords holding the connection string's own punctuation reach the server
// whole through Wine's odbc32 too. (Wine 8's odbc32 reads the string itself
// and does not carry a "}" in a value, braced or bare, so none here: measured,
// a bare "a}b" is refused there while FreeTDS alone takes it.)
TEST_F(WineOdbcTest, PasswordsWithSemicolonsAndBracesArriveWhole) {
    const std::vector<std::string> passwords = {"ab;cd", "{x", "x{;y"};
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        SCOPED_TRACE(passwords[i]);
        const std::string user = "user" + std::to_string(i);
        EXPECT_TRUE(open(user, passwords[i]));
        const auto logins = standin.logins();
        ASSERT_EQ(logins.size(), i + 1);
        EXPECT_EQ(logins.back().user, user);
        EXPECT_EQ(logins.back().password, passwords[i]);
        EXPECT_EQ(logins.back().database, "master");
        EXPECT_TRUE(logins.back().accepted);
    }
}

TEST_F(WineOdbcTest, ChineseNamesBothWays) {
    // A Chinese login, password and database on the way in ...
    ASSERT_TRUE(open("销售员", "口令", "销售库"));
    auto logins = standin.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, utf8(u8"销售员"));
    EXPECT_EQ(logins[0].password, utf8(u8"口令"));
    EXPECT_EQ(logins[0].database, utf8(u8"销售库"));

    // ... and names on the way out, as GBK.
    const ResultSet names = session.runQuery(kNamesList);
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i, session.moveNext(names)) {
        seen.push_back(session.readField(names, "NAME").asText());
    }
    EXPECT_EQ(seen[4], "Shop");
    EXPECT_EQ(seen[5], "销售库");

    // A Chinese name inside a query.
    const ResultSet files = session.runQuery(logFileQuery("销售库"));
    ASSERT_NE(files, 0);
    EXPECT_EQ(standin.statements().back(), utf8(u8"select database_id,name,physical_name AS "
                                                u8"CurrentLocation,state_desc,size from "
                                                u8"sys.master_files where "
                                                u8"database_id=db_id(N'销售库');"));
    session.moveNext(files);
    EXPECT_EQ(session.readField(files, "name").asText(), "销售库_log");
    EXPECT_TRUE(session.executeStatement("ALTER DATABASE 销售库 SET RECOVERY SIMPLE "));
}

TEST_F(WineOdbcTest, WrongPasswordFailsAndKeepsTheOpenSession) {
    ASSERT_TRUE(open());
    const ResultSet before = session.runQuery(kNamesList);
    EXPECT_FALSE(open("sa", "wrong"));
    EXPECT_FALSE(open("nobody", kPassword));
    const auto logins = standin.logins();
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_FALSE(logins[1].accepted);
    EXPECT_FALSE(logins[2].accepted);
    EXPECT_EQ(session.readField(before, 1).asText(), "master");
    EXPECT_EQ(session.readField(session.runQuery(kCountList), 1).asCount(), 6);
}

// Through odbc32 too, a refused login is told from a server not reached by
// the server's error before FreeTDS's closing 08001.
TEST_F(WineOdbcTest, ARefusedLoginIsToldFromAServerNotReached) {
    EXPECT_FALSE(open("sa", "wrong"));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused);
    EXPECT_FALSE(open("nobody", kPassword));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused);
    // Nothing listens on the stand-in's port plus one here.
    session.setLoginTimeout(5);
    const std::string closed = "127.0.0.1," + std::to_string(standin.port() + 1);
    EXPECT_FALSE(session.openConnection(closed, "sa", kPassword, "master"));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Lost);
    ASSERT_TRUE(open());
    EXPECT_EQ(session.lastFailure(), SqlFailure::None);
}

// The session with the driver manager's connect call watched: the strings the
// driver receives, and what the DSN file they name holds at that moment.
// Without `forward` it stands in for the driver manager and connects nothing.
class WatchedSession : public OdbcSession {
public:
    using OdbcSession::OdbcSession;
    std::vector<std::string> namedFiles;  // FILEDSN's value, in UTF-8
    std::vector<std::string> contents;    // that file's bytes then, "<missing>" when none
    bool forward = true;

protected:
    bool driverConnect(void* dbc, const std::u16string& connectionString) override {
        const std::u16string head = u"ODBC;FILEDSN=";
        std::u16string path;
        if (connectionString.rfind(head, 0) == 0) {
            const std::size_t end = connectionString.find(u';', head.size());
            path = connectionString.substr(head.size(), end - head.size());
        }
        namedFiles.push_back(utf16ToUtf8(path));
        contents.push_back(read(std::wstring(path.begin(), path.end())));
        return forward && OdbcSession::driverConnect(dbc, connectionString);
    }

private:
    static std::string read(const std::wstring& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "<missing>";
        std::string bytes(4096, '\0');
        DWORD n = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(file);
        bytes.resize(n);
        return bytes;
    }
};

// The temporary folder of a user named outside GBK ("ö", Hangul) and inside
// it (Cyrillic), whatever the system's code page. Wine's odbc32 hands the
// string to unixODBC, which narrows it one unit at a time (글 becomes a zero
// that ends it), so the call stops at the boundary; Windows' driver manager
// reads the file by its wide name.
TEST_F(WineOdbcTest, TheDriverIsHandedTheDsnFileThatWasCreatedWhateverItsName) {
    const std::string top = platform.temp;
    std::vector<std::string> folders;
    for (const char8_t* name : {u8"Jörg\\", u8"한글\\", u8"Ж\\"}) {
        folders.push_back((folders.empty() ? top : folders.back()) + utf8(name));
        ASSERT_TRUE(CreateDirectoryW(TestPlatform::wide(folders.back()).c_str(), nullptr));
    }
    platform.temp = folders.back();
    WatchedSession watched{platform};
    watched.forward = false;
    const bool opened = watched.openConnection(standin.serverText(), "sa", kPassword, "master");
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        RemoveDirectoryW(TestPlatform::wide(*f).c_str());
    platform.temp = top;

    EXPECT_FALSE(opened);
    const std::string created = folders.back() + "~sqlsrv.dsn";
    EXPECT_EQ(platform.written, std::vector<std::string>{created});
    ASSERT_EQ(watched.namedFiles.size(), 1u);
    EXPECT_EQ(watched.namedFiles[0], created);
    ASSERT_EQ(platform.dsnAtWrite.size(), 1u);
    EXPECT_EQ(watched.contents[0], platform.dsnAtWrite[0]);
    EXPECT_EQ(platform.removed, std::vector<std::string>{created});
}

TEST_F(WineOdbcTest, ADsnFileThatCannotBeCreatedFailsTheAttemptBeforeAnythingIsSent) {
    const std::string top = platform.temp;
    platform.temp = top + "missing\\";
    WatchedSession watched{platform};
    EXPECT_FALSE(watched.openConnection(standin.serverText(), "sa", kPassword, "master"));
    platform.temp = top;
    EXPECT_TRUE(watched.namedFiles.empty()) << "the driver was not called";
    EXPECT_TRUE(standin.logins().empty()) << "nothing reached the server";
}

class WineOdbcTimeoutTest : public WineOdbcTest {
protected:
    WineOdbcTimeoutTest() : WineOdbcTest(kState + "\n[faults]\ndelay = 6000 | count(NAME)\n") {}
};

TEST_F(WineOdbcTimeoutTest, QueryTimeoutFailsTheQueryAndKeepsTheSessionUsable) {
    ASSERT_TRUE(open());
    session.setQueryTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(session.readField(session.runQuery(kNamesList), 1).asText(), "master");
    EXPECT_TRUE(session.executeStatement("USE Shop"));
}

}  // namespace
