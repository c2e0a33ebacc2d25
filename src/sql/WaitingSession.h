#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/Waiter.h"
#include "sql/SqlSession.h"

// Where a session's calls run while the caller waits.
class CallRunner {
public:
    virtual ~CallRunner() = default;
    // Runs call and then answered, one job after another in the order posted,
    // and returns at once.
    virtual void post(std::function<void()> call, std::function<void()> answered) = 0;
};

// One thread of its own that runs the calls posted to it, in order.
class SessionThread : public CallRunner {
public:
    SessionThread();
    ~SessionThread() override;  // stop()
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    void post(std::function<void()> call, std::function<void()> answered) override;
    // Runs what was posted, then ends the thread; nothing may be posted after.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The session as the window's thread uses it: every call that talks to the
// server runs on the runner (a thread of its own in the program, which alone
// uses the connection), while the window's thread goes on processing its
// events through the waiter; the call's answer comes back to the caller as
// from the session itself. Reading a result set (moveNext, readField) needs no
// server and is done at once, unless a call is still under way, after which
// it waits its turn.
//
// One thread calls it: the window's. A call made while another waits (a
// handler that runs inside the wait) is answered after that one.
class WaitingSession : public SqlSession {
public:
    WaitingSession(SqlSession& session, CallRunner& runner, Waiter& waiter)
        : session_(session), runner_(runner), waiter_(waiter) {}

    bool openConnection(const std::string& server, const std::string& login,
                        const std::string& password, const std::string& database) override;
    void closeConnection() override;
    ResultSet runQuery(const std::string& sql) override;
    void moveNext(ResultSet rs) override;
    FieldValue readField(ResultSet rs, const std::string& column) override;
    FieldValue readField(ResultSet rs, int position) override;
    bool executeStatement(const std::string& sql) override;
    std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) override;
    SqlFailure lastFailure() const override { return failure_; }
    std::string lastStatementMessage() const override { return statementMessage_; }
    int answersCut() const override { return answersCut_; }
    bool waiting() const override { return waiting_ > 0; }

private:
    template <typename Call>
    auto call(Call&& f);
    template <typename Read>
    auto read(Read&& f);

    SqlSession& session_;
    CallRunner& runner_;
    Waiter& waiter_;
    int waiting_ = 0;  // calls under way
    SqlFailure failure_ = SqlFailure::None;
    std::string statementMessage_;  // the server's words on the last refusal
    int answersCut_ = 0;            // as the session counted after the last call
};
