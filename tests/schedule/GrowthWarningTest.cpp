// The unattended check records its measurement in the history of log sizes
// and warns when the log's disk is forecast full within a week.
#include "ScheduleFixture.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "sql/LogHistory.h"

namespace {

const std::string kWarning = "日志增长过快，预计";

class GrowthWarningTest : public ScheduleFixture {
protected:
    GrowthWarningTest() { clock.set(2026, 12, 13, 8, 30, 0); }

    std::string historyFile() { return os.files[historyPath(k.runDirectory)]; }
    std::vector<HistoryLine> historyLines() { return parseHistory(historyFile()).lines; }
    // Lines of shop's log before now: `kb` at each of `daysAgo`.
    void history(const std::string& server,
                 const std::vector<std::pair<int, std::int64_t>>& lines) {
        std::vector<HistoryLine> out;
        const std::int64_t now = toSeconds(clock.now());
        for (const auto& [days, kb] : lines)
            out.push_back({fromSeconds(now - days * 86400), server, "shop",
                           "D:\\Data\\shop_log.ldf", kb, std::nullopt, "检测"});
        os.files[historyPath(k.runDirectory)] = historyFileText(out);
    }
    int warnings() {
        const std::string log = activityLog();
        int n = 0;
        for (auto at = log.find(kWarning); at != std::string::npos; at = log.find(kWarning, at + 1))
            ++n;
        return n;
    }
    void nextDay() { clock.advance(24LL * 3600 * 1000); }
};

TEST_F(GrowthWarningTest, ALocalLogThatFillsItsDiskWithinAWeekIsWarnedOfOnceADay) {
    // 100 KB a day for three days, and 500 KB free: five days.
    history(os.ipv4, {{3, 100}, {2, 200}, {1, 300}});
    connectLocal(400 * 1024);
    state.serverAddress = os.ipv4;  // as the connect workflow leaves it
    os.volumeFree["D:\\Data"] = 500 * 1024;
    monitorCheck(k);
    EXPECT_EQ(activityLog(),
              "2026年12月13日8时30分  shop检测到日志大小400KB\r\n"
              "2026年12月13日8时30分  shop日志增长过快，预计5天后写满磁盘\r\n");
    const HistoryLine last = historyLines().back();
    EXPECT_EQ(last.source, "检测");
    EXPECT_EQ(last.server, os.ipv4);
    EXPECT_EQ(last.logKb, 400);
    EXPECT_EQ(last.freeKb, 500);
    EXPECT_EQ(last.logFile, "D:\\Data\\shop_log.ldf");
    // The log.txt written by the check holds the warning too.
    EXPECT_NE(os.files[logFile()].find(kWarning), std::string::npos);

    // Later the same day: no second warning.
    clock.advance(3600 * 1000);
    os.sizes["D:\\Data\\shop_log.ldf"] = 404 * 1024;
    monitorCheck(k);
    EXPECT_EQ(warnings(), 1);
    // The next day it is said again.
    nextDay();
    os.sizes["D:\\Data\\shop_log.ldf"] = 500 * 1024;
    monitorCheck(k);
    EXPECT_EQ(warnings(), 2);
}

TEST_F(GrowthWarningTest, NoWarningBeyondAWeekForAFlatLogOrWithoutFreeSpace) {
    struct Case {
        const char* label;
        std::int64_t freeBytes;  // -1: unknown
        std::int64_t kbNow;
        int warnings;
    };
    const Case cases[] = {
        {"seven days", 700 * 1024, 400, 1},
        {"eight days", 800 * 1024, 400, 0},
        {"a flat log", 1024, 300, 0},
        {"free space unknown", -1, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        view.state(编辑框_log).text.clear();
        k.history.reset();  // a new run
        history(os.ipv4,
                {{3, c.kbNow == 300 ? 300 : 100}, {2, c.kbNow == 300 ? 300 : 200}, {1, 300}});
        connectLocal(c.kbNow * 1024);
        state.serverAddress = os.ipv4;
        os.volumeFree.clear();
        if (c.freeBytes >= 0) os.volumeFree["D:\\Data"] = c.freeBytes;
        monitorCheck(k);
        EXPECT_EQ(warnings(), c.warnings);
    }
}

TEST_F(GrowthWarningTest, ARemoteCheckAsksTheVolumeAndWarnsBeforeItsCleanup) {
    // 130000 pages (about 1 GB, 1040000 KB), growing 100000 KB a day; 300000 KB free.
    history("10.0.0.5", {{3, 740000}, {2, 840000}, {1, 940000}});
    connectRemote(130000);
    state.serverAddress = "10.0.0.5";
    chooseShop();
    FakeSession::Table volumes{{"database_id", "available_bytes", "total_bytes"}, {}};
    volumes.rows.push_back({FakeSession::integer(1), FakeSession::text("307200000"),
                            FakeSession::text("1000000000000")});
    db.answers[kLogVolumeQuery] = volumes;
    monitorCheck(k);
    // The size lines (MB, then GB), the warning, then the cleanup's own lines.
    const std::string log = activityLog();
    const auto gbLine = log.find("GB\r\n");
    const auto warning = log.find("2026年12月13日8时30分  shop日志增长过快，预计3天后写满磁盘\r\n");
    const auto cleaned = log.find("清理完毕");
    ASSERT_NE(gbLine, std::string::npos);
    ASSERT_NE(warning, std::string::npos);
    ASSERT_NE(cleaned, std::string::npos);
    EXPECT_LT(gbLine, warning);
    EXPECT_LT(warning, cleaned);
    // The check's line, then the cleanup's two measurements.
    std::vector<std::string> sources;
    for (const HistoryLine& l : historyLines()) sources.push_back(l.source);
    ASSERT_GE(sources.size(), 6u);
    EXPECT_EQ(sources[3], "检测");
    EXPECT_EQ(historyLines()[3].freeKb, 300000);
    EXPECT_EQ(sources[4], "清理前");
    EXPECT_EQ(sources.back(), "清理后");
}

TEST_F(GrowthWarningTest, AFailedCheckRecordsNothingAndWarnsOfNothing) {
    history(os.ipv4, {{3, 100}, {2, 200}, {1, 300}});
    const std::string before = historyFile();
    connectLocal();  // the file is not there, and the catalogue's size is no size
    db.answers[FakeSession::fileQuery("shop")].rows.at(1).at(4) = FakeSession::integer(-1);
    os.volumeFree["D:\\Data"] = 1024;
    monitorCheck(k);
    EXPECT_EQ(warnings(), 0);
    EXPECT_EQ(historyFile(), before);
}

}  // namespace
