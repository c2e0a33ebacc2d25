#pragma once

#include <cstdint>
#include <string>

#include "chart/GrowthChart.h"
#include "history/History.h"

// A year of one database's history as the program records it: a listing every
// hour, the log growing by about 40 MB a day with the working week busier,
// an unattended cleanup every 30 days (the last 25 days ago), the volume's free space falling as
// the log and its neighbours grow. `database` is GBK. With `hours` of 0 the history is empty.
inline GrowthChartData sampleChartData(const std::string& database, int hours = 365 * 24) {
    GrowthChartData data;
    data.database = database;
    data.now = fromSeconds(toSeconds(DateTime{2026, 12, 12, 12, 0, 0, 7}));
    const std::int64_t end = toSeconds(data.now);
    const std::int64_t start = end - static_cast<std::int64_t>(hours) * 3600;
    std::int64_t kb = 200'000;
    std::int64_t free = 5'000'000;
    for (int h = 0; h < hours; ++h) {
        const std::int64_t t = start + static_cast<std::int64_t>(h) * 3600;
        const int day = h / 24;
        const bool working = (day % 7) < 5;
        const std::int64_t growth = working ? 2'000 + (h * 37 % 500) : 500;
        kb += growth;
        free -= growth + 400;
        HistoryLine line;
        line.time = fromSeconds(t);
        line.server = "127.0.0.1,14333";
        line.database = database;
        line.logFile = "D:\\Data\\" + database + "_log.ldf";
        line.logKb = kb;
        line.freeKb = free;
        line.source = kFromListing;
        if (h % (30 * 24) == 240) {  // the last one 25 days ago
            line.source = kBeforeCleanup;
            data.lines.push_back(line);
            free += kb - 51'200;
            kb = 51'200;
            line.logKb = kb;
            line.freeKb = free;
            line.source = kAfterCleanup;
        }
        data.lines.push_back(line);
    }
    if (!data.lines.empty()) data.freeKb = data.lines.back().freeKb;
    data.forecast = forecastGrowth(data.lines, data.now, data.freeKb);
    return data;
}
