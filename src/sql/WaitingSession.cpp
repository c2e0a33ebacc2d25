/*
 * Runs each server call of a wrapped session on a runner while the calling thread keeps processing
 * events through the waiter, then hands back the call's result as if the session had answered
 * directly. SessionThread keeps a mutex-guarded queue of call/answered pairs, and its own thread
 * runs them in posting order, draining the queue before it ends on stop. WaitingSession::call puts
 * a shared Job on the runner, counts itself in waiting_, waits until the Job's answered flag is
 * set, and then copies the result, failure, server message and cut count into its own fields.
 * Result-set reads run in place unless some call is under way.
 */
#include "sql/WaitingSession.h"

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// thread_ is declared after the mutex, condition, queue and flag, so those members exist before
// the new thread's run() touches them.
SessionThread::SessionThread() : thread_([this] { run(); }) {}

SessionThread::~SessionThread() { stop(); }

void SessionThread::post(std::function<void()> call, std::function<void()> answered) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.emplace_back(std::move(call), std::move(answered));
    }
    wakeUp_.notify_one();
}

void SessionThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.notify_one();
    // After the first join the thread is no longer joinable, so the destructor's second stop()
    // only sets the flag.
    if (thread_.joinable()) thread_.join();
}

void SessionThread::run() {
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wakeUp_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The loop keeps taking jobs after stopping_ is set and returns only once the queue is
            // empty, so every job posted before stop() still runs.
            if (jobs_.empty()) return;  // stopping, and everything posted has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Both functions run outside the lock so post() is never held up. answered runs only after
        // call, so the flag is raised once the results are stored.
        job.first();
        job.second();
    }
}

namespace {

// One call and its answer, shared by the waiting caller and the runner.
template <typename R>
struct Job {
    // Kept optional because R need not be default-constructible. It is emplaced on the runner and
    // moved out by the waiting caller.
    std::optional<R> result;
    SqlFailure failure = SqlFailure::None;
    std::string statementMessage;
    int answersCut = 0;
    // Stored with release on the runner and loaded with acquire by the waiter. This makes the Job
    // fields written before the store visible to the waiter.
    std::atomic<bool> answered{false};
};

// Gives calls that return nothing a value type, so std::optional<R> and the shared return path
// still work.
struct Nothing {};

}  // namespace

template <typename Call>
auto WaitingSession::call(Call&& f) {
    using R = std::invoke_result_t<Call&, SqlSession&>;
    // Shared ownership keeps the Job alive in the answered lambda, which still calls wake() after
    // the store. By then the caller may already have returned and dropped its own reference.
    auto job = std::make_shared<Job<R>>();
    // Raised before posting, so a read made by a handler running inside this wait sees a call
    // under way and queues behind it.
    ++waiting_;
    runner_.post(
        [this, job, f = std::forward<Call>(f)]() mutable {
            job->result.emplace(f(session_));
            // Captured on the runner right after the call, before any later job can change the
            // session's failure state.
            job->failure = session_.lastFailure();
            job->statementMessage = session_.lastStatementMessage();
            job->answersCut = session_.answersCut();
        },
        [this, job] {
            job->answered.store(true, std::memory_order_release);
            waiter_.wake();
        });
    const auto answered = [&job] { return job->answered.load(std::memory_order_acquire); };
    while (!answered()) waiter_.waitUntil(answered);
    --waiting_;
    failure_ = job->failure;
    statementMessage_ = std::move(job->statementMessage);
    answersCut_ = job->answersCut;
    return std::move(*job->result);
}

// A result set is read where it lies, once no call is under way; while one
// is, the read waits for it on the runner.
template <typename Read>
auto WaitingSession::read(Read&& f) {
    if (waiting_ == 0) return f(session_);
    using R = std::invoke_result_t<Read&, SqlSession&>;
    auto job = std::make_shared<Job<R>>();
    ++waiting_;
    // A read leaves failure_, statementMessage_ and answersCut_ as the last call set them.
    runner_.post([this, job, f = std::forward<Read>(f)]() mutable { job->result.emplace(f(session_)); },
                 [this, job] {
                     job->answered.store(true, std::memory_order_release);
                     waiter_.wake();
                 });
    const auto answered = [&job] { return job->answered.load(std::memory_order_acquire); };
    while (!answered()) waiter_.waitUntil(answered);
    --waiting_;
    return std::move(*job->result);
}

bool WaitingSession::openConnection(const std::string& server, const std::string& login,
                                    const std::string& password, const std::string& database) {
    return call([&](SqlSession& s) { return s.openConnection(server, login, password, database); });
}

void WaitingSession::closeConnection() {
    call([](SqlSession& s) {
        s.closeConnection();
        return Nothing{};
    });
}

ResultSet WaitingSession::runQuery(const std::string& sql) {
    return call([&](SqlSession& s) { return s.runQuery(sql); });
}

void WaitingSession::moveNext(ResultSet rs) {
    // Captures rs by value. The other wrappers capture by reference, which holds only because call
    // and read return after the job has run.
    read([rs](SqlSession& s) {
        s.moveNext(rs);
        return Nothing{};
    });
}

FieldValue WaitingSession::readField(ResultSet rs, const std::string& column) {
    return read([&](SqlSession& s) { return s.readField(rs, column); });
}

FieldValue WaitingSession::readField(ResultSet rs, int position) {
    return read([rs, position](SqlSession& s) { return s.readField(rs, position); });
}

bool WaitingSession::executeStatement(const std::string& sql) {
    return call([&](SqlSession& s) { return s.executeStatement(sql); });
}

std::vector<ResultSet> WaitingSession::runBatch(const std::vector<std::string>& queries) {
    return call([&](SqlSession& s) { return s.runBatch(queries); });
}
