// The cleanup's guard and its shrink against the stand-in, through the real
// driver: a login denied sys.database_mirroring still has msdb asked about log
// shipping; a model that cannot be read is never switched; a read-back that
// never answers is not taken for the model wanted; a shrink the server
// refuses or does not answer is said as such, never as a cleanup done.
#include <functional>

#include "FaultFixture.h"

namespace faults {
namespace {

using karvath::standin::Recovery;
using karvath::standin::Server;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

constexpr std::int64_t kTimeoutMs = kTimeoutSeconds * 1000;
const std::string kStateLine =
    "Shop无法确认数据库是否联机、只读、为快照、已配置镜像或属于可用性组（无法读取 "
    "sys.databases）";
const std::string kFreed = "Shop清理完毕，共释放了8.064MB\r\n";
const std::string kChainBroken = "Shop的日志备份链已中断，请尽快做一次完整备份\r\n";
const Texts kSimple = {"USE Shop", "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)"};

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

void denyMirroring(State& s) { s.logins[0].readsMirroring = false; }

class CleanupGuardFaults : public FaultTest {
protected:
    // Shop: a real log of 8 MB that shrinks to 128 KB in simple recovery, or
    // of a gigabyte for a check that cleans it; log backups recorded in msdb.
    void serveShop(Recovery recovery, bool gigabyte, const std::function<void(State&)>& more) {
        State s = systemState(os.directory());
        addRealLog(s, "Shop", "Shop_log.ldf", gigabyte ? 131072 : 1024, 16, recovery).logBackups =
            3;
        if (more) more(s);
        serve(std::move(s));
        start();
        connect(true);
        choose("Shop");
        mark = server().statementTexts().size();
    }
    void checkAtNine() {
        clock.set(2021, 3, 15, 9, 0, 0);
        armDailyCheck(9, 0, 3);
        mark = server().statementTexts().size();
        view.runFor(8000);
    }
    // The statements sent since the mark, without the questions.
    Texts statements() {
        Texts out;
        for (const std::string& t : statementsSince(mark))
            if (t.rfind("SELECT", 0) != 0) out.push_back(t);
        return out;
    }
    std::string log() { return untimed(activityLog()); }
    std::int64_t shopPages() { return server().fileSizePages("Shop", "Shop_log").value_or(-1); }
    void expectNeverSwitched(Recovery model);
    std::size_t mark = 0;
};

// A login denied SELECT on sys.database_mirroring (error 229, the rest of the
// request answered): msdb still says Shop is a log shipping primary, and it is
// not switched to simple recovery, by hand or unattended.
TEST_F(CleanupGuardFaults, MirroringDeniedStillRefusesALogShippingPrimaryByHand) {
    serveShop(Recovery::Full, false, [](State& s) {
        denyMirroring(s);
        s.findDatabase("Shop")->logShippingPrimary = true;
    });
    view.click(按钮_一键清理);
    EXPECT_TRUE(statements().empty()) << statements().front();
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(shopPages(), 1024);
    EXPECT_EQ(log(), "Shop未清理：数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送\r\n");
    expectCleanupFinished();
}

TEST_F(CleanupGuardFaults, MirroringDeniedStillRefusesALogShippingPrimaryUnattended) {
    serveShop(Recovery::Full, true, [](State& s) {
        denyMirroring(s);
        s.findDatabase("Shop")->logShippingPrimary = true;
    });
    checkAtNine();
    EXPECT_TRUE(statements().empty()) << statements().front();
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    EXPECT_TRUE(activityLog().ends_with(
        "  Shop未清理：数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送\r\n"))
        << activityLog();
}

// Not a log shipping primary: by hand it is cleaned in its own model, read
// once more on its own, and the line names what could not be checked;
// unattended it is left alone with that line, raised as an alert.
TEST_F(CleanupGuardFaults, MirroringDeniedByHandCleansInItsModelAndSaysWhatWasNotChecked) {
    serveShop(Recovery::BulkLogged, false, denyMirroring);
    view.click(按钮_一键清理);
    EXPECT_EQ(statements(),
              (Texts{"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                     "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                     "ALTER DATABASE Shop SET RECOVERY BULK_LOGGED"}));
    EXPECT_EQ(server().recovery("Shop"), Recovery::BulkLogged);
    EXPECT_EQ(log(), kStateLine + "，已照常清理\r\n" + kFreed + kChainBroken);
}

TEST_F(CleanupGuardFaults, MirroringDeniedUnattendedLeavesTheLogAlone) {
    serveShop(Recovery::Full, true, denyMirroring);
    checkAtNine();
    EXPECT_TRUE(statements().empty()) << statements().front();
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    const std::string refused = "2021年3月15日9时0分3秒  Shop未清理：" + kStateLine.substr(4);
    EXPECT_EQ(activityLog(),
              "2021年3月15日9时0分3秒  Shop检测到日志大小1048.576MB\r\n"
              "2021年3月15日9时0分3秒  Shop检测到日志大小1.048576GB\r\n" +
                  refused + "\r\n");
    EXPECT_EQ(view.balloons(), (Texts{refused}));
}

// Neither sys.databases' guard nor the model query may be read: the model is
// never switched, so a database in simple recovery stays in it, and one in
// full recovery is never left in simple. (The stand-in's log holds nothing
// active: the shrink alone frees it in either model.)
void CleanupGuardFaults::expectNeverSwitched(Recovery model) {
    serveShop(model, false, denyMirroring);
    server().addStatementFault(
        {Action::PermissionError, "SELECT recovery_model_desc", false, 0, 229, "", 0});
    view.click(按钮_一键清理);
    EXPECT_EQ(statements(), kSimple);
    EXPECT_EQ(server().recovery("Shop"), model);
    EXPECT_EQ(log(), kStateLine + "，已照常清理\r\n" +
                         "Shop无法读取恢复模式，未切换恢复模式，只执行了日志收缩\r\n" + kFreed);
}

TEST_F(CleanupGuardFaults, ASimpleModelThatCannotBeReadStaysSimple) {
    expectNeverSwitched(Recovery::Simple);
}

TEST_F(CleanupGuardFaults, AFullModelThatCannotBeReadIsNeverSwitchedToSimple) {
    expectNeverSwitched(Recovery::Full);
}

// The switch back refused, and the read-back never answers: not taken for
// full recovery, whatever the rest of the cleanup finds.
TEST_F(CleanupGuardFaults, AReadBackThatNeverAnswersIsNotFullRecovery) {
    serveShop(Recovery::Full, false, {});
    server().addStatementFault(
        {Action::PermissionError, "SET RECOVERY FULL", false, 0, 5011, "", 0});
    server().addStatementFault(
        {Action::Delay, "SELECT recovery_model_desc", false, 2 * kTimeoutMs + 3000, 0, "", 0});
    view.click(按钮_一键清理);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Simple);
    EXPECT_EQ(log(),
              "Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL\r\n");
    expectCleanupFinished();
}

// --- a shrink that does not run ---

// Refused (a login that may not shrink): the server's own message, the model
// put back, and no amount.
TEST_F(CleanupGuardFaults, AShrinkRefusedSaysTheServersMessage) {
    serveShop(Recovery::Full, false, {});
    server().addStatementFault(
        {Action::PermissionError, "DBCC SHRINKFILE", false, 0, 2571, "", 0});
    view.click(按钮_一键清理);
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(shopPages(), 1024);
    EXPECT_EQ(log(),
              "Shop日志收缩失败：User does not have permission to run DBCC SHRINKFILE.\r\n" +
                  kChainBroken);
    expectCleanupFinished();
}

// Past the query timeout, in a scheduled check: the timeout is said, the model
// put back, and the line raised as an alert.
TEST_F(CleanupGuardFaults, AShrinkThatTimesOutInACheckIsRaised) {
    serveShop(Recovery::Full, true, {});
    server().addStatementFault(
        {Action::Delay, "DBCC SHRINKFILE", false, 2 * kTimeoutMs + 3000, 0, "", 1});
    checkAtNine();
    EXPECT_EQ(server().recovery("Shop"), Recovery::Full);
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 131072);
    const std::string failed = "  Shop日志收缩失败：服务器在 15 秒内没有响应";
    const std::string log = activityLog();
    EXPECT_NE(log.find(failed + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("清理完毕"), std::string::npos) << log;
    ASSERT_EQ(view.balloons().size(), 1u);
    EXPECT_TRUE(view.balloons()[0].ends_with(failed)) << view.balloons()[0];
}

}  // namespace
}  // namespace faults
