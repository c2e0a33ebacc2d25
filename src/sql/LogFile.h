#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Karvath.h"
#include "sql/SqlSession.h"

// One database's log file: the file query, the sizes read from it, and the
// names the session cannot send. The listing, the history and the checks
// measure with these.

// The log file of one database as its file query reports it: the second row.
// `queried` is false when the query could not be run at all (no session, the
// server refused or timed it out, or a name the session cannot send); a query
// that ran but has no second row gives the empty path and name and 0 pages.
struct LogFileRow {
    bool queried = false;
    std::string path;         // CurrentLocation, the file's full path on the server
    std::string logicalName;  // name, the log's logical name
    // size, in 8-KB pages; empty when the catalogue gave no size that can be one
    std::optional<double> pages = 0.0;
    int databaseId = 0;       // database_id
};
// The catalogue's "size" in pages when it can be a log's: a number, finite,
// not negative and at most 2^31 pages (16 TB); empty otherwise.
std::optional<double> cataloguePages(const FieldValue& size);
// database_id as a whole number; 0 when it is none.
int databaseIdOf(const FieldValue& id);
// Sends the database's file query through the open session; a name the
// program's character set cannot hold is not sent (queried stays false).
LogFileRow queryLogFile(Karvath& k, const std::string& database);
// The size in bytes of the log file at a server's path: the file's own when it
// is on a disk of this machine and can be looked at; otherwise (not there,
// closed to this user, another error, or a path that is no local disk path:
// a network share, a device) the catalogue's pages × 8 KB, never looking at
// such a path. -1 when neither is known.
std::int64_t localLogBytes(Karvath& k, const std::string& path, std::optional<double> pages);
// The same in KB; empty when the query did not run or no size is known.
std::optional<float> localLogKb(Karvath& k, const LogFileRow& row);
// The catalogue size taken as MB: pages divided by 124; empty when the query
// did not run or the catalogue gave no size.
std::optional<float> remoteLogMb(const LogFileRow& row);

// The log's size on this machine's disk in KB, taken from the catalogue when
// the file cannot be read there; -1/1024 when no size is known.
float measureLocalLogSize(Karvath& k, const std::string& database);
// The log's catalogue size in 8-KB pages divided by 124, taken as MB; 0 when
// it is not known.
float measureRemoteLogSize(Karvath& k, const std::string& database);

// A database whose name, as the server sent it, holds a character the
// program's character set (GBK) cannot hold: the name it has here names
// another database or none, so nothing is sent about it. Known from the last
// listing and chooser filling.
bool nameUnwritable(const Karvath& k, const std::string& database);
// The reason given when such a database is not checked or cleaned.
extern const char* const kUnwritableName;

// Says in the activity log that an answer of the server was cut at the
// session's bounds since the session counted cutBefore; once, and again only
// after a listing that came whole.
void noteCutAnswers(Karvath& k, int cutBefore);
