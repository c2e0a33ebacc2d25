#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Karvath.h"
#include "sql/SqlSession.h"

struct LogFileRow;

// What the listing, the unattended check and the cleanup add to the history of
// log sizes (日志历史.csv), and what the list's tooltips and the check's
// warning take from it. Sizes are true sizes in whole KB: a local log's bytes
// / 1024, a remote one's catalogue pages × 8.

// The free and total bytes of each log file's volume (SQL Server 2008 R2 SP1
// and later, VIEW SERVER STATE); sent with the tooltips' queries.
extern const char* const kLogVolumeQuery;

// One row of a listing as it was measured.
struct ListedLog {
    std::string path;                // CurrentLocation
    std::optional<std::int64_t> kb;  // empty when nothing was measured
    int databaseId = 0;
};
// A row measured on this machine's disk (bytes -1: no file there) or from the
// catalogue; `files` is the row's file query result on its log row.
ListedLog listedLocalLog(Karvath& k, ResultSet files, std::int64_t bytes);
ListedLog listedRemoteLog(Karvath& k, ResultSet files, std::optional<double> pages);

// Free KB of each database's log volume from kLogVolumeQuery's answer (the
// first log file's, for a database with several); empty when it was refused.
// A free space that is negative, or more than its volume holds, is not known.
// A whole number from a column: bigint arrives as text through the driver,
// other drivers may give a number. Nothing for a value that is not one, or a
// real beyond 2^62, which no volume comes near.
std::optional<std::int64_t> wholeNumber(const FieldValue& v);

std::map<int, std::int64_t> readLogVolumes(Karvath& k, ResultSet answer);

// Whether a remote listing asks for the volumes now: at the first listing of
// a server and then once an hour (the query costs a server with many files
// more than the tooltips' other two; a volume's free space moves slowly).
// Marks it asked.
bool askForVolumes(Karvath& k);

// Records a listing's rows (来源 列表) and gives each row's lines about its
// disk for the tooltip: "磁盘剩余：<size>" and "预计<n>天后写满磁盘", each when
// known; databases[i] is row i, listed[i] its measurement. A remote listing
// that did not ask for the volumes takes each database's last known free space.
std::vector<std::string> recordListingHistory(Karvath& k, bool local, bool volumesAsked,
                                              const std::vector<std::string>& databases,
                                              const std::vector<ListedLog>& listed,
                                              ResultSet volumes);

// The disk lines of a tooltip, joined by "\n"; empty when nothing is known.
std::string diskTooltipLines(std::optional<std::int64_t> freeKb, std::optional<int> daysLeft);

// The unattended check's measurement of selectedDatabase (检测), and the days
// until its disk is full as forecast with it; empty when nothing was measured
// or there is no forecast.
std::optional<int> recordCheck(Karvath& k, const LogFileRow& row, bool local);
// A cleanup's measurement (清理前 or 清理后) of the database's log.
void recordCleanupMeasure(Karvath& k, const std::string& database, const LogFileRow& row,
                          bool local, const char* source);
