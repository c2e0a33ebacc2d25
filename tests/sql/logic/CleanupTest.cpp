/*
 * Drives the one-click cleanup of a chosen database's log through the view, the fake server and
 * the fake disk, and checks what it sends, shows and reports. The fixture's six databases include
 * names with a quote, a bracket, Chinese characters and a keyword. Before a test clicks the
 * button, localShop and remoteShop pick Shop and make its DBCC statement shrink the log, either on
 * this machine's disk or in the catalogue. Probes scheduled with view.at run inside the cleanup's
 * waits, so a test can look at the bar, the captions and the statements mid-run, or act during the
 * run. Reports are read back from the activity log box.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SqlLogicFixture.h"
#include "check/CleanupText.h"
#include "faces/window/CleanupLines.h"
#include "sql/LogText.h"

namespace {

using Texts = std::vector<std::string>;

// The four statements a cleanup of Shop sends, in order: switch to simple recovery, enter the
// database, shrink its log file truncate-only, and return to full recovery. The trailing space
// after SIMPLE is part of the expected text.
const Texts kShopStatements = {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                               "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                               "ALTER DATABASE Shop SET RECOVERY FULL"};

// Fixture for the cleanup tests; after SetUp has filled the catalogue, each test connects and
// chooses a database itself.
class Cleanup : public SqlLogicTest {
protected:
    void SetUp() override {
        // Catalogue entries are name, log path and log pages; at 124 pages to the MB, Shop's 248
        // pages make 2 MB in the remote measure.
        db.setDatabases({{"master", "D:\\Data\\mastlog.ldf", 256},
                         {"Shop", "D:\\Data\\Shop_log.ldf", 248},
                         {"O'Brien", "D:\\Data\\OBrien_log.ldf", 8},
                         {"销售库", "D:\\数据\\销售库_log.ldf", 8},
                         {"a]b; DROP DATABASE x--", "D:\\Data\\ab_log.ldf", 8},
                         {"select", "D:\\Data\\select_log.ldf", 8}});
        // Shop's log is 2 MB on disk unless a test sets another size.
        os.sizes["D:\\Data\\Shop_log.ldf"] = 2048 * 1024;
    }
    // On this machine, Shop chosen; the shrink leaves `afterBytes` on disk.
    void localShop(std::int64_t beforeBytes, std::int64_t afterBytes) {
        // This is the size measured before the run; the hook below replaces it once the shrink has
        // run.
        os.sizes["D:\\Data\\Shop_log.ldf"] = beforeBytes;
        // The fake session calls this after each statement it runs, but only a statement starting
        // with DBCC changes the file, so the before measurement sees beforeBytes and the after one
        // sees afterBytes.
        db.afterStatement = [this, afterBytes](const std::string& sql) {
            if (sql.rfind("DBCC", 0) == 0) os.sizes["D:\\Data\\Shop_log.ldf"] = afterBytes;
        };
        // Connecting to this machine's own host name makes the server count as local, so sizes
        // come from the disk.
        connectedTo(os.host);
        chosen("Shop");
    }
    // On another server, Shop chosen; the shrink leaves `afterPages` in the catalogue.
    void remoteShop(int beforePages, int afterPages) {
        // For a remote server the before and after sizes are the catalogue's page counts, and the
        // hook changes them only when the DBCC statement runs.
        db.setLogPages("Shop", beforePages);
        db.afterStatement = [this, afterPages](const std::string& sql) {
            if (sql.rfind("DBCC", 0) == 0) db.setLogPages("Shop", afterPages);
        };
        // This address is not this machine's, so the server counts as remote.
        connectedTo("10.0.0.5");
        chosen("Shop");
    }
    // The activity log box's whole text, where the cleanup writes its report line.
    std::string log() { return view.state(编辑框_log).text; }
};

// --- the guard ---

TEST_F(Cleanup, WithoutAChosenDatabaseOnlyAsks) {
    connectedTo("10.0.0.5");
    // Filling the chooser leaves nothing selected in it, so only the saved selection names Shop.
    fillDatabaseList(k);
    state.selectedDatabase = "Shop";  // restored at start, but nothing selected in the chooser
    // The bar is set beforehand so the test can show that the click leaves it untouched.
    view.state(进度条1).position = 40;
    view.click(按钮_一键清理);
    EXPECT_EQ(view.messageTexts(), (Texts{"请指定数据库"}));
    EXPECT_EQ(view.messages()[0].title, "信息：");
    // Apart from the one message nothing happens: no bar position, no caption, no statement, no
    // wait and no log line.
    EXPECT_TRUE(view.positions().empty());
    EXPECT_EQ(view.state(进度条1).position, 40);
    EXPECT_TRUE(view.texts.empty());
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_TRUE(db.statements.empty());
    EXPECT_TRUE(view.waits().empty());
    EXPECT_EQ(log(), "");
}

// --- the run ---

TEST_F(Cleanup, RunsTheFourStatementsAsTheBarAdvances) {
    // Shop shrinks from 2048 KB to 512 KB on disk.
    localShop(2048 * 1024, 512 * 1024);
    // What one probe saw: statements sent so far, bar position, the button's caption, the loading
    // label's text and whether the button was enabled.
    struct Seen {
        std::size_t statements;
        int position;
        std::string caption, loading;
        bool enabled;
    };
    std::vector<Seen> seen;
    // The probes fall in the middle of each of the five 500 ms waits, so every one lands between
    // two steps of the run.
    for (int ms : {250, 750, 1250, 1750, 2250})
        view.at(ms, [&] {
            seen.push_back({db.statements.size(), view.state(进度条1).position,
                            view.state(按钮_一键清理).text, view.state(透明标签_loading).text,
                            view.state(按钮_一键清理).enabled});
        });
    view.click(按钮_一键清理);

    // Five probes ran, so the run made its five waits.
    ASSERT_EQ(seen.size(), 5u);
    // During the first wait nothing has been sent and the bar is at 0; each later wait comes after
    // one more statement, at 30, 50 and 70.
    const std::vector<std::pair<std::size_t, int>> expected = {{0, 0}, {1, 30}, {2, 50}, {3, 70}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].statements, expected[i].first) << i;
        EXPECT_EQ(seen[i].position, expected[i].second) << i;
        EXPECT_EQ(seen[i].caption, "正在清理...") << i;
        EXPECT_EQ(seen[i].loading, " Loading") << i;
        EXPECT_FALSE(seen[i].enabled) << i;
    }
    // The last wait follows all four statements: the bar is full and the caption shows the
    // finished text, while the button stays disabled.
    EXPECT_EQ(seen[4].statements, 4u);
    EXPECT_EQ(seen[4].position, 100);
    EXPECT_EQ(seen[4].caption, "清理完成");
    EXPECT_EQ(seen[4].loading, " Loading");
    EXPECT_FALSE(seen[4].enabled);

    EXPECT_EQ(db.statements, kShopStatements);
    // Every position set during the run, in order; 10 is set between the first and second waits,
    // so no probe sees it.
    EXPECT_EQ(view.positions(), (std::vector<int>{0, 10, 30, 50, 70, 100}));
    // Five waits of 500 ms, so the run takes 2500 ms of the fake clock.
    EXPECT_EQ(view.waits(), (std::vector<int>(5, 500)));
    // The button shows the working caption, then the finished one, then its idle caption again.
    EXPECT_EQ(view.texts[按钮_一键清理], (Texts{"正在清理...", "清理完成", "一键清理"}));
    // The leading space marks the label as held by a run; the plain text is put back at the end.
    EXPECT_EQ(view.texts[透明标签_loading], (Texts{" Loading", "Loading"}));
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_EQ(view.state(进度条1).position, 100);
    EXPECT_TRUE(view.messages().empty());
}

TEST_F(Cleanup, RedrawsTheListAfterTheStatements) {
    localShop(2048 * 1024, 512 * 1024);
    view.click(按钮_一键清理);
    // The cleanup ends by redrawing the list, which logs in again.
    EXPECT_EQ(db.logins.size(), 2u);  // the refresh reopened the session on master
    EXPECT_EQ(db.logins[1].database, "master");
    ASSERT_EQ(rows().size(), 6u);
    // The redraw is local, so Shop's row shows the 512 KB left on disk.
    EXPECT_EQ(rows()[1], (std::array<std::string, 2>{"shop_log", "512 KB"}));
}

// Each of the four statements fails in turn, each in its own run on the same fixture; the fake's
// lists are cleared between runs, but the view's records are not.
TEST_F(Cleanup, AFailingStatementDoesNotStopTheOthers) {
    for (const std::string& failing : kShopStatements) {
        SCOPED_TRACE(failing);
        db.statements.clear();
        db.sent.clear();
        db.failingStatements = {failing};
        localShop(2048 * 1024, 2048 * 1024);
        view.click(按钮_一键清理);
        // A statement failed: the recovery model is read back. Full recovery
        // refused after simple recovery went through is sent again, a bounded
        // number of times, and the line then says what to run by hand.
        Texts expected = kShopStatements;
        // Only a refused final statement leaves the database in simple recovery; if an earlier one
        // fails, the model ends as FULL.
        const bool leftSimple = failing == kShopStatements[3];
        // That final statement is sent three more times, four tries in all.
        if (leftSimple) expected.insert(expected.end(), 3, kShopStatements[3]);
        EXPECT_EQ(db.statements, expected);
        EXPECT_EQ(db.recoveryModels["Shop"], leftSimple ? "SIMPLE" : "FULL");
        // The recovery model is read four times when the final statement keeps failing, and once
        // otherwise.
        EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(),
                             "SELECT recovery_model_desc FROM sys.databases WHERE name = N'Shop'"),
                  leftSimple ? 4 : 1);
        const std::string log = view.state(编辑框_log).text;
        EXPECT_EQ(
            log.ends_with("  Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET "
                          "RECOVERY FULL\r\n"),
            leftSimple)
            << log;
        // Whatever failed, the run still ends with a full bar and the button enabled.
        EXPECT_EQ(view.state(进度条1).position, 100);
        EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    }
    // Six bar positions per run over four runs, since the view's positions were never cleared.
    EXPECT_EQ(view.positions().size(), 4u * 6u);
}

// A database name and the exact four statements its cleanup must send.
struct NameCase {
    std::string database;
    Texts statements;
};

// Runs the cleanup once for each NameCase, against a remote server.
class QuotedNames : public Cleanup, public ::testing::WithParamInterface<NameCase> {};

TEST_P(QuotedNames, AreCleanedWithNothingElseSent) {
    connectedTo("10.0.0.5");
    chosen(GetParam().database);
    // The chosen name must be saved exactly as given before the run.
    ASSERT_EQ(state.selectedDatabase, GetParam().database);
    db.sent.clear();
    view.click(按钮_一键清理);
    EXPECT_EQ(db.statements, GetParam().statements);
    // Besides the statements only the catalogue's own queries went out.
    Texts others;
    // Drops the catalogue's selects, the file queries and the log space query; whatever is left
    // must be exactly the four statements.
    for (const std::string& sql : db.sent)
        if (sql.rfind("SELECT", 0) != 0 && sql.rfind("select database_id", 0) != 0 &&
            sql != "DBCC SQLPERF(LOGSPACE);")
            others.push_back(sql);
    EXPECT_EQ(others, GetParam().statements);
    EXPECT_NE(log().find(GetParam().database + "清理完毕，共释放了"), std::string::npos);
}

// Inside the brackets each ] is doubled and a quote stays single; inside the N'...' literal each
// quote is doubled and ] stays single. For example, O'Brien becomes [O'Brien] and N'O''Brien_log'.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedNames,
    ::testing::Values(NameCase{"O'Brien",
                               {"ALTER DATABASE [O'Brien] SET RECOVERY SIMPLE ", "USE [O'Brien]",
                                "DBCC SHRINKFILE (N'O''Brien_log' , 0, TRUNCATEONLY)",
                                "ALTER DATABASE [O'Brien] SET RECOVERY FULL"}},
                      NameCase{"a]b; DROP DATABASE x--",
                               {"ALTER DATABASE [a]]b; DROP DATABASE x--] SET RECOVERY SIMPLE ",
                                "USE [a]]b; DROP DATABASE x--]",
                                "DBCC SHRINKFILE (N'a]b; DROP DATABASE x--_log' , 0, TRUNCATEONLY)",
                                "ALTER DATABASE [a]]b; DROP DATABASE x--] SET RECOVERY FULL"}},
                      NameCase{"销售库",
                               {"ALTER DATABASE [销售库] SET RECOVERY SIMPLE ", "USE [销售库]",
                                "DBCC SHRINKFILE (N'销售库_log' , 0, TRUNCATEONLY)",
                                "ALTER DATABASE [销售库] SET RECOVERY FULL"}},
                      NameCase{"select",
                               {"ALTER DATABASE [select] SET RECOVERY SIMPLE ", "USE [select]",
                                "DBCC SHRINKFILE (N'select_log' , 0, TRUNCATEONLY)",
                                "ALTER DATABASE [select] SET RECOVERY FULL"}}));

TEST_F(Cleanup, ADatabaseChosenDuringTheRunDoesNotTakeOverItsStatements) {
    localShop(2048 * 1024, 512 * 1024);
    // Choosing a database mid-run updates the saved selection, but the remaining statements and
    // the report keep the database the run started with.
    view.at(1200, [&] { view.choose(组合框_库名, 2); });  // O'Brien, between statements 2 and 3
    view.click(按钮_一键清理);
    EXPECT_EQ(state.selectedDatabase, "O'Brien");
    EXPECT_EQ(db.statements, kShopStatements);
    // 2048 KB less 512 KB is 1536 KB, shown as 1.536MB because the MB figure is KB divided by
    // 1000.
    EXPECT_NE(log().find("  Shop清理完毕，共释放了1.536MB\r\n"), std::string::npos);
}

TEST_F(Cleanup, AListLabelPressDuringTheRunIsIgnored) {
    localShop(2048 * 1024, 512 * 1024);
    // A press of the list label while the cleanup holds the loading label starts no dots animation
    // and no extra listing.
    view.at(700, [&] { view.press(透明标签_log状态); });
    view.click(按钮_一键清理);
    EXPECT_EQ(view.waits(), (std::vector<int>(5, 500)));  // no animation ran
    EXPECT_EQ(db.logins.size(), 2u);                      // only the cleanup's refresh
    // The loading label ends hidden, with its plain text.
    EXPECT_FALSE(view.state(透明标签_loading).visible);
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
}

// --- the report ---

TEST_F(Cleanup, ReportStartsWithTheTimeOfTheReport) {
    // The fake clock is set to a known moment so the report's timestamp can be compared in full.
    clock.set(2021, 3, 15, 9, 2, 0);
    clock.advance(500);  // the run takes 2.5 s: the report is written at 9:02:03
    localShop(2048 * 1024, 512 * 1024);
    view.click(按钮_一键清理);
    // The line is the timestamp without zero padding, two spaces, then the database name and the
    // freed amount, ended by CR LF.
    EXPECT_EQ(log(), "2021年3月15日9时2分3秒  Shop清理完毕，共释放了1.536MB\r\n");
}

TEST_F(Cleanup, AppendsToTheActivityLog) {
    localShop(2048 * 1024, 2048 * 1024);
    // The report is appended after existing text rather than replacing it; with no change on disk
    // the amount is 0KB.
    view.state(编辑框_log).text = "earlier\r\n";
    view.click(按钮_一键清理);
    EXPECT_EQ(log(), "earlier\r\n2021年3月15日9时2分5秒  Shop清理完毕，共释放了0KB\r\n");
}

// Disk sizes before and after the shrink, the expected report lines (one per amount), and an
// optional unread text.
struct LocalReportCase {
    const char* label;
    std::int64_t beforeBytes, afterBytes;
    Texts amounts;
    std::string unread = "";  // the line instead of the amounts
};

class LocalReport : public Cleanup, public ::testing::WithParamInterface<LocalReportCase> {};

TEST_P(LocalReport, TellsWhatTheDiskLost) {
    localShop(GetParam().beforeBytes, GetParam().afterBytes);
    view.click(按钮_一键清理);
    // The expected log is one timestamped line per amount; a case with unread text instead expects
    // a single line with that text right after the name.
    std::string expected;
    for (const std::string& amount : GetParam().amounts)
        expected += "2021年3月15日9时2分5秒  Shop清理完毕，共释放了" + amount;
    if (!GetParam().unread.empty()) expected = "2021年3月15日9时2分5秒  Shop" + GetParam().unread;
    EXPECT_EQ(log(), expected);
}

// Freed KB is bytes/1024. From 1024 KB it is shown in MB as KB/1000, and from 1048576 KB a second
// line adds GB as KB/1000000. GB case: 3145728 KB less 1024 KB is 3144704 KB. KB case: 716800 less
// 192000 is 524800 bytes, which is 512.5 KB. Below1024: 1023 KB stays in KB.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalReport,
    ::testing::Values(
        LocalReportCase{"MB", 2048 * 1024, 512 * 1024, {"1.536MB\r\n"}},
        LocalReportCase{"KB", 700 * 1024, 192000 /* 187.5 KB */, {"512.5KB\r\n"}},
        LocalReportCase{"GB", 3145728LL * 1024, 1024 * 1024, {"3144.704MB\r\n", "3.144704GB\r\n"}},
        LocalReportCase{"Nothing", 1024 * 1024, 1024 * 1024, {"0KB\r\n"}},
        LocalReportCase{"Exactly1024", 2048 * 1024, 1024 * 1024, {"1.024MB\r\n"}},
        LocalReportCase{"Below1024", 2047 * 1024, 1024 * 1024, {"1023KB\r\n"}},
        LocalReportCase{"Grew", 100 * 1024, 200 * 1024, {"-100KB\r\n"}},
        // A file gone after the cleanup has not shrunk by its whole size.
        LocalReportCase{
            "Vanished", 1024 * 1024, -1, {}, "清理完毕，但无法读取清理后的日志大小\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// This machine's server, whose log the user may not look at: both
// measurements come from the catalogue, in the disk's units, so the report
// tells what was freed rather than nothing or an unread size.
TEST_F(Cleanup, ALogThisUserMayNotReadIsMeasuredFromTheCatalogue) {
    // Runs once with a denied lookup and once with a lookup that fails otherwise; the log box is
    // cleared each time.
    for (FileLookup lookup : {FileLookup::Denied, FileLookup::Failed}) {
        SCOPED_TRACE(static_cast<int>(lookup));
        view.state(编辑框_log).text.clear();
        os.lookupFailures["D:\\Data\\Shop_log.ldf"] = lookup;
        // 262144 pages of 8 KB are 2097152 KB.
        db.setLogPages("Shop", 262144);  // 2 GB
        db.afterStatement = [this](const std::string& sql) {
            // The shrink leaves 128 pages, which is 1024 KB.
            if (sql.rfind("DBCC", 0) == 0) db.setLogPages("Shop", 128);
        };
        connectedTo(os.host);
        chosen("Shop");
        view.click(按钮_一键清理);
        const std::string report = log();
        // 2097152 less 1024 is 2096128 KB freed; because that is past 1048576 KB, it is shown in
        // MB and also in GB.
        EXPECT_NE(report.find("  Shop清理完毕，共释放了2096.128MB\r\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("  Shop清理完毕，共释放了2.096128GB\r\n"), std::string::npos);
        // The redrawn row also takes the catalogue's 128 pages as 1024 KB.
        EXPECT_EQ(rows()[1], (std::array<std::string, 2>{"shop_log", "1.024 MB"}));
    }
}

// Calls the formatter directly on a freed amount in KB.
TEST(LocalFreedAmounts, FollowTheThresholdsWithTheirTolerance) {
    EXPECT_EQ(localFreedAmounts(1536), (Texts{"1.536MB\r\n"}));
    // A value just under 1024 prints rounded as 1024KB, yet stays in KB because it is below the MB
    // threshold.
    EXPECT_EQ(localFreedAmounts(1023.9999f), (Texts{"1024KB\r\n"}));
    EXPECT_EQ(localFreedAmounts(1048576), (Texts{"1048.576MB\r\n", "1.048576GB\r\n"}));
    // One KB under 1048576 gives only the MB line.
    EXPECT_EQ(localFreedAmounts(1048575), (Texts{"1048.575MB\r\n"}));
    // 1536.3f is stored as 1536.300048828125, and that error shows in the MB figure.
    EXPECT_EQ(localFreedAmounts(1536.3f), (Texts{"1.536300048828MB\r\n"}));
}

// Catalogue pages before and after, the expected report lines, and the Shop row's size after the
// redraw.
struct RemoteReportCase {
    const char* label;
    int beforePages, afterPages;
    Texts amounts;
    std::string afterRow;  // the redrawn list's Log_Size
};

class RemoteReport : public Cleanup, public ::testing::WithParamInterface<RemoteReportCase> {};

TEST_P(RemoteReport, TellsWhatTheCatalogueLost) {
    remoteShop(GetParam().beforePages, GetParam().afterPages);
    // A file at the catalogue's path on this machine plays no part for another server.
    os.sizes["D:\\Data\\Shop_log.ldf"] = 1;
    view.click(按钮_一键清理);
    std::string expected;
    for (const std::string& amount : GetParam().amounts)
        expected += "2021年3月15日9时2分5秒  Shop清理完毕，共释放了" + amount;
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(rows()[1][1], GetParam().afterRow);
}

// At 1000 KB per MB, the MB case's 248 less 62 pages is 186 pages, or 1.5 MB. The GB case frees
// 124 times 2047 pages, or 2047 MB, which also gets the GB line. The after rows show 62 pages as
// 500 KB and 186 pages as 1.5 MB.
INSTANTIATE_TEST_SUITE_P(Cases, RemoteReport,
                         ::testing::Values(
                             // 124 pages make 1 MB in the catalogue's measure.
                             RemoteReportCase{"MB", 248, 62, {"1.5MB\r\n"}, "500 KB"},
                             RemoteReportCase{"KB", 248, 186, {"500KB\r\n"}, "1.5 MB"},
                             RemoteReportCase{
                                 "GB", 124 * 2048, 124, {"2047MB\r\n", "2.047GB\r\n"}, "1000 KB"},
                             RemoteReportCase{"Nothing", 248, 248, {"0KB\r\n"}, "2 MB"},
                             RemoteReportCase{"SameWholeMb", 186, 124, {"0KB\r\n"}, "1000 KB"},
                             RemoteReportCase{"Grew", 124, 248, {"-1000KB\r\n"}, "2 MB"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Cleanup, RemoteAfterMeasureIsTakenAfterTheRefresh) {
    remoteShop(248, 62);
    db.sent.clear();
    view.click(按钮_一键清理);
    // The listing's last row, then (after the tooltips' queries) the after-measurement.
    const auto listed =
        std::find(db.sent.rbegin(), db.sent.rend(), FakeSession::fileQuery("select"));
    ASSERT_NE(listed, db.sent.rend());
    // A Shop file query sent after the listing's last one is the after measurement.
    EXPECT_NE(std::find(db.sent.rbegin(), listed, FakeSession::fileQuery("Shop")), listed);
    // The final recovery statement comes before the listing, so the list is redrawn only after all
    // four statements.
    EXPECT_NE(std::find(listed, db.sent.rend(), kShopStatements[3]), db.sent.rend());
}

}  // namespace
