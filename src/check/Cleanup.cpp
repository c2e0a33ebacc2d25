#include "check/Cleanup.h"

#include <cmath>
#include <memory>

#include "check/CleanupText.h"
#include "check/Recovery.h"
#include "core/CleanupMark.h"
#include "core/Format.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

CleanupMeasure measureLog(CleanupSteps& steps, bool local, const std::string& database,
                          SqlSession& db) {
    const LogFileRow row = steps.queryLog(database);
    CleanupMeasure m;
    m.queried = row.queried;
    if (!row.queried) m.failure = db.lastFailure();
    m.logicalName = row.logicalName;
    m.row = row;
    const bool found = row.queried && !row.path.empty();
    std::optional<float> size;
    if (local) {
        const std::int64_t bytes = row.queried ? steps.localLogBytes(row) : -1;
        if (bytes >= 0) {
            size = static_cast<float>(static_cast<double>(bytes) / 1024.0);
            m.bytes = bytes;
        }
    } else {
        size = remoteLogMb(row);
        if (size) m.bytes = std::llround(*row.pages) * 8192;
    }
    m.size = size.value_or(0);
    m.read = found && size.has_value();
    if (!m.read) m.bytes.reset();
    return m;
}

bool cut(SqlFailure f) { return f == SqlFailure::Timeout || f == SqlFailure::Lost; }

bool nothingFreed(bool local, float before, float after) {
    if (!local && std::trunc(before) == std::trunc(after)) return true;
    return static_cast<double>(before) - static_cast<double>(after) <= 0;
}

const char* modelText(RecoveryModel model) {
    switch (model) {
        case RecoveryModel::Simple: return "SIMPLE";
        case RecoveryModel::BulkLogged: return "BULK_LOGGED";
        case RecoveryModel::Full: return "FULL";
        case RecoveryModel::Unknown: return "";
    }
    return "";
}

}  // namespace

std::optional<std::int64_t> CleanupResult::freedBytes() const {
    if (!before.bytes || !after.bytes) return std::nullopt;
    return *before.bytes - *after.bytes;
}

LogFileRow logFileRowOf(SqlSession& db, const std::string& database) {
    LogFileRow row;
    const ResultSet files = db.runQuery(logFileQuery(database));
    if (files != 0) db.moveNext(files);
    row.queried = files != 0;
    row.path = db.readField(files, "CurrentLocation").asText();
    row.logicalName = db.readField(files, "name").asText();
    row.pages =
        row.path.empty() ? std::optional<double>(0.0) : cataloguePages(db.readField(files, "size"));
    row.databaseId = databaseIdOf(db.readField(files, "database_id"));
    return row;
}

std::vector<std::string> cleanupStatements(std::string_view database, std::string_view logicalName,
                                           std::string_view model) {
    const std::string name = sqlIdentifier(database);
    const std::string log =
        logicalName.empty() ? std::string(database) + "_log" : std::string(logicalName);
    const std::string use = "USE " + name;
    const std::string shrink = "DBCC SHRINKFILE (N'" + sqlLiteralBody(log) + "' , 0, TRUNCATEONLY)";
    if (model != "FULL" && model != "BULK_LOGGED") return {use, shrink};
    const std::string back(model);
    return {
        "ALTER DATABASE " + name + " SET RECOVERY SIMPLE ",
        use,
        shrink,
        "ALTER DATABASE " + name + " SET RECOVERY " + back,
    };
}

CleanupResult cleanLog(SqlSession& db, Platform& os, CleanupSteps& steps,
                       const std::string& database, CleanupRun run, bool local) {
    CleanupResult r;
    r.database = database;
    r.run = run;
    r.local = local;
    r.started = currentTime(os);
    const auto stop = [&](CleanupStop why) {
        r.stopped = why;
        r.finished = currentTime(os);
        return r;
    };
    const auto stopUnreached = [&](SqlFailure f) {
        return stop(f == SqlFailure::Timeout ? CleanupStop::NoAnswer : CleanupStop::NoConnection);
    };

    // The questions before the first statement. A session gone (a server
    // restart, a dropped network) is reopened once and asked again; a server
    // that does not answer within the timeout is not asked again. Either way
    // nothing is sent without both answers.
    bool reopened = false;
    const auto reopenOnce = [&](SqlFailure f) {
        if (f != SqlFailure::Lost || reopened) return false;
        reopened = true;
        return steps.reopen();
    };
    CleanupGuard guard = readCleanupGuard(db, database);
    if (reopenOnce(guard.unreached)) guard = readCleanupGuard(db, database);
    r.model = guard.model;
    r.stateUnknown = guard.stateUnknown;
    r.logShippingUnknown = guard.logShippingUnknown;
    if (guard.unreached != SqlFailure::None) return stopUnreached(guard.unreached);
    // Switching to simple recovery fails, or silently breaks log shipping, on
    // some databases: those are not touched.
    if (!guard.refusal.empty()) {
        r.refusal = guard.refusal;
        return stop(CleanupStop::Refused);
    }
    // A doubt stops an unattended cleanup: log shipping or a mirror broken in
    // the night is found only at the next disaster; a log left uncleaned is
    // seen in the morning. By hand the user has asked for it, and SQL Server
    // itself refuses simple recovery to all of these but a log shipping primary.
    if (guard.stateUnknown && run == CleanupRun::Unattended) return stop(CleanupStop::StateUnknown);
    if (guard.logShippingUnknown && run == CleanupRun::Unattended)
        return stop(CleanupStop::LogShippingUnknown);
    r.before = measureLog(steps, local, database, db);
    if (!r.before.queried && reopenOnce(db.lastFailure()))
        r.before = measureLog(steps, local, database, db);
    if (!r.before.queried && cut(r.before.failure)) return stopUnreached(r.before.failure);
    steps.measured(r.before.row, true);

    // The database ends in the recovery model it had: a simple one needs no
    // switch at all. A model not known is never switched, neither to simple nor
    // to full: a database in simple recovery left in full grows its log without
    // end. It is only shrunk, which frees what lies unused at the log's end.
    const char* model = modelText(guard.model);
    const std::vector<std::string> statements =
        cleanupStatements(database, r.before.logicalName, model);
    const bool switches = statements.size() == 4;
    const std::size_t shrinkAt = switches ? 2 : 1;
    // Events wait until this run has returned; an ending session gets the
    // recovery model back first (a database in simple recovery has none to get back).
    std::optional<CleanupRunning> running;
    if (CleanupMark* mark = steps.mark())
        running.emplace(*mark, [&] {
            if (switches) db.executeStatement(statements.back());
        });
    steps.begun();
    steps.wait();
    steps.advanced(10);
    // A failed statement is not a reason to skip the rest: the last one puts
    // the database back into its recovery model. A statement that timed out
    // skips to that last one: the server may have stopped answering, and each
    // statement more would take another timeout.
    bool allRan = true;
    int timeouts = 0;
    const auto send = [&](const std::string& sql, bool sent) {
        CleanupStatement s;
        s.sql = sql;
        s.sent = sent;
        s.ran = sent && db.executeStatement(sql);
        if (sent && !s.ran) {
            s.failure = db.lastFailure();
            s.message = db.lastStatementMessage();
        }
        r.statements.push_back(s);
        return s;
    };
    const std::size_t lastToRestore = switches ? 3 : statements.size();
    for (std::size_t i = 0; i < lastToRestore; ++i) {
        const CleanupStatement s = send(statements[i], timeouts == 0);
        if (s.sent && !s.ran && s.failure == SqlFailure::Timeout) ++timeouts;
        if (i == 0 && switches) r.wentSimple = s.ran;
        if (i == shrinkAt && !s.ran) {
            r.shrinkFailed = true;
            r.shrinkSent = s.sent;
            r.shrinkFailure = s.failure;
            r.shrinkMessage = s.message;
        }
        allRan = allRan && s.ran;
        steps.advanced(20);
        steps.wait();
    }
    if (switches) {
        const CleanupStatement s = send(statements[3], true);
        if (!s.ran && s.failure == SqlFailure::Timeout) ++timeouts;
        allRan = s.ran && allRan;
    }
    steps.statementsSent();

    // Two timeouts: the server has stopped answering; nothing more is asked.
    r.answering = timeouts < 2;
    if (r.answering) {
        steps.relist();
        r.answering = !cut(db.lastFailure());
    }
    // A statement without its answer (a dropped connection, a timeout, the
    // window's unattended mode switched off during a wait) may have left the
    // database in simple recovery, even the switch to simple that seemed to
    // fail: it is read back. An answer that cannot be had is not taken for the
    // model wanted.
    if (switches && !allRan)
        r.restored = r.answering && ensureRecovery(db, [&] { return steps.reopen(); }, database, model);
    if (r.answering && !r.restored) r.answering = !cut(db.lastFailure());
    if (r.answering) r.after = measureLog(steps, local, database, db);
    if (!r.after.queried && cut(r.after.failure)) r.answering = false;
    steps.measured(r.after.row, false);
    if (!r.restored) r.manualStatement = manualRecoveryStatement(database, model);

    steps.finishing();
    r.finished = currentTime(os);

    // Left outside its recovery model, the database's log backup chain is
    // broken: that is what matters, not an amount.
    if (!r.restored) return r;
    // A shrink that did not run freed nothing: whatever the sizes say, that is
    // not a cleanup done.
    if (r.shrinkFailed) {
        if (r.answering && r.wentSimple) r.backupChainBroken = logBackupsRecorded(db, database);
        return r;
    }
    // A size that could not be read is not a log that shrank by its whole size.
    r.held = !r.after.read || !r.before.read ||
             nothingFreed(local, r.before.size, r.after.size);
    // A server that stopped answering is not asked more questions.
    if (!r.answering) return r;
    if (r.held) r.reuseWait = logReuseWait(db, database);
    if (r.wentSimple) r.backupChainBroken = logBackupsRecorded(db, database);
    return r;
}
