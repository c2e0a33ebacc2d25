#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"

// One measurement of one log, as a line of 日志历史.csv holds it. Texts are GBK.
struct HistoryLine {
    DateTime time;                       // local time, whole seconds
    std::string server;                  // the server address as connected
    std::string database;
    std::string logFile;                 // the log file's path as the catalogue gives it
    std::int64_t logKb = 0;              // the log's true size in whole KB
    std::optional<std::int64_t> freeKb;  // free space of the log's volume; empty when unknown
    std::string source;                  // "列表", "检测", "清理前" or "清理后"
};

// How one database's log grows, from its history.
struct Forecast {
    // A rate was found: at least 3 lines spanning at least 24 hours in the last
    // 14 days after the latest drop of more than 10 %.
    bool known = false;
    double kbPerDay = 0;     // least-squares slope of the size over time
    double originKb = 0;     // the fitted size at `origin`
    DateTime origin;         // the time the fit is anchored at (the latest line used)
    std::optional<int> daysLeft;  // free space / rate, rounded down; when the rate > 0 and free space is known
};

// The forecast for the lines of one server and database (any order, other
// databases' lines ignored by the caller), as of `now`, with the volume's
// current free space.
Forecast forecastGrowth(const std::vector<HistoryLine>& lines, const DateTime& now,
                        std::optional<std::int64_t> freeKb);
