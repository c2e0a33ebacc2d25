// A server that stops answering, or takes longer than the query timeout: a
// listing, a cleanup and a scheduled check each hold the window for at most
// two query timeouts and a login timeout, say what happened, and never send a
// timed-out batch again one query at a time. And a check whose file query
// finds no log: a line, no size.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "FaultFixture.h"
#include "sql/LogStatus.h"
#include "sql/SqlText.h"

namespace faults {
namespace {

using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

constexpr std::int64_t kTimeoutMs = kTimeoutSeconds * 1000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
const char* const kFileQuery = "select database_id,name,physical_name AS CurrentLocation";
const std::string kDay1 = "2021年3月15日9时0分3秒  Shop";
const std::string kDay2 = "2021年3月16日9时0分3秒  Shop";

class BoundedWaits : public FaultTest {
protected:
    // Shop's log is a gigabyte on disk: a check that measures it cleans it.
    // Forty more databases make a listing worth waiting for.
    void SetUp() override {
        State s = systemState(os.directory());
        addRealLog(s, "Shop", "Shop_log.ldf", 131072, 16);
        for (int i = 0; i < 40; ++i) s.addDatabase("Db" + std::to_string(i));
        serve(std::move(s));
        start();
        connect(true);
        choose("Shop");
    }
    void armCheck() {
        clock.set(2021, 3, 15, 9, 0, 0);
        armDailyCheck(9, 0, 3);
    }
    std::size_t logins() { return server().logins().size(); }
    void expectNoLogRowLine();
    std::size_t requestsWith(const std::string& part, std::size_t from = 0) {
        const Texts all = server().statementTexts();
        return static_cast<std::size_t>(std::count_if(
            all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
            [&part](const std::string& s) { return s.find(part) != std::string::npos; }));
    }
};

// A check on a server that has stopped answering: one timeout, its line, no
// login again and no listing. The next day it answers again: measured, cleaned.
TEST_F(BoundedWaits, ACheckThatTimesOutSaysSoAndDoesNotReconnect) {
    armCheck();
    const std::size_t loginsBefore = logins();
    view.at(2500, [&] { server().setSilent(true); });

    const auto took = timed([&] { view.runFor(3500); });

    EXPECT_EQ(activityLog(), kDay1 + "检测失败：服务器在 15 秒内没有响应\r\n");
    EXPECT_EQ(logins(), loginsBefore) << "a timeout is not a lost session";
    EXPECT_LT(took, kTimeoutMs + kHangLimit);
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);

    server().setSilent(false);
    view.runFor(kDayMs);
    const std::string log = activityLog();
    EXPECT_EQ(log.rfind(kDay1 + "检测失败：服务器在 15 秒内没有响应\r\n" + kDay2 +
                            "检测到日志大小1048.576MB\r\n",
                        0),
              0u)
        << log;
    EXPECT_TRUE(log.ends_with("  Shop清理完毕，共释放了1048.448MB\r\n")) << log;
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
}

// A check of another machine's server whose file query times out: nothing
// more is sent to it in that check, neither the volume query nor a login.
TEST_F(BoundedWaits, ARemoteCheckThatTimesOutSendsNothingMore) {
    os.ipv4 = "192.0.2.99";
    armCheck();
    const std::size_t loginsBefore = logins();
    std::size_t mark = 0;
    view.at(2500, [&] {
        mark = server().statementTexts().size();
        server().addStatementFault(
            {Action::Delay, kFileQuery, false, 2 * kTimeoutMs + 3000, 0, "", 1});
    });

    view.runFor(3500);

    EXPECT_EQ(activityLog(), kDay1 + "检测失败：服务器在 15 秒内没有响应\r\n");
    const Texts all = server().statementTexts();
    EXPECT_EQ(Texts(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()),
              (Texts{logFileQuery("Shop")}));
    EXPECT_EQ(logins(), loginsBefore);
}

// A check of another machine's server that stops answering at the volume
// query, its log at a gigabyte: the sizes are written, and the cleanup is not
// started on a server that did not answer: a line says so, with no second timeout.
TEST_F(BoundedWaits, ACheckWhoseVolumeQueryTimesOutDoesNotStartTheCleanup) {
    os.ipv4 = "192.0.2.99";
    armCheck();
    std::size_t mark = 0;
    view.at(2500, [&] {
        mark = server().statementTexts().size();
        server().addStatementFault({Action::GetStuck, "dm_os_volume_stats", false, 0, 0, "", 1});
    });

    const auto took = timed([&] { view.runFor(3500); });

    const Texts all = server().statementTexts();
    const Texts sent(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    ASSERT_EQ(sent.size(), 2u) << sent.back();
    EXPECT_EQ(sent[0], logFileQuery("Shop"));
    EXPECT_NE(sent[1].find("dm_os_volume_stats"), std::string::npos);
    EXPECT_EQ(activityLog(), kDay1 + "检测到日志大小1057.03MB\r\n" + kDay1 +
                                 "检测到日志大小1.057032226563GB\r\n" + kDay1 +
                                 "未清理：服务器在 15 秒内没有响应\r\n");
    EXPECT_LT(took, kHangLimit);
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
}

// A check whose file query runs but finds no log row (a database dropped, a
// login that may not see its files): no size, no cleanup, on either measure.
void BoundedWaits::expectNoLogRowLine() {
    armCheck();
    server().update([](State& s) { s.findDatabase("Shop")->files.clear(); });
    const std::size_t mark = server().statementTexts().size();
    view.runFor(3500);
    EXPECT_EQ(activityLog(), kDay1 + "检测失败：找不到该数据库的日志文件\r\n");
    EXPECT_TRUE(statementsSince(mark).empty());
}

TEST_F(BoundedWaits, ALocalCheckThatFindsNoLogRowSaysSo) { expectNoLogRowLine(); }

TEST_F(BoundedWaits, ARemoteCheckThatFindsNoLogRowSaysSo) {
    os.ipv4 = "192.0.2.99";
    expectNoLogRowLine();
}

// A listing whose file queries time out: not sent again one at a time, the
// unmeasured rows show no size, the tooltips are not asked for.
TEST_F(BoundedWaits, AListingWhoseFileQueriesTimeOutIsNotSentAgainOneByOne) {
    server().addStatementFault(
        {Action::Delay, "sys.master_files", false, 2 * kTimeoutMs + 3000, 0, "", 1});
    const std::size_t mark = server().statementTexts().size();

    const auto took = timed([&] { refreshLogStatus(k); });

    EXPECT_LT(took, kHangLimit);
    EXPECT_EQ(requestsWith("sys.master_files", mark), 1u);
    EXPECT_EQ(requestsWith("DBCC SQLPERF", mark), 0u);
    const Rows listed = rows();
    ASSERT_EQ(listed.size(), 45u);
    for (const Row& r : listed) EXPECT_EQ(r, (Row{"", ""}));
}

// A cleanup on a server that stops answering after the guard: the switch to
// simple recovery times out, the switch back is still tried and times out,
// and the cleanup ends there, saying the model could not be restored.
TEST_F(BoundedWaits, ACleanupOnAServerThatStopsAnsweringEndsWithinTwoTimeouts) {
    const std::size_t loginsBefore = logins();
    view.at(clock.ms() + 200, [&] { server().setSilent(true); });

    const auto took = timed([&] { view.click(按钮_一键清理); });

    EXPECT_LT(took, 2 * kTimeoutMs + kHangLimit);
    EXPECT_EQ(logins(), loginsBefore);
    EXPECT_TRUE(
        activityLog().ends_with("  Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE "
                                "[Shop] SET RECOVERY FULL\r\n"))
        << activityLog();
    expectCleanupFinished();
}

// Silent from the start: one timeout, nothing sent.
TEST_F(BoundedWaits, ACleanupWhoseGuardTimesOutSendsNothing) {
    server().setSilent(true);
    const auto took = timed([&] { view.click(按钮_一键清理); });
    EXPECT_LT(took, kHangLimit);
    EXPECT_TRUE(activityLog().ends_with("  Shop未清理：服务器在 15 秒内没有响应\r\n"))
        << activityLog();
    server().setSilent(false);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    expectCleanupFinished();
}

}  // namespace
}  // namespace faults
