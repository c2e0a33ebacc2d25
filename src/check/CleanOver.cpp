/*
 * Runs the unattended log cleanup of every database whose measured log is over its target's
 * clean-over size, pairing servers with targets by index. Each server with such databases gets one
 * session, its timeouts set and logged in on master through CommandSteps. Each database then goes
 * through cleanLog, or gets a stopped result without a word sent. noteCleanup stamps each result
 * with its end time, and takeSizesAfterCleanup afterwards swaps measured sizes for the sizes read
 * after cleanup.
 */
#include "check/CleanOver.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "check/Cleanup.h"
#include "check/Measure.h"
#include "core/Format.h"
#include "sql/SqlSession.h"

namespace {

// The command's part in a cleanup: plain waits, a new login on master.
class CommandSteps : public CleanupSteps {
public:
    // Holds references only: the session and target must outlive the steps, as they do within one
    // server's pass of cleanOver.
    CommandSteps(SqlSession& db, const Target& target) : db_(db), target_(target) {}
    void wait() override { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }
    bool reopen() override {
        return db_.openConnection(target_.address, target_.login, target_.password, "master");
    }
    LogFileRow queryLog(const std::string& database) override {
        return logFileRowOf(db_, database);
    }

private:
    SqlSession& db_;
    const Target& target_;
};

// A cleanup not begun because the program was asked to end.
std::shared_ptr<CleanupResult> endedBefore(const std::string& database, Platform& os) {
    auto cleanup = std::make_shared<CleanupResult>();
    cleanup->database = database;
    cleanup->run = CleanupRun::Unattended;
    // Nothing ran, so the start and the finish are the same instant.
    cleanup->started = cleanup->finished = currentTime(os);
    cleanup->stopped = CleanupStop::Ended;
    return cleanup;
}

// Fractional seconds since the epoch; noteCleanup floors them for lastCleanupSeconds.
double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Both optionals must be set, and the test is strict: a 2,000,000-byte log against a 2,000,000
// threshold is not over.
bool overCleanSize(const DatabaseResult& database, const Target& target) {
    return target.cleanOverBytes && database.sizeBytes &&
           static_cast<double>(*database.sizeBytes) > *target.cleanOverBytes;
}

void cleanOver(SessionMaker& maker, const std::vector<Target>& targets,
               std::vector<ServerResult>& servers, int timeoutSeconds, Platform& os,
               const std::function<bool()>& endRequested) {
    // An empty function never asks for an end.
    const auto ending = [&endRequested] { return endRequested && endRequested(); };
    // Servers without a matching target, or the reverse, are skipped.
    for (std::size_t i = 0; i < servers.size() && i < targets.size(); ++i) {
        ServerResult& server = servers[i];
        const Target& target = targets[i];
        std::vector<DatabaseResult*> over;
        for (DatabaseResult& d : server.databases)
            if (overCleanSize(d, target)) over.push_back(&d);
        if (over.empty()) continue;
        // Checked before a session is made, so an ending run never logs in to this server.
        if (ending()) {
            for (DatabaseResult* d : over) noteCleanup(*d, endedBefore(d->name, os), unixSeconds());
            continue;
        }
        std::unique_ptr<SqlSession> db = maker.make();
        // A timeout of zero or less becomes one second.
        maker.setTimeouts(*db, std::max(1, timeoutSeconds), std::max(1, timeoutSeconds));
        CommandSteps steps(*db, target);
        bool answering = steps.reopen();
        // Read right after the login: a login that timed out later yields NoAnswer, any other
        // failure NoConnection.
        SqlFailure failure = db->lastFailure();
        for (DatabaseResult* d : over) {
            if (ending()) {
                noteCleanup(*d, endedBefore(d->name, os), unixSeconds());
                continue;
            }
            auto cleanup = std::make_shared<CleanupResult>();
            if (answering) {
                *cleanup = cleanLog(*db, os, steps, d->name, CleanupRun::Unattended, false);
            } else {
                // Not logged in again, or the server stopped answering during
                // an earlier cleanup: nothing is asked or sent, and no more
                // timeouts are waited for.
                cleanup->database = d->name;
                cleanup->run = CleanupRun::Unattended;
                cleanup->started = cleanup->finished = currentTime(os);
                cleanup->stopped = failure == SqlFailure::Timeout ? CleanupStop::NoAnswer
                                                                  : CleanupStop::NoConnection;
            }
            // One cleanup that lost the server stops the rest of this server's cleanups.
            // NoConnection maps to Lost, so later ones report NoConnection again; NoAnswer or a
            // non-answering end maps to Timeout, giving NoAnswer.
            if (answering && (!cleanup->answering || cleanup->stopped == CleanupStop::NoAnswer ||
                              cleanup->stopped == CleanupStop::NoConnection)) {
                answering = false;
                failure = cleanup->stopped == CleanupStop::NoConnection ? SqlFailure::Lost
                                                                         : SqlFailure::Timeout;
            }
            noteCleanup(*d, std::move(cleanup), unixSeconds());
        }
        // Closed only after every oversized database of this server has a result.
        db->closeConnection();
    }
}

void noteCleanup(DatabaseResult& database, std::shared_ptr<const CleanupResult> cleanup,
                 double endedSeconds) {
    // Set even for stopped cleanups, unlike the last-cleanup fields below.
    database.cleanupSeconds = endedSeconds;
    if (cleanup->stopped == CleanupStop::None) {
        // The last cleanup, until the history says otherwise (it cannot be
        // written, say). One refused sent nothing: it is no cleanup.
        database.lastCleanupSeconds = std::floor(endedSeconds);
        database.lastCleanupFreedBytes = cleanup->freedBytes();
    }
    database.cleanup = std::move(cleanup);
}

void takeSizesAfterCleanup(std::vector<ServerResult>& servers) {
    // Only cleanups that sent their statements and read a byte size afterwards replace sizeBytes;
    // others keep the size measured before.
    for (ServerResult& server : servers)
        for (DatabaseResult& d : server.databases)
            if (d.cleanup && d.cleanup->stopped == CleanupStop::None && d.cleanup->after.bytes)
                d.sizeBytes = *d.cleanup->after.bytes;
}
