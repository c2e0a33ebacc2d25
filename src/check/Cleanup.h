#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/CleanupChecks.h"
#include "core/DateTime.h"
#include "sql/LogStatus.h"
#include "sql/SqlSession.h"

struct CleanupMark;
class Platform;

// Who asked for a cleanup: a person, or nobody (the window's unattended
// monitor, karvath-check), where a doubt about the database leaves the log
// alone, as nobody is there to weigh it.
enum class CleanupRun { ByHand, Unattended };

// What a cleanup needs from whoever runs it, beyond the session: the window
// waits processing its events and redraws its list, the command waits plainly
// and logs in again.
class CleanupSteps {
public:
    virtual ~CleanupSteps() = default;
    // One of the half-second waits between the statements.
    virtual void wait() = 0;
    // Opens the session again on master with the same login; false keeps the old one.
    virtual bool reopen() = 0;
    // The database's file query, its log row.
    virtual LogFileRow queryLog(const std::string& database) = 0;
    // The log's size in bytes on this machine's disk (a local server), -1 when
    // not known. Only asked for a local cleanup.
    virtual std::int64_t localLogBytes(const LogFileRow& row) {
        return row.pages ? static_cast<std::int64_t>(*row.pages * 8192.0) : -1;
    }
    // A measurement of the log just before the statements (`before`) or after them.
    virtual void measured(const LogFileRow& /*row*/, bool /*before*/) {}
    // Where the cleanup under way is marked, if anywhere.
    virtual CleanupMark* mark() { return nullptr; }
    // Progress: the first statement is about to go (position 0), a step done
    // (`amount` more), the last statement sent (position 100).
    virtual void begun() {}
    virtual void advanced(int /*amount*/) {}
    virtual void statementsSent() {}
    // After the statements, while the server answers: the session back on
    // master (the window redraws its list, which logs in again).
    virtual void relist() { reopen(); }
    // The statements and measurements done, before the last questions.
    virtual void finishing() {}
};

// Why a cleanup stopped before its first statement.
enum class CleanupStop {
    None,                // it did not: the statements were sent
    NoAnswer,            // the server did not answer within the timeout
    NoConnection,        // the session was gone and could not be had again
    Refused,             // the guard refused the database: `refusal` says why
    StateUnknown,        // unattended, and sys.databases could not be read
    LogShippingUnknown,  // unattended, and msdb could not be read
    Ended,               // the program was asked to end before this cleanup began
};

// One measurement of the log, from the one file query that also names it.
struct CleanupMeasure {
    // A size was read: the query ran and found the log row, and for a local
    // server the file is there.
    bool read = false;
    bool queried = false;                   // the file query ran
    SqlFailure failure = SqlFailure::None;  // why it did not
    float size = 0;  // KB on this machine's disk (local), catalogue MB otherwise
    std::optional<std::int64_t> bytes;  // the log's true size, when read
    std::string logicalName;            // empty when the query gave none
    LogFileRow row;
};

// One statement of the cleanup and what became of it.
struct CleanupStatement {
    std::string sql;
    bool sent = false;  // false: held back after a timeout
    bool ran = false;
    SqlFailure failure = SqlFailure::None;
    std::string message;  // the server's own words when it refused it
};

// What a cleanup found and did. Texts are GBK; none of them is for people
// except the server's own messages and the statement to run by hand.
struct CleanupResult {
    std::string database;
    CleanupRun run = CleanupRun::ByHand;
    bool local = false;  // sizes measured on this machine's disk
    DateTime started, finished;

    CleanupStop stopped = CleanupStop::None;
    std::string refusal;  // the guard's reason (Refused), in Chinese
    // Doubts a cleanup by hand went on with: sys.databases or msdb unread.
    bool stateUnknown = false;
    bool logShippingUnknown = false;
    RecoveryModel model = RecoveryModel::Unknown;  // the model found before

    CleanupMeasure before, after;
    std::vector<CleanupStatement> statements;  // in the order sent
    bool wentSimple = false;  // the switch to simple recovery reported success

    // The shrink did not run: held back after a timeout, or its failure.
    bool shrinkFailed = false;
    bool shrinkSent = false;
    SqlFailure shrinkFailure = SqlFailure::None;
    std::string shrinkMessage;  // the server's own words

    // The recovery model found at the end is the one found before (or the
    // switch was never made); otherwise the statement to run by hand.
    bool restored = true;
    std::string manualStatement;

    bool answering = true;  // the server still answered at the end
    // Nothing was freed (or nothing known): what the log waits for, when asked.
    bool held = false;
    std::string reuseWait;
    // The database went through simple recovery and msdb records log backups.
    bool backupChainBroken = false;

    // The bytes freed, when both sizes were read.
    std::optional<std::int64_t> freedBytes() const;
};

// Empties and shrinks the database's transaction log: simple recovery, shrink,
// back to the recovery model it had; its guard first, and the model read back
// when a statement did not report success. Through `db`, which is open.
CleanupResult cleanLog(SqlSession& db, Platform& os, CleanupSteps& steps,
                       const std::string& database, CleanupRun run, bool local);

// The database's log row through the session: its file query's second row.
LogFileRow logFileRowOf(SqlSession& db, const std::string& database);
