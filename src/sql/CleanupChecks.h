#pragma once

#include <string>
#include <string_view>

#include "core/Karvath.h"

// What the cleanup asks the server around its four statements: whether a
// database may be switched to simple recovery at all, why its log is held,
// and whether msdb records log backups whose chain the switch breaks.

// One round trip for the database's state: sys.databases (selected whole, so
// that a server without replica_id still answers), whether it is mirrored and
// whether it is a log shipping primary.
std::string cleanupGuardQuery(std::string_view database);
// The database's log_reuse_wait_desc.
std::string logReuseWaitQuery(std::string_view database);
// How many log backups msdb records for the database.
std::string logBackupCountQuery(std::string_view database);

// Why the database must not be cleaned, in Chinese; empty when nothing speaks
// against it or the guard query could not be answered.
std::string cleanupRefusal(Karvath& k, const std::string& database);
// The database's log_reuse_wait_desc; empty when it cannot be read.
std::string logReuseWait(Karvath& k, const std::string& database);
// True when msdb records at least one log backup of the database.
bool logBackupsRecorded(Karvath& k, const std::string& database);

// "<CODE>（<explanation>）" for a documented code, the code alone otherwise.
std::string logReuseWaitText(std::string_view code);
