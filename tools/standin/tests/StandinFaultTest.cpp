// Injected faults as the SQL layer will meet them through unixODBC + FreeTDS.
#include <chrono>
#include <thread>

#include "StandinTestSupport.h"

namespace karvath::standin::test {
namespace {

using Clock = std::chrono::steady_clock;
using Action = StatementFault::Action;

// The count and the name list read the same catalog. With the sample state, the count is 8 and the
// list has 8 names unless a fault removes a database in between.
constexpr const char* kCount = "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES";
constexpr const char* kNames = "SELECT NAME FROM MASTER.DBO.SYSDATABASES";

// Returns true if any diagnostic carries the given SQLSTATE, for example "HYT00" for a query
// timeout or "08S01" for a lost link. Returns false for an empty list.
bool hasState(const std::vector<Diagnostic>& d, const std::string& state) {
    for (const Diagnostic& x : d) {
        if (x.sqlState == state) return true;
    }
    return false;
}

// Native error 18456 is SQL Server's login failure. The server records even a refused login,
// together with the password that was sent, and logins() returns the records in the order they
// arrived.
TEST_F(StandinOdbcTest, WrongPasswordIsRefusedWith18456) {
    OdbcConnection c;
    EXPECT_FALSE(c.connect(connectionString("not-the-password")));
    bool found = false;
    for (const Diagnostic& d : c.connectDiagnostics()) {
        if (d.nativeError == 18456) {
            found = true;
            EXPECT_NE(d.message.find("Login failed for user 'sa'."), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
    const auto logins = server_->logins();
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back().password, "not-the-password");
    EXPECT_FALSE(logins.back().accepted);
    // The server keeps serving.
    auto ok = connect();
    EXPECT_TRUE(ok->execute(kCount).ok);
}

// Each setFaults call replaces the whole fault set. Because slow is a fresh Faults, logins are no
// longer refused once it is applied.
TEST_F(StandinOdbcTest, RefusedAndDelayedLogins) {
    Faults refuse;
    refuse.refuseLogins = true;
    server_->setFaults(refuse);
    OdbcConnection refused;
    EXPECT_FALSE(refused.connect(connectionString()));

    Faults slow;
    slow.loginDelayMs = 300;
    server_->setFaults(slow);
    const auto start = Clock::now();
    auto c = connect();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(c->execute(kCount).ok);

    // A login slower than the client's login timeout fails on the client's side.
    slow.loginDelayMs = 3000;
    server_->setFaults(slow);
    OdbcConnection late;
    // The second argument to connect is the client's login timeout in seconds. One second is far
    // shorter than the 3000 ms delay, so the client gives up first.
    EXPECT_FALSE(late.connect(connectionString(), 1));
}

// The demand for encryption fails the handshake before any LOGIN7 is read. That is why no login is
// recorded at all.
TEST_F(StandinOdbcTest, EncryptionDemandedByTheClientIsRefused) {
    OdbcConnection c;
    EXPECT_FALSE(c.connect(connectionString(kPassword, "Encryption=require;")));
    EXPECT_TRUE(server_->logins().empty());
}

TEST_F(StandinOdbcTest, QueryTimeoutCancelsADelayedStatement) {
    // The fields are, in order: action, pattern, a flag (false here, where the pattern is matched
    // as plain text), delay in ms, error number, a database name, and a count of firings. This
    // fault delays any statement containing "DBCC SHRINKFILE" by 5000 ms.
    server_->addStatementFault({Action::Delay, "DBCC SHRINKFILE", false, 5000, 0, "", 0});
    auto c = connect();
    ASSERT_TRUE(c->execute("USE Shop").ok);
    const auto start = Clock::now();
    // The second argument is the query timeout in seconds. After 1 s the client cancels and
    // reports HYT00, well before the 5000 ms delay ends. The check on the log size below shows the
    // cancelled shrink did nothing: 10000 is the sample log size in pages.
    const Result r = c->execute("DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)", 1);
    const auto took = Clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(hasState(r.diagnostics, "HYT00")) << r.messages();
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    // Cancelled: the log was not shrunk, and the connection goes on.
    EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), 10000);
    const Result next = c->execute(kCount);
    EXPECT_TRUE(next.ok) << next.messages();
    EXPECT_EQ(next.rows.size(), 1u);
}

TEST_F(StandinOdbcTest, DelayShorterThanTheTimeoutOnlySlowsDown) {
    // The flag is true for a pattern like "^select count", which here matches "SELECT
    // count(NAME)". The delay of 200 ms fits well within the 5 s timeout. The last field, 1, makes
    // the fault remove itself after firing once.
    server_->addStatementFault({Action::Delay, "^select count", true, 200, 0, "", 1});
    auto c = connect();
    const auto start = Clock::now();
    const Result r = c->execute(kCount, 5);
    EXPECT_TRUE(r.ok) << r.messages();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(server_->faults().statements.empty());  // fired its one time
}

// Stuck from a statement on: each statement waits for the cancel, which is
// acknowledged and leaves nothing done; new logins still work.
TEST_F(StandinOdbcTest, AStuckServerHoldsEveryStatementUntilCancelled) {
    // GetStuck sets faults().stuck. From then on every statement, on any connection, waits for a
    // cancel, and only a new fault set clears it, as setFaults({}) does at the end.
    server_->addStatementFault({Action::GetStuck, "DBCC SHRINKFILE", false, 0, 0, "", 1});
    auto c = connect();
    ASSERT_TRUE(c->execute("USE Shop").ok);
    for (const char* sql : {"DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)", kCount}) {
        const Result r = c->execute(sql, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(hasState(r.diagnostics, "HYT00")) << r.messages();
    }
    EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), 10000);
    EXPECT_TRUE(server_->faults().stuck);
    auto again = connect();
    // The new login succeeds, but its first statement is held like all the others until the 1 s
    // timeout cancels it.
    EXPECT_FALSE(again->execute(kCount, 1).ok);
    server_->setFaults({});
    EXPECT_TRUE(again->execute(kCount).ok);
}

// Silent: nothing is answered, not even the cancel. (A login to it is tried
// through Karvath's session, which tells FreeTDS to speak TDS 7.4: without it
// FreeTDS falls back to TDS 5.0 after a login timeout and waits for ever.)
TEST_F(StandinOdbcTest, ASilentServerAnswersNothing) {
    auto c = connect();
    // The fault is added after connecting, so the login itself is answered. A silent server does
    // not even acknowledge the cancel, yet the client still returns within 5 s.
    server_->addStatementFault({Action::GoSilent, "count(NAME)", false, 0, 0, "", 1});
    const auto start = Clock::now();
    EXPECT_FALSE(c->execute(kCount, 1).ok);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_TRUE(server_->faults().silent);
    // The statement is recorded before the server goes silent, so the last recorded text is the
    // one that triggered the fault.
    EXPECT_TRUE(server_->statementTexts().back().find("count(NAME)") != std::string::npos);
}

// A login without rights in msdb: error 229 for msdb's tables, the rest open.
// (That the batch goes on after it is read through Karvath's session.)
TEST_F(StandinOdbcTest, MsdbRefusedForALoginWith229) {
    // The change is made to logins[0], the login that connect() uses. The batch reads msdb first
    // and the master catalog second.
    server_->update([](State& s) { s.logins[0].readsMsdb = false; });
    auto c = connect();
    const Result r = c->execute(
        "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases; SELECT count(NAME) FROM "
        "MASTER.DBO.SYSDATABASES");
    EXPECT_TRUE(r.hasNative(229)) << r.messages();
    const Result alone = c->execute(kCount);
    EXPECT_TRUE(alone.ok);
    EXPECT_FALSE(c->execute("SELECT count(*) FROM msdb.dbo.backupset").ok);
    EXPECT_TRUE(c->execute("SELECT count(*) FROM sys.databases").ok) << "sys.databases is open";
}

// A login denied SELECT on sys.database_mirroring: error 229 for a statement
// that reads it, in a subquery too; sys.databases alone stays open.
TEST_F(StandinOdbcTest, MirroringRefusedForALoginWith229) {
    // With readsMirroring false, any statement that touches sys.database_mirroring fails, even
    // when it appears only in a subquery. The same statement without it still runs.
    server_->update([](State& s) { s.logins[0].readsMirroring = false; });
    auto c = connect();
    const Result guard = c->execute(
        "SELECT *, (SELECT count(mirroring_guid) FROM sys.database_mirroring WHERE database_id = "
        "db_id(N'Shop')) AS karvath_mirrored FROM sys.databases WHERE name = N'Shop'");
    EXPECT_FALSE(guard.ok);
    EXPECT_TRUE(guard.hasNative(229)) << guard.messages();
    // The error fails the whole statement, so no row of sys.databases is returned for it either.
    EXPECT_TRUE(guard.rows.empty());
    EXPECT_FALSE(c->execute("SELECT count(*) FROM sys.database_mirroring").ok);
    const Result model =
        c->execute("SELECT recovery_model_desc FROM sys.databases WHERE name = N'Shop'");
    ASSERT_TRUE(model.ok) << model.messages();
    ASSERT_EQ(model.rows.size(), 1u);
    EXPECT_EQ(model.rows[0][0], "FULL");
    EXPECT_TRUE(c->execute("SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases").ok);
}

// Each case injects one permission error by its native number and expects SQL Server's text for
// it. After each case the test checks that nothing ran: recovery is still Full and the log size is
// unchanged. It also checks that the connection still accepts statements.
TEST_F(StandinOdbcTest, PermissionErrors) {
    struct Case {
        int number;
        const char* pattern;
        const char* statement;
        const char* text;
    };
    const char* const toSimple = "ALTER DATABASE Shop SET RECOVERY SIMPLE ";
    const char* const shrink = "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)";
    const Case cases[] = {
        {5011, "ALTER DATABASE", toSimple,
         "User does not have permission to alter database 'Shop', the database does not exist, "
         "or the database is not in a state that allows access checks."},
        {15247, "ALTER DATABASE", toSimple,
         "User does not have permission to perform this action."},
        {2571, "DBCC SHRINKFILE", shrink, "User does not have permission to run DBCC SHRINKFILE."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.number);
        Faults f;
        f.statements.push_back({Action::PermissionError, k.pattern, false, 0, k.number, "", 0});
        server_->setFaults(f);
        auto c = connect();
        // The log size is taken before the statement so it can be compared afterwards. The value
        // -1 stands for a file that was not found.
        const std::int64_t pages = server_->fileSizePages("Shop", "Shop_log").value_or(-1);
        ASSERT_TRUE(c->execute("USE Shop").ok);
        const Result r = c->execute(k.statement);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.diagnostics.empty());
        EXPECT_EQ(r.diagnostics[0].nativeError, k.number);
        EXPECT_NE(r.diagnostics[0].message.find(k.text), std::string::npos) << r.messages();
        EXPECT_EQ(server_->recovery("Shop"), Recovery::Full);
        EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), pages);
        EXPECT_TRUE(c->execute("USE Shop").ok);
    }
}

TEST_F(StandinOdbcTest, DroppedConnections) {
    {
        SCOPED_TRACE("on a matching statement");
        Faults f;
        // The pattern "USE " with a trailing space does not match the count query. That lets the
        // count succeed first and the drop happen on "USE Shop".
        f.statements.push_back({Action::DropConnection, "USE ", false, 0, 0, "", 0});
        server_->setFaults(f);
        auto c = connect();
        EXPECT_TRUE(c->execute(kCount).ok);
        const Result r = c->execute("USE Shop");
        EXPECT_FALSE(r.ok);
        // FreeTDS reports the lost connection as its own error 20017 (or 08S01 on a write).
        EXPECT_TRUE(r.hasNative(20017) || hasState(r.diagnostics, "08S01")) << r.messages();
        // Once the connection has been dropped, every later statement on it fails too.
        EXPECT_FALSE(c->execute(kCount).ok);
    }
    {
        SCOPED_TRACE("right after login");
        Faults f;
        // The drop can come before or after the driver sees the login succeed. The test only
        // requires that no statement gets through when the connect call does report success.
        f.dropAfterLogin = true;
        server_->setFaults(f);
        OdbcConnection c;
        if (c.connect(connectionString())) {
            EXPECT_FALSE(c.execute(kCount).ok);
        }
    }
    {
        SCOPED_TRACE("after two requests");
        Faults f;
        f.dropAfterStatements = 2;
        server_->setFaults(f);
        const std::size_t before = server_->statements().size();
        auto c = connect();
        // The driver's own requests after login count too.
        const std::size_t driverRequests = server_->statements().size() - before;
        bool failed = false;
        for (std::size_t i = driverRequests; i < 3; ++i) failed = failed || !c->execute(kCount).ok;
        EXPECT_TRUE(failed);
    }
}

TEST_F(StandinOdbcTest, DatabaseDroppedBetweenCountAndNames) {
    // The database name "Odd" in the sixth field is the one removed. The drop happens after the
    // count is answered, so the count still shows 8 while the list shows 7. recovery("Odd") then
    // returns an empty value.
    server_->addStatementFault({Action::DropDatabase, kCount, false, 0, 0, "Odd", 1});
    auto c = connect();
    const Result count = c->execute(kCount);
    EXPECT_EQ(count.rows.at(0).at(0), "8");
    const Result names = c->execute(kNames);
    EXPECT_EQ(names.rows.size(), 7u);
    EXPECT_FALSE(server_->recovery("Odd"));
}

// The query ends in ';', so several calls can be joined into one batch text.
std::string fileQuery(const std::string& name) {
    return "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
           "sys.master_files where database_id=db_id(N'" +
           name + "');";
}

// The latency wait applies once per response. PRELOGIN and LOGIN7 each take one wait, so
// connecting takes at least 2×150 = 300 ms. The batch of three statements is one request: one
// wait, one record, and 3+2+1 = 6 rows (Shop's three files, Odd's two, the count). A negative
// latency is stored as 0.
TEST_F(StandinOdbcTest, LatencyWaitsBeforeEveryResponse) {
    EXPECT_EQ(server_->latency(), 0);
    server_->setLatency(150);
    EXPECT_EQ(server_->latency(), 150);
    auto start = Clock::now();
    auto c = connect();
    // PRELOGIN and LOGIN7 are answered after a wait each.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    const std::size_t before = server_->statements().size();
    start = Clock::now();
    const Result batch = c->execute(fileQuery("Shop") + fileQuery("Odd") + kCount);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_TRUE(batch.ok) << batch.messages();
    EXPECT_EQ(batch.rows.size(), 3u + 2u + 1u) << "every result of the batch";
    EXPECT_EQ(server_->statements().size(), before + 1) << "one request, one wait";
    server_->setLatency(-5);
    EXPECT_EQ(server_->latency(), 0);

    // Here the latency is given at construction, as the fourth field of ServerOptions. Prelogin,
    // login and one statement are three responses, so they take at least 3×100 = 300 ms.
    Server distant(sampleState(data_.path()), ServerOptions{"127.0.0.1", 0, 0, 100});
    const int port = distant.start();
    ASSERT_NE(port, 0);
    EXPECT_EQ(distant.latency(), 100);
    OdbcConnection far;
    start = Clock::now();
    ASSERT_TRUE(far.connect(karvathConnectionString(dsn_.path(), port, kUser, kPassword)));
    EXPECT_TRUE(far.execute(kCount).ok);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

// With refuseBatches set, a text holding more than one statement is refused whole with error 102,
// and none of it runs. A single statement with a trailing ';' still counts as one statement.
TEST_F(StandinOdbcTest, RefusedBatchesRunNothingAndSingleStatementsStillRun) {
    Faults f;
    f.refuseBatches = true;
    server_->setFaults(f);
    auto c = connect();
    const Result refused =
        c->execute(std::string("ALTER DATABASE Shop SET RECOVERY SIMPLE;") + kCount);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.hasNative(102)) << refused.messages();
    EXPECT_TRUE(refused.rows.empty());
    EXPECT_EQ(server_->recovery("Shop"), Recovery::Full) << "nothing of it ran";
    EXPECT_TRUE(c->execute(fileQuery("Shop")).ok) << "one statement, ending in ';'";
    EXPECT_TRUE(c->execute(kCount).ok);
    f.refuseBatches = false;
    server_->setFaults(f);
    EXPECT_TRUE(c->execute(fileQuery("Shop") + fileQuery("Odd")).ok);
}

// DropMidBatch with answered = 1 sends the results of the first statement in the batch. It then
// closes the connection when it reaches the statement matching "Odd". Since times = 1, a new
// connection runs the Odd query normally.
TEST_F(StandinOdbcTest, ADropInTheMiddleOfABatchAnswersItsFirstStatements) {
    StatementFault cut;
    cut.action = Action::DropMidBatch;
    cut.pattern = "Odd";
    cut.answered = 1;
    cut.times = 1;
    server_->addStatementFault(cut);
    auto c = connect();
    const Result r = c->execute(fileQuery("Shop") + fileQuery("Odd") + fileQuery("Light"));
    EXPECT_FALSE(r.ok);
    // The second row of Shop's files is the log, as MasterFilesInFileIdOrder lists them in file id
    // order.
    ASSERT_EQ(r.rows.size(), 3u) << "Shop's three files, then the connection ends";
    EXPECT_EQ(r.rows[1].at(1), "Shop_log");
    EXPECT_FALSE(c->execute(kCount).ok);
    auto again = connect();
    EXPECT_TRUE(again->execute(fileQuery("Odd")).ok) << "fired once";
}

TEST_F(StandinOdbcTest, StopEndsOpenAndWaitingConnections) {
    // The 60 s delay on any statement containing "USE" keeps the busy connection inside the server
    // while stop() runs.
    server_->addStatementFault({Action::Delay, "USE", false, 60000, 0, "", 0});
    auto idle = connect();
    auto busy = connect();
    std::thread waiting([&] { busy->execute("USE Shop", 0); });
    // The loop polls until the server has recorded "USE Shop". This guarantees stop() is called
    // while that statement is in its delay and not before it arrives. A timeout of 0 keeps the
    // client waiting without cancelling.
    while (server_->statementTexts().empty() || server_->statementTexts().back() != "USE Shop") {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server_->stop();  // joins every connection thread, the delayed one included
    waiting.join();
    EXPECT_FALSE(idle->execute(kCount).ok);
}

}  // namespace
}  // namespace karvath::standin::test
