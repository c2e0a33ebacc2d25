#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"

class Platform;

// One measurement of one log, as a line of 日志历史.csv holds it. Texts are GBK.
struct HistoryLine {
    DateTime time;       // local time, whole seconds
    std::string server;  // the server address as connected
    std::string database;
    std::string logFile;                 // the log file's path as the catalogue gives it
    std::int64_t logKb = 0;              // the log's true size in whole KB
    std::optional<std::int64_t> freeKb;  // free space of the log's volume; empty when unknown
    std::string source;                  // "列表", "检测", "清理前" or "清理后"

    bool operator==(const HistoryLine&) const = default;
};

// The 来源 of a line, GBK (defined in a GBK-literal source, so any target may use them).
extern const char* const kFromListing;    // 列表: a row of the log status list
extern const char* const kFromCheck;      // 检测: an unattended check
extern const char* const kBeforeCleanup;  // 清理前
extern const char* const kAfterCleanup;   // 清理后

// How one database's log grows, from its history.
struct Forecast {
    // A rate was found: at least 3 lines spanning at least 24 hours in the last
    // 14 days after the latest drop of more than 10 %, and, when the log grew,
    // by at least kGrowthNoiseKb over them.
    bool known = false;
    double kbPerDay = 0;  // least-squares slope of the size over time
    double originKb = 0;  // the fitted size at `origin`
    DateTime origin;      // the time the fit is anchored at (the latest line used)
    // Whole days from now until the disk is full: the free space (as of the
    // latest line) over the rate, counted from that line's time, rounded down;
    // 0 when that moment has passed. Only when the rate > 0, the free space is
    // known and the moment is at most kForecastMaxDays away.
    std::optional<int> daysLeft;
};

// A forecast reaches this far; a disk full later than that is no forecast.
constexpr int kForecastMaxDays = 3650;
// A rise of less than this over the lines fitted is below what a measurement
// can tell (one 8-KB page): no forecast is made from it.
constexpr double kGrowthNoiseKb = 8;

// The forecast for the lines of one server and database (any order, other
// databases' lines ignored by the caller), as of `now`, with the volume's
// current free space.
Forecast forecastGrowth(const std::vector<HistoryLine>& lines, const DateTime& now,
                        std::optional<std::int64_t> freeKb);

// One size at one time, the part of a line the forecast looks at.
struct GrowthPoint {
    std::int64_t seconds = 0;  // toSeconds of the line's time
    std::int64_t kb = 0;
};
// The same forecast from bare points (any order).
Forecast forecastGrowth(std::vector<GrowthPoint> points, const DateTime& now,
                        std::optional<std::int64_t> freeKb);

// The history's reach: the forecast looks this far back.
constexpr std::int64_t kForecastWindowSeconds = 14 * 86400;

// A local date-time as seconds since 1970-01-01 00:00:00 on the calendar (no
// time zone, no daylight saving: the clock's own reading), and back.
std::int64_t toSeconds(const DateTime& time);
DateTime fromSeconds(std::int64_t seconds);

// 日志历史.csv beside the executable, beside log.txt.
std::string historyPath(const std::string& runDirectory);

