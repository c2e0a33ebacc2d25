// What needs a person during an unattended check also goes to the tray and the
// system log; the same lines written by hand go only to the activity log.

#include "ScheduleFixture.h"
#include "faces/window/WindowCleanup.h"

namespace {

class AlertTest : public ScheduleFixture {
protected:
    AlertTest() { view.setTrayIcon(Window::Main, "icon", "Karvath"); }

    // The activity log's lines that hold `marker`, without their line ends.
    std::vector<std::string> linesWith(const std::string& marker) {
        std::vector<std::string> out;
        const std::string log = activityLog();
        std::size_t from = 0;
        for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
            const std::string line = log.substr(from, end - from);
            if (line.find(marker) != std::string::npos) out.push_back(line);
        }
        return out;
    }
    // A local log of 2 GB, whose switch back to full recovery never takes.
    void connectLocalWithStuckRecovery() {
        connectLocal(2LL * 1024 * 1024 * 1024);
        chooseShop();
        db.failingStatements.insert("ALTER DATABASE [shop] SET RECOVERY FULL");
        db.failingStatements.insert("ALTER DATABASE shop SET RECOVERY FULL");
        db.answers["SELECT recovery_model_desc FROM sys.databases WHERE name = N'shop'"] = {
            {"recovery_model_desc"}, {{FakeSession::text("SIMPLE")}}};
    }
};

TEST_F(AlertTest, AFailedCheckIsRaisedWithItsActivityLine) {
    state.selectedDatabase = "shop";  // never connected: the check cannot reach the server
    db.loginsSucceed = false;
    monitorCheck(k);
    const auto failed = linesWith("检测失败：无法连接数据库");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(view.balloons(), failed);
    EXPECT_EQ(os.systemLog, failed);
}

TEST_F(AlertTest, SizeLinesAreNotAlerts) {
    connectRemote();
    monitorCheck(k);
    EXPECT_EQ(sizeLines(), 1);
    EXPECT_TRUE(view.balloons().empty());
    EXPECT_TRUE(os.systemLog.empty());
}

TEST_F(AlertTest, TheCleanupAnUnattendedCheckStartsRaisesItsAlertsTooButNotByHand) {
    connectLocalWithStuckRecovery();
    runCleanup(k);  // by hand
    const auto byHand = linesWith("未能恢复为完整恢复模式");
    ASSERT_EQ(byHand.size(), 1u) << activityLog();
    EXPECT_TRUE(view.balloons().empty());
    EXPECT_TRUE(os.systemLog.empty());

    view.state(编辑框_log).text.clear();
    clock.advance(60 * 1000);
    db.recoveryModels["shop"] = "FULL";  // put back by hand in between
    monitorCheck(k);  // 2 GB: the check cleans
    const auto unattended = linesWith("未能恢复为完整恢复模式");
    ASSERT_EQ(unattended.size(), 1u) << activityLog();
    EXPECT_EQ(view.balloons(), unattended);
    EXPECT_EQ(os.systemLog, unattended);

    // And afterwards, by hand again, nothing more is raised.
    runCleanup(k);
    EXPECT_EQ(view.balloons().size(), 1u);
    EXPECT_EQ(os.systemLog.size(), 1u);
}

TEST_F(AlertTest, AServerDownThenBackRaisesOnlyTheFailedCheck) {
    connectRemote();
    db.loginsSucceed = false;
    db.closeConnection();
    monitorCheck(k);
    clock.advance(24 * 3600 * 1000LL);
    db.loginsSucceed = true;
    monitorCheck(k);
    EXPECT_EQ(sizeLines(), 1);
    ASSERT_EQ(view.balloons().size(), 1u);
    EXPECT_NE(view.balloons()[0].find("检测失败"), std::string::npos);
    EXPECT_EQ(os.systemLog, view.balloons());
}

TEST_F(AlertTest, WithoutATrayIconTheSystemLogStillGetsIt) {
    view.setTrayIcon(Window::Main, "", "");
    state.selectedDatabase = "shop";
    db.loginsSucceed = false;
    monitorCheck(k);
    EXPECT_TRUE(view.balloons().empty());
    EXPECT_EQ(os.systemLog.size(), 1u);
}

}  // namespace
