// A day of listings, cleanups and unattended checks through the real ODBC
// session, unixODBC and FreeTDS against the stand-in: the history it leaves is
// what the growth chart reads, and the check warns of a disk full within days.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "SqlEvents.h"
#include "StandinFixture.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Paths.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "schedule/Monitor.h"
#include "sql/OdbcSession.h"

namespace {

using karvath::standin::Database;
using karvath::standin::State;
using karvath::standin::StatementFault;

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
constexpr std::int64_t kGrowthPages = 2000;  // an hour's growth of Shop's log: 16000 KB

// The real platform on the test's virtual clock.
class ClockedPlatform : public TestPlatform {
public:
    explicit ClockedPlatform(VirtualClock& clock) : clock_(clock) {}
    DateTime now() override { return clock_.now(); }

private:
    VirtualClock& clock_;
};

State serverState() {
    State s = State::withSystemDatabases();
    s.volumeAvailableBytes = kGiB;  // 1048576 KB
    s.volumeTotalBytes = 4 * kGiB;
    Database& shop = s.addDatabase("Shop");
    shop.files[1].sizePages = 60000;
    shop.files[1].minPages = 128;
    shop.files[1].activePages = 128;
    // The stand-in keeps its names in UTF-8; this file's literals are GBK.
    s.addDatabase(reinterpret_cast<const char*>(u8"销售库")).files[1].sizePages = 500;
    return s;
}

class HistoryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started()) << standin.server().lastError();
        clock.set(2026, 12, 12, 6, 0, 0);
        view.setSink(&events);
        view.loadWindow(Window::Main, false);
    }
    void connect() {
        view.type(编辑框_IP, standin.serverText());
        view.type(编辑框_用户名, Standin::kLogin);
        view.type(编辑框_密码, Standin::kPassword);
        view.click(按钮_连接);
        ASSERT_EQ(view.messageTexts().back(), "连接成功");
        const auto& items = view.state(组合框_库名).items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == "Shop") view.choose(组合框_库名, static_cast<int>(i));
        ASSERT_EQ(state.selectedDatabase, "Shop");
    }
    std::int64_t shopPages() { return *standin.server().fileSizePages("Shop", "Shop_log"); }
    void grow() {
        standin.server().update(
            [](State& s) { s.findDatabase("Shop")->files[1].sizePages += kGrowthPages; });
    }
    void hourPasses() { clock.advanceTo(clock.ms() - clock.ms() % 3600000 + 3600000); }
    std::vector<HistoryLine> shopHistory() {
        return readHistory(platform, k.runDirectory, standin.serverText(), "Shop");
    }
    std::string shopTip() {
        const auto& rows = view.state(超级列表框1).rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][0] == "shop_log") return view.state(超级列表框1).rowTips.at(i);
        return "<no row>";
    }

    VirtualClock clock;
    ClockedPlatform platform{clock};
    Standin standin{serverState()};
    RecordingView view{clock};
    OdbcSession session{platform};
    AppState state;
    Karvath k{state, view, platform, session, platform.directory(), "karvath"};
    SqlEvents events{k};
};

TEST_F(HistoryEndToEnd, ADayOfListingsCleanupsAndChecksLeavesAHistoryTheChartOpens) {
    connect();
    const std::int64_t first = shopPages();
    hourPasses();
    view.click(按钮_一键清理);  // in the morning: the log emptied
    const std::int64_t cleaned = shopPages();
    ASSERT_LT(cleaned, first / 10);
    // A day and a bit of growth, listed every hour, and twice in one hour.
    for (int hour = 0; hour < 27; ++hour) {
        hourPasses();
        grow();
        refreshLogStatus(k);
        if (hour == 5) {
            clock.advance(10 * 60 * 1000);
            refreshLogStatus(k);  // unchanged sizes within the hour: no lines
        }
    }
    // The unattended check of the next morning.
    hourPasses();
    grow();
    monitorCheck(k);

    const std::vector<HistoryLine> lines = shopHistory();
    std::map<std::string, int> bySource;
    for (const HistoryLine& l : lines) ++bySource[l.source];
    // The connect's listing, the cleanup's two measurements and its listing
    // between them, 27 hourly listings, the check.
    EXPECT_EQ(bySource["列表"], 1 + 1 + 27);
    EXPECT_EQ(bySource["清理前"], 1);
    EXPECT_EQ(bySource["清理后"], 1);
    EXPECT_EQ(bySource["检测"], 1);
    ASSERT_EQ(lines.front().source, "列表");
    EXPECT_EQ(lines.front().logKb, first * 8);
    EXPECT_EQ(lines.back().source, "检测");
    EXPECT_EQ(lines.back().logKb, shopPages() * 8);
    EXPECT_EQ(lines.back().logFile, "/var/opt/mssql/data/Shop_log.ldf");
    for (const HistoryLine& l : lines) EXPECT_EQ(l.freeKb, 1048576) << l.source;
    const auto after = std::find_if(lines.begin(), lines.end(),
                                    [](const HistoryLine& l) { return l.source == "清理后"; });
    ASSERT_NE(after, lines.end());
    EXPECT_EQ(after->logKb, cleaned * 8);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(toSeconds(lines[i - 1].time), toSeconds(lines[i].time));

    // The other databases, unchanged, once an hour and not twice within it: the
    // connect's and the cleanup's listings, then 26 of the 27 hourly ones (the
    // first came 2 s short of an hour after the cleanup's).
    const auto sales = readHistory(platform, k.runDirectory, standin.serverText(), "销售库");
    EXPECT_EQ(sales.size(), 2u + 26u);

    // 384000 KB a day against 1 GB free: the check warned, and the list tells it.
    const Forecast f = forecastGrowth(lines, clock.now(), 1048576);
    ASSERT_TRUE(f.known);
    EXPECT_NEAR(f.kbPerDay, 384000, 10);  // the cleanup's lines came seconds past the hour
    EXPECT_EQ(f.daysLeft, 2);
    const std::string warning = "Shop日志增长过快，预计2天后写满磁盘\r\n";
    EXPECT_NE(view.state(编辑框_log).text.find(warning), std::string::npos);
    std::string logTxt;
    ASSERT_TRUE(platform.readFile(activityLogPath(k.runDirectory), logTxt));
    EXPECT_NE(logTxt.find(warning), std::string::npos);
    // The file as a spreadsheet sees it: the header, the quoted server, CR LF.
    std::string csv;
    ASSERT_TRUE(platform.readFile(historyPath(k.runDirectory), csv));
    EXPECT_EQ(csv.substr(0, historyHeader().size()), historyHeader());
    EXPECT_NE(csv.find(",\"" + standin.serverText() + "\",Shop,"), std::string::npos);
    EXPECT_TRUE(csv.ends_with("检测\r\n"));
    refreshLogStatus(k);
    EXPECT_NE(shopTip().find("磁盘剩余：1.048576 GB\n预计2天后写满磁盘"), std::string::npos)
        << shopTip();

    // The remote volume was asked with the tooltips' queries, in one request.
    const auto texts = standin.server().statementTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("DBCC SQLPERF(LOGSPACE);") != t.npos &&
               t.find("CROSS APPLY sys.dm_os_volume_stats(mf.database_id, mf.file_id)") != t.npos;
    }));
}

TEST_F(HistoryEndToEnd, ALoginWithoutViewServerStateLeavesTheFreeSpaceUnknown) {
    standin.server().addStatementFault(
        {StatementFault::Action::PermissionError, "dm_os_volume_stats", false, 0, 300, "", 0});
    connect();
    EXPECT_EQ(shopTip().find("磁盘剩余"), std::string::npos) << shopTip();
    EXPECT_NE(shopTip().find("恢复模式：FULL"), std::string::npos) << shopTip();
    for (const std::string& m : view.messageTexts()) EXPECT_EQ(m, "连接成功");
    hourPasses();
    monitorCheck(k);
    const std::vector<HistoryLine> lines = shopHistory();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].freeKb.has_value());
    EXPECT_FALSE(lines[1].freeKb.has_value());
    EXPECT_EQ(lines[1].source, "检测");
}

}  // namespace
