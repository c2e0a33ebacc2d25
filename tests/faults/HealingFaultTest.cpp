// Unattended mode after the ordinary accidents of a server's life: a session
// lost before a scheduled check, a server down across two checks, a switch to
// full recovery that times out, a reply lost after the server applied it.
// Each check either measures for real or says it could not connect, and no
// database is left in simple recovery without a line saying so.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "FaultFixture.h"
#include "core/Settings.h"
#include "schedule/Monitor.h"

namespace faults {
namespace {

using karvath::standin::Faults;
using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
const char* const kFileQuery = "select database_id,name,physical_name AS CurrentLocation";
const std::string kDay1 = "2021年3月15日9时0分3秒  Shop";
const std::string kDay2 = "2021年3月16日9时0分3秒  Shop";
const std::string kDay3 = "2021年3月17日9时0分3秒  Shop";
const std::string kGigabyteLines = "检测到日志大小1048.576MB\r\n";

class HealingFaults : public FaultTest {
protected:
    // Shop's log is a gigabyte on disk: a check that measures it cleans it.
    void SetUp() override {
        State s = systemState(os.directory());
        addRealLog(s, "Shop", "Shop_log.ldf", 131072, 16);
        serve(std::move(s));
        start();
        connect(true);
        choose("Shop");
        clock.set(2021, 3, 15, 9, 0, 0);
        armDailyCheck(9, 0, 3);
    }
    std::string logTxt() {
        std::ifstream in(logFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t acceptedLogins() {
        const auto all = server().logins();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const auto& l) { return l.accepted; }));
    }
    void expectConnectedWindow() {
        EXPECT_EQ(view.state(按钮_连接).text, "已连接");
        EXPECT_FALSE(view.state(按钮_连接).enabled);
        for (Control c : {按钮_一键清理, 选择框1, 透明标签_log状态})
            EXPECT_TRUE(view.state(c).enabled) << c;
        for (Control c : {编辑框_IP, 编辑框_用户名, 编辑框_密码, 按钮_获取本机ip})
            EXPECT_FALSE(view.state(c).enabled) << c;
        EXPECT_EQ(view.itemText(组合框_库名, view.currentIndex(组合框_库名)), "Shop");
    }
};

// The session dies before the day's check (a server restart): the check
// connects again, measures the real gigabyte and cleans it.
TEST_F(HealingFaults, SessionLostBeforeAScheduledCheckIsReopenedAndTheLogMeasured) {
    server().addStatementFault({Action::DropConnection, kFileQuery, false, 0, 0, "", 1});
    const std::size_t loginsBefore = acceptedLogins();

    view.runFor(8000);

    const std::string log = activityLog();
    EXPECT_EQ(log.rfind(kDay1 + kGigabyteLines + kDay1 + "检测到日志大小1.048576GB\r\n", 0), 0u)
        << log;
    EXPECT_TRUE(log.ends_with("  Shop清理完毕，共释放了1048.448MB\r\n")) << log;
    EXPECT_EQ(log.find("0KB"), std::string::npos) << log;
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 16);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_GT(acceptedLogins(), loginsBefore);
    EXPECT_EQ(logTxt(), log);
    expectConnectedWindow();
    EXPECT_EQ(view.messageTexts(), (Texts{"连接成功"}));
}

// The same for a server measured from its catalogue, where the lost session
// used to give "0KB".
TEST_F(HealingFaults, SessionLostBeforeACheckOfAnotherMachinesServer) {
    os.ipv4 = "192.0.2.99";  // the address box no longer names this machine
    server().addStatementFault({Action::DropConnection, kFileQuery, false, 0, 0, "", 1});

    view.runFor(8000);

    const std::string log = activityLog();
    EXPECT_EQ(log.rfind(kDay1 + "检测到日志大小1057.03MB\r\n" + kDay1 +
                            "检测到日志大小1.057032226563GB\r\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.find("0KB"), std::string::npos) << log;
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 16);
    expectConnectedWindow();
}

// The server is down across two daily checks (every session dropped, every
// login refused), then back: two failure lines, no statement sent, log.txt
// saved each time; the third day measures and cleans.
TEST_F(HealingFaults, ServerDownAcrossTwoChecksThenBack) {
    Faults down;
    down.refuseLogins = true;
    down.statements.push_back({Action::DropConnection, ".", true, 0, 0, "", 0});
    server().setFaults(down);
    const std::size_t mark = server().statementTexts().size();

    view.runFor(kDayMs + 8000);

    const std::string failed = "检测失败：无法连接数据库\r\n";
    EXPECT_EQ(activityLog(), kDay1 + failed + kDay2 + failed);
    // log.txt takes each line once, whatever the number of checks.
    EXPECT_EQ(logTxt(), kDay1 + failed + kDay2 + failed);
    EXPECT_TRUE(statementsSince(mark).empty());
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    // Each failed check tried to log in again.
    const auto logins = server().logins();
    EXPECT_GE(
        std::count_if(logins.begin(), logins.end(), [](const auto& l) { return !l.accepted; }), 2);
    EXPECT_EQ(view.state(时钟1).period, 1000);
    EXPECT_TRUE(view.state(选择框1).checked);

    server().setFaults({});
    view.runFor(kDayMs);

    const std::string log = activityLog();
    EXPECT_EQ(log.rfind(kDay1 + failed + kDay2 + failed + kDay3 + kGigabyteLines, 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("  Shop清理完毕，共释放了1048.448MB\r\n")) << log;
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 16);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    expectConnectedWindow();
}

// The switch back to full recovery times out twice: the recovery model is read
// back and the switch sent again until it holds.
TEST_F(HealingFaults, FullRecoveryDelayedPastTheTimeoutTwiceIsSentAgain) {
    server().addStatementFault(
        {Action::Delay, "SET RECOVERY FULL", false, (kTimeoutSeconds + 3) * 1000, 0, "", 2});
    const std::size_t mark = server().statementTexts().size();

    view.runFor(9000);

    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    const Texts sent = statementsSince(mark);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ALTER DATABASE Shop SET RECOVERY FULL"), 3);
    EXPECT_GE(std::count(sent.begin(), sent.end(),
                         "SELECT recovery_model_desc FROM sys.databases WHERE name = N'Shop'"),
              2);
    const std::string log = activityLog();
    EXPECT_TRUE(log.ends_with("  Shop清理完毕，共释放了1048.448MB\r\n")) << log;
    EXPECT_EQ(log.find("未能恢复"), std::string::npos) << log;
    expectCleanupFinished();
}

// It never comes through: the line says so, with the statement to run by hand,
// in place of an amount freed.
TEST_F(HealingFaults, FullRecoveryThatNeverHoldsIsReportedNotHidden) {
    server().addStatementFault(
        {Action::Delay, "SET RECOVERY FULL", false, (kTimeoutSeconds + 3) * 1000, 0, "", 0});
    const std::size_t mark = server().statementTexts().size();

    const auto took = timed([&] { view.runFor(9000); });

    EXPECT_EQ(server().recovery("Shop"), Recovery::Simple);
    const Texts sent = statementsSince(mark);
    // The cleanup's own statement and a bounded number of retries.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ALTER DATABASE Shop SET RECOVERY FULL"), 4);
    EXPECT_LT(took, 6 * kHangLimit);
    const std::string log = activityLog();
    EXPECT_TRUE(
        log.ends_with("  Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET "
                      "RECOVERY FULL\r\n"))
        << log;
    EXPECT_EQ(log.find("清理完毕"), std::string::npos) << log;
    EXPECT_EQ(logTxt(), log);
    expectCleanupFinished();
}

// The server applies the switch to simple recovery but its reply is lost with
// the connection: the cleanup saw a failure, yet the database is in simple
// recovery, and it is put back.
TEST_F(HealingFaults, LostReplyToTheSwitchToSimpleStillEndsInFullRecovery) {
    server().addStatementFault({Action::RunThenDrop, "SET RECOVERY SIMPLE", false, 0, 0, "", 1});

    view.runFor(9000);

    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    // The connection went with the reply: the shrink did not run, and says so.
    const std::string log = activityLog();
    EXPECT_TRUE(log.ends_with("  Shop日志收缩失败：无法连接数据库\r\n")) << log;
    EXPECT_EQ(log.find("清理完毕"), std::string::npos) << log;
    expectCleanupFinished();
}

// log.txt is written beside itself and renamed over: a write that fails half
// way (here a file size limit, as a full disk) leaves the whole old history.
TEST_F(HealingFaults, AnInterruptedLogTxtWriteKeepsTheWholeHistory) {
    const std::string history(6000, 'h');
    std::ofstream(logFile(), std::ios::binary) << history;
    view.appendText(编辑框_log, kSeededLog);
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            appendActivityLog(k);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(logTxt(), history);
    appendActivityLog(k);
    EXPECT_EQ(logTxt(), history + kSeededLog);
}

// The ordinary cleanup sends its four statements and nothing more.
TEST_F(HealingFaults, OrdinaryCleanupSendsOnlyItsFourStatements) {
    const std::size_t mark = server().statementTexts().size();

    view.runFor(9000);

    EXPECT_EQ(statementsSince(mark), (Texts{"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                                            "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                                            "ALTER DATABASE Shop SET RECOVERY FULL"}));
}

// A password with the connection string's own punctuation logs in, is saved,
// and logs in again at the next unattended start.
TEST_F(FaultTest, APasswordWithSemicolonAndBracesConnectsAndReconnectsAtStart) {
    // Braced for its ";" and leading "{"; no "}" inside the braces, which
    // FreeTDS 1.3 would keep doubled.
    const std::string password = "{a;b{c";
    State s = systemState(os.directory());
    s.logins.push_back({Standin::kLogin, password});
    serve(std::move(s));
    start();
    typeLogin(serverText(), password);
    view.click(按钮_连接);
    ASSERT_EQ(view.messageTexts(), (Texts{"连接成功"}));
    view.click(选择框1);
    ASSERT_EQ(readSetting(os, settingsFile(), "配置", "密码"), password);

    // The program starts again in unattended mode and reconnects by itself.
    VirtualClock clock2;
    FakeView view2{clock2};
    OdbcSession db2{os};
    AppState state2;
    Karvath k2{state2, view2, os, db2, os.directory(), "karvath"};
    Dispatcher dispatcher2{k2};
    view2.setSink(&dispatcher2);
    view2.loadWindow(Window::Main, false);

    EXPECT_EQ(view2.state(按钮_连接).text, "已连接");
    const auto logins = server().logins();
    ASSERT_GE(logins.size(), 2u);
    for (const auto& login : logins) {
        EXPECT_EQ(login.password, password);
        EXPECT_TRUE(login.accepted);
    }
}

}  // namespace
}  // namespace faults
