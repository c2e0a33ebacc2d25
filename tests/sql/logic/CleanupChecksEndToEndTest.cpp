// The cleanup's questions to the server around its four statements, through
// the real ODBC session, unixODBC and FreeTDS, against the stand-in on
// loopback: the log's logical name, the databases it must not touch, why a log
// is held, and the log backup chain; and the log status list's tooltips.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SqlEvents.h"
#include "StandinFixture.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "check/CleanupChecks.h"
#include "sql/OdbcSession.h"

namespace {

namespace fs = std::filesystem;
using karvath::standin::Database;
using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Texts = std::vector<std::string>;

const Texts kShopStatements = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                               "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                               "ALTER DATABASE Shop SET RECOVERY FULL"};

// Shop: a real log of 1 GB whose active part is 8 MB; HR: its log is called
// HR_Journal; both in full recovery.
State serverState(const std::string& dataDir) {
    State s = State::withSystemDatabases();
    s.dataDir = dataDir;
    Database& shop = s.addDatabase("Shop");
    shop.files[1].realFile = "Shop_log.ldf";
    shop.files[1].sizePages = 131072;
    shop.files[1].minPages = 16;
    shop.files[1].activePages = 1024;
    Database& hr = s.addDatabase("HR");
    hr.files[1].logicalName = "HR_Journal";
    hr.files[1].realFile = "HR_Journal.ldf";
    hr.files[1].sizePages = 4096;
    hr.files[1].minPages = 8;
    hr.files[1].activePages = 8;
    return s;
}

class CleanupChecksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started()) << standin.server().lastError();
        // Routes the view's events to SqlEvents, which is built on k, so that the clicks below
        // reach the program.
        view.setSink(&events);
        view.loadWindow(Window::Main, false);
    }
    // Connects to this machine's server and chooses the database.
    void connectAndChoose(const std::string& database) {
        platform.ipv4 = standin.serverText();
        view.type(编辑框_IP, standin.serverText());
        view.type(编辑框_用户名, Standin::kLogin);
        view.type(编辑框_密码, Standin::kPassword);
        view.click(按钮_连接);
        // Fails the test at once if the last message box after the connect click is not the
        // success text.
        ASSERT_EQ(view.messageTexts().back(), "连接成功");
        const auto& items = view.state(组合框_库名).items;
        // Picks the database by matching its name in the combo box; if the name is absent, nothing
        // is chosen and the next assertion stops the test.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == database) view.choose(组合框_库名, static_cast<int>(i));
        ASSERT_EQ(state.selectedDatabase, database);
        // Drops the records left by the connect, so statementsReceived and statementTexts hold
        // only what later steps send.
        standin.server().clearRecords();
    }
    void change(const std::function<void(Database&)>& f, const std::string& database = "Shop") {
        standin.server().update([&](State& s) { f(*s.findDatabase(database)); });
    }
    Texts statementsReceived() {
        // Keeps only the texts starting with the three prefixes (rfind at position 0 is a prefix
        // test), so the cleanup's check and report queries drop out and only its four statements
        // remain.
        Texts out;
        for (const std::string& sql : standin.server().statementTexts())
            for (const char* start : {"ALTER DATABASE", "USE ", "DBCC SHRINKFILE"})
                if (sql.rfind(start, 0) == 0) out.push_back(sql);
        return out;
    }
    std::int64_t bytesOnDisk(const std::string& name) {
        // Size in bytes of a real file in this run's directory; std::filesystem throws if the file
        // is not there.
        return static_cast<std::int64_t>(fs::file_size(platform.directory() + "/" + name));
    }
    // The activity log with each line's time cut off.
    std::string untimed() {
        // Each line runs to and including its "\r\n", and the last line may lack one; everything
        // before the first double space is cut. If that double space lies on a later line, cut is
        // past end and the whole line is kept.
        std::string out;
        const std::string text = view.state(编辑框_log).text;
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

    // Members are built in declaration order, and the order matters: standin needs platform's
    // directory, k needs state, view, platform and session, and events needs k.
    TestPlatform platform;
    Standin standin{serverState(platform.directory())};
    VirtualClock clock;
    RecordingView view{clock};
    OdbcSession session{platform};
    AppState state;
    Karvath k{state, view, platform, session, platform.directory(), "karvath"};
    SqlEvents events{k};
};

TEST_F(CleanupChecksEndToEnd, ALogNamedOtherwiseIsShrunkOnDisk) {
    // HR's log has the logical name HR_Journal, so the shrink must name that file rather than one
    // built from the database name.
    connectAndChoose("HR");
    view.click(按钮_一键清理);
    EXPECT_EQ(statementsReceived(), (Texts{"ALTER DATABASE HR SET RECOVERY SIMPLE ", "USE HR",
                                           "DBCC SHRINKFILE (N'HR_Journal' , 0, TRUNCATEONLY)",
                                           "ALTER DATABASE HR SET RECOVERY FULL"}));
    // 8 pages is HR's minPages, 64 KB; the log was 4096 pages, 32768 KB, so 32768 - 64 = 32704 KB,
    // which the report shows as 32.704MB.
    EXPECT_EQ(bytesOnDisk("HR_Journal.ldf"), 8 * 8192);
    // 32768 KB before, 64 KB after.
    EXPECT_EQ(untimed(), "HR清理完毕，共释放了32.704MB\r\n");
}

TEST_F(CleanupChecksEndToEnd, AnOrdinaryDatabaseGetsOnlyItsReport) {
    connectAndChoose("Shop");
    view.click(按钮_一键清理);
    EXPECT_EQ(statementsReceived(), kShopStatements);
    // Shop shrinks to its 16 minPages (128 KB), not to its 1024 active pages, because simple
    // recovery is applied first; 1048576 - 128 = 1048448 KB.
    EXPECT_EQ(bytesOnDisk("Shop_log.ldf"), 16 * 8192);
    EXPECT_EQ(untimed(), "Shop清理完毕，共释放了1048.448MB\r\n");
}

// set puts Shop into the guarded condition, and reason is the text the log line shows after 未清理：.
struct GuardCase {
    const char* label;
    std::function<void(Database&)> set;
    std::string reason;
};

class Guarded : public CleanupChecksEndToEnd, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guarded, RefusesWithItsLineAndSendsNoneOfTheStatements) {
    connectAndChoose("Shop");
    change(GetParam().set);
    view.click(按钮_一键清理);
    EXPECT_TRUE(statementsReceived().empty());
    EXPECT_EQ(untimed(), "Shop未清理：" + GetParam().reason + "\r\n");
    // Still 131072 pages of 8192 bytes, the full gigabyte, since no shrink was sent.
    EXPECT_EQ(bytesOnDisk("Shop_log.ldf"), 131072 * 8192LL);
    // A refused cleanup must still put back the button's text and enabled state, the loading label
    // and a full progress bar, and it shows no message box beyond the connect's.
    EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
    EXPECT_EQ(view.state(进度条1).position, 100);
    EXPECT_EQ(view.messageTexts(), (Texts{"连接成功"}));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Guarded,
    ::testing::Values(
        GuardCase{"Offline", [](Database& d) { d.stateDesc = "OFFLINE"; },
                  "数据库不在联机状态（OFFLINE）"},
        GuardCase{"ReadOnly", [](Database& d) { d.readOnly = true; }, "数据库为只读"},
        GuardCase{"Snapshot",
                  [](Database& d) {
                      // Both the snapshot source and read-only are set, yet the expected line
                      // names only the snapshot.
                      d.sourceDatabaseId = 1;
                      d.readOnly = true;
                  },
                  "这是一个数据库快照"},
        GuardCase{"AvailabilityGroup",
                  [](Database& d) { d.replicaId = "8C5E3A42-0B6D-4F6A-9B1E-4B61A1C0FFEE"; },
                  "数据库属于可用性组"},
        GuardCase{"Mirrored",
                  [](Database& d) { d.mirroringGuid = "2F1D6C3B-7A44-4E2B-8D0C-6A1B5E9C0DAD"; },
                  "数据库已配置数据库镜像"},
        GuardCase{"LogShippingPrimary", [](Database& d) { d.logShippingPrimary = true; },
                  "数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CleanupChecksEndToEnd, AGuardQueryTheLoginMayNotRunLetsTheCleanupRun) {
    connectAndChoose("Shop");
    change([](Database& d) { d.logShippingPrimary = true; });
    // msdb's log shipping table is not readable for this login.
    standin.server().addStatementFault({StatementFault::Action::PermissionError,
                                        "log_shipping_primary_databases", false, 0, 229, "", 0});
    view.click(按钮_一键清理);
    EXPECT_EQ(statementsReceived(), kShopStatements);
    // By hand the cleanup goes ahead, and says what could not be checked.
    EXPECT_EQ(untimed(),
              "Shop无法确认是否配置了日志传送（无权读取 msdb），已照常清理\r\n"
              "Shop清理完毕，共释放了1048.448MB\r\n");
}

struct WaitCase {
    const char* code;
    std::string text;
};

class HeldLog : public CleanupChecksEndToEnd, public ::testing::WithParamInterface<WaitCase> {};

// The active part of the log is its whole size, so nothing can be freed.
TEST_P(HeldLog, TellsItsReasonWhenNothingWasFreed) {
    connectAndChoose("Shop");
    change([](Database& d) {
        // With every page active, the shrink can free nothing, which gives 0KB and makes the
        // program ask why.
        d.files[1].activePages = 131072;
        d.logReuseWait = GetParam().code;
    });
    // LOG_BACKUP and CHECKPOINT clear with simple recovery: refused here.
    standin.server().addStatementFault(
        {StatementFault::Action::PermissionError, "SET RECOVERY SIMPLE", false, 0, 5011, "", 1});
    view.click(按钮_一键清理);
    EXPECT_EQ(untimed(),
              "Shop清理完毕，共释放了0KB\r\nShop日志未能收缩，原因：" + GetParam().text + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HeldLog,
    ::testing::Values(
        WaitCase{"LOG_BACKUP", "LOG_BACKUP（需要先做一次日志备份）"},
        WaitCase{"ACTIVE_TRANSACTION", "ACTIVE_TRANSACTION（有未提交的活动事务）"},
        WaitCase{"ACTIVE_BACKUP_OR_RESTORE", "ACTIVE_BACKUP_OR_RESTORE（正在进行数据备份或还原）"},
        WaitCase{"DATABASE_MIRRORING", "DATABASE_MIRRORING（数据库镜像尚未同步）"},
        WaitCase{"REPLICATION", "REPLICATION（复制的事务尚未被读取）"},
        WaitCase{"AVAILABILITY_REPLICA", "AVAILABILITY_REPLICA（可用性组的辅助副本尚未同步）"},
        WaitCase{"DATABASE_SNAPSHOT_CREATION", "DATABASE_SNAPSHOT_CREATION（正在创建数据库快照）"},
        WaitCase{"LOG_SCAN", "LOG_SCAN（正在扫描日志）"},
        WaitCase{"CHECKPOINT", "CHECKPOINT（尚未执行检查点）"},
        WaitCase{"OLDEST_PAGE", "OLDEST_PAGE（间接检查点尚未推进最旧的页）"},
        WaitCase{"XTP_CHECKPOINT", "XTP_CHECKPOINT（内存优化表的检查点尚未完成）"},
        WaitCase{"OTHER_TRANSIENT", "OTHER_TRANSIENT（暂时性原因，稍后会自行解除）"},
        WaitCase{"SLOG_SCAN", "SLOG_SCAN"}),
    [](const auto& info) { return std::string(info.param.code); });

TEST_F(CleanupChecksEndToEnd, AHeldLogInSimpleRecoveryStillTellsWhy) {
    connectAndChoose("Shop");
    change([](Database& d) {
        d.files[1].activePages = 131072;
        // ACTIVE_TRANSACTION outlasts simple recovery, so all four statements go through here and
        // the reason is still reported.
        d.logReuseWait = "ACTIVE_TRANSACTION";
    });
    view.click(按钮_一键清理);
    EXPECT_EQ(statementsReceived(), kShopStatements);
    EXPECT_EQ(untimed(),
              "Shop清理完毕，共释放了0KB\r\n"
              "Shop日志未能收缩，原因：ACTIVE_TRANSACTION（有未提交的活动事务）\r\n");
}

TEST_F(CleanupChecksEndToEnd, TheBackupChainLineNeedsRecordedLogBackups) {
    struct Case {
        const char* label;
        int logBackups;
        bool simpleRefused;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"none recorded", 0, false, "Shop清理完毕，共释放了1048.448MB\r\n"},
        {"recorded", 4, false,
         "Shop清理完毕，共释放了1048.448MB\r\n"
         "Shop的日志备份链已中断，请尽快做一次完整备份\r\n"},
        // Never in simple recovery: the chain holds. The active part stayed.
        {"simple recovery refused", 4, true, "Shop清理完毕，共释放了1040.384MB\r\n"},
    };
    // One connection serves all three rounds, so each round must restore the file size, the active
    // pages and the log box itself.
    connectAndChoose("Shop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Back to a full gigabyte on disk, 8 MB of it active, for this round.
        fs::resize_file(platform.directory() + "/Shop_log.ldf", 131072 * 8192LL);
        change([&](Database& d) {
            d.logBackups = c.logBackups;
            d.files[1].activePages = 1024;
        });
        if (c.simpleRefused)
            standin.server().addStatementFault({StatementFault::Action::PermissionError,
                                                "SET RECOVERY SIMPLE", false, 0, 5011, "", 1});
        view.state(编辑框_log).text.clear();
        view.click(按钮_一键清理);
        EXPECT_EQ(untimed(), c.report);
        // Every round ends in full recovery, including the one whose switch to simple was refused.
        EXPECT_EQ(standin.server().recovery("Shop"), Recovery::Full);
    }
}

TEST_F(CleanupChecksEndToEnd, TheListingsRowsCarryTooltips) {
    change([](Database& d) { d.logReuseWait = "LOG_BACKUP"; });
    change([](Database& d) { d.recovery = Recovery::BulkLogged; }, "HR");
    // 50 GiB is 53687091200 bytes, or 52428800 KB, which the tooltip shows as 52.4288 GB.
    platform.freeBytes = 50LL * 1024 * 1024 * 1024;  // 52428800 KB
    connectAndChoose("Shop");
    const auto userTips = [&] {
        const Texts& all = view.state(超级列表框1).rowTips;
        // The first four rows are the system databases; only the two user databases' tooltips are
        // compared.
        return all.size() > 4 ? Texts(all.begin() + 4, all.end()) : Texts{};
    };
    // Shop: 1024 of 131072 pages active; HR: 8 of 4096.
    EXPECT_EQ(userTips(), (Texts{"恢复模式：FULL\n日志已用：0.78%\n日志重用等待：LOG_BACKUP\n"
                                 "磁盘剩余：52.4288 GB",
                                 "恢复模式：BULK_LOGGED\n日志已用：0.2%\n日志重用等待：NOTHING\n"
                                 "磁盘剩余：52.4288 GB"}));
    // Every row, the system databases included, gets exactly one tooltip.
    EXPECT_EQ(view.state(超级列表框1).rowTips.size(), view.state(超级列表框1).rows.size());

    // A login without VIEW SERVER STATE: the share is left out, silently.
    standin.server().addStatementFault(
        {StatementFault::Action::PermissionError, "SQLPERF", false, 0, 297, "", 0});
    standin.server().clearRecords();
    // Pressing the label lists the log status again over a fresh connection, and the SQLPERF fault
    // is now in place.
    view.press(透明标签_log状态);
    EXPECT_EQ(userTips(),
              (Texts{"恢复模式：FULL\n日志重用等待：LOG_BACKUP\n磁盘剩余：52.4288 GB",
                     "恢复模式：BULK_LOGGED\n日志重用等待：NOTHING\n磁盘剩余：52.4288 GB"}));
    EXPECT_EQ(view.messageTexts(), (Texts{"连接成功"}));
    // One reconnect: the count, the names, one request holding a file query per
    // database, one holding the two tooltip queries, which the server refused,
    // and then each of those alone.
    const auto sent = standin.server().statementTexts();
    // No log volume query is expected, because the connection counts as local.
    ASSERT_EQ(sent.size(), 2u + 1u + 3u);
    EXPECT_EQ(Texts(sent.end() - 3, sent.end()),
              (Texts{"SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;"
                     "DBCC SQLPERF(LOGSPACE);",
                     "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;",
                     "DBCC SQLPERF(LOGSPACE);"}));
}

}  // namespace
