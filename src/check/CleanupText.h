#pragma once

#include <string>
#include <string_view>
#include <vector>

// The statements of a cleanup.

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
