// The ODBC session through the real unixODBC driver manager and the FreeTDS
// "SQL Server" driver, talking to the stand-in on loopback.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StandinFixture.h"
#include "platform/Gbk.h"
#include "sql/OdbcSession.h"

namespace {

using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Kind = FieldValue::Kind;

// This file's narrow literals are GBK; the stand-in speaks UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The count query yields 6 against testState, which adds two databases to the system set; many
// tests use that number to show a session still works.
const char* const kCountList = "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES";
const char* const kNamesList = "SELECT NAME FROM MASTER.DBO.SYSDATABASES";

// The database name is pasted between N' and ' without escaping, so a name holding a quote gives
// text the server rejects. By position the columns are 1 database_id, 2 name, 3 CurrentLocation, 4
// state_desc and 5 size, which the tests below read both ways.
std::string logFileQuery(const std::string& database) {
    return "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
           "sys.master_files where database_id=db_id(N'" +
           database + "');";
}

// Binary mode keeps the CRLF line ends intact for exact comparison. A file that cannot be opened
// reads as the marker <missing>, so comparing it with expected DSN text fails instead of matching
// an empty string.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The system databases plus Shop and a GBK-named database, and an extra login whose name and
// password are held as UTF-8, the form the server state uses throughout.
State testState() {
    State s = State::withSystemDatabases();
    s.addDatabase("Shop");
    s.addDatabase(utf8(u8"销售库"));
    s.logins.push_back({utf8(u8"销售员"), utf8(u8"口令")});
    return s;
}

// Members are built in declaration order, so platform exists before the session that takes it and
// standin before SetUp uses it. The session is destroyed first, before the server it may still be
// connected to.
class OdbcSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started()) << standin.server().lastError();
        // What the DSN file holds while the server sees the login.
        standin.server().setEventSink([this](const std::string& line) {
            // Starts-with check: rfind at position 0 only matches a prefix. Only LOGIN events
            // matter; the file is copied at the moment the server sees the login.
            if (line.rfind("LOGIN\t", 0) != 0) return;
            // seenDsn reads the same list from the test body, so both sides take sinkMutex.
            std::lock_guard lock(sinkMutex);
            // dsnPath is set by open before the connect call, so this reads the path the session
            // is about to create.
            dsnAtLogin.push_back(readWhole(dsnPath));
        });
    }
    void TearDown() override { standin.server().setEventSink(nullptr); }

    // Sets dsnPath to the temp directory plus ~sqlsrv.dsn before connecting, so the login sink
    // reads the file the session writes. Every attempt through this helper targets master.
    bool open(const std::string& password = Standin::kPassword,
              const std::string& login = Standin::kLogin) {
        dsnPath = platform.temp + "~sqlsrv.dsn";
        return session.openConnection(standin.serverText(), login, password, "master");
    }
    // Returns a copy taken under the lock, so the caller can inspect it while logins keep
    // arriving.
    std::vector<std::string> seenDsn() {
        std::lock_guard lock(sinkMutex);
        return dsnAtLogin;
    }
    // Reads column 1 of the count query's first row; on a working session this is 6.
    int countDatabases() { return session.readField(session.runQuery(kCountList), 1).asCount(); }

    TestPlatform platform;
    std::mutex sinkMutex;
    std::vector<std::string> dsnAtLogin;
    std::string dsnPath;
    Standin standin{testState()};
    OdbcSession session{platform};
};

// --- Opening ---------------------------------------------------------------

TEST_F(OdbcSessionTest, DsnFileHoldsTheAttemptAndIsRemovedAfterIt) {
    struct Case {
        const char* password;
        bool connects;
    };
    // A good and a wrong password must both write the DSN file exactly once and remove it after
    // the attempt.
    for (const Case c : {Case{Standin::kPassword, true}, Case{"wrong", false}}) {
        SCOPED_TRACE(c.password);
        // Cleared per case so the size checks count only this attempt's file operations.
        platform.writes.clear();
        platform.removals.clear();
        // The sink's list is never cleared, so this case's growth is measured against the size it
        // had before.
        const std::size_t seenBefore = seenDsn().size();

        EXPECT_EQ(open(c.password), c.connects);

        // The password is absent and WSID is the platform's computer name, KARVATHTEST.
        const std::string expected =
            "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=" + standin.serverText() +
            "\r\nUID=sa\r\nDATABASE=master\r\nWSID=KARVATHTEST\r\n";
        ASSERT_EQ(platform.writes.size(), 1u);
        EXPECT_EQ(platform.writes[0].path, platform.directory() + "/~sqlsrv.dsn");
        EXPECT_EQ(platform.writes[0].bytes, expected);
        const auto seen = seenDsn();
        ASSERT_EQ(seen.size(), seenBefore + 1);
        EXPECT_EQ(seen.back(), expected) << "the file must exist while the driver logs in";
        // Exactly one removal, of the written path, and nothing is left on disk afterwards.
        EXPECT_EQ(platform.removals, std::vector<std::string>{platform.writes[0].path});
        EXPECT_FALSE(std::filesystem::exists(platform.writes[0].path));
    }
}

TEST_F(OdbcSessionTest, ServerReceivesLoginPasswordWorkstationAndDatabase) {
    ASSERT_TRUE(open());
    const auto logins = standin.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, Standin::kPassword);
    // The host name reaches the server from WSID, which the session takes from the platform's
    // computer name.
    EXPECT_EQ(logins[0].hostName, "KARVATHTEST");
    EXPECT_EQ(logins[0].database, "master");
    EXPECT_TRUE(logins[0].accepted);
}

TEST_F(OdbcSessionTest, NoComputerNameSendsNoWorkstationId) {
    // With no computer name WSID is dropped; the driver then sends a host name of its own, so the
    // test only checks that KARVATHTEST is not it.
    platform.computer = "";
    ASSERT_TRUE(open());
    ASSERT_EQ(platform.writes.size(), 1u);
    EXPECT_EQ(platform.writes[0].bytes,
              "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=" + standin.serverText() +
                  "\r\nUID=sa\r\nDATABASE=master\r\n");
    const auto logins = standin.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].hostName, "KARVATHTEST");
}

TEST_F(OdbcSessionTest, NoTempDirectoryPutsTheDsnFileInTheCurrentDirectory) {
    const auto before = std::filesystem::current_path();
    // With temp empty the DSN path is the bare file name, resolved against the working directory.
    // The directory is restored before any ASSERT can return early and leave the process
    // elsewhere.
    std::filesystem::current_path(platform.directory());
    platform.temp = "";
    const bool opened = open();
    std::filesystem::current_path(before);

    EXPECT_TRUE(opened);
    ASSERT_EQ(platform.writes.size(), 1u);
    // The recorded path is the bare name, not one joined to a directory.
    EXPECT_EQ(platform.writes[0].path, "~sqlsrv.dsn");
    const auto seen = seenDsn();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], platform.writes[0].bytes);
    EXPECT_EQ(platform.removals, std::vector<std::string>{"~sqlsrv.dsn"});
    EXPECT_FALSE(std::filesystem::exists(platform.directory() + "/~sqlsrv.dsn"));
}

// The session with the driver manager's connect call watched: the strings the
// driver receives, and what the DSN file they name holds at that moment.
// Without `forward` it stands in for the driver manager and connects nothing.
class WatchedSession : public OdbcSession {
public:
    using OdbcSession::OdbcSession;
    std::vector<std::string> namedFiles;  // FILEDSN's value, in UTF-8
    std::vector<std::string> contents;    // that file's bytes then, "<missing>" when none
    // When false, driverConnect records what it was handed and reports failure without reaching
    // the driver manager.
    bool forward = true;

protected:
    // Override of the session's connect hook. It records the FILEDSN value and that file's bytes
    // at the moment of the call, then forwards only when forward is set.
    bool driverConnect(void* dbc, const std::u16string& connectionString) override {
        const std::u16string head = u"ODBC;FILEDSN=";
        std::string path;
        // Only a string starting with ODBC;FILEDSN= yields a path; otherwise an empty path is
        // recorded and readWhole gives <missing>.
        if (connectionString.rfind(head, 0) == 0) {
            // If no ';' follows, find gives npos and the count passed to substr is larger than
            // what is left, which substr clamps to the rest of the string.
            const std::size_t end = connectionString.find(u';', head.size());
            path = utf16ToUtf8(connectionString.substr(head.size(), end - head.size()));
        }
        namedFiles.push_back(path);
        contents.push_back(readWhole(path));
        return forward && OdbcSession::driverConnect(dbc, connectionString);
    }
};

TEST_F(OdbcSessionTest, TheDriverIsHandedTheDsnFileThatWasCreatedWhateverItsName) {
    // User names outside GBK ("ö", Hangul) and inside it (Cyrillic). unixODBC
    // narrows a wide string one unit at a time (한 becomes "\", 글 a zero that
    // ends the string), so the call stops at the boundary here; Windows' driver
    // manager takes it whole (the Wine test goes through).
    const std::string folder = platform.directory() + utf8(u8"/Jörg/한글/Ж");
    // The directory names are UTF-8 and are created through std::filesystem::path, so they exist
    // on disk under those characters.
    std::filesystem::create_directories(std::filesystem::path(folder));
    platform.temp = folder + "/";
    WatchedSession watched{platform};
    // The attempt then fails before the driver manager narrows the string, leaving only what the
    // session named and wrote to compare.
    watched.forward = false;
    EXPECT_FALSE(watched.openConnection(standin.serverText(), Standin::kLogin, Standin::kPassword,
                                        "master"));
    ASSERT_EQ(platform.writes.size(), 1u);
    EXPECT_EQ(platform.writes[0].path, folder + "/~sqlsrv.dsn");
    ASSERT_EQ(watched.namedFiles.size(), 1u);
    // The FILEDSN value, converted back to UTF-8, must name the very file that was written,
    // characters outside GBK included.
    EXPECT_EQ(watched.namedFiles[0], platform.writes[0].path);
    EXPECT_EQ(watched.contents[0], platform.writes[0].bytes);
    // Even a failed attempt leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(platform.writes[0].path)));
}

TEST_F(OdbcSessionTest, ADsnFileThatCannotBeCreatedFailsTheAttemptBeforeAnythingIsSent) {
    WatchedSession watched{platform};
    ASSERT_TRUE(watched.openConnection(standin.serverText(), Standin::kLogin, Standin::kPassword,
                                       "master"));
    // Read before the failed attempt, to show later that it still names its rows.
    const ResultSet before = watched.runQuery(kNamesList);
    // A directory that does not exist, so the DSN file cannot be created there.
    platform.temp = platform.directory() + "/missing/";
    EXPECT_FALSE(watched.openConnection(standin.serverText(), Standin::kLogin, Standin::kPassword,
                                        "master"));
    // Only the first, successful attempt reached driverConnect.
    EXPECT_EQ(watched.namedFiles.size(), 1u) << "the driver was not called again";
    EXPECT_EQ(standin.server().logins().size(), 1u) << "nothing reached the server";
    // The session that was open stays open, with its result sets.
    EXPECT_EQ(watched.readField(before, 1).asText(), "master");
    EXPECT_EQ(watched.readField(watched.runQuery(kCountList), 1).asCount(), 6);
}

TEST_F(OdbcSessionTest, WrongPasswordOrUnknownLoginFails) {
    // Both refused attempts reach the server, which records them in order. A session that never
    // opened answers runQuery with 0.
    EXPECT_FALSE(open("wrong"));
    EXPECT_FALSE(open(Standin::kPassword, "nobody"));
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.runQuery(kCountList), 0);
    const auto logins = standin.server().logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].password, "wrong");
    EXPECT_FALSE(logins[0].accepted);
    EXPECT_EQ(logins[1].user, "nobody");
    EXPECT_FALSE(logins[1].accepted);
}

TEST_F(OdbcSessionTest, EmptyPasswordIsNotSent) {
    // The server sees an empty password whether PWD= is there or not: the
    // string the driver manager gets must not hold the keyword at all.
    const std::string handed =
        session.connectText(standin.serverText(), "sa", "", "master").connectionString;
    EXPECT_EQ(handed, "ODBC;FILEDSN=" + platform.temp + "~sqlsrv.dsn;DRIVER=SQL Server;SERVER=" +
                          standin.serverText() + ";UID=sa;DATABASE=master;WSID=KARVATHTEST;");
    // The attempt is refused, and the server still records an empty password.
    EXPECT_FALSE(open(""));
    const auto logins = standin.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].password, "");
    EXPECT_FALSE(logins[0].accepted);
}

// Passwords that hold the connection string's own punctuation reach the
// server whole, and so does the login that follows them.
TEST_F(OdbcSessionTest, PasswordsWithSemicolonsBracesAndBlanksArriveWhole) {
    // Each password holds punctuation of the connection string: ';', a brace at either end or a
    // blank at either end. Every one either stays bare or, when braced, holds no '}', so the brace
    // doubling that FreeTDS misreads never comes into play.
    const std::vector<std::string> passwords = {
        "ab;cd", "a}b", "}", "x{", ";", " lead", "trail ", "{x", "x{;y", "a}b{c", "}{", "{", "{;"};
    // Adds login userN with passwords[N] to the running server, so each index names one account.
    standin.server().update([&](State& s) {
        for (std::size_t i = 0; i < passwords.size(); ++i)
            s.logins.push_back({"user" + std::to_string(i), passwords[i]});
    });
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        SCOPED_TRACE(passwords[i]);
        // Each open replaces the previous connection, and the server's login list grows by one per
        // attempt.
        EXPECT_TRUE(open(passwords[i], "user" + std::to_string(i)));
        const auto logins = standin.server().logins();
        ASSERT_EQ(logins.size(), i + 1);
        EXPECT_EQ(logins.back().user, "user" + std::to_string(i));
        EXPECT_EQ(logins.back().password, passwords[i]);
        EXPECT_EQ(logins.back().database, "master");
        EXPECT_EQ(logins.back().hostName, "KARVATHTEST");
        EXPECT_TRUE(logins.back().accepted);
        // A query on the new connection shows that the login opened fully and that the text after
        // the password was read as its own pairs.
        EXPECT_EQ(countDatabases(), 6);
    }
}

// The one rule doubles a "}" inside braces, as Microsoft's drivers read it.
// FreeTDS 1.3 (Debian 12's) keeps "}}" there as it stands, so a value that
// needs braces and holds a "}" reaches it changed, and the login is refused.
TEST_F(OdbcSessionTest, FreeTds13KeepsADoubledClosingBraceInsideBraces) {
    // password is what the login holds; seen is what the server receives once the driver keeps the
    // doubled braces.
    struct Case {
        std::string password, seen;
    };
    // Worked case: {x}y is braced as {{x}}y}; removing only the outer braces leaves {x}}y, which
    // is what the server sees, and the login is refused. Each row needs braces and holds a '}'.
    const Case cases[] = {
        {"{x}y", "{x}}y"}, {"a;b}", "a;b}}"}, {"{;}}", "{;}}}}"}, {" a}", " a}}"}, {"}a;", "}}a;"}};
    standin.server().update([&](State& s) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            s.logins.push_back({"user" + std::to_string(i), cases[i].password});
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].password);
        // Refused because the password that arrives differs from the one the login holds.
        EXPECT_FALSE(open(cases[i].password, "user" + std::to_string(i)));
        const auto logins = standin.server().logins();
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.back().user, "user" + std::to_string(i));
        EXPECT_EQ(logins.back().password, cases[i].seen);
        EXPECT_FALSE(logins.back().accepted);
    }
}

// A link planted where the DSN file goes is removed, never written through;
// the file is created private and the attempt goes on.
TEST_F(OdbcSessionTest, LinkPlantedAtTheDsnFileIsNotFollowed) {
    // A file elsewhere whose contents must survive the attempt unchanged.
    const std::string victim = platform.directory() + "/victim.txt";
    std::ofstream(victim, std::ios::binary) << "precious";
    const std::string dsn = platform.temp + "~sqlsrv.dsn";
    // The link sits exactly where open will create the DSN file.
    std::filesystem::create_symlink(victim, dsn);
    std::vector<std::filesystem::perms> modes;
    // Replaces the fixture's sink for this test. It records permissions only when the DSN path is
    // a regular file at login, so a link still in place would leave modes empty.
    standin.server().setEventSink([&](const std::string& line) {
        if (line.rfind("LOGIN\t", 0) != 0) return;
        std::lock_guard lock(sinkMutex);
        std::error_code ec;
        const auto st = std::filesystem::symlink_status(dsn, ec);
        if (!ec && std::filesystem::is_regular_file(st)) modes.push_back(st.permissions());
    });

    EXPECT_TRUE(open());

    // Unchanged contents show that the DSN text was not written through the link.
    EXPECT_EQ(readWhole(victim), "precious");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link left behind would still count as
    // existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dsn, ec)));
    // The sink may still be reached through the server, so modes is read under the same lock it is
    // written under.
    std::lock_guard lock(sinkMutex);
    // Exactly one login saw a regular file, readable and writable by its owner only.
    EXPECT_EQ(modes, std::vector<std::filesystem::perms>{std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write});
}

TEST_F(OdbcSessionTest, UnreachableServerFails) {
    // A two-second login timeout keeps the attempt on a closed port short.
    session.setLoginTimeout(2);
    const std::string closed = Standin::closedPortServerText();
    platform.writes.clear();
    EXPECT_FALSE(session.openConnection(closed, "sa", Standin::kPassword, "master"));
    EXPECT_FALSE(session.isOpen());
    ASSERT_EQ(platform.writes.size(), 1u);
    // Even an attempt that never reaches a server writes the DSN file once and removes it.
    EXPECT_FALSE(std::filesystem::exists(platform.writes[0].path));
}

// FreeTDS ends every failed connect with 08001, "Unable to connect to data
// source": a refused login is told from a server not reached by the server's
// own error before it.
TEST_F(OdbcSessionTest, ARefusedLoginIsToldFromAServerNotReached) {
    // refuseEveryLogin sets the server's refuseLogins fault for that case only; failure is the
    // lastFailure the attempt must leave.
    struct Case {
        const char* what;
        std::string server, login, password, database;
        bool refuseEveryLogin;
        SqlFailure failure;
    };
    const std::string here = standin.serverText();
    const std::vector<Case> cases = {
        {"wrong password", here, Standin::kLogin, "wrong", "master", false, SqlFailure::Refused},
        {"unknown login", here, "nobody", Standin::kPassword, "master", false, SqlFailure::Refused},
        {"unknown database", here, Standin::kLogin, Standin::kPassword, "NoSuchDb", false,
         SqlFailure::Refused},
        {"every login refused", here, Standin::kLogin, Standin::kPassword, "master", true,
         SqlFailure::Refused},
        {"nobody listening", Standin::closedPortServerText(), Standin::kLogin, Standin::kPassword,
         "master", false, SqlFailure::Lost},
    };
    session.setLoginTimeout(5);
    for (const Case& c : cases) {
        // Faults are read, changed and written back, so only refuseLogins differs between cases.
        auto faults = standin.server().faults();
        faults.refuseLogins = c.refuseEveryLogin;
        standin.server().setFaults(faults);
        EXPECT_FALSE(session.openConnection(c.server, c.login, c.password, c.database)) << c.what;
        EXPECT_EQ(session.lastFailure(), c.failure) << c.what;
    }
    // A session that works says so after a refusal.
    standin.server().setFaults({});
    ASSERT_TRUE(open());
    // A successful open resets lastFailure to None after the earlier refusals.
    EXPECT_EQ(session.lastFailure(), SqlFailure::None);
}

TEST_F(OdbcSessionTest, LoginTimeoutEndsASlowLogin) {
    auto faults = standin.server().faults();
    // With a one-second login timeout the attempt gives up long before the server would answer.
    faults.loginDelayMs = 6000;  // longer than the test's login timeout
    standin.server().setFaults(faults);
    session.setLoginTimeout(1);
    EXPECT_FALSE(open());
    EXPECT_FALSE(session.isOpen());
}

TEST_F(OdbcSessionTest, FailedReopenKeepsTheOldConnectionAndItsResultSets) {
    ASSERT_TRUE(open());
    const ResultSet names = session.runQuery(kNamesList);
    ASSERT_NE(names, 0);

    // Neither a refused login nor an unreachable server closes the connection already open.
    EXPECT_FALSE(open("wrong"));
    EXPECT_FALSE(session.openConnection(Standin::closedPortServerText(), "sa", Standin::kPassword,
                                        "master"));

    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.readField(names, 1).asText(), "master");
    EXPECT_EQ(countDatabases(), 6);
    const auto logins = standin.server().logins();
    const auto statements = standin.server().statements();
    ASSERT_FALSE(statements.empty());
    // The last statement ran on the first login's connection, so no later attempt replaced it.
    EXPECT_EQ(statements.back().connection, logins.front().connection);
}

TEST_F(OdbcSessionTest, ReopenAndCloseReleaseResultSets) {
    ASSERT_TRUE(open());
    const ResultSet first = session.runQuery(kCountList);
    ASSERT_NE(first, 0);
    // Reopening on an open session releases the first connection's result sets.
    ASSERT_TRUE(open());
    // A handle from the earlier connection names nothing now, even once the new
    // connection has result sets of its own.
    const ResultSet second = session.runQuery(kNamesList);
    ASSERT_NE(second, 0);
    // Handles are not reused, so the stale handle cannot come to name the new connection's rows.
    EXPECT_NE(second, first);
    // A stale handle reads as an empty Text, not as an error or another set's data.
    EXPECT_EQ(session.readField(first, 1).kind, Kind::Text);
    EXPECT_EQ(session.readField(first, 1).text, "");
    EXPECT_EQ(session.readField(second, 1).asText(), "master");

    // Closing releases the second set too; afterwards queries give 0 and statements false.
    session.closeConnection();
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.readField(second, 1).text, "");
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_FALSE(session.executeStatement("USE Shop"));
    session.closeConnection();  // closing a closed session does nothing

    // A closed session can be opened again and works as before.
    ASSERT_TRUE(open());
    EXPECT_EQ(countDatabases(), 6);
}

// --- Queries ---------------------------------------------------------------

TEST_F(OdbcSessionTest, ListingReadsCountNamesAndFilesByNameAndPosition) {
    ASSERT_TRUE(open());
    const FieldValue count = session.readField(session.runQuery(kCountList), 1);
    EXPECT_EQ(count.kind, Kind::Int);
    EXPECT_EQ(count.integer, 6);

    // The names result is read between the per-database queries, as the listing does.
    const ResultSet names = session.runQuery(kNamesList);
    ASSERT_NE(names, 0);
    const State state = standin.server().snapshot();
    ASSERT_EQ(state.databases.size(), 6u);
    // One row of names per database, in the server's order. The names cursor advances only at the
    // end of each turn, after other queries have run, to show they do not disturb it.
    for (const auto& db : state.databases) {
        const std::string name = session.readField(names, "NAME").asText();
        EXPECT_EQ(name, session.readField(names, 1).asText());
        const ResultSet files = session.runQuery(logFileQuery(name));
        ASSERT_NE(files, 0) << name;
        // Before moveNext the file query is on its first row, the database's first file, whose
        // UTF-8 logical name must come back as GBK.
        EXPECT_EQ(session.readField(files, "name").asText(), utf8ToGbk(db.files[0].logicalName));
        // The second row is the log file, as the Shop path and size below show.
        session.moveNext(files);
        const FieldValue path = session.readField(files, "CurrentLocation");
        const FieldValue size = session.readField(files, "size");
        EXPECT_EQ(path.kind, Kind::Text);
        EXPECT_EQ(size.kind, Kind::Int);
        // Positions 3 and 5 must give the same values as the names CurrentLocation and size.
        EXPECT_EQ(session.readField(files, 3).text, path.text);
        EXPECT_EQ(session.readField(files, 5).integer, size.integer);
        EXPECT_EQ(session.readField(files, "database_id").integer, db.id);
        if (db.name == "Shop") {
            EXPECT_EQ(path.text, "/var/opt/mssql/data/Shop_log.ldf");
            EXPECT_EQ(size.integer, 1024);
        }
        session.moveNext(names);
    }
    // Past the last row every read is an empty text, and moving on changes nothing.
    EXPECT_EQ(session.readField(names, 1).kind, Kind::Text);
    EXPECT_EQ(session.readField(names, 1).text, "");
    session.moveNext(names);
    EXPECT_EQ(session.readField(names, "NAME").text, "");
}

TEST_F(OdbcSessionTest, ColumnKindsFollowTheirSqlTypes) {
    ASSERT_TRUE(open());
    // Reads the first row only, which is master.
    const ResultSet rs = session.runQuery("SELECT name, dbid FROM master.dbo.sysdatabases");
    ASSERT_NE(rs, 0);
    EXPECT_EQ(session.readField(rs, "name").kind, Kind::Text);
    EXPECT_EQ(session.readField(rs, "name").text, "master");
    const FieldValue dbid = session.readField(rs, "dbid");
    // dbid comes back as a small integer, so its kind is Short, and asCount still reads it as a
    // number.
    EXPECT_EQ(dbid.kind, Kind::Short);
    EXPECT_EQ(dbid.integer, 1);
    EXPECT_EQ(dbid.asCount(), 1);
}

TEST_F(OdbcSessionTest, ReadsOutsideAResultAreEmptyTexts) {
    ASSERT_TRUE(open());
    const ResultSet rs = session.runQuery(logFileQuery("Shop"));
    ASSERT_NE(rs, 0);
    struct Case {
        const char* what;
        FieldValue value;
    };
    // Every read outside the result gives an empty Text; the mixed-case name fails, so column
    // lookup by name is exact. Position 0 and position 6 both fail because the columns are
    // numbered 1 to 5.
    const Case cases[] = {
        {"handle 0", session.readField(0, 1)},
        {"handle 0 by name", session.readField(0, "size")},
        {"unknown handle", session.readField(rs + 100, 1)},
        {"negative handle", session.readField(-1, 1)},
        {"position 0", session.readField(rs, 0)},
        {"position past the columns", session.readField(rs, 6)},
        {"unknown name", session.readField(rs, "nope")},
        {"name in other letter case", session.readField(rs, "currentlocation")},
        {"empty name", session.readField(rs, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.kind, Kind::Text);
        EXPECT_EQ(c.value.text, "");
    }
    // moveNext on an unknown handle must not move rs, checked by its first row still being Shop.
    session.moveNext(0);
    session.moveNext(rs + 100);
    EXPECT_EQ(session.readField(rs, "name").asText(), "Shop") << "other handles moved nothing";
}

TEST_F(OdbcSessionTest, QueryWithoutRowsGivesAnEmptyResult) {
    ASSERT_TRUE(open());
    // A query that matches no rows still gets a nonzero handle; reads from it are empty texts.
    const ResultSet rs = session.runQuery(logFileQuery("NoSuchDatabase"));
    ASSERT_NE(rs, 0);
    EXPECT_EQ(session.readField(rs, "CurrentLocation").text, "");
    EXPECT_EQ(session.readField(rs, 1).text, "");
}

TEST_F(OdbcSessionTest, EmptyOrRejectedQueriesGiveZero) {
    ASSERT_TRUE(open());
    // Empty texts give 0 or false without reaching the server, as its statement record shows.
    EXPECT_EQ(session.runQuery(""), 0);
    EXPECT_FALSE(session.executeStatement(""));
    EXPECT_TRUE(standin.server().statementTexts().empty()) << "empty texts are not sent";

    // An unknown column is rejected by the server, and the query gives 0.
    EXPECT_EQ(session.runQuery("SELECT nope FROM master.dbo.sysdatabases"), 0);
    // A name with a quote breaks the pasted text.
    EXPECT_EQ(session.runQuery(logFileQuery("O'Brien")), 0);
    EXPECT_EQ(countDatabases(), 6) << "the session stays usable";
}

TEST_F(OdbcSessionTest, LongTextsArriveWhole) {
    // 258 characters, more than one piece of SQLGetData, within nvarchar(260).
    std::string utf8Path = "/var/opt/mssql/data/", gbkPath = utf8Path;
    // 20 characters of prefix, 230 repeated characters and 8 of suffix make 258.
    for (int i = 0; i < 230; ++i) {
        utf8Path += utf8(u8"长");
        gbkPath += "长";
    }
    utf8Path += "_log.ldf";
    gbkPath += "_log.ldf";
    standin.server().update(
        [&](State& s) { s.findDatabase("Shop")->files[1].physicalPath = utf8Path; });
    ASSERT_TRUE(open());
    const ResultSet rs = session.runQuery(logFileQuery("Shop"));
    session.moveNext(rs);
    EXPECT_EQ(session.readField(rs, "CurrentLocation").asText(), gbkPath);
}

// Whatever the process locale, GBK texts reach the server as the characters
// they stand for, and names come back as GBK.
class OdbcSessionLocaleTest : public OdbcSessionTest,
                              public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        OdbcSessionTest::SetUp();
        // The current name is copied into a string because a later setlocale call may overwrite
        // the buffer it returns. It is saved before any change, so TearDown can restore it even
        // after a skip.
        saved_ = std::setlocale(LC_ALL, nullptr);
        // GTEST_SKIP in SetUp skips the test body when the locale is not installed.
        if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << "no locale " << GetParam();
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        OdbcSessionTest::TearDown();
    }

private:
    std::string saved_;
};

TEST_P(OdbcSessionLocaleTest, ChineseNamesRoundTrip) {
    // Login, password and database are GBK literals; the server must record their UTF-8 forms
    // whatever the process locale.
    ASSERT_TRUE(session.openConnection(standin.serverText(), "销售员", "口令", "销售库"));
    const auto logins = standin.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, utf8(u8"销售员"));
    EXPECT_EQ(logins[0].password, utf8(u8"口令"));
    EXPECT_EQ(logins[0].database, utf8(u8"销售库"));

    // The loop advances after each read, so six turns cover rows 1 to 6; the two added databases
    // come fifth and sixth.
    const ResultSet names = session.runQuery("SELECT Name FROM Master..SysDatabases");
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i, session.moveNext(names)) {
        seen.push_back(session.readField(names, "Name").asText());
    }
    EXPECT_EQ(seen[4], "Shop");
    EXPECT_EQ(seen[5], "销售库");

    const ResultSet files = session.runQuery(logFileQuery("销售库"));
    ASSERT_NE(files, 0);
    // The statement reaches the server as UTF-8, so the N'' literal holds the characters rather
    // than GBK bytes.
    EXPECT_EQ(standin.server().statementTexts().back(),
              utf8(u8"select database_id,name,physical_name AS CurrentLocation,state_desc,size "
                   u8"from sys.master_files where database_id=db_id(N'销售库');"));
    session.moveNext(files);
    EXPECT_EQ(session.readField(files, "CurrentLocation").asText(),
              "/var/opt/mssql/data/销售库_log.ldf");
    EXPECT_EQ(session.readField(files, "name").asText(), "销售库_log");
    EXPECT_TRUE(session.executeStatement("USE 销售库"));
    EXPECT_TRUE(session.executeStatement("ALTER DATABASE 销售库 SET RECOVERY SIMPLE "));
    // The ALTER statement with a GBK name took effect on the right database.
    EXPECT_EQ(standin.server().recovery(utf8(u8"销售库")), Recovery::Simple);
}

// Runs every locale test under C and C.UTF-8. The suffix maps '.' and '-' to '_', since a test
// name may only hold letters, digits and underscores: C.UTF-8 becomes C_UTF_8.
INSTANTIATE_TEST_SUITE_P(Locales, OdbcSessionLocaleTest, ::testing::Values("C", "C.UTF-8"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n) {
                                 if (ch == '.' || ch == '-') ch = '_';
                             }
                             return n;
                         });

// --- Timeouts --------------------------------------------------------------

TEST_F(OdbcSessionTest, QueryTimeoutFailsTheQueryAndKeepsTheSessionUsable) {
    ASSERT_TRUE(open());
    // A one-second query timeout against six-second delays.
    session.setQueryTimeout(1);
    StatementFault slow;
    slow.action = StatementFault::Action::Delay;
    slow.delayMs = 6000;
    // Each fault fires once; one matches the count query and one the DBCC statement.
    slow.times = 1;
    slow.pattern = "SHRINKFILE";
    standin.server().addStatementFault(slow);
    slow.pattern = "count(NAME)";
    standin.server().addStatementFault(slow);

    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_FALSE(
        session.executeStatement("USE Shop DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)"));
    // The follow-up calls match no remaining fault and succeed, showing the session survived both
    // timeouts.
    EXPECT_EQ(session.readField(session.runQuery(kNamesList), 1).asText(), "master");
    EXPECT_TRUE(session.executeStatement("USE Shop"));
}

// --- Statements ------------------------------------------------------------

TEST_F(OdbcSessionTest, CleanupStatementsRunAndAreDrained) {
    ASSERT_TRUE(open());
    EXPECT_TRUE(session.executeStatement("ALTER DATABASE Shop SET RECOVERY SIMPLE "));
    EXPECT_EQ(standin.server().recovery("Shop"), Recovery::Simple);
    EXPECT_TRUE(session.executeStatement("USE Shop"));
    EXPECT_TRUE(session.executeStatement("DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)"));
    // Shrinking the log leaves it at 64 pages in the server's state.
    EXPECT_EQ(standin.server().fileSizePages("Shop", "Shop_log"), 64);
    EXPECT_TRUE(session.executeStatement("ALTER DATABASE Shop SET RECOVERY FULL"));
    EXPECT_EQ(standin.server().recovery("Shop"), Recovery::Full);
    const std::vector<std::string> sent = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                                           "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                                           "ALTER DATABASE Shop SET RECOVERY FULL"};
    // Texts arrive exactly as given, including the trailing blank after SIMPLE.
    EXPECT_EQ(standin.server().statementTexts(), sent);
    // A statement that returns rows leaves nothing pending behind it.
    EXPECT_TRUE(session.executeStatement(kNamesList));
    EXPECT_EQ(countDatabases(), 6);
}

TEST_F(OdbcSessionTest, StatementFailures) {
    ASSERT_TRUE(open());
    StatementFault denied;
    denied.action = StatementFault::Action::PermissionError;
    // Only statements containing RECOVERY FULL hit the permission fault.
    denied.pattern = "RECOVERY FULL";
    standin.server().addStatementFault(denied);

    struct Case {
        const char* sql;
    };
    const Case cases[] = {
        {"ALTER DATABASE Shop SET RECOVERY FULL"},            // permission denied
        {"DBCC SHRINKFILE (N'Nope_log' , 0, TRUNCATEONLY)"},  // no such file
        {"USE NoSuchDatabase"},
        {"SELECT NAME FROM MASTER.DBO.SYSDATABASES DBCC SHRINKFILE (N'Nope_log' , 0, "
         "TRUNCATEONLY)"},                                                      // error after rows
        {"DBCC SHRINKFILE (N'mastlog' , 0, TRUNCATEONLY) USE NoSuchDatabase"},  // after DBCC rows
        {"SELEKT 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Every case fails, including those whose error comes after rows in the same text, and the
        // session answers the count query afterwards.
        EXPECT_FALSE(session.executeStatement(c.sql));
        EXPECT_EQ(countDatabases(), 6) << "the session stays usable";
    }
}

TEST_F(OdbcSessionTest, DroppedConnectionFailsQuietly) {
    ASSERT_TRUE(open());
    const ResultSet before = session.runQuery(kNamesList);
    StatementFault drop;
    drop.action = StatementFault::Action::DropConnection;
    drop.pattern = "sys.master_files";
    standin.server().addStatementFault(drop);
    // The connection drops on the file query; every later call gives 0 or false until a reopen.
    EXPECT_EQ(session.runQuery(logFileQuery("Shop")), 0);
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_FALSE(session.executeStatement("USE Shop"));
    EXPECT_EQ(session.readField(before, 1).asText(), "master") << "read results stay";
    ASSERT_TRUE(open());
    EXPECT_EQ(countDatabases(), 6);
}

// --- Batches -----------------------------------------------------------------

// The texts are joined as they stand: each ends its statement.
const std::string kCountStatement = std::string(kCountList) + ";";
const std::string kNamesStatement = std::string(kNamesList) + ";";

// Builds the single text the server should receive for a batch; the test converts it from GBK to
// UTF-8 for comparison.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += t;
    return out;
}

TEST_F(OdbcSessionTest, ABatchGoesInOneRequestAndGivesEachQueryItsResult) {
    ASSERT_TRUE(open());
    const std::vector<std::string> queries = {logFileQuery("Shop"), logFileQuery("NoSuchDatabase"),
                                              kCountStatement, logFileQuery("销售库"),
                                              kNamesStatement};
    // One handle per query, in the order the queries were given.
    const std::vector<ResultSet> sets = session.runBatch(queries);
    ASSERT_EQ(sets.size(), 5u);
    // The whole batch reaches the server as one statement text.
    EXPECT_EQ(standin.server().statementTexts(),
              (std::vector<std::string>{gbkToUtf8(joined(queries))}));
    for (ResultSet rs : sets) EXPECT_NE(rs, 0);
    // Every query, even the one with no rows, gets a distinct nonzero handle.
    EXPECT_EQ(std::set<ResultSet>(sets.begin(), sets.end()).size(), 5u) << "distinct handles";

    EXPECT_EQ(session.readField(sets[0], "name").asText(), "Shop");
    session.moveNext(sets[0]);
    EXPECT_EQ(session.readField(sets[0], "name").asText(), "Shop_log");
    EXPECT_EQ(session.readField(sets[0], 5).kind, Kind::Int);
    EXPECT_EQ(session.readField(sets[1], "CurrentLocation").asText(), "") << "no rows";
    EXPECT_EQ(session.readField(sets[2], 1).asCount(), 6);
    session.moveNext(sets[3]);
    EXPECT_EQ(session.readField(sets[3], "name").asText(), "销售库_log");
    EXPECT_EQ(session.readField(sets[4], 1).asText(), "master");
    // sets[0] stays on its second row while other sets move.
    EXPECT_EQ(session.readField(sets[0], "name").asText(), "Shop_log") << "each moves alone";

    // Single queries are as before, next to the batch's results.
    const ResultSet single = session.runQuery(kNamesList);
    // Handles are handed out in increasing order, so a later single query's handle exceeds the
    // batch's last.
    EXPECT_GT(single, sets[4]);
    EXPECT_EQ(session.readField(single, 1).asText(), "master");
    EXPECT_EQ(session.readField(sets[4], 1).asText(), "master");
    // An empty batch gives an empty vector, not a zero.
    EXPECT_EQ(session.runBatch({}), std::vector<ResultSet>{});
}

TEST_F(OdbcSessionTest, ABatchThatCannotRunGivesZeroForEveryQuery) {
    ASSERT_TRUE(open());
    // A batch that cannot run gives a zero for each query rather than an empty vector.
    const std::vector<ResultSet> none(3, 0);
    const std::vector<std::string> good = {kCountStatement, logFileQuery("Shop"), kNamesStatement};
    struct Case {
        const char* what;
        std::vector<std::string> queries;
        bool sent;
    };
    // An empty text stops the batch before anything is sent; texts the server cannot parse reach
    // it as one request.
    const Case cases[] = {
        {"an empty text", {kCountStatement, "", kNamesStatement}, false},
        {"a text that does not parse", {kCountStatement, "SELEKT 1;", kNamesStatement}, true},
        {"an unclosed quote", {kCountStatement, logFileQuery("O'Brien"), kNamesStatement}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the server's records so the sent count covers this case only.
        standin.server().clearRecords();
        EXPECT_EQ(session.runBatch(c.queries), none);
        EXPECT_EQ(standin.server().statementTexts().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(countDatabases(), 6) << "the session stays usable";
    }

    auto refuse = standin.server().faults();
    // The server refuses multi-statement requests while this fault is set.
    refuse.refuseBatches = true;
    standin.server().setFaults(refuse);
    EXPECT_EQ(session.runBatch(good), none) << "a server that takes one statement a request";
    EXPECT_EQ(countDatabases(), 6) << "single queries still run";
    refuse.refuseBatches = false;
    standin.server().setFaults(refuse);

    // On a closed session a batch still gives one zero per query.
    session.closeConnection();
    EXPECT_EQ(session.runBatch(good), none) << "closed";
}

TEST_F(OdbcSessionTest, AFailedStatementEndsTheBatchsResults) {
    ASSERT_TRUE(open());
    // The failing third statement ends the results: it and the valid names query after it both get
    // 0, while the two before keep their handles.
    const std::vector<ResultSet> sets =
        session.runBatch({logFileQuery("Shop"), kCountStatement,
                          "SELECT nope FROM master.dbo.sysdatabases;", kNamesStatement});
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_NE(sets[0], 0);
    EXPECT_EQ(session.readField(sets[1], 1).asCount(), 6);
    EXPECT_EQ(sets[2], 0);
    EXPECT_EQ(sets[3], 0);
    EXPECT_EQ(countDatabases(), 6) << "the session stays usable";
}

TEST_F(OdbcSessionTest, AConnectionLostInTheMiddleOfABatchKeepsTheResultsBeforeIt) {
    ASSERT_TRUE(open());
    StatementFault cut;
    cut.action = StatementFault::Action::DropMidBatch;
    cut.pattern = "sys.master_files";
    // answered is 2, so the first two file queries' results get through before the cut, as sets 0
    // and 1 show.
    cut.answered = 2;
    // Fires once, so the connection opened next is left alone.
    cut.times = 1;
    standin.server().addStatementFault(cut);
    const std::vector<ResultSet> sets = session.runBatch(
        {logFileQuery("Shop"), logFileQuery("master"), logFileQuery("销售库"), kCountStatement});
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(session.readField(sets[0], "name").asText(), "Shop");
    EXPECT_EQ(session.readField(sets[1], "name").asText(), "master");
    EXPECT_EQ(sets[2], 0);
    EXPECT_EQ(sets[3], 0);
    EXPECT_EQ(session.runQuery(kCountList), 0) << "the connection is gone";
    EXPECT_EQ(session.runBatch({kCountStatement, kNamesStatement}), (std::vector<ResultSet>{0, 0}));
    ASSERT_TRUE(open());
    EXPECT_EQ(session.readField(sets[0], "name").asText(), "") << "released by the reopen";
    EXPECT_EQ(countDatabases(), 6);
}

// --- Column kinds of types the stand-in does not send ------------------------

TEST(FieldKindOf, FollowsTheOdbcSqlType) {
    // Maps ODBC SQL type codes the test server never sends. Numeric, decimal and bigint come back
    // as Text, bit as Bool, and every date and time type as DateTime.
    struct Case {
        int type;
        Kind kind;
    };
    const Case cases[] = {
        {SQL_CHAR, Kind::Text},
        {SQL_VARCHAR, Kind::Text},
        {SQL_LONGVARCHAR, Kind::Text},
        {SQL_WCHAR, Kind::Text},
        {SQL_WVARCHAR, Kind::Text},
        {SQL_WLONGVARCHAR, Kind::Text},
        {SQL_NUMERIC, Kind::Text},
        {SQL_DECIMAL, Kind::Text},
        {SQL_BIGINT, Kind::Text},
        {SQL_INTEGER, Kind::Int},
        {SQL_SMALLINT, Kind::Short},
        {SQL_TINYINT, Kind::Byte},
        {SQL_REAL, Kind::Float},
        {SQL_FLOAT, Kind::Double},
        {SQL_DOUBLE, Kind::Double},
        {SQL_BIT, Kind::Bool},
        {SQL_TYPE_DATE, Kind::DateTime},
        {SQL_TYPE_TIME, Kind::DateTime},
        {SQL_TYPE_TIMESTAMP, Kind::DateTime},
        {SQL_BINARY, Kind::Bytes},
        {SQL_VARBINARY, Kind::Bytes},
        {SQL_LONGVARBINARY, Kind::Bytes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fieldKindOf(c.type), c.kind) << "SQL type " << c.type;
    }
}

}  // namespace

namespace {

// --- Why a call failed ---------------------------------------------------------

// The stand-in's login sa without rights in msdb, as many monitoring logins are.
State msdbDeniedState() {
    State s = testState();
    // Queries into msdb are then refused, which the failure tests expect to see reported as
    // Refused.
    s.logins[0].readsMsdb = false;
    return s;
}

// Opens in SetUp with short timeouts, two seconds for login and one for queries, so the failure
// tests finish quickly.
class OdbcFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started());
        session.setLoginTimeout(2);
        session.setQueryTimeout(1);
        ASSERT_TRUE(open());
    }
    bool open() {
        return session.openConnection(standin.serverText(), Standin::kLogin, Standin::kPassword,
                                      "master");
    }
    TestPlatform platform;
    Standin standin{msdbDeniedState()};
    OdbcSession session{platform};
};

TEST_F(OdbcFailureTest, TellsATimeoutFromALostConnectionFromARefusal) {
    EXPECT_NE(session.runQuery(kCountList), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::None);

    // A parse error, an unknown database and missing rights in msdb are each reported as Refused.
    EXPECT_EQ(session.runQuery("SELEKT 1"), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused);
    EXPECT_FALSE(session.executeStatement("USE NoSuchDatabase"));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused);
    EXPECT_EQ(session.runQuery("SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases"), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused) << "no rights in msdb";

    StatementFault slow;
    slow.action = StatementFault::Action::Delay;
    slow.delayMs = 4000;
    slow.pattern = "count(NAME)";
    // Fires twice, so both the single query and the batch holding count(NAME) time out; the names
    // query after them runs.
    slow.times = 2;
    standin.server().addStatementFault(slow);
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Timeout);
    EXPECT_EQ(session.runBatch({kCountStatement, kNamesStatement}), (std::vector<ResultSet>{0, 0}));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Timeout);
    EXPECT_NE(session.runQuery(kNamesList), 0) << "a timeout leaves the session usable";

    StatementFault drop;
    drop.action = StatementFault::Action::DropConnection;
    // Drops the connection on the next statement containing USE; afterwards every call reports
    // Lost.
    drop.pattern = "USE";
    drop.times = 1;
    standin.server().addStatementFault(drop);
    EXPECT_FALSE(session.executeStatement("USE Shop"));
    EXPECT_EQ(session.lastFailure(), SqlFailure::Lost);
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Lost);

    // After close, a call reports Lost because there is no session; a new open clears it.
    session.closeConnection();
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Lost) << "no session";
    ASSERT_TRUE(open());
    EXPECT_EQ(session.lastFailure(), SqlFailure::None);
}

// SQL Server goes on with a batch after a statement it refused for rights: the
// answers after it are read, each in its place.
TEST_F(OdbcFailureTest, AStatementRefusedInsideABatchLeavesTheOthersTheirAnswers) {
    const std::string msdb =
        "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases WHERE primary_database = "
        "N'Shop';";
    // The two refused msdb statements get 0 in their places while the others keep their answers;
    // lastFailure still reports Refused.
    const std::vector<ResultSet> sets = session.runBatch(
        {logFileQuery("Shop"), msdb, kCountStatement, msdb, logFileQuery("销售库")});
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(session.readField(sets[0], "name").asText(), "Shop");
    EXPECT_EQ(sets[1], 0);
    EXPECT_EQ(session.readField(sets[2], 1).asCount(), 6);
    EXPECT_EQ(sets[3], 0);
    // The second row of the GBK-named database's file query is its log file.
    session.moveNext(sets[4]);
    EXPECT_EQ(session.readField(sets[4], "name").asText(), "销售库_log");
    EXPECT_EQ(session.lastFailure(), SqlFailure::Refused);
    EXPECT_EQ(session.readField(session.runQuery(kCountList), 1).asCount(), 6);
}

// A server that stops answering: each call comes back after about one timeout,
// says so, and a login to it fails after the login timeout.
TEST_F(OdbcFailureTest, AServerThatStopsAnsweringTimesOutEachCallOnce) {
    // The server stops answering every request from here on.
    standin.server().setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    EXPECT_EQ(session.runQuery(kCountList), 0);
    EXPECT_EQ(session.lastFailure(), SqlFailure::Timeout);
    const auto first = ms();
    // At least 900 ms, close to the one-second query timeout with slack for the clock, and under
    // 6000 so no call waits much longer.
    EXPECT_GE(first, 900);
    EXPECT_LT(first, 6000);
    EXPECT_EQ(session.runBatch({kCountStatement, kNamesStatement}), (std::vector<ResultSet>{0, 0}));
    // For the batch, only that some failure was recorded is checked.
    EXPECT_NE(session.lastFailure(), SqlFailure::None);
    const auto second = ms() - first;
    EXPECT_LT(second, 6000);
    // open uses the two-second login timeout set in SetUp, so it too fails well inside 6000 ms.
    EXPECT_FALSE(open());
    EXPECT_LT(ms() - first - second, 6000);
}

}  // namespace
