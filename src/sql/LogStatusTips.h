#pragma once

#include <string>
#include <vector>

#include "core/Karvath.h"

// The tooltips of the log status list: each database's recovery model, the
// share of its log in use and what its log waits for, read for all databases
// in two queries. A query the login may not run leaves its part out.

// Sets the tooltip of each row of 超级列表框1; databases[i] is row i's database.
void addLogStatusTooltips(Karvath& k, const std::vector<std::string>& databases);

// The tooltip text from what could be read; empty parts are left out.
std::string logStatusTooltip(const std::string& recoveryModel, const std::string& logUsedShare,
                             const std::string& logReuseWait);
