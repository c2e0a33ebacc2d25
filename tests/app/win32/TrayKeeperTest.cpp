// The tray icon's keeper against a scripted notification area: adds that fail
// and then work, timers, and restarts of Explorer.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/win32/TrayKeeper.h"

namespace {

// Each NIM_ADD takes the next answer from the script (true once it runs out);
// NIM_MODIFY works while the icon is there.
class ScriptedShell : public TrayKeeper::Shell {
public:
    std::deque<bool> addAnswers;
    bool iconThere = false;
    bool timerRunning = false;
    std::vector<std::string> calls;

    bool add() override {
        calls.push_back("add");
        bool ok = addAnswers.empty() ? true : addAnswers.front();
        if (!addAnswers.empty()) addAnswers.pop_front();
        if (ok && iconThere) ok = false;  // Windows refuses a second add of the same icon
        if (ok) iconThere = true;
        return ok;
    }
    bool modify() override {
        calls.push_back("modify");
        return iconThere;
    }
    void remove() override {
        calls.push_back("remove");
        iconThere = false;
    }
    void startRetries(unsigned milliseconds) override {
        calls.push_back("start " + std::to_string(milliseconds));
        EXPECT_FALSE(timerRunning) << "one retry timer at a time";
        timerRunning = true;
    }
    void stopRetries() override {
        calls.push_back("stop");
        timerRunning = false;
    }
    // Explorer restarts: it forgets every icon.
    void restart() { iconThere = false; }
};

class TrayKeeperTest : public ::testing::Test {
protected:
    // The timer fires until it is stopped, at most `ticks` times; how many it fired.
    int runTimer(int ticks) {
        int fired = 0;
        while (shell.timerRunning && fired < ticks) {
            keeper.retry(shell);
            ++fired;
        }
        return fired;
    }
    int adds() const {
        int n = 0;
        for (const std::string& c : shell.calls) n += c == "add";
        return n;
    }

    ScriptedShell shell;
    TrayKeeper keeper;
};

TEST_F(TrayKeeperTest, AFailedAddIsTriedAgainUntilItWorks) {
    // The notification area answers only at the fifth try (four failures).
    for (int failures : {1, 4, 20}) {
        SCOPED_TRACE(failures);
        shell = ScriptedShell{};
        keeper = TrayKeeper{};
        shell.addAnswers.assign(static_cast<std::size_t>(failures), false);
        keeper.show(shell);
        EXPECT_TRUE(keeper.wanted());
        EXPECT_FALSE(keeper.shown());
        EXPECT_TRUE(shell.timerRunning);
        EXPECT_EQ(shell.calls[2], "start " + std::to_string(TrayKeeper::kRetryMilliseconds));
        EXPECT_EQ(runTimer(1000), failures);
        EXPECT_TRUE(keeper.shown());
        EXPECT_TRUE(shell.iconThere);
        EXPECT_FALSE(shell.timerRunning) << "stopped once the icon is up";
        EXPECT_EQ(adds(), failures + 1);
    }
}

TEST_F(TrayKeeperTest, RetriesEndAfterAFewMinutesAndTaskbarCreatedStillAdds) {
    shell.addAnswers.assign(1000, false);
    keeper.show(shell);
    EXPECT_EQ(runTimer(100000), TrayKeeper::kRetries);
    EXPECT_GE(TrayKeeper::kRetries * TrayKeeper::kRetryMilliseconds, 2u * 60 * 1000);
    EXPECT_LE(TrayKeeper::kRetries * TrayKeeper::kRetryMilliseconds, 10u * 60 * 1000);
    EXPECT_FALSE(keeper.shown());
    EXPECT_TRUE(keeper.wanted()) << "still wanted";

    // The notification area comes at last.
    shell.addAnswers.clear();
    keeper.taskbarCreated(shell);
    EXPECT_TRUE(keeper.shown());
    EXPECT_FALSE(shell.timerRunning);
}

TEST_F(TrayKeeperTest, EveryTaskbarCreatedAddsTheIconAgain) {
    keeper.show(shell);
    ASSERT_TRUE(keeper.shown());
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        shell.restart();
        keeper.taskbarCreated(shell);
        EXPECT_TRUE(shell.iconThere);
        EXPECT_TRUE(keeper.shown());
    }
    EXPECT_EQ(adds(), 4);
    EXPECT_FALSE(shell.timerRunning);
}

TEST_F(TrayKeeperTest, ATaskbarCreatedWithTheIconStillThereChangesItInPlace) {
    keeper.show(shell);
    shell.calls.clear();
    keeper.taskbarCreated(shell);  // a taskbar change, not a restart
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"add", "modify"}));
    EXPECT_TRUE(keeper.shown());
}

TEST_F(TrayKeeperTest, AnExplorerThatIsNotReadyAfterItsRestartIsWaitedFor) {
    keeper.show(shell);
    shell.restart();
    shell.addAnswers = {false, false};
    keeper.taskbarCreated(shell);
    EXPECT_FALSE(keeper.shown());
    EXPECT_EQ(runTimer(1000), 2);
    EXPECT_TRUE(keeper.shown());
}

TEST_F(TrayKeeperTest, NoIconWantedNoAddAndNoTimer) {
    keeper.taskbarCreated(shell);
    keeper.retry(shell);
    EXPECT_TRUE(shell.calls.empty());

    // Given up while retrying: the timer stops, nothing comes up later.
    shell.addAnswers = {false, false, false};
    keeper.show(shell);
    keeper.hide(shell);
    EXPECT_FALSE(shell.timerRunning);
    keeper.taskbarCreated(shell);
    EXPECT_FALSE(shell.iconThere);
    EXPECT_FALSE(keeper.wanted());
}

TEST_F(TrayKeeperTest, ShowingAgainChangesTheIconInPlaceOrAddsOneThatWentMissing) {
    keeper.show(shell);
    shell.calls.clear();
    keeper.show(shell);  // a new tip or picture
    EXPECT_EQ(shell.calls, std::vector<std::string>{"modify"});

    shell.restart();  // gone, and no TaskbarCreated yet
    shell.calls.clear();
    keeper.show(shell);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"modify", "add"}));
    EXPECT_TRUE(keeper.shown());

    keeper.hide(shell);
    EXPECT_FALSE(shell.iconThere);
    EXPECT_FALSE(keeper.shown());
}

}  // namespace
