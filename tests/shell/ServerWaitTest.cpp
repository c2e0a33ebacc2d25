// A server that takes its time: the window's thread goes on with its events
// while each call waits, and nothing starts in the middle of the operation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "FakeSession.h"
#include "FakeView.h"
#include "LaterAnswers.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "shell/Dispatcher.h"
#include "sql/WaitingSession.h"

namespace {

// The program on fakes, its session's answers arriving answerMs after each
// query, statement or login; connected to a remote server with "shop" and
// "other", "shop" chosen.
struct SlowServer {
    // Builds the state a finished connect leaves, without running one. The sink is set before the
    // window loads so that its events reach the dispatcher; the settings file holds an address, so
    // the window loads hidden and is shown at the end.
    SlowServer() {
        view.setSink(&dispatcher);
        os.processes["karvath"] = 1;
        os.files[settingsPath(k.runDirectory)] = "[配置]\r\nip=10.0.0.5\r\n";
        // At each ask, compares the fake's counts of sent texts and logins with those seen at the
        // previous ask: if either grew, the answer comes answerMs later, else at once. E.g. a
        // first login takes the logins from 0 to 1, so 10000 ms; an ask with nothing new since
        // then gives 0.
        later.delay = [this] {
            const bool talked = fake.sent.size() != sent_ || fake.logins.size() != logins_;
            sent_ = fake.sent.size();
            logins_ = fake.logins.size();
            return talked ? answerMs : 0;
        };
        view.loadWindow(Window::Main, false);
        view.state(编辑框_IP).text = "10.0.0.5";
        fake.setDatabases(
            {{"shop", "D:\\Data\\shop_log.ldf", 6200}, {"other", "D:\\Data\\other_log.ldf", 62}});
        state.serverAddress = "10.0.0.5";
        state.userName = "sa";
        state.password = "pw";
        db.openConnection("10.0.0.5", "sa", "pw", "master");
        state.selectedDatabase = "shop";
        view.state(组合框_库名).items = {"shop", "other"};
        view.state(组合框_库名).selected = 0;
        view.state(组合框_库名).text = "shop";
        for (Control c : {按钮_一键清理, 组合框_库名, 透明标签_log状态, 选择框1})
            view.state(c).enabled = true;  // as a connect leaves them
        view.setVisible(Window::Main, true);
    }
    // Copying is ruled out: the delay lambda captures this and the members hold references to one
    // another, so a copy would reach into the original.
    SlowServer(const SlowServer&) = delete;

    // Reads the value from the file through the fake platform, so it shows what the program wrote,
    // not what it holds in memory.
    std::string setting(const std::string& key) {
        return readSetting(os, settingsPath(k.runDirectory), "配置", key);
    }
    std::string activity() { return view.state(编辑框_log).text; }
    // A cleanup counts as begun once any text sent to the fake contains SET RECOVERY SIMPLE.
    bool cleanupStarted() const {
        for (const std::string& s : fake.sent)
            if (s.find("SET RECOVERY SIMPLE") != std::string::npos) return true;
        return false;
    }
    // A redraw of the list by a press on its label: 1.5 s of animation, then
    // the listing, every answer of which takes answerMs.
    void redraw() { view.press(透明标签_log状态); }
    // Two rows, one for each database the fake was given.
    bool listed() { return view.state(超级列表框1).rows.size() == 2; }
    // Looks every 100 ms, from `fromMs` on, whether `effect` shows before the
    // list has been drawn; `early` says whether it did.
    void watchBeforeListed(std::int64_t fromMs, std::function<bool()> effect, bool& early) {
        // Schedules 599 checks, from fromMs+100 up to fromMs+59900. The first one to find the list
        // drawn sets listingEnded_, which stays set, so an effect that shows only after the
        // listing never sets early; the flag belongs to the object, so a second watch on the same
        // object would start with it already set.
        for (int t = 100; t < 60000; t += 100)
            view.at(fromMs + t, [this, effect, &early] {
                if (listed()) listingEnded_ = true;
                if (!listingEnded_ && effect()) early = true;
            });
    }

    // Read at each ask of the delay, so a test can change it before a redraw.
    int answerMs = 10000;
    VirtualClock clock;
    FakeView view{clock};
    FakePlatform os{clock};
    FakeSession fake;
    LaterAnswers later{view, clock};
    WaitingSession db{fake, later, view};
    AppState state;
    Karvath k{state, view, os, db, "/opt/karvath", "karvath"};
    Dispatcher dispatcher{k};

private:
    std::size_t sent_ = 0;
    std::size_t logins_ = 0;
    bool listingEnded_ = false;
};

// Joins the fixture with SlowServer so that the test bodies use its members directly; the tests
// with cases build a fresh SlowServer for each.
class ServerWaitTest : public ::testing::Test, public SlowServer {};

TEST_F(ServerWaitTest, TheWindowHandlesItsEventsWhileTheListingWaitsAndTheAnswersReachIt) {
    int handledDuringCalls = 0;
    const std::int64_t start = clock.ms();
    // 152 events, one every 250 ms from 2 s to 39.75 s; those that run while the session waits are
    // counted, and more than 100 must be.
    for (int t = 2000; t < 40000; t += 250)
        view.at(start + t, [&] {
            if (k.db.waiting()) ++handledDuringCalls;
        });
    redraw();
    // Login, count, names, the file queries, the tooltips: 10 s each.
    EXPECT_GE(clock.ms() - start, 1500 + 4 * answerMs);
    EXPECT_GT(handledDuringCalls, 100) << "events waited for the server's answers";
    ASSERT_TRUE(listed());
    EXPECT_EQ(view.state(超级列表框1).rows[0][0], "shop_log");
    EXPECT_EQ(view.state(超级列表框1).rows[1][1], "500 KB");
    EXPECT_FALSE(k.db.waiting());
}

TEST_F(ServerWaitTest, ACleanupClickedDuringAListingStartsOnlyOnceTheListingHasEnded) {
    const std::int64_t start = clock.ms();
    // At 8 s the listing is still waiting for an answer, and the click lands then.
    view.at(start + 8000, [&] {
        ASSERT_TRUE(k.db.waiting());
        view.click(按钮_一键清理);
    });
    bool cleanupDuringListing = false;
    // Either the recovery change or any statement before the list is drawn counts as a cleanup
    // that ran early.
    watchBeforeListed(
        start + 8000, [&] { return cleanupStarted() || !fake.statements.empty(); },
        cleanupDuringListing);
    redraw();
    EXPECT_FALSE(cleanupDuringListing);
    EXPECT_TRUE(cleanupStarted());
    EXPECT_NE(activity().find("shop清理完毕"), std::string::npos) << activity();
    // The cleanup sets the recovery model back to FULL once it is done.
    EXPECT_EQ(fake.recoveryModels["shop"], "FULL");
}

TEST_F(ServerWaitTest, EventsDuringAWaitAreHeldOrDroppedAsDuringACleanup) {
    struct Case {
        std::string what;
        std::function<void(SlowServer&)> event;
        std::function<bool(SlowServer&)> effect;
        bool dropped = false;
    };
    // Only the press on the list label is dropped: its effect must not show even after the
    // listing. Every other event is held and must show once the listing is over.
    const std::vector<Case> cases = {
        {"a database chosen", [](SlowServer& p) { p.view.choose(组合框_库名, 1); },
         [](SlowServer& p) { return p.setting("指定库") == "other"; }},
        {"开机自启", [](SlowServer& p) { p.view.click(选择框_开机自启); },
         [](SlowServer& p) { return !p.view.messages().empty(); }},
        {"a double-click on the tray icon", [](SlowServer& p) { p.view.tray(2); },
         [](SlowServer& p) { return p.view.normalStateSet(Window::Main); }},
        {"a close request", [](SlowServer& p) { p.view.requestClose(); },
         [](SlowServer& p) { return !p.view.windowVisible(Window::Main); }},
        {"unattended mode off", [](SlowServer& p) { p.view.click(选择框1); },
         [](SlowServer& p) { return p.setting("是否挂机") == "是"; }},
        {"a press on the list label", [](SlowServer& p) { p.view.press(透明标签_log状态); },
         [](SlowServer& p) { return p.view.waits().size() > 3; }, true},
    };
    for (const Case& c : cases) {
        // A fresh program for each case, so that no effect of one case carries over to the next.
        SlowServer p;
        bool seenDuring = false;
        const std::int64_t start = p.clock.ms();
        p.view.at(start + 5000, [&] {
            ASSERT_TRUE(p.k.db.waiting()) << c.what;
            c.event(p);
        });
        p.watchBeforeListed(start + 5000, [&] { return c.effect(p); }, seenDuring);
        p.redraw();
        EXPECT_FALSE(seenDuring) << c.what << " ran in the middle of the listing";
        ASSERT_TRUE(p.listed()) << c.what;
        // Lets the held events run, 100 ms past the listing.
        p.view.runFor(100);
        EXPECT_EQ(c.effect(p), !c.dropped) << c.what;
    }
}

TEST_F(ServerWaitTest, TheTrayMenuOpensDuringAWaitAndItsChoiceWaitsForTheListing) {
    const std::int64_t start = clock.ms();
    bool questionDuringListing = false;
    watchBeforeListed(
        start + 5000, [&] { return view.windowVisible(Window::Main); }, questionDuringListing);
    view.at(start + 5000, [&] {
        view.chooseInNextTrayMenu(显示主菜单);
        view.setVisible(Window::Main, false);
        view.tray(3);
        EXPECT_EQ(view.trayMenuPopups(), 1) << "the menu opened at once";
        EXPECT_FALSE(view.windowVisible(Window::Main)) << "its choice is held";
    });
    redraw();
    EXPECT_FALSE(questionDuringListing);
    view.runFor(100);
    EXPECT_TRUE(view.windowVisible(Window::Main));
}

// Tray 退出 answered Yes, SIGTERM, the session manager: the program ends once
// the operation under way has ended, with its results.
TEST_F(ServerWaitTest, QuittingDuringAWaitFinishesTheOperationFirst) {
    const std::vector<std::pair<std::string, std::function<void(SlowServer&)>>> quits = {
        {"退出, Yes",
         [](SlowServer& p) {
             p.view.answerMessages({MR_YES});
             p.view.chooseInNextTrayMenu(退出);
             p.view.tray(3);
         }},
        {"end requested", [](SlowServer& p) { p.view.requestEnd(); }},
    };
    for (const auto& [what, quit] : quits) {
        SlowServer p;
        bool goingDuringListing = false;
        const std::int64_t start = p.clock.ms();
        // Structured bindings cannot be captured by a lambda before C++20, so quit is copied into
        // the capture.
        p.view.at(start + 5000, [&, quit = quit] { quit(p); });
        p.watchBeforeListed(
            start + 5000, [&] { return p.view.windowGoing(Window::Main); }, goingDuringListing);
        p.redraw();
        EXPECT_FALSE(goingDuringListing) << what;
        EXPECT_TRUE(p.listed()) << what;
        p.view.runFor(100);
        EXPECT_TRUE(p.view.finished()) << what;
    }
}

// The shrink takes 12 s; the session ends (WM_ENDSESSION) in the middle of it.
// The recovery model comes back after the shrink, before the event returns.
TEST_F(ServerWaitTest, AnEndingSessionDuringTheShrinkGetsTheRecoveryModelBackBeforeReturning) {
    // Only the shrink waits, 12 s; every other answer comes at once.
    later.delay = [this] {
        return !fake.sent.empty() && fake.sent.back().find("SHRINKFILE") != std::string::npos
                   ? 12000
                   : 0;
    };
    std::vector<std::string> atReturn;
    bool shrinkHeld = false;
    // At 6 s the shrink, the third statement, is being waited on. The end request runs inside this
    // event, and the statements seen when it returns must already include the recovery model set
    // back.
    view.at(clock.ms() + 6000, [&] {
        shrinkHeld = k.db.waiting() && fake.statements.size() == 3;
        view.requestEnd(true);
        atReturn = fake.statements;
    });
    // The click runs the whole cleanup, and the event at 6 s runs during its wait.
    view.click(按钮_一键清理);
    EXPECT_TRUE(shrinkHeld);
    ASSERT_EQ(atReturn.size(), 4u);
    EXPECT_EQ(atReturn[2], "DBCC SHRINKFILE (N'shop_log' , 0, TRUNCATEONLY)");
    EXPECT_EQ(atReturn[3], "ALTER DATABASE shop SET RECOVERY FULL");
    EXPECT_EQ(fake.recoveryModels["shop"], "FULL");
    view.runFor(100);
    EXPECT_TRUE(view.finished());
}

// The reconnect at an unattended start waits for the server; a click that came
// meanwhile runs once the start is over.
TEST(ServerWaitStart, EventsDuringTheReconnectAtStartRunAfterIt) {
    VirtualClock clock;
    FakeView view{clock};
    FakePlatform os{clock};
    FakeSession fake;
    LaterAnswers later{view, clock};
    // Every answer takes 3 s, so the reconnect is still under way at 4 s.
    later.delay = [] { return 3000; };
    WaitingSession db{fake, later, view};
    AppState state;
    Karvath k{state, view, os, db, "/opt/karvath", "karvath"};
    Dispatcher dispatcher{k};
    view.setSink(&dispatcher);
    os.processes["karvath"] = 1;
    // An address, a login and 是否挂机=是 make loading the window reconnect at once.
    os.files[settingsPath(k.runDirectory)] =
        "[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n密码=pw\r\n是否挂机=是\r\n";
    fake.setDatabases({{"shop", "D:\\Data\\shop_log.ldf", 6200}});
    bool chosenDuringStart = false;
    view.at(4000, [&] {
        view.setVisible(Window::Main, true);
        view.chooseInNextTrayMenu(显示主菜单);
        view.tray(3);
        chosenDuringStart = view.normalStateSet(Window::Main);
    });
    // Loading runs the whole start, reconnect included, and the event at 4 s runs during it.
    view.loadWindow(Window::Main, false);
    EXPECT_FALSE(chosenDuringStart);
    EXPECT_EQ(view.state(超级列表框1).rows.size(), 1u);
    EXPECT_TRUE(view.normalStateSet(Window::Main)) << "the held choice was lost";
}

}  // namespace
