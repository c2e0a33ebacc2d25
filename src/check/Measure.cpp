#include "check/Measure.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "sql/Batch.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/LogStatusTips.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

using Clock = std::chrono::steady_clock;

// File queries to a round trip, as the listing sends them.
constexpr std::size_t kFileQueriesPerBatch = 200;

bool isNumber(const FieldValue& v) {
    return v.kind == FieldValue::Kind::Float || v.kind == FieldValue::Kind::Double ||
           v.kind == FieldValue::Kind::Int || v.kind == FieldValue::Kind::Short ||
           v.kind == FieldValue::Kind::Byte;
}

struct Deadline {
    Clock::time_point start;
    int seconds;
    double elapsed() const {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Whole seconds left, at least 1; 0 when the time is up.
    int left() const {
        const double rest = seconds - elapsed();
        if (rest <= 0) return 0;
        return std::max(1, static_cast<int>(std::floor(rest)));
    }
};

// Why a query that gave no answer failed.
CheckError errorOf(SqlFailure failure) {
    switch (failure) {
        case SqlFailure::Timeout:
        case SqlFailure::Lost:
            return CheckError::AnswerStopped;
        default:
            return CheckError::QueryRefused;
    }
}

void fail(ServerResult& r, CheckError error, const std::string& query) {
    if (r.error != CheckError::None) return;  // the first failure tells
    r.error = error;
    r.failedQuery = query;
}

}  // namespace

std::vector<std::string> checkQueries() {
    return {kTipsDatabasesQuery, kTipsLogSpaceQuery, kLogVolumeQuery};
}

ServerResult measureServer(SqlSession& db, SessionMaker& maker, const Target& target,
                           int timeoutSeconds) {
    const Deadline deadline{Clock::now(), timeoutSeconds};
    ServerResult r;
    r.name = target.name;
    r.address = target.address;
    const auto finish = [&]() {
        db.closeConnection();
        r.durationSeconds = deadline.elapsed();
        return r;
    };

    maker.setTimeouts(db, std::max(1, timeoutSeconds), std::max(1, timeoutSeconds));
    if (!db.openConnection(target.address, target.login, target.password, "master")) {
        switch (db.lastFailure()) {
            case SqlFailure::Refused: r.error = CheckError::LoginRefused; break;
            case SqlFailure::Timeout: r.error = CheckError::NoAnswer; break;
            default:
                // FreeTDS reports a login that timed out as a failed connection
                // (08001) too: a failure that took the whole timeout was a wait
                // for an answer that never came.
                r.error = deadline.elapsed() >= timeoutSeconds - 0.5 ? CheckError::NoAnswer
                                                                     : CheckError::NotReached;
                break;
        }
        return finish();
    }
    r.up = true;

    const std::vector<std::string> queries = checkQueries();
    if (deadline.left() == 0) {
        fail(r, CheckError::TimedOut, {});
        return finish();
    }
    maker.setTimeouts(db, deadline.left(), deadline.left());
    const std::vector<ResultSet> answers = runQueriesTogether(db, queries);
    const SqlFailure firstFailure = db.lastFailure();
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (answers[i] == 0) fail(r, errorOf(firstFailure), queries[i]);
    if (answers[0] == 0) return finish();

    // The databases, with their recovery model and what their log waits for.
    for (ResultSet rs = answers[0];;) {
        const FieldValue nameField = db.readField(rs, "name");
        const std::string name = nameField.asText();
        if (name.empty()) break;  // past the last row
        DatabaseResult d;
        d.name = name;
        // A name the session could not read whole cannot be sent back in a
        // query: it would ask about another database, or none.
        if (nameField.replaced)
            d.findings.push_back({Finding::Kind::NotMeasured, Status::Unknown, 0, kNameUnwritable});
        d.recoveryModel = db.readField(rs, "recovery_model_desc").asText();
        d.reuseWait = db.readField(rs, "log_reuse_wait_desc").asText();
        if (!d.reuseWait.empty() && d.reuseWait != "NOTHING")
            d.findings.push_back({Finding::Kind::LogWaits, Status::Ok, 0, d.reuseWait});
        r.databases.push_back(std::move(d));
        db.moveNext(rs);
    }
    std::map<std::string, double> used;
    for (ResultSet rs = answers[1]; rs != 0;) {
        const std::string name = db.readField(rs, "Database Name").asText();
        if (name.empty()) break;
        const FieldValue share = db.readField(rs, "Log Space Used (%)");
        // A share, or nothing: never a NaN or a negative ratio.
        if (isNumber(share) && std::isfinite(share.asNumber()) && share.asNumber() >= 0 &&
            share.asNumber() <= 100)
            used[name] = share.asNumber() / 100.0;
        db.moveNext(rs);
    }
    std::map<int, std::int64_t> volumeFree;  // by database_id, the first log file's
    for (ResultSet rs = answers[2]; rs != 0;) {
        const FieldValue id = db.readField(rs, "database_id");
        if (id.kind != FieldValue::Kind::Int && id.kind != FieldValue::Kind::Short) break;
        const auto free = wholeNumber(db.readField(rs, "available_bytes"));
        const auto total = wholeNumber(db.readField(rs, "total_bytes"));
        // Free space that is negative or more than the volume holds is no figure.
        if (free && *free >= 0 && (!total || (*total >= 0 && *free <= *total)))
            volumeFree.emplace(databaseIdOf(id), *free);
        db.moveNext(rs);
    }

    // Each database's log file: the second row of its file query.
    for (std::size_t first = 0; first < r.databases.size(); first += kFileQueriesPerBatch) {
        const std::size_t end = std::min(r.databases.size(), first + kFileQueriesPerBatch);
        if (deadline.left() == 0) {
            fail(r, CheckError::TimedOut, {});
            break;
        }
        maker.setTimeouts(db, deadline.left(), deadline.left());
        std::vector<std::string> texts;
        std::vector<std::size_t> asked;  // the database of each query
        for (std::size_t i = first; i < end; ++i) {
            const auto& found = r.databases[i].findings;
            if (std::any_of(found.begin(), found.end(), [](const Finding& f) {
                    return f.kind == Finding::Kind::NotMeasured;
                }))
                continue;
            texts.push_back(logFileQuery(r.databases[i].name));
            asked.push_back(i);
        }
        const std::vector<ResultSet> files =
            texts.empty() ? std::vector<ResultSet>{} : runQueriesTogether(db, texts);
        const SqlFailure failure = texts.empty() ? SqlFailure::None : db.lastFailure();
        for (std::size_t q = 0; q < asked.size(); ++q) {
            const ResultSet rs = files[q];
            if (rs == 0) {
                fail(r, errorOf(failure), texts[q]);
                continue;
            }
            db.moveNext(rs);
            DatabaseResult& d = r.databases[asked[q]];
            d.logFile = db.readField(rs, "CurrentLocation").asText();
            if (d.logFile.empty()) {
                d.findings.push_back({Finding::Kind::NotMeasured, Status::Unknown, 0, kNoLogRow});
                continue;
            }
            // A size that is not one (not finite, negative, past 2^31 pages) stays unknown.
            const std::optional<double> pages = cataloguePages(db.readField(rs, "size"));
            if (pages) d.sizeBytes = std::llround(*pages) * 8192;
            else d.findings.push_back({Finding::Kind::NotMeasured, Status::Unknown, 0, kSizeInvalid});
            const int id = databaseIdOf(db.readField(rs, "database_id"));
            if (const auto v = volumeFree.find(id); v != volumeFree.end()) d.volumeFreeBytes = v->second;
        }
        if (failure == SqlFailure::Timeout || failure == SqlFailure::Lost) break;
    }
    for (DatabaseResult& d : r.databases) {
        if (const auto u = used.find(d.name); u != used.end() && d.sizeBytes) d.usedRatio = u->second;
    }
    if (r.error == CheckError::None && deadline.elapsed() > timeoutSeconds)
        fail(r, CheckError::TimedOut, {});
    return finish();
}

Measured measureServers(SessionMaker& maker, const std::vector<Target>& targets, int jobs,
                        int timeoutSeconds, double graceSeconds) {
    // What the threads share lives as long as the last of them: a thread the
    // driver holds past every timeout is left behind, and must find it there.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Target> targets;
        std::vector<std::optional<ServerResult>> results;
        std::vector<std::optional<Clock::time_point>> started;
        std::size_t next = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->targets = targets;
    shared->results.resize(targets.size());
    shared->started.resize(targets.size());
    const auto work = [shared, &maker, timeoutSeconds]() {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->next >= shared->targets.size()) return;
                i = shared->next++;
                shared->started[i] = Clock::now();
            }
            std::unique_ptr<SqlSession> session = maker.make();
            ServerResult r = measureServer(*session, maker, shared->targets[i], timeoutSeconds);
            session.reset();
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->results[i]) shared->results[i] = std::move(r);
            shared->changed.notify_all();
        }
    };
    Measured out;
    std::vector<std::thread> pool;
    const std::size_t threads =
        std::min<std::size_t>(targets.size(), static_cast<std::size_t>(std::max(1, jobs)));
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    const auto limit = std::chrono::duration<double>(timeoutSeconds + graceSeconds);
    std::size_t abandoned = 0;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            std::size_t resolved = 0;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (shared->results[i]) {
                    ++resolved;
                } else if (shared->started[i] && Clock::now() - *shared->started[i] > limit) {
                    // The driver has not come back long after the timeout: the
                    // server is reported, and its thread left behind with a new
                    // one taking its place.
                    ServerResult r;
                    r.name = targets[i].name;
                    r.address = targets[i].address;
                    r.error = CheckError::TimedOut;
                    r.durationSeconds = std::chrono::duration<double>(Clock::now() - *shared->started[i]).count();
                    shared->results[i] = std::move(r);
                    ++resolved;
                    ++abandoned;
                    if (shared->next < targets.size()) pool.emplace_back(work);
                }
            }
            if (resolved == targets.size()) break;
            shared->changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    if (abandoned == 0) {
        for (std::thread& t : pool) t.join();
    } else {
        // Which ones are stuck is not known here; none may be waited for.
        for (std::thread& t : pool) t.detach();
        out.abandoned = true;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    for (auto& r : shared->results) out.servers.push_back(*r);
    return out;
}
