// The session whose calls run on a thread of their own while the caller's
// thread goes on with its events.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sql/WaitingSession.h"

namespace {

using namespace std::chrono_literals;

// A session that takes its time over every call and notes which thread made
// it and how many threads were inside it at once.
class SlowSession : public SqlSession {
public:
    std::chrono::milliseconds callTime{150};
    std::vector<std::string> calls;
    std::thread::id callThread;
    std::thread::id readThread;
    std::atomic<int> inside{0};
    int mostInside = 0;

    bool openConnection(const std::string& server, const std::string&, const std::string&,
                        const std::string&) override {
        return talk("login " + server, server == "up", SqlFailure::Refused) == 1;
    }
    void closeConnection() override { talk("close", true, SqlFailure::None); }
    ResultSet runQuery(const std::string& sql) override {
        return talk(sql, sql != "refused", SqlFailure::Refused);
    }
    void moveNext(ResultSet) override { readThread = std::this_thread::get_id(); }
    FieldValue readField(ResultSet rs, const std::string&) override {
        readThread = std::this_thread::get_id();
        FieldValue v;
        v.text = "row of " + std::to_string(rs);
        return v;
    }
    FieldValue readField(ResultSet rs, int) override { return readField(rs, std::string()); }
    bool executeStatement(const std::string& sql) override {
        return talk(sql, true, SqlFailure::None) == 1;
    }
    std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) override {
        std::vector<ResultSet> out;
        for (const std::string& q : queries) out.push_back(runQuery(q));
        return out;
    }
    SqlFailure lastFailure() const override { return failure_; }

private:
    int talk(const std::string& what, bool ok, SqlFailure onFailure) {
        mostInside = std::max(mostInside, ++inside);
        callThread = std::this_thread::get_id();
        std::this_thread::sleep_for(callTime);
        calls.push_back(what);
        failure_ = ok ? SqlFailure::None : onFailure;
        --inside;
        return ok ? 1 : 0;
    }
    SqlFailure failure_ = SqlFailure::None;
};

// The caller's event loop: counts the events it handled while it waited, and
// runs a scheduled action (an event) on its own thread after a few of them.
class CountingWaiter : public Waiter {
public:
    int events = 0;
    int wakes = 0;
    std::function<void()> onEvent;

    void waitUntil(const std::function<bool()>& done) override {
        while (!done()) {
            std::this_thread::sleep_for(2ms);
            ++events;
            if (onEvent && events == 5) {
                auto action = std::move(onEvent);
                onEvent = nullptr;
                action();
            }
        }
    }
    void wake() override { ++wakes; }
};

struct WaitingSessionTest : ::testing::Test {
    SlowSession slow;
    SessionThread thread;
    CountingWaiter waiter;
    WaitingSession db{slow, thread, waiter};
};

TEST_F(WaitingSessionTest, ACallRunsOnTheSessionThreadWhileTheCallerHandlesItsEvents) {
    EXPECT_TRUE(db.openConnection("up", "sa", "pw", "master"));
    EXPECT_NE(slow.callThread, std::this_thread::get_id());
    EXPECT_GT(waiter.events, 10) << "the caller's events waited for the server";
    EXPECT_GE(waiter.wakes, 1);
    EXPECT_FALSE(db.waiting());

    const ResultSet rs = db.runQuery("SELECT 1");
    EXPECT_EQ(rs, 1);
    EXPECT_EQ(db.lastFailure(), SqlFailure::None);
    // Read where it lies: no call is under way.
    EXPECT_EQ(db.readField(rs, 1).text, "row of 1");
    EXPECT_EQ(slow.readThread, std::this_thread::get_id());
}

TEST_F(WaitingSessionTest, EachCallerGetsItsOwnAnswerAndFailure) {
    EXPECT_FALSE(db.openConnection("down", "sa", "pw", "master"));
    EXPECT_EQ(db.lastFailure(), SqlFailure::Refused);
    EXPECT_EQ(db.runQuery("refused"), 0);
    EXPECT_EQ(db.lastFailure(), SqlFailure::Refused);
    EXPECT_EQ(db.runBatch({"a", "refused"}), (std::vector<ResultSet>{1, 0}));
    EXPECT_TRUE(db.executeStatement("USE x"));
    EXPECT_EQ(db.lastFailure(), SqlFailure::None);
}

// A handler that runs inside the wait (the recovery model given back as the
// session ends) calls too: its call follows the one under way, never beside it.
TEST_F(WaitingSessionTest, ACallMadeInsideAWaitIsAnsweredAfterTheOneUnderWay) {
    bool nested = false;
    bool waitingInside = false;
    FieldValue readInside;
    waiter.onEvent = [&] {
        waitingInside = db.waiting();
        nested = db.executeStatement("ALTER DATABASE x SET RECOVERY FULL");
        readInside = db.readField(1, 1);
    };
    EXPECT_EQ(db.runQuery("DBCC SHRINKFILE"), 1);
    EXPECT_TRUE(waitingInside);
    EXPECT_TRUE(nested);
    EXPECT_EQ(readInside.text, "row of 1");
    EXPECT_EQ(slow.calls, (std::vector<std::string>{"DBCC SHRINKFILE",
                                                    "ALTER DATABASE x SET RECOVERY FULL"}));
    EXPECT_EQ(slow.mostInside, 1) << "two threads used the connection at once";
    // The read inside the wait waited its turn on the session's thread.
    EXPECT_NE(slow.readThread, std::this_thread::get_id());
}

TEST(SessionThreadTest, StopRunsWhatWasPostedFirst) {
    std::vector<int> ran;
    std::atomic<int> answered{0};
    {
        SessionThread thread;
        for (int i = 0; i < 3; ++i)
            thread.post([&ran, i] { ran.push_back(i); }, [&answered] { ++answered; });
        thread.stop();
        EXPECT_EQ(answered.load(), 3);
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
