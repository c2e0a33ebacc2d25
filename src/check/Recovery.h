#pragma once

#include <functional>
#include <string>
#include <string_view>

class SqlSession;

// The database's recovery model, read back from sys.databases.
std::string recoveryModelQuery(std::string_view database);

// Makes sure the database is back in `model` ("FULL" or "BULK_LOGGED") after a
// cleanup whose statements did not all report success: reads the model back
// and, while it is not that, sends the switch again, a bounded number of
// times, reopening the session (`reopen`) when it is gone. True when the model was seen
// to be `model`, or the database is no longer there. A read that times out,
// or finds no session even after a reopen, ends it at once (false): an
// unanswered read is never taken for the model wanted.
bool ensureRecovery(SqlSession& db, const std::function<bool()>& reopen,
                    const std::string& database, std::string_view model);

// What the administrator must run by hand when that failed: the statement
// with the name bracketed, so that it can be pasted as it stands.
std::string manualRecoveryStatement(std::string_view database, std::string_view model);
inline std::string manualFullRecoveryStatement(std::string_view database) {
    return manualRecoveryStatement(database, "FULL");
}
