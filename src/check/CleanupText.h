#pragma once

#include <string>
#include <string_view>
#include <vector>

// The texts of a cleanup: its four statements and the amounts of its report.

// The statements in the order they run: simple recovery, make the database
// current, shrink its log by its logical name ("<name>_log" when that is not
// known), back to the recovery model it had. `model` is that model as
// sys.databases spells it: "FULL" ends in full recovery, "BULK_LOGGED" in
// bulk-logged; "SIMPLE" needs no switch at all, and a model not known (any
// other text) must not be switched: both give only the middle two. A plain
// name is pasted as it stands; any other is bracketed, and quoted inside the
// literal.
std::vector<std::string> cleanupStatements(std::string_view database,
                                           std::string_view logicalName = {},
                                           std::string_view model = "FULL");

// A size as the activity log writes it, with its unit, one per line, each
// ending "\r\n": below the first threshold a KB line, else an MB line, and at or
// above the second a further GB line. Local sizes are in KB (thresholds 1024 and
// 1048576), remote ones in catalogue MB (thresholds 1.024 and 1024).
std::vector<std::string> localSizeAmounts(float kilobytes);
std::vector<std::string> remoteSizeAmounts(float megabytes);

// The amounts freed with their units, one per report line, each ending "\r\n".
// Local: freed in KB. Remote: the catalogue measures before and after, in MB.
std::vector<std::string> localFreedAmounts(float freed);
std::vector<std::string> remoteFreedAmounts(float before, float after);
