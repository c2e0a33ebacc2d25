#pragma once

#include <string>
#include <vector>

#include "check/Check.h"

// The check's findings in words for people, Chinese as the window's activity
// lines write them (GBK). The plugin output and the JSON document both take
// their lines from here.

// "<server>：..." for a server whose check did not complete; empty when it did.
std::string serverErrorLine(const ServerResult& server);
// "<server>/<database>：..." for each finding of the database, in order.
std::vector<std::string> databaseLines(const ServerResult& server, const DatabaseResult& database);
// A size for people: "512 KB", "1.5 MB", "2 GB" (1024-based, up to two decimals).
std::string sizeWords(double bytes);
// The English word the monitoring engines read: OK, WARNING, CRITICAL, UNKNOWN.
const char* statusWord(Status status);
