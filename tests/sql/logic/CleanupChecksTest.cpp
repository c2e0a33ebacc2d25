// What the cleanup asks around its four statements: the log's logical name,
// whether the database may be cleaned, why its log is held, and whether its
// log backup chain breaks.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SqlLogicFixture.h"
#include "check/CleanupChecks.h"
#include "check/CleanupText.h"
#include "check/Recovery.h"

namespace {

using Texts = std::vector<std::string>;
using F = FakeSession;

// The four statements a cleanup of Shop is expected to send in FULL recovery: switch to simple,
// enter the database, shrink the log file by its logical name, switch back. The first line's
// trailing space is part of the expected text.
const Texts kShopStatements = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                               "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                               "ALTER DATABASE Shop SET RECOVERY FULL"};
// Lines are compared without their times (see untimed).
const std::string kAt = "Shop";

// The guard's answer for Shop: sys.databases' own columns and the two counts.
struct GuardRow {
    // The defaults describe a database the guard lets through: online, writable, not a snapshot,
    // not in an availability group, not mirrored and not a log shipping primary.
    std::string state = "ONLINE";
    int readOnly = 0;
    FieldValue source{};   // NULL unless a snapshot
    FieldValue replica{};  // NULL unless in an availability group
    int mirrored = 0;
    int logShippingPrimary = 0;
};

// Fixture shared by the cleanup tests; SetUp registers three databases, including HR, whose log
// file is named differently from its database.
class CleanupChecks : public SqlLogicTest {
protected:
    void SetUp() override {
        db.setDatabases({{"master", "D:\\Data\\mastlog.ldf", 256},
                         {"Shop", "D:\\Data\\Shop_log.ldf", 248},
                         {"HR", "D:\\Data\\HR_Journal.ldf", 248}});
    }
    // On another server, Shop chosen; the shrink leaves `afterPages` in the catalogue.
    void remote(const std::string& database, int beforePages, int afterPages) {
        // The log starts at `beforePages`; the hook below moves it to `afterPages` once the shrink
        // has been sent, so the after-measurement sees the change.
        db.setLogPages(database, beforePages);
        // The hook captures the database and page count by value, so it stays valid after remote
        // returns; rfind(..., 0) == 0 matches only statements that begin with DBCC.
        db.afterStatement = [this, database, afterPages](const std::string& sql) {
            if (sql.rfind("DBCC", 0) == 0) db.setLogPages(database, afterPages);
        };
        connectedTo("10.0.0.5");
        chosen(database);
    }
    // Installs answers for both guard queries. The columns follow sys.databases, plus the
    // mirroring count that the guard query adds under its own alias.
    void guard(const GuardRow& g) {
        // The answer's first part holds the column names and its second the rows; there is exactly
        // one row, whose recovery_model_desc is always FULL here, and index 6 of that row is that
        // column.
        db.answers[cleanupGuardQuery("Shop")] = {
            {"name", "database_id", "state_desc", "is_read_only", "source_database_id",
             "replica_id", "recovery_model_desc", "karvath_mirrored"},
            {{F::text("Shop"), F::integer(5), F::text(g.state), boolean(g.readOnly), g.source,
              g.replica, F::text("FULL"), F::integer(g.mirrored)}}};
        // The count has no column name, just as a bare count(*) would return it.
        db.answers[logShippingQuery("Shop")] = {{""}, {{F::integer(g.logShippingPrimary)}}};
    }
    // Sets the answer to the log reuse wait query, which the cleanup reads to explain a log that
    // did not shrink.
    void logReuseWaitIs(const std::string& code) {
        db.answers[logReuseWaitQuery("Shop")] = {{"log_reuse_wait_desc"}, {{F::text(code)}}};
    }
    // Sets the number of log backups msdb reports for Shop; tests that never call this leave that
    // query unanswered.
    void logBackups(int count) {
        db.answers[logBackupCountQuery("Shop")] = {{""}, {{F::integer(count)}}};
    }
    // An integer value re-tagged as Bool, so is_read_only arrives as a boolean column rather than
    // a number.
    static FieldValue boolean(int b) {
        FieldValue v = F::integer(b);
        v.kind = FieldValue::Kind::Bool;
        return v;
    }
    // The full text of the activity log edit box, times included.
    std::string log() { return view.state(编辑框_log).text; }
    // The activity log with each line's time cut off (loops of runs move the clock).
    std::string untimed() {
        std::string out;
        const std::string text = log();
        // Walks the log one CRLF-terminated line at a time; a last line without CRLF runs to the
        // end of the text.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            end = end == std::string::npos ? text.size() : end + 2;
            // The search for the double space is not limited to the current line, so a hit in a
            // later line gives cut >= end, and the whole line is kept unchanged.
            const std::size_t cut = text.find("  ", at);
            // For "12:00:01  Shop清理完毕\r\n" the cut falls after the time and its two spaces, so
            // only "Shop清理完毕\r\n" is appended.
            out += text.substr(cut < end ? cut + 2 : at, end - (cut < end ? cut + 2 : at));
            at = end;
        }
        return out;
    }
};

// --- the log's logical name ---

TEST(CleanupStatements, ShrinkTheLogByItsLogicalName) {
    // Index 2 is the shrink statement; HR's log is named HR_Journal, not HR_log.
    EXPECT_EQ(cleanupStatements("HR", "HR_Journal")[2],
              "DBCC SHRINKFILE (N'HR_Journal' , 0, TRUNCATEONLY)");
    EXPECT_EQ(cleanupStatements("Shop", "Shop_log"), kShopStatements);
    // An empty logical name yields the same statements as "Shop_log", that is, the database name
    // followed by _log.
    EXPECT_EQ(cleanupStatements("Shop", ""), kShopStatements);
    // Single quotes inside the name are doubled inside the N'...' literal, while the space is
    // kept.
    EXPECT_EQ(cleanupStatements("O'Brien", "O'Brien log")[2],
              "DBCC SHRINKFILE (N'O''Brien log' , 0, TRUNCATEONLY)");
}

// The third argument is the recovery model the database was in; the last statement restores it.
TEST(CleanupStatements, EndInTheRecoveryModelTheDatabaseHad) {
    EXPECT_EQ(cleanupStatements("Shop", "Shop_log", "FULL"), kShopStatements);
    EXPECT_EQ(cleanupStatements("Shop", "Shop_log", "BULK_LOGGED"),
              (Texts{kShopStatements[0], kShopStatements[1], kShopStatements[2],
                     "ALTER DATABASE Shop SET RECOVERY BULK_LOGGED"}));
    // Already simple: nothing to switch, only the shrink in the database.
    EXPECT_EQ(cleanupStatements("Shop", "Shop_log", "SIMPLE"),
              (Texts{kShopStatements[1], kShopStatements[2]}));
    // A model not known is not switched either way: only the shrink.
    EXPECT_EQ(cleanupStatements("Shop", "Shop_log", ""),
              (Texts{kShopStatements[1], kShopStatements[2]}));
}

// HR's catalogue answer gets the logical name HR_Journal at row 1, column 1, so the statements
// must use that name instead of HR_log.
TEST_F(CleanupChecks, ALogNamedOtherwiseIsShrunkByTheCatalogueName) {
    db.answers[F::fileQuery("HR")].rows.at(1).at(1) = F::text("HR_Journal");
    remote("HR", 248, 62);
    // Only queries sent from here on, that is, during the click, are counted.
    const std::size_t queriesBefore = db.sent.size();
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, (Texts{"ALTER DATABASE HR SET RECOVERY SIMPLE ", "USE HR",
                                    "DBCC SHRINKFILE (N'HR_Journal' , 0, TRUNCATEONLY)",
                                    "ALTER DATABASE HR SET RECOVERY FULL"}));
    // The name came with the before-measurement: one file query before the statements.
    int fileQueries = 0;
    // Counts file queries sent between the click and the first cleanup statement; more than one
    // would mean the name was fetched separately from the measurement.
    for (std::size_t i = queriesBefore; i < db.sent.size() && db.sent[i] != db.statements[0]; ++i)
        fileQueries += db.sent[i] == F::fileQuery("HR");
    EXPECT_EQ(fileQueries, 1);
    // The freed size is computed from 248 and 62 pages and shown as 1.5MB.
    EXPECT_NE(log().find("HR清理完毕，共释放了1.5MB\r\n"), std::string::npos);
}

TEST_F(CleanupChecks, AnUnreadableNameFallsBackToTheDatabaseName) {
    remote("Shop", 248, 62);
    // Clears the hook remote installed, so the shrink no longer changes the page count.
    db.afterStatement = nullptr;
    // With no answer to the file query, the logical name cannot be read, and the statements must
    // still name Shop_log.
    db.answers.erase(F::fileQuery("Shop"));
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, kShopStatements);
}

// --- an after-measurement that failed ---

TEST_F(CleanupChecks, AnUnreadSizeAfterTheCleanupIsNotReportedAsFreed) {
    struct Case {
        const char* label;
        std::function<void()> breakAfterShrink;
    };
    // Each case breaks the after-measurement in its own way, and only once the shrink has been
    // sent.
    const std::vector<Case> cases = {
        {"file query fails", [&] { db.answers.erase(F::fileQuery("Shop")); }},
        {"no log row", [&] { db.answers[F::fileQuery("Shop")].rows.resize(1); }},
        {"session not reopened", [&] { db.loginsSucceed = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp is re-run because the earlier cases erased or cut down the catalogue answers.
        SetUp();
        // The last case turns logins off; this puts them back on before each case.
        db.loginsSucceed = true;
        view.state(编辑框_log).text.clear();
        remote("Shop", 248, 62);
        // This replaces remote's hook, so the page count never changes and the only effect of the
        // shrink is the breakage.
        db.afterStatement = [&](const std::string& sql) {
            if (sql.rfind("DBCC", 0) == 0) c.breakAfterShrink();
        };
        view.click(按钮_一键清理);
        EXPECT_EQ(untimed(), "Shop清理完毕，但无法读取清理后的日志大小\r\n");
        // The button must be back to its idle caption even though the result could not be read.
        EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
    }
}

// --- the guard ---

struct GuardCase {
    const char* label;
    GuardRow row;
    std::string reason;
};

// Parameterised over GuardCase: each case sets one guard answer and the refusal line it must
// produce.
class Guard : public CleanupChecks, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, RefusesWithItsLineAndSendsNoStatement) {
    remote("Shop", 248, 62);
    guard(GetParam().row);
    // The bar starts partway, and a refusal must still leave it at 100.
    view.state(进度条1).position = 40;
    view.click(按钮_一键清理);
    // A refusal sends no statement at all, not even the switch to simple.
    EXPECT_TRUE(db.statements.empty());
    EXPECT_EQ(untimed(), kAt + "未清理：" + GetParam().reason + "\r\n");
    // The refusal is written only to the log; no message box is shown.
    EXPECT_TRUE(view.messages().empty());
    EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
    EXPECT_EQ(view.state(进度条1).position, 100);
}

// Starts from the default, accepted GuardRow and applies one change, so each case differs from an
// ordinary database in a single respect.
GuardRow with(std::function<void(GuardRow&)> change) {
    GuardRow g;
    change(g);
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Guard,
    ::testing::Values(
        GuardCase{"Offline", with([](GuardRow& g) { g.state = "OFFLINE"; }),
                  "数据库不在联机状态（OFFLINE）"},
        GuardCase{"Restoring", with([](GuardRow& g) { g.state = "RESTORING"; }),
                  "数据库不在联机状态（RESTORING）"},
        GuardCase{"ReadOnly", with([](GuardRow& g) { g.readOnly = 1; }), "数据库为只读"},
        GuardCase{"Snapshot", with([](GuardRow& g) {
                      // A snapshot is read-only as well; the expected line names only the
                      // snapshot, so that reason takes precedence over read-only.
                      g.readOnly = 1;
                      g.source = F::integer(5);
                  }),
                  "这是一个数据库快照"},
        GuardCase{"AvailabilityGroup", with([](GuardRow& g) {
                      // Any non-NULL replica_id is enough; the value itself is never inspected.
                      g.replica = F::text("8C5E3A42-0B6D-4F6A-9B1E-000000000001");
                  }),
                  "数据库属于可用性组"},
        GuardCase{"Mirrored", with([](GuardRow& g) { g.mirrored = 1; }), "数据库已配置数据库镜像"},
        GuardCase{"LogShippingPrimary", with([](GuardRow& g) { g.logShippingPrimary = 1; }),
                  "数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送"}),
    [](const auto& info) { return std::string(info.param.label); });

// With every guard answer at its default, all four statements are sent.
TEST_F(CleanupChecks, AnOrdinaryDatabaseIsCleaned) {
    remote("Shop", 248, 62);
    guard(GuardRow{});
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, kShopStatements);
    EXPECT_EQ(untimed(), kAt + "清理完毕，共释放了1.5MB\r\n");
}

// The first pass makes the guard query fail; the second answers it with column names but no rows.
// Neither stops the cleanup.
TEST_F(CleanupChecks, AGuardQueryThatFailsOrFindsNothingLetsTheCleanupRun) {
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        db.statements.clear();
        remote("Shop", 248, 62);
        if (!answered) db.failingQueries.insert(cleanupGuardQuery("Shop"));
        if (answered) db.answers[cleanupGuardQuery("Shop")] = {{"name", "state_desc"}, {}};
        view.click(按钮_一键清理);
        EXPECT_EQ(db.statements, kShopStatements);
    }
}

TEST_F(CleanupChecks, TheGuardRunsOnceBeforeTheFirstStatement) {
    remote("Shop", 248, 62);
    guard(GuardRow{});
    // Clearing the sent queries here makes front() the first query sent by the click itself.
    db.sent.clear();
    view.click(按钮_一键清理);
    ASSERT_FALSE(db.sent.empty());
    EXPECT_EQ(db.sent.front(), cleanupGuardQuery("Shop"));
    // Exactly one guard query is sent per cleanup.
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), cleanupGuardQuery("Shop")), 1);
}

TEST(CleanupGuardQuery, QuotesTheNameAsData) {
    EXPECT_EQ(cleanupGuardQuery("Shop"),
              "SELECT *, (SELECT count(mirroring_guid) FROM sys.database_mirroring WHERE "
              "database_id = db_id(N'Shop')) AS karvath_mirrored FROM sys.databases WHERE name = "
              "N'Shop';");
    // msdb is asked apart: a login may read sys.databases and not msdb.
    EXPECT_EQ(logShippingQuery("Shop"),
              "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases WHERE "
              "primary_database = N'Shop';");
    // A name containing a quote must appear doubled inside db_id(N'...').
    const std::string q = cleanupGuardQuery("O'Brien");
    EXPECT_NE(q.find("db_id(N'O''Brien')"), std::string::npos);
    // The undoubled form must be absent, since it would close the literal early.
    EXPECT_EQ(q.find("N'O'Brien'"), std::string::npos);
    EXPECT_NE(logShippingQuery("O'Brien").find("N'O''Brien'"), std::string::npos);
    EXPECT_EQ(logReuseWaitQuery("O'Brien"),
              "SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'O''Brien'");
    EXPECT_EQ(
        logBackupCountQuery("Shop"),
        "SELECT count(*) FROM msdb.dbo.backupset WHERE database_name = N'Shop' AND type = 'L'");
}

// --- why nothing was freed ---

TEST(LogReuseWaitText, ExplainsEachDocumentedCode) {
    // Known codes get an explanation in brackets. SLOG_SCAN, and a lowercase log_backup, come back
    // unchanged, which shows the lookup is case-sensitive.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LOG_BACKUP", "LOG_BACKUP（需要先做一次日志备份）"},
        {"ACTIVE_TRANSACTION", "ACTIVE_TRANSACTION（有未提交的活动事务）"},
        {"ACTIVE_BACKUP_OR_RESTORE", "ACTIVE_BACKUP_OR_RESTORE（正在进行数据备份或还原）"},
        {"DATABASE_MIRRORING", "DATABASE_MIRRORING（数据库镜像尚未同步）"},
        {"REPLICATION", "REPLICATION（复制的事务尚未被读取）"},
        {"AVAILABILITY_REPLICA", "AVAILABILITY_REPLICA（可用性组的辅助副本尚未同步）"},
        {"DATABASE_SNAPSHOT_CREATION", "DATABASE_SNAPSHOT_CREATION（正在创建数据库快照）"},
        {"LOG_SCAN", "LOG_SCAN（正在扫描日志）"},
        {"CHECKPOINT", "CHECKPOINT（尚未执行检查点）"},
        {"OLDEST_PAGE", "OLDEST_PAGE（间接检查点尚未推进最旧的页）"},
        {"XTP_CHECKPOINT", "XTP_CHECKPOINT（内存优化表的检查点尚未完成）"},
        {"OTHER_TRANSIENT", "OTHER_TRANSIENT（暂时性原因，稍后会自行解除）"},
        {"SLOG_SCAN", "SLOG_SCAN"},
        {"log_backup", "log_backup"},
    };
    // The code is streamed into each failure so the failing case can be identified.
    for (const auto& [code, text] : cases) EXPECT_EQ(logReuseWaitText(code), text) << code;
}

// The reason line appears only when the log did not shrink. With 124 to 248 pages the freed amount
// is negative, and it is still printed.
TEST_F(CleanupChecks, NothingFreedTellsWhyTheLogIsHeld) {
    struct Case {
        const char* label;
        int before, after;
        std::string code;
        std::string expected;
    };
    // NOTHING and an unanswered query add no reason line; when the log did shrink, even a
    // LOG_BACKUP wait is not mentioned.
    const std::vector<Case> cases = {
        {"held", 248, 248, "ACTIVE_TRANSACTION",
         kAt + "清理完毕，共释放了0KB\r\n" + kAt +
             "日志未能收缩，原因：ACTIVE_TRANSACTION（有未提交的活动事务）\r\n"},
        {"grew", 124, 248, "REPLICATION",
         kAt + "清理完毕，共释放了-1000KB\r\n" + kAt +
             "日志未能收缩，原因：REPLICATION（复制的事务尚未被读取）\r\n"},
        {"unknown code", 248, 248, "SLOG_SCAN",
         kAt + "清理完毕，共释放了0KB\r\n" + kAt + "日志未能收缩，原因：SLOG_SCAN\r\n"},
        {"nothing holds it", 248, 248, "NOTHING", kAt + "清理完毕，共释放了0KB\r\n"},
        {"unreadable", 248, 248, "", kAt + "清理完毕，共释放了0KB\r\n"},
        {"freed", 248, 62, "LOG_BACKUP", kAt + "清理完毕，共释放了1.5MB\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        view.state(编辑框_log).text.clear();
        // Removes the previous case's answer so that the "unreadable" case really has none.
        db.answers.erase(logReuseWaitQuery("Shop"));
        if (!c.code.empty()) logReuseWaitIs(c.code);
        remote("Shop", c.before, c.after);
        view.click(按钮_一键清理);
        EXPECT_EQ(untimed(), c.expected);
    }
}

// When the after-size cannot be read, the reason is still looked up and printed.
TEST_F(CleanupChecks, AnUnreadSizeAlsoTellsWhyTheLogIsHeld) {
    logReuseWaitIs("LOG_BACKUP");
    remote("Shop", 248, 62);
    // Replaces remote's hook, so after the shrink the file query has no answer.
    db.afterStatement = [&](const std::string& sql) {
        if (sql.rfind("DBCC", 0) == 0) db.answers.erase(F::fileQuery("Shop"));
    };
    view.click(按钮_一键清理);
    EXPECT_EQ(untimed(), kAt + "清理完毕，但无法读取清理后的日志大小\r\n" + kAt +
                             "日志未能收缩，原因：LOG_BACKUP（需要先做一次日志备份）\r\n");
}

// --- the log backup chain ---

TEST_F(CleanupChecks, RecordedLogBackupsGetTheBrokenChainLine) {
    // The broken-chain line needs recorded log backups and a switch to simple that actually ran.
    struct Case {
        const char* label;
        int logBackups;  // -1: msdb cannot be read
        bool simpleRefused;
        bool line;
    };
    const std::vector<Case> cases = {
        {"recorded", 3, false, true},
        {"none recorded", 0, false, false},
        {"msdb unreadable", -1, false, false},
        {"simple recovery refused", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        view.state(编辑框_log).text.clear();
        db.answers.erase(logBackupCountQuery("Shop"));
        // When logBackups is -1, the count is left unanswered, which counts as msdb being
        // unreadable.
        if (c.logBackups >= 0) logBackups(c.logBackups);
        db.failingStatements.clear();
        // Only the first statement, the switch to simple, is refused; the finished line with 1.5MB
        // is still expected.
        if (c.simpleRefused) db.failingStatements = {kShopStatements[0]};
        remote("Shop", 248, 62);
        view.click(按钮_一键清理);
        std::string expected = kAt + "清理完毕，共释放了1.5MB\r\n";
        if (c.line) expected += kAt + "的日志备份链已中断，请尽快做一次完整备份\r\n";
        EXPECT_EQ(untimed(), expected);
    }
}

// Mirroring refuses the cleanup, and neither the reuse wait nor the five backups add a line after
// the refusal.
TEST_F(CleanupChecks, ARefusedDatabaseGetsNoOtherLine) {
    guard(with([](GuardRow& g) { g.mirrored = 1; }));
    logReuseWaitIs("DATABASE_MIRRORING");
    logBackups(5);
    remote("Shop", 248, 248);
    view.click(按钮_一键清理);
    EXPECT_EQ(untimed(), kAt + "未清理：数据库已配置数据库镜像\r\n");
}

}  // namespace

namespace {

// --- questions the guard could not have answered ---

const std::string kStateLine =
    "无法确认数据库是否联机、只读、为快照、已配置镜像或属于可用性组（无法读取 sys.databases）";
// Unlike kStateLine, this constant already ends in CRLF and is used only after a run by hand.
const std::string kMsdbByHand = "无法确认是否配置了日志传送（无权读取 msdb），已照常清理\r\n";
// Written when the recovery model is unknown, so only the shrink was run.
const std::string kModelLine = "无法读取恢复模式，未切换恢复模式，只执行了日志收缩\r\n";

class UnansweredGuard : public CleanupChecks {
protected:
    // A tray icon is set before each test; the unattended cases count its balloons.
    UnansweredGuard() { view.setTrayIcon(Window::Main, "icon", "Karvath"); }
    // Shop in `model`, on another server; sys.databases' question refused (a
    // login denied sys.database_mirroring), msdb answered with `logShipping`.
    void refuseFirstQuestion(const std::string& model, int logShipping) {
        remote("Shop", 248, 62);
        // The model the database is actually in, used when the model is asked again separately and
        // checked after the run.
        db.recoveryModels["Shop"] = model;
        // The guard query fails, so the state, read-only, snapshot, replica and mirroring answers
        // are all missing.
        db.failingQueries.insert(cleanupGuardQuery("Shop"));
        db.answers[logShippingQuery("Shop")] = {{""}, {{F::integer(logShipping)}}};
    }
    void runBy(CleanupRun run) {
        if (run == CleanupRun::ByHand) {
            view.click(按钮_一键清理);
            return;
        }
        // unattendedChecks is raised only for the length of the call and lowered again, so a later
        // run by hand sees it unchanged.
        ++k.unattendedChecks;
        runCleanup(k, CleanupRun::Unattended);
        --k.unattendedChecks;
    }
};

// msdb is read and refuses a log shipping primary even when the first
// question was refused, by hand as unattended: switched to simple and back,
// its log shipping would break.
TEST_F(UnansweredGuard, MsdbStillRefusesALogShippingPrimary) {
    // Both ways of running are checked in one test, and the recorded statements and the log are
    // reset before each pass.
    for (CleanupRun run : {CleanupRun::ByHand, CleanupRun::Unattended}) {
        SCOPED_TRACE(run == CleanupRun::ByHand ? "by hand" : "unattended");
        view.state(编辑框_log).text.clear();
        db.statements.clear();
        refuseFirstQuestion("FULL", 1);
        runBy(run);
        EXPECT_TRUE(db.statements.empty());
        EXPECT_EQ(untimed(),
                  kAt + "未清理：数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送\r\n");
        // No switch was sent, so the model is still FULL.
        EXPECT_EQ(db.recoveryModels["Shop"], "FULL");
    }
}

// The first question refused, msdb answering no: by hand the cleanup runs in
// the model asked for once more, and says what it could not check; unattended
// it is not run.
TEST_F(UnansweredGuard, ByHandGoesAheadInTheModelAskedAgainUnattendedIsRefused) {
    // The guard query is refused, msdb reports no log shipping, and the model read again is
    // BULK_LOGGED.
    refuseFirstQuestion("BULK_LOGGED", 0);
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, (Texts{kShopStatements[0], kShopStatements[1], kShopStatements[2],
                                    "ALTER DATABASE Shop SET RECOVERY BULK_LOGGED"}));
    // The model asked for again is the one restored, not FULL.
    EXPECT_EQ(db.recoveryModels["Shop"], "BULK_LOGGED");
    EXPECT_EQ(untimed(), kAt + kStateLine + "，已照常清理\r\n" + kAt + "清理完毕，共释放了1.5MB\r\n");
    // By hand no balloon is raised; the unattended run below raises exactly one.
    EXPECT_TRUE(view.balloons().empty());

    view.state(编辑框_log).text.clear();
    db.statements.clear();
    runBy(CleanupRun::Unattended);
    EXPECT_TRUE(db.statements.empty());
    EXPECT_EQ(untimed(), kAt + "未清理：" + kStateLine + "\r\n");
    EXPECT_EQ(view.balloons().size(), 1u);
}

// Neither question answered: by hand both doubts are named; unattended the
// first one refuses.
TEST_F(UnansweredGuard, BothQuestionsRefused) {
    // The msdb count fails too, so the run by hand names both doubts before the result.
    refuseFirstQuestion("FULL", 0);
    db.failingQueries.insert(logShippingQuery("Shop"));
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, kShopStatements);
    EXPECT_EQ(untimed(), kAt + kStateLine + "，已照常清理\r\n" + kAt + kMsdbByHand + kAt +
                             "清理完毕，共释放了1.5MB\r\n");
    view.state(编辑框_log).text.clear();
    db.statements.clear();
    // Unattended, the unanswered first question is enough to refuse, and msdb's doubt is not
    // mentioned.
    runBy(CleanupRun::Unattended);
    EXPECT_TRUE(db.statements.empty());
    EXPECT_EQ(untimed(), kAt + "未清理：" + kStateLine + "\r\n");
}

// A model that cannot be read even on its own is never switched: a database
// in simple or bulk-logged recovery must not end in full, and one in full must
// not be left in simple. Only the shrink runs, and a line says so.
TEST_F(UnansweredGuard, AModelNotKnownIsNeverSwitched) {
    // Each model, including FULL, must stay as it was, since the switch is not sent without a
    // known model.
    for (const char* model : {"SIMPLE", "BULK_LOGGED", "FULL"}) {
        SCOPED_TRACE(model);
        view.state(编辑框_log).text.clear();
        db.statements.clear();
        refuseFirstQuestion(model, 0);
        // The separate model query fails as well, leaving no model known.
        db.failingQueries.insert(recoveryModelQuery("Shop"));
        view.click(按钮_一键清理);
        EXPECT_EQ(db.statements, (Texts{kShopStatements[1], kShopStatements[2]}));
        EXPECT_EQ(db.recoveryModels["Shop"], model);
        EXPECT_EQ(untimed(), kAt + kStateLine + "，已照常清理\r\n" + kAt + kModelLine + kAt +
                                 "清理完毕，共释放了1.5MB\r\n");
    }
}

// sys.databases answers but names no model it knows: asked once more; still
// unknown, the database is only shrunk, by hand as unattended, and the line
// is raised when nobody looks.
TEST_F(UnansweredGuard, AModelSysDatabasesDoesNotNameIsAskedOnceMore) {
    // The guard answers normally except for an empty recovery_model_desc, which sends the model
    // query once.
    remote("Shop", 248, 62);
    guard(GuardRow{});
    // rows[0] is the single answer row, and index 6 is its recovery_model_desc.
    db.answers[cleanupGuardQuery("Shop")].rows[0][6] = F::text("");
    db.recoveryModels["Shop"] = "SIMPLE";
    db.sent.clear();
    view.click(按钮_一键清理);
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), recoveryModelQuery("Shop")), 1);
    EXPECT_EQ(db.statements, (Texts{kShopStatements[1], kShopStatements[2]}));
    // SIMPLE was read back, so only the shrink runs and no model line is written.
    EXPECT_EQ(untimed(), kAt + "清理完毕，共释放了1.5MB\r\n");

    view.state(编辑框_log).text.clear();
    db.statements.clear();
    // An answer that names no known model counts as unknown.
    db.recoveryModels["Shop"] = "MYSTERY";
    runBy(CleanupRun::Unattended);
    EXPECT_EQ(db.statements, (Texts{kShopStatements[1], kShopStatements[2]}));
    EXPECT_EQ(db.recoveryModels["Shop"], "MYSTERY");
    // The log is already at 62 pages from the first run, and the hook sets it to 62 again, so 0KB
    // is freed.
    EXPECT_EQ(untimed(), kAt + kModelLine + kAt + "清理完毕，共释放了0KB\r\n");
    ASSERT_EQ(view.balloons().size(), 1u);
    // The balloon ends with the model line, without its CRLF.
    EXPECT_TRUE(view.balloons()[0].ends_with(kModelLine.substr(0, kModelLine.size() - 2)));
}

// The model query after a refused first question times out: nothing is sent.
TEST_F(UnansweredGuard, AModelQueryThatTimesOutSendsNothing) {
    // The separate model read times out, so the cleanup stops before the first statement.
    refuseFirstQuestion("FULL", 0);
    db.timingOut.insert(recoveryModelQuery("Shop"));
    view.click(按钮_一键清理);
    EXPECT_TRUE(db.statements.empty());
    EXPECT_EQ(untimed(), kAt + "未清理：服务器在 15 秒内没有响应\r\n");
}

// --- the model read back after the switch back failed ---

// A read-back that never answers is not taken for the model wanted: whatever
// became of the read, the line asks for the statement by hand.
TEST_F(CleanupChecks, AReadBackWithoutAnAnswerIsNotTheModelWanted) {
    // Both cases break the model read that comes after a failed switch back to FULL.
    struct Case {
        const char* label;
        std::function<void()> breakRead;
    };
    const std::vector<Case> cases = {
        {"refused", [&] { db.failingQueries.insert(recoveryModelQuery("Shop")); }},
        {"timed out", [&] { db.timingOut.insert(recoveryModelQuery("Shop")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        db.failingQueries.clear();
        db.timingOut.clear();
        view.state(编辑框_log).text.clear();
        remote("Shop", 248, 62);
        guard(GuardRow{});
        // Only the last statement, the switch back to FULL, is refused.
        db.failingStatements = {kShopStatements[3]};
        db.afterStatement = [&](const std::string& sql) {
            // The read is broken right after the switch to simple, so earlier reads still answer.
            if (sql == kShopStatements[0]) c.breakRead();
        };
        view.click(按钮_一键清理);
        // The model stays SIMPLE because the switch back was refused.
        EXPECT_EQ(db.recoveryModels["Shop"], "SIMPLE");
        EXPECT_TRUE(untimed().ends_with(
            kAt + "未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL\r\n"))
            << untimed();
        // No finished line is written when the model could not be put back.
        EXPECT_EQ(untimed().find("清理完毕"), std::string::npos) << untimed();
    }
}

// --- a shrink that did not run ---

TEST_F(CleanupChecks, AFailedShrinkIsNotACleanupDone) {
    struct Case {
        const char* label;
        std::function<void()> failShrink;
        std::string reason;
    };
    // In three cases the shrink itself fails; in "held back after a timeout" the USE statement
    // times out first, and the shrink is not sent.
    const std::string shrink = kShopStatements[2];
    const std::vector<Case> cases = {
        {"refused",
         [&] {
             // With no refusalMessages entry, the generic refusal text shown in the last case is
             // used.
             db.failingStatements = {shrink};
             db.refusalMessages[shrink] = "User does not have permission to run DBCC SHRINKFILE.";
         },
         "User does not have permission to run DBCC SHRINKFILE."},
        {"timed out", [&] { db.timingOut = {shrink}; }, "服务器在 15 秒内没有响应"},
        {"held back after a timeout", [&] { db.timingOut = {kShopStatements[1]}; },
         "服务器在 15 秒内没有响应"},
        {"refused without a message", [&] { db.failingStatements = {shrink}; }, "服务器拒绝执行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        db.failingStatements.clear();
        db.refusalMessages.clear();
        db.timingOut.clear();
        view.state(编辑框_log).text.clear();
        remote("Shop", 248, 248);
        guard(GuardRow{});
        logReuseWaitIs("LOG_BACKUP");
        logBackups(2);
        c.failShrink();
        // Clearing here keeps only the statements sent by the click itself.
        db.statements.clear();
        view.click(按钮_一键清理);
        // The model is put back all the same.
        EXPECT_EQ(db.statements.back(), kShopStatements[3]);
        EXPECT_EQ(db.recoveryModels["Shop"], "FULL");
        // The broken-chain line still follows, because the switch to simple did run and two log
        // backups are recorded.
        EXPECT_EQ(untimed(), kAt + "日志收缩失败：" + c.reason + "\r\n" + kAt +
                                 "的日志备份链已中断，请尽快做一次完整备份\r\n");
        EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
    }
}

// In simple recovery nothing is switched; the shrink refused is said all the same.
TEST_F(CleanupChecks, AFailedShrinkInSimpleRecovery) {
    // The log size does not change, but the refusal line is the only line expected.
    remote("Shop", 248, 248);
    db.recoveryModels["Shop"] = "SIMPLE";
    db.failingStatements = {kShopStatements[2]};
    db.refusalMessages[kShopStatements[2]] = "Could not locate file 'Shop_log'.";
    view.click(按钮_一键清理);
    // In SIMPLE no switch statements are sent, so no broken-chain line follows the failure.
    EXPECT_EQ(db.statements, (Texts{kShopStatements[1], kShopStatements[2]}));
    EXPECT_EQ(untimed(), kAt + "日志收缩失败：Could not locate file 'Shop_log'.\r\n");
}

}  // namespace
