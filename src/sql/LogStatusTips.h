#pragma once

#include <string>
#include <vector>

#include "core/Karvath.h"

struct ListedLog;

// The tooltips' two queries about every database: its recovery model and what
// its log waits for (sys.databases), and the share of its log in use.
inline constexpr const char* kTipsDatabasesQuery =
    "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;";
inline constexpr const char* kTipsLogSpaceQuery = "DBCC SQLPERF(LOGSPACE);";

// The tooltips of the log status list: each database's recovery model, the
// share of its log in use, what its log waits for, the free space of its
// volume and the days until that is full, read for all databases in three
// queries sent together. A query the login may not run leaves its part out.

// Sets the tooltip of each row of 超级列表框1; databases[i] is row i's database
// and listed[i] its measurement, which goes to the history of log sizes.
void addLogStatusTooltips(Karvath& k, const std::vector<std::string>& databases, bool local,
                          const std::vector<ListedLog>& listed);

// The tooltip text from what could be read; empty parts are left out.
std::string logStatusTooltip(const std::string& recoveryModel, const std::string& logUsedShare,
                             const std::string& logReuseWait);
