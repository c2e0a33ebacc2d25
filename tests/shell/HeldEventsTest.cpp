// Events that arrive while a cleanup runs: nothing of them runs inside it.

#include <functional>
#include <string>
#include <vector>

#include "ShellTestSupport.h"

namespace {

// The program started, connected to a remote server with "shop" and "other",
// "shop" chosen.
struct Scene : Program {
    Scene() {
        saveSettings("[配置]\r\nip=10.0.0.5\r\n");
        start();
        view.state(编辑框_IP).text = "10.0.0.5";
        db.setDatabases(
            {{"shop", "D:\\Data\\shop_log.ldf", 6200}, {"other", "D:\\Data\\other_log.ldf", 62}});
        db.openConnection("10.0.0.5", "sa", "pw", "master");
        state.selectedDatabase = "shop";
        view.state(组合框_库名).items = {"shop", "other"};
        view.state(组合框_库名).selected = 0;
        view.state(组合框_库名).text = "shop";
        view.state(按钮_一键清理).enabled = true;  // as a connect leaves them
        view.state(组合框_库名).enabled = true;
        view.setVisible(Window::Main, true);
    }

    // The cleanup ends with the statement that gives back the recovery model.
    bool recoveryRestored() const {
        return !db.statements.empty() &&
               db.statements.back() == "ALTER DATABASE shop SET RECOVERY FULL";
    }
    bool reported() {
        return view.state(编辑框_log).text.find("shop清理完毕") != std::string::npos;
    }

    // Clicks 按钮_一键清理 with `event` arriving `afterMs` into the cleanup, and
    // looks at every 100 ms of the cleanup whether the event has shown an effect.
    // The effect must be seen only once the cleanup has returned.
    // A dropped event shows none afterwards either.
    void cleanWith(int afterMs, const std::function<void()>& event,
                   const std::function<bool()>& effect, const std::string& what,
                   bool dropped = false) {
        const std::int64_t start = clock.ms();
        view.at(start + afterMs, event);
        for (int t = 50; t < 2600; t += 100) {
            view.at(start + t, [&, t] {
                if (k.cleanup.running > 0) {
                    EXPECT_FALSE(effect()) << what << " at " << t << " ms";
                }
            });
        }
        view.click(按钮_一键清理);
        ASSERT_EQ(k.cleanup.running, 0);
        EXPECT_TRUE(recoveryRestored()) << what;
        EXPECT_TRUE(reported()) << what;
        view.runFor(100);
        EXPECT_EQ(effect(), !dropped) << what;
    }
};

class HeldEventsTest : public ::testing::Test, public Scene {};

TEST_F(HeldEventsTest, EventsDuringTheWaitsRunAfterTheCleanup) {
    struct Case {
        std::string what;
        int afterMs;  // into the cleanup: 250 before the switch to simple, 700 after it
        std::function<void(Scene&)> event;
        std::function<bool(Scene&)> effect;
    };
    const std::vector<Case> cases = {
        {"退出 in the tray menu", 700,
         [](Scene& p) {
             p.view.chooseInNextTrayMenu(退出);
             p.view.tray(3);
         },
         [](Scene& p) { return p.view.trayMenuPopups() > 0 || !p.view.messages().empty(); }},
        {"开机自启", 1700, [](Scene& p) { p.view.click(选择框_开机自启); },
         [](Scene& p) { return !p.view.messages().empty(); }},
        {"a database chosen", 700, [](Scene& p) { p.view.choose(组合框_库名, 1); },
         [](Scene& p) { return p.setting("配置", "指定库") == "other"; }},
        {"connect", 1200,
         [](Scene& p) {
             p.view.state(编辑框_用户名).text = "sa";
             p.view.state(编辑框_密码).text = "pw";
             p.view.click(按钮_连接);
         },
         [](Scene& p) { return !p.view.messages().empty(); }},
        {"a double-click on the tray icon", 250, [](Scene& p) { p.view.tray(2); },
         [](Scene& p) { return p.view.normalStateSet(Window::Main); }},
        {"a close request", 2200, [](Scene& p) { p.view.requestClose(); },
         [](Scene& p) { return !p.view.windowVisible(Window::Main); }},
    };
    for (const Case& c : cases) {
        Scene p;
        p.cleanWith(
            c.afterMs, [&] { c.event(p); }, [&] { return c.effect(p); }, c.what);
    }
}

TEST_F(HeldEventsTest, QuittingDuringTheCleanupFinishesItFirst) {
    view.answerMessages({MR_YES});
    view.chooseInNextTrayMenu(退出);
    bool restoredAtQuestion = false;
    view.duringNextMessage([&] { restoredAtQuestion = recoveryRestored() && reported(); });
    cleanWith(
        700, [&] { view.tray(3); }, [&] { return view.windowGoing(Window::Main); }, "退出, Yes");
    EXPECT_TRUE(restoredAtQuestion);
    EXPECT_TRUE(view.finished());
    EXPECT_EQ(view.messageTexts(), std::vector<std::string>{"是否退出程序?"});
}

TEST_F(HeldEventsTest, HeldEventsKeepTheirOrder) {
    view.answerMessages({MR_OK, MR_NO});
    cleanWith(
        700,
        [&] {
            view.click(选择框_开机自启);  // a message
            view.chooseInNextTrayMenu(退出);
            view.tray(3);  // the exit question
        },
        [&] { return !view.messages().empty(); }, "two events");
    EXPECT_EQ(view.messageTexts(),
              (std::vector<std::string>{"设置开机自启动成功！", "是否退出程序?"}));
    EXPECT_TRUE(view.windowExists(Window::Main));  // No
}

// Unattended mode with a daily check at 08:30:02 and a cleanup started by
// hand at 08:30:00.5: the scheduled second falls in the cleanup's waits.
TEST_F(HeldEventsTest, AScheduledSecondInsideTheCleanupHasItsCheckAfterIt) {
    view.state(选择框_每天).checked = true;
    view.state(编辑框_时).text = "8";
    view.state(编辑框_分).text = "30";
    view.state(编辑框_秒).text = "2";
    view.state(选择框1).enabled = true;
    clock.set(2021, 3, 15, 8, 29, 59);
    clock.advanceTo(clock.ms() + 500);
    view.click(选择框1);  // on: ticks at 08:30:00.5, 08:30:01.5 ...
    ASSERT_EQ(view.state(时钟1).period, 1000);
    view.runFor(1000);
    view.click(按钮_一键清理);  // 08:30:01.5 to 08:30:04
    view.runFor(5000);
    const std::string log = view.state(编辑框_log).text;
    const std::string marker = "检测到日志大小";
    ASSERT_NE(log.find(marker), std::string::npos) << "the check of 08:30:02 was lost";
    EXPECT_EQ(log.find(marker), log.rfind(marker)) << "one check, not one per tick";
    EXPECT_LT(log.find("清理完毕"), log.find(marker)) << "the check ran inside the cleanup";
}

TEST_F(HeldEventsTest, APressOnTheListLabelDuringTheCleanupIsDropped) {
    view.setVisible(透明标签_log状态, true);
    cleanWith(
        1200, [&] { view.press(透明标签_log状态); }, [&] { return view.waits().size() > 5; },
        "list label", true);
    view.runFor(3000);
    EXPECT_EQ(view.waits().size(), 5u) << "the label's animation ran after the cleanup";
    EXPECT_EQ(view.getText(透明标签_loading), "Loading");
}

// The end of the program asked for in the middle of the cleanup (SIGTERM, the
// session manager): it comes once the recovery model is back.
TEST_F(HeldEventsTest, AnEndRequestedDuringTheCleanupComesAfterIt) {
    cleanWith(
        700,
        [&] {
            view.requestEnd();
            EXPECT_FALSE(view.windowGoing(Window::Main));
        },
        [&] { return view.windowGoing(Window::Main); }, "end requested");
    EXPECT_TRUE(view.finished());
}

TEST_F(HeldEventsTest, WhatCameAfterTheEndRequestIsDropped) {
    cleanWith(
        700,
        [&] {
            view.requestEnd();
            view.click(选择框_开机自启);  // would put up a box and keep the program alive
        },
        [&] { return view.windowGoing(Window::Main); }, "end requested");
    EXPECT_TRUE(view.finished());
    EXPECT_TRUE(view.messages().empty());
}

// The session ends when the event returns (Windows' WM_ENDSESSION): the
// recovery model is given back before it returns, then the cleanup goes on.
TEST_F(HeldEventsTest, AnEndingSessionGetsTheRecoveryModelBackBeforeTheEventReturns) {
    std::vector<std::string> atReturn;
    const std::int64_t start = clock.ms();
    view.at(start + 700, [&] {
        ASSERT_EQ(db.statements.size(), 1u);  // the switch to simple, nothing else yet
        view.requestEnd(true);
        atReturn = db.statements;
    });
    view.click(按钮_一键清理);
    EXPECT_EQ(atReturn, (std::vector<std::string>{"ALTER DATABASE shop SET RECOVERY SIMPLE ",
                                                  "ALTER DATABASE shop SET RECOVERY FULL"}));
    EXPECT_TRUE(recoveryRestored());
    EXPECT_TRUE(reported());
    view.runFor(100);
    EXPECT_TRUE(view.finished());
}

TEST_F(HeldEventsTest, TheSessionIsHeldUpOnlyWhileACleanupRuns) {
    EXPECT_EQ(view.askEndBlocker(), "");
    std::string during;
    view.at(clock.ms() + 1200, [&] { during = view.askEndBlocker(); });
    view.click(按钮_一键清理);
    EXPECT_EQ(during, "正在恢复数据库的恢复模式");
    EXPECT_EQ(view.askEndBlocker(), "");
    view.requestEnd();  // idle: it ends at once
    EXPECT_TRUE(view.finished());
}

}  // namespace
