// Checking servers in parallel: one session per server, `jobs` at a time, and
// a server the driver holds past every timeout reported without waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "check/Measure.h"
#include "sql/SqlSession.h"

namespace {

using namespace std::chrono_literals;

// What the sessions of one test share.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> sessions{0};
    std::chrono::milliseconds loginTakes{0};
    std::string blockedAddress;  // its login waits until the gate opens

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// A session whose login takes its time and fails (nothing more is asked).
class SlowSession : public SqlSession {
public:
    explicit SlowSession(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool openConnection(const std::string& server, const std::string&, const std::string&,
                        const std::string&) override {
        const int now = ++gate_->inside;
        int most = gate_->mostInside.load();
        while (now > most && !gate_->mostInside.compare_exchange_weak(most, now)) {
        }
        if (server == gate_->blockedAddress) {
            std::unique_lock<std::mutex> lock(gate_->mutex);
            gate_->opened.wait(lock, [this] { return gate_->open; });
        } else {
            std::this_thread::sleep_for(gate_->loginTakes);
        }
        --gate_->inside;
        return false;
    }
    void closeConnection() override {}
    ResultSet runQuery(const std::string&) override { return 0; }
    void moveNext(ResultSet) override {}
    FieldValue readField(ResultSet, const std::string&) override { return {}; }
    FieldValue readField(ResultSet, int) override { return {}; }
    bool executeStatement(const std::string&) override { return false; }
    std::vector<ResultSet> runBatch(const std::vector<std::string>& q) override {
        return std::vector<ResultSet>(q.size(), 0);
    }
    SqlFailure lastFailure() const override { return SqlFailure::Lost; }

private:
    std::shared_ptr<Gate> gate_;
};

class SlowSessions : public SessionMaker {
public:
    explicit SlowSessions(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::unique_ptr<SqlSession> make() override {
        ++gate_->sessions;
        return std::make_unique<SlowSession>(gate_);
    }
    void setTimeouts(SqlSession&, int, int) override {}

private:
    std::shared_ptr<Gate> gate_;
};

std::vector<Target> targets(int n) {
    std::vector<Target> out;
    for (int i = 0; i < n; ++i) {
        Target t;
        t.name = "s" + std::to_string(i);
        t.address = "10.0.0." + std::to_string(i);
        out.push_back(t);
    }
    return out;
}

TEST(MeasureServers, JobsServersAtATimeEachWithASessionOfItsOwn) {
    auto gate = std::make_shared<Gate>();
    gate->loginTakes = 100ms;
    SlowSessions maker(gate);
    const auto start = std::chrono::steady_clock::now();
    const Measured m = measureServers(maker, targets(12), 4, 30);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(m.servers.size(), 12u);
    EXPECT_FALSE(m.abandoned);
    EXPECT_EQ(gate->sessions.load(), 12);
    EXPECT_LE(gate->mostInside.load(), 4);
    EXPECT_GE(gate->mostInside.load(), 2);
    for (std::size_t i = 0; i < m.servers.size(); ++i) {
        EXPECT_EQ(m.servers[i].name, "s" + std::to_string(i));  // in the targets' order
        EXPECT_EQ(m.servers[i].error, CheckError::NotReached);
    }
    EXPECT_LT(seconds, 12 * 0.1);  // not one at a time
}

TEST(MeasureServers, AServerTheDriverHoldsIsReportedWithoutWaitingForIt) {
    auto gate = std::make_shared<Gate>();
    gate->loginTakes = 50ms;
    gate->blockedAddress = "10.0.0.1";
    auto maker = std::make_shared<SlowSessions>(gate);
    const auto start = std::chrono::steady_clock::now();
    // Two jobs: the one held leaves one thread for the other four servers,
    // and a new thread takes its place once it is given up.
    const Measured m = measureServers(*maker, targets(5), 2, 1, 0.5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(m.servers.size(), 5u);
    EXPECT_TRUE(m.abandoned);
    EXPECT_EQ(m.servers[1].error, CheckError::TimedOut);
    EXPECT_FALSE(m.servers[1].up);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(m.servers[i].error, CheckError::NotReached) << i;
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 10);
    // The thread left behind ends once the driver lets it go; it still finds
    // its session maker (the program ends before that is gone).
    gate->release();
    std::this_thread::sleep_for(200ms);
}

}  // namespace
