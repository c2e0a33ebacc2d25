// The tooltips of the log status list: recovery model, share of the log in
// use and log reuse wait, read for all databases in two queries.
#include <algorithm>
#include <string>
#include <vector>

#include "SqlLogicFixture.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "sql/LogHistory.h"
#include "sql/LogStatusTips.h"

namespace {

using F = FakeSession;
using Texts = std::vector<std::string>;

// The exact statement text serves both as the key of the fake's answer and as what the tests count
// in db.sent, so it must match what refreshLogStatus sends character for character.
const std::string kDatabases =
    "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;";
const std::string kLogSpace = "DBCC SQLPERF(LOGSPACE);";

FieldValue real(double x) {
    FieldValue v;
    v.kind = FieldValue::Kind::Float;
    v.real = x;
    return v;
}

class Tips : public SqlLogicTest {
protected:
    void SetUp() override {
        // The listing order is master, Shop, O'Brien, 销售库, which sets the order of rowTips;
        // database_id 1..4 follows the same order.
        db.setDatabases({{"master", "D:\\Data\\mastlog.ldf", 256},
                         {"Shop", "D:\\Data\\Shop_log.ldf", 248},
                         {"O'Brien", "D:\\Data\\OBrien_log.ldf", 8},
                         {"销售库", "D:\\数据\\销售库_log.ldf", 8}});
    }
    void answerDatabases() {
        // The answer lists 销售库 before O'Brien, yet the expected tips follow the listing, so tips
        // are matched to rows by name, not by answer position.
        db.answers[kDatabases] = {
            {"name", "recovery_model_desc", "log_reuse_wait_desc"},
            {{F::text("master"), F::text("SIMPLE"), F::text("NOTHING")},
             {F::text("Shop"), F::text("FULL"), F::text("LOG_BACKUP")},
             {F::text("销售库"), F::text("BULK_LOGGED"), F::text("NOTHING")},
             {F::text("O'Brien"), F::text("FULL"), F::text("ACTIVE_TRANSACTION")}}};
    }
    void answerLogSpace() {
        // 销售库 has no row here, so its tip has no share line; 41.40625 shows as 41.41%, 0.123456 as
        // 0.12% and 100 as 100%.
        db.answers[kLogSpace] = {{"Database Name", "Log Size (MB)", "Log Space Used (%)", "Status"},
                                 {{F::text("master"), real(2), real(41.40625), F::integer(0)},
                                  {F::text("O'Brien"), real(0.0625), real(100), F::integer(0)},
                                  {F::text("Shop"), real(15.5), real(0.123456), F::integer(0)}}};
    }
    // Each database's log volume, by database_id (1..4 in setDatabases' order).
    void answerVolumes(const std::vector<std::pair<int, std::string>>& freeBytes) {
        // Bytes arrive as text; total_bytes is the same for every row, and only available_bytes
        // shows up in the expected tips.
        FakeSession::Table t{{"database_id", "available_bytes", "total_bytes"}, {}};
        for (const auto& [id, bytes] : freeBytes)
            t.rows.push_back({F::integer(id), F::text(bytes), F::text("999999999999")});
        db.answers[kLogVolumeQuery] = t;
    }
    // History lines of one database, `days` days before now each.
    void history(const std::string& server, const std::string& database,
                 const std::vector<std::pair<double, std::int64_t>>& daysAgoAndKb) {
        std::vector<HistoryLine> lines;
        // Each line is stamped now minus days*86400 seconds on the virtual clock, so {3, 484} lies
        // 259200 seconds back.
        const std::int64_t now = toSeconds(clock.now());
        for (const auto& [days, kb] : daysAgoAndKb)
            lines.push_back({fromSeconds(now - static_cast<std::int64_t>(days * 86400)), server,
                             database, "D:\\Data\\x.ldf", kb, std::nullopt, "列表"});
        // Appending lets several calls, for different servers or databases, share one history
        // file.
        os.files[historyPath(k.runDirectory)] += historyFileText(lines);
    }
    // One tip per listed row, in listing order.
    Texts tips() { return view.state(超级列表框1).rowTips; }
};

TEST_F(Tips, EachRowTellsRecoveryModelLogInUseAndReuseWait) {
    answerDatabases();
    answerLogSpace();
    // The remote address and the local host give the same texts because no volume is answered or
    // sized here, so no disk line appears.
    for (const std::string& server : {std::string("10.0.0.5"), os.host}) {
        SCOPED_TRACE(server);
        connectedTo(server);
        refreshLogStatus(k);
        EXPECT_EQ(tips(), (Texts{"恢复模式：SIMPLE\n日志已用：41.41%\n日志重用等待：NOTHING",
                                 "恢复模式：FULL\n日志已用：0.12%\n日志重用等待：LOG_BACKUP",
                                 "恢复模式：FULL\n日志已用：100%\n日志重用等待：ACTIVE_TRANSACTION",
                                 // not in the log space answer
                                 "恢复模式：BULK_LOGGED\n日志重用等待：NOTHING"}));
    }
}

TEST_F(Tips, AQueryTheLoginMayNotRunLeavesItsPartOut) {
    struct Case {
        const char* label;
        bool databases, logSpace;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"no log space",
         true,
         false,
         {"恢复模式：SIMPLE\n日志重用等待：NOTHING", "恢复模式：FULL\n日志重用等待：LOG_BACKUP",
          "恢复模式：FULL\n日志重用等待：ACTIVE_TRANSACTION",
          "恢复模式：BULK_LOGGED\n日志重用等待：NOTHING"}},
        {"no sys.databases",
         false,
         true,
         {"日志已用：41.41%", "日志已用：0.12%", "日志已用：100%", ""}},
        {"neither", false, false, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both answers are cleared each round so a previous case's answer cannot leak into the
        // next.
        db.answers.erase(kDatabases);
        db.answers.erase(kLogSpace);
        if (c.databases) answerDatabases();
        if (c.logSpace) answerLogSpace();
        connectedTo("10.0.0.5");
        refreshLogStatus(k);
        EXPECT_EQ(tips(), c.expected);
        // A refused query empties tips but never drops rows from the list.
        EXPECT_EQ(view.state(超级列表框1).rows.size(), 4u);
    }
}

TEST_F(Tips, TwoQueriesForAllDatabases) {
    answerDatabases();
    answerLogSpace();
    answerVolumes({});
    connectedTo("10.0.0.5");
    // Clearing after connecting leaves only the refresh's own statements to count.
    db.sent.clear();
    refreshLogStatus(k);
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), kDatabases), 1);
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), kLogSpace), 1);
    // Both after every file query of the listing.
    const auto firstTip = std::find(db.sent.begin(), db.sent.end(), kDatabases);
    // Searching from the first tip query onward finds no file query for the last row, so the tip
    // queries come after the listing's file queries.
    EXPECT_EQ(std::find(firstTip, db.sent.end(), F::fileQuery("销售库")), db.sent.end());
    // 2u is the two tip queries; the other seven are the listing's own statements, so any extra
    // query changes the total.
    EXPECT_EQ(db.sent.size(), 2u + 4u + 3u);
}

TEST_F(Tips, ARemoteRowTellsItsVolumesFreeSpaceAndTheDaysUntilItIsFull) {
    clock.set(2026, 12, 13, 9, 0, 0);
    // Shop's log (248 pages, 1984 KB now) grew 500 KB a day; 5000 KB are free.
    history("10.0.0.5", "Shop", {{3, 484}, {2, 984}, {1, 1484}});
    // The same name on another server is another log.
    history("10.0.0.6", "销售库", {{3, 1}, {2, 2}, {1, 3}});
    // Bytes go to KB by 1024, then to MB and GB by 1000: 1073741824 is 1048576 KB, shown as
    // 1.048576 GB; 5120000 is 5000 KB, or 5 MB; 1023 rounds down to 0 KB. Shop's 500 KB a day
    // against 5000 KB free gives 10 days; 销售库 (id 4) has no volume row and only another server's
    // history, so its tip is empty.
    answerVolumes({{1, "1073741824"}, {2, "5120000"}, {3, "1023"}});
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    EXPECT_EQ(tips(), (Texts{"磁盘剩余：1.048576 GB", "磁盘剩余：5 MB\n预计10天后写满磁盘",
                             "磁盘剩余：0 KB", ""}));
}

TEST_F(Tips, TheVolumesAreAskedOnceAnHourAndRememberedBetween) {
    clock.set(2026, 12, 13, 9, 0, 0);
    answerVolumes({{2, "5120000"}});
    connectedTo("10.0.0.5");
    const auto asked = [&] {
        return std::count(db.sent.begin(), db.sent.end(), std::string(kLogVolumeQuery));
    };
    refreshLogStatus(k);
    EXPECT_EQ(asked(), 1);
    answerVolumes({{2, "1024000"}});
    // Thirty minutes is under the hour, so the cached 5 MB stays and the new answer is not read.
    clock.advance(30 * 60 * 1000);
    refreshLogStatus(k);
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(tips()[1], "磁盘剩余：5 MB");  // the last answer's
    // The second half hour completes the hour, so the volume is asked again and 1024000 bytes show
    // as 1000 KB.
    clock.advance(30 * 60 * 1000);
    refreshLogStatus(k);
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(tips()[1], "磁盘剩余：1000 KB");
    // Another server is asked at once.
    connectedTo("10.0.0.6");
    // The cache is per server, so a new server is asked without waiting for the hour.
    refreshLogStatus(k);
    EXPECT_EQ(asked(), 3);
}

TEST_F(Tips, ARefusedVolumeQueryLeavesTheDiskOutSilently) {
    answerDatabases();
    history("10.0.0.5", "Shop", {{3, 484}, {2, 984}, {1, 1484}});
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // The rate is known, the free space is not: no days either.
    EXPECT_EQ(tips()[1], "恢复模式：FULL\n日志重用等待：LOG_BACKUP");
    EXPECT_TRUE(view.messages().empty());
}

TEST_F(Tips, ALocalRowAsksItsVolumeOncePerFolder) {
    connectedTo(os.host);
    for (const char* path : {"D:\\Data\\mastlog.ldf", "D:\\Data\\Shop_log.ldf",
                             "D:\\Data\\OBrien_log.ldf", "D:\\数据\\销售库_log.ldf"})
        os.sizes[path] = 2048 * 1024;
    // 3*1024*1024 bytes is 3072 KB, shown as 3.072 MB; 2048 bytes is 2 KB.
    os.volumeFree["D:\\Data"] = 3 * 1024 * 1024;
    os.volumeFree["D:\\数据"] = 2048;
    // Reset so only the refresh's volume lookups are counted: three files in D:\Data share one,
    // D:\数据 takes the other.
    os.volumeQueries = 0;
    refreshLogStatus(k);
    EXPECT_EQ(tips(), (Texts{"磁盘剩余：3.072 MB", "磁盘剩余：3.072 MB", "磁盘剩余：3.072 MB",
                             "磁盘剩余：2 KB"}));
    EXPECT_EQ(os.volumeQueries, 2);
    // The volume query is for a remote server only.
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), std::string(kLogVolumeQuery)), 0);
}

TEST_F(Tips, ARelistingReplacesTheTips) {
    answerDatabases();
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // Row 1, column 1 is Shop's recovery model; with the listing cut to Shop alone, the new tips
    // reflect the changed answer and none of the old four rows.
    db.answers[kDatabases].rows[1][1] = F::text("SIMPLE");
    db.setDatabases({{"Shop", "D:\\Data\\Shop_log.ldf", 248}});
    refreshLogStatus(k);
    EXPECT_EQ(tips(), (Texts{"恢复模式：SIMPLE\n日志重用等待：LOG_BACKUP"}));
}

TEST_F(Tips, AnEmptyListAsksNothing) {
    db.setDatabases({});
    connectedTo("10.0.0.5");
    // Cleared so the check sees that an empty listing sends neither tip query.
    db.sent.clear();
    refreshLogStatus(k);
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), kDatabases), 0);
    EXPECT_EQ(std::count(db.sent.begin(), db.sent.end(), kLogSpace), 0);
}

TEST(LogStatusTooltip, LeavesOutWhatWasNotRead) {
    EXPECT_EQ(logStatusTooltip("FULL", "3%", "NOTHING"),
              "恢复模式：FULL\n日志已用：3%\n日志重用等待：NOTHING");
    // An empty part drops its label and its line break, so no blank line or stray newline is left.
    EXPECT_EQ(logStatusTooltip("", "3%", ""), "日志已用：3%");
    EXPECT_EQ(logStatusTooltip("", "", "LOG_BACKUP"), "日志重用等待：LOG_BACKUP");
    EXPECT_EQ(logStatusTooltip("", "", ""), "");
}

}  // namespace
