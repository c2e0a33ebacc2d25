#pragma once

#include <string>
#include <string_view>

#include "sql/SqlSession.h"

// What the cleanup asks the server around its four statements: whether a
// database may be switched to simple recovery at all, why its log is held,
// and whether msdb records log backups whose chain the switch breaks.

// The database's row of sys.databases (selected whole, so that a server
// without replica_id still answers) and whether it is mirrored: any login can
// read these. Ends with ";": it goes in one round trip with logShippingQuery.
std::string cleanupGuardQuery(std::string_view database);
// Whether msdb lists the database as a log shipping primary; a login without
// rights in msdb is refused this one alone. Ends with ";".
std::string logShippingQuery(std::string_view database);
// The database's log_reuse_wait_desc.
std::string logReuseWaitQuery(std::string_view database);
// How many log backups msdb records for the database.
std::string logBackupCountQuery(std::string_view database);

// The recovery model a database had before the cleanup, which it ends in.
enum class RecoveryModel { Full, BulkLogged, Simple, Unknown };

// What the guard learnt before a cleanup. Both questions are read, whatever
// became of the other: msdb's answer refuses a log shipping primary even when
// sys.databases was refused.
struct CleanupGuard {
    // A question could not be asked: the session failed this way (Timeout or
    // Lost). None when every question was asked, answered or not.
    SqlFailure unreached = SqlFailure::None;
    // Why the database must not be cleaned, in Chinese; empty when nothing
    // speaks against it.
    std::string refusal;
    // Unknown when neither sys.databases nor the recovery model query asked
    // after it named the model.
    RecoveryModel model = RecoveryModel::Unknown;
    // sys.databases was refused or gave no row: whether the database is online,
    // writable, a snapshot, mirrored or in an availability group is not known.
    bool stateUnknown = false;
    // msdb refused its question: whether the database is a log shipping
    // primary is not known.
    bool logShippingUnknown = false;
};
CleanupGuard readCleanupGuard(SqlSession& db, const std::string& database);
// The database's log_reuse_wait_desc; empty when it cannot be read.
std::string logReuseWait(SqlSession& db, const std::string& database);
// True when msdb records at least one log backup of the database.
bool logBackupsRecorded(SqlSession& db, const std::string& database);

// The model as recovery_model_desc spells it; Unknown for any other text.
RecoveryModel recoveryModelOf(std::string_view desc);

// "<CODE>（<explanation>）" for a documented code, the code alone otherwise.
std::string logReuseWaitText(std::string_view code);
