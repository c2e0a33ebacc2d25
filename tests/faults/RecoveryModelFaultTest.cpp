// A cleanup against databases in each recovery model, a login that may not
// read msdb, and a session that drops before the first statement: the
// database ends in the model it had, a doubt about log shipping stops only an
// unattended cleanup, and no amount is written from a size never read.
#include <algorithm>
#include <functional>

#include "FaultFixture.h"

namespace faults {
namespace {

using karvath::standin::Database;
using karvath::standin::Faults;
using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

const char* const kFileQuery = "select database_id,name,physical_name AS CurrentLocation";

// The activity log with each line's time cut off.
std::string untimed(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::size_t cut = text.find("  ", at);
        const std::size_t from = cut < end ? cut + 2 : at;
        out += text.substr(from, end - from);
        at = end;
    }
    return out;
}

class RecoveryFaults : public FaultTest {
protected:
    // Shop: a real log of 8 MB that shrinks to 128 KB in simple recovery,
    // with log backups recorded in msdb.
    void serveShop(Recovery recovery, const std::function<void(State&)>& more = {}) {
        State s = systemState(os.directory());
        addRealLog(s, "Shop", "Shop_log.ldf", 1024, 16, recovery).logBackups = 3;
        if (more) more(s);
        serve(std::move(s));
        start();
        connect(true);
        choose("Shop");
        mark = server().statementTexts().size();
    }
    std::string log() { return untimed(activityLog()); }
    std::int64_t shopPages() { return server().fileSizePages("Shop", "Shop_log").value_or(-1); }
    // Statements and msdb's question on its own, since the connect.
    Texts sent() { return statementsSince(mark); }
    std::size_t acceptedLogins() {
        const auto all = server().logins();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const auto& l) { return l.accepted; }));
    }
    std::size_t mark = 0;
};

const Texts kFull = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                     "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                     "ALTER DATABASE Shop SET RECOVERY FULL"};
const Texts kBulkLogged = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                           "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                           "ALTER DATABASE Shop SET RECOVERY BULK_LOGGED"};
const Texts kSimple = {"USE Shop", "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)"};
const std::string kFreed = "Shop清理完毕，共释放了8.064MB\r\n";
const std::string kChainBroken = "Shop的日志备份链已中断，请尽快做一次完整备份\r\n";

struct ModelCase {
    const char* label;
    Recovery before;
    // A fault of the case, added after the connect.
    std::function<void(karvath::standin::Server&)> fault;
    Texts statements;
    Recovery after;
    std::string log;
    std::int64_t pages;  // the log's size afterwards
};

class RecoveryModels : public RecoveryFaults, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(RecoveryModels, TheDatabaseEndsInTheModelItHad) {
    const ModelCase& c = GetParam();
    serveShop(c.before);
    if (c.fault) c.fault(server());
    view.click(按钮_一键清理);
    const Texts all = sent();
    Texts statements;
    for (const std::string& s : all)
        if (s.rfind("SELECT", 0) != 0) statements.push_back(s);
    // The cleanup's own statements first; a failed switch back is retried after them.
    ASSERT_GE(statements.size(), c.statements.size());
    EXPECT_EQ(Texts(statements.begin(), statements.begin() + c.statements.size()), c.statements);
    EXPECT_EQ(server().recovery("Shop"), c.after);
    EXPECT_EQ(log(), c.log);
    EXPECT_EQ(shopPages(), c.pages);
    expectCleanupFinished();
}

StatementFault denied(const char* pattern) {
    return {Action::PermissionError, pattern, false, 0, 5011, "", 0};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryModels,
    ::testing::Values(
        ModelCase{"Full", Recovery::Full, {}, kFull, Recovery::Full, kFreed + kChainBroken, 16},
        ModelCase{"BulkLogged",
                  Recovery::BulkLogged,
                  {},
                  kBulkLogged,
                  Recovery::BulkLogged,
                  kFreed + kChainBroken,
                  16},
        // No switch at all, and no chain to break.
        ModelCase{"Simple", Recovery::Simple, {}, kSimple, Recovery::Simple, kFreed, 16},
        ModelCase{"BulkLoggedNotRestored", Recovery::BulkLogged,
                  [](auto& s) { s.addStatementFault(denied("SET RECOVERY BULK_LOGGED")); },
                  kBulkLogged, Recovery::Simple,
                  "Shop未能恢复为大容量日志恢复模式，请手动执行 ALTER DATABASE [Shop] SET "
                  "RECOVERY BULK_LOGGED\r\n",
                  16},
        ModelCase{"FullNotRestored", Recovery::Full,
                  [](auto& s) { s.addStatementFault(denied("SET RECOVERY FULL")); }, kFull,
                  Recovery::Simple,
                  "Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY "
                  "FULL\r\n",
                  16},
        // The guard unanswered (an older server): the model is asked once more
        // on its own, and the database ends in it, not in full recovery.
        ModelCase{"GuardUnansweredKeepsItsModel", Recovery::BulkLogged,
                  [](auto& s) {
                      s.addStatementFault({Action::PermissionError, "sys.database_mirroring", false,
                                           0, 208, "", 0});
                  },
                  kBulkLogged, Recovery::BulkLogged,
                  "Shop无法确认数据库是否联机、只读、为快照、已配置镜像或属于可用性组（无法读取 "
                  "sys.databases），已照常清理\r\n" +
                      kFreed + kChainBroken,
                  16}),
    [](const auto& info) { return std::string(info.param.label); });

// tempdb is in simple recovery and cannot be switched: only the shrink is sent,
// and no statement by hand is asked for.
TEST_F(RecoveryFaults, TempdbIsOnlyShrunk) {
    serveShop(Recovery::Full);
    choose("tempdb");
    mark = server().statementTexts().size();
    view.click(按钮_一键清理);
    Texts statements;
    for (const std::string& s : sent())
        if (s.rfind("SELECT", 0) != 0) statements.push_back(s);
    EXPECT_EQ(statements, (Texts{"USE tempdb", "DBCC SHRINKFILE (N'templog' , 0, TRUNCATEONLY)"}));
    EXPECT_EQ(server().recovery("tempdb"), Recovery::Simple);
    EXPECT_EQ(log().find("未能恢复"), std::string::npos) << log();
    EXPECT_EQ(log().find("ALTER DATABASE"), std::string::npos) << log();
}

// --- a login without rights in msdb ---

void denyMsdb(State& s) { s.logins[0].readsMsdb = false; }

TEST_F(RecoveryFaults, MsdbRefusedByHandCleansAndSaysSo) {
    serveShop(Recovery::Full, denyMsdb);
    view.click(按钮_一键清理);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(shopPages(), 16);
    // msdb's backup count cannot be read either: no chain line.
    EXPECT_EQ(log(), "Shop无法确认是否配置了日志传送（无权读取 msdb），已照常清理\r\n" + kFreed);
    expectCleanupFinished();
}

TEST_F(RecoveryFaults, MsdbRefusedUnattendedLeavesTheLogAlone) {
    State s = systemState(os.directory());
    addRealLog(s, "Shop", "Shop_log.ldf", 131072, 16);
    denyMsdb(s);
    serve(std::move(s));
    start();
    connect(true);
    choose("Shop");
    clock.set(2021, 3, 15, 9, 0, 0);
    armDailyCheck(9, 0, 3);
    mark = server().statementTexts().size();

    view.runFor(8000);

    Texts statements;
    for (const std::string& t : sent())
        if (t.rfind("SELECT", 0) != 0) statements.push_back(t);
    EXPECT_TRUE(statements.empty()) << statements.front();
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    EXPECT_EQ(activityLog(),
              "2021年3月15日9时0分3秒  Shop检测到日志大小1048.576MB\r\n"
              "2021年3月15日9时0分3秒  Shop检测到日志大小1.048576GB\r\n"
              "2021年3月15日9时0分3秒  Shop未清理：无法确认是否为日志传送的主数据库（无权读取 "
              "msdb）\r\n");
    EXPECT_EQ(view.messageTexts(), (Texts{"连接成功"}));
    expectCleanupFinished();
}

// A log shipping primary is still refused for a login that may read msdb,
// whatever the other answers.
TEST_F(RecoveryFaults, MsdbAnsweredStillGuardsLogShipping) {
    serveShop(Recovery::Full, [](State& s) { s.findDatabase("Shop")->logShippingPrimary = true; });
    view.click(按钮_一键清理);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(log(),
              "Shop未清理：数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送\r\n");
}

// --- the session gone before the first statement ---

struct DropCase {
    const char* label;
    const char* at;  // the question whose connection drops
};

class DropBeforeStatements : public RecoveryFaults,
                             public ::testing::WithParamInterface<DropCase> {};

// Dropped once (a server restart): reopened, asked again, cleaned.
TEST_P(DropBeforeStatements, ReopensOnceAndCleans) {
    serveShop(Recovery::Full);
    server().addStatementFault({Action::DropConnection, GetParam().at, false, 0, 0, "", 1});
    const std::size_t logins = acceptedLogins();
    view.click(按钮_一键清理);
    EXPECT_GT(acceptedLogins(), logins);
    EXPECT_EQ(shopPages(), 16);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(log(), kFreed + kChainBroken);
    EXPECT_EQ(log().find("-"), std::string::npos);
}

// Down for good: nothing is sent, and the line says why; never an amount.
TEST_P(DropBeforeStatements, ServerDownSendsNothingAndSaysItCouldNotConnect) {
    serveShop(Recovery::Full);
    Faults down;
    down.refuseLogins = true;
    down.statements.push_back({Action::DropConnection, GetParam().at, false, 0, 0, "", 0});
    server().setFaults(down);
    const auto took = timed([&] { view.click(按钮_一键清理); });
    Texts statements;
    for (const std::string& t : sent())
        if (t.rfind("SELECT", 0) != 0 && t.rfind("select", 0) != 0) statements.push_back(t);
    EXPECT_TRUE(statements.empty());
    EXPECT_EQ(shopPages(), 1024);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(log(), "Shop未清理：无法连接数据库\r\n");
    EXPECT_LT(took, kHangLimit);
    expectCleanupFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, DropBeforeStatements,
                         ::testing::Values(DropCase{"AtTheGuard", "sys.database_mirroring"},
                                           DropCase{"AtTheSizeBefore", kFileQuery}),
                         [](const auto& info) { return std::string(info.param.label); });

// The server becomes unreachable right after it applied the switch to simple
// recovery: the shrink did not run, the model cannot be read back, and an
// unanswered read is not taken for full recovery.
TEST_F(RecoveryFaults, UnreachableRightAfterTheSwitchToSimpleSaysFullWasNotRestored) {
    serveShop(Recovery::Full);
    // The click is at 0; the switch to simple goes at 500 ms, the next statement at 1000.
    view.at(clock.ms() + 700, [&] {
        Faults down;
        down.refuseLogins = true;
        down.statements.push_back({Action::DropConnection, ".", true, 0, 0, "", 0});
        server().setFaults(down);
    });
    view.click(按钮_一键清理);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Simple);
    EXPECT_EQ(log(),
              "Shop日志收缩失败：无法连接数据库\r\n"
              "Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL\r\n");
    expectCleanupFinished();
}

// The same for a database in bulk-logged recovery: the line names that model.
TEST_F(RecoveryFaults, UnreachableAfterTheSwitchFromBulkLoggedNamesBulkLogged) {
    serveShop(Recovery::BulkLogged);
    view.at(clock.ms() + 700, [&] {
        Faults down;
        down.refuseLogins = true;
        down.statements.push_back({Action::DropConnection, ".", true, 0, 0, "", 0});
        server().setFaults(down);
    });
    view.click(按钮_一键清理);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Simple);
    EXPECT_EQ(log(),
              "Shop日志收缩失败：无法连接数据库\r\n"
              "Shop未能恢复为大容量日志恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY "
              "BULK_LOGGED\r\n");
}

}  // namespace
}  // namespace faults
