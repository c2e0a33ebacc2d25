#include <algorithm>
#include <cmath>

#include "history/History.h"

namespace {

// A drop of more than 10 %: a cleanup or a shrink, after which the log grows anew.
bool dropped(std::int64_t before, std::int64_t after) { return after * 10 < before * 9; }

}  // namespace

Forecast forecastGrowth(std::vector<GrowthPoint> points, const DateTime& now,
                        std::optional<std::int64_t> freeKb) {
    const std::int64_t current = toSeconds(now);
    // Lines from a clock that stood later than now say nothing about the rate yet.
    std::erase_if(points, [current](const GrowthPoint& p) { return p.seconds > current; });
    std::stable_sort(points.begin(), points.end(), [](const GrowthPoint& a, const GrowthPoint& b) {
        return a.seconds < b.seconds;
    });
    std::size_t first = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (dropped(points[i - 1].kb, points[i].kb)) first = i;
    while (first < points.size() && points[first].seconds < current - kForecastWindowSeconds)
        ++first;

    Forecast f;
    const std::size_t n = points.size() - first;
    if (n < 3 || points.back().seconds - points[first].seconds < 86400) return f;

    // Least squares over days counted from the latest line, which keeps the
    // sums small and the intercept the fitted size at that line.
    const std::int64_t origin = points.back().seconds;
    double sumX = 0, sumY = 0;
    for (std::size_t i = first; i < points.size(); ++i) {
        sumX += static_cast<double>(points[i].seconds - origin) / 86400.0;
        sumY += static_cast<double>(points[i].kb);
    }
    const double meanX = sumX / static_cast<double>(n);
    const double meanY = sumY / static_cast<double>(n);
    double sxy = 0, sxx = 0;
    for (std::size_t i = first; i < points.size(); ++i) {
        const double dx = static_cast<double>(points[i].seconds - origin) / 86400.0 - meanX;
        sxy += dx * (static_cast<double>(points[i].kb) - meanY);
        sxx += dx * dx;
    }
    f.known = true;
    f.kbPerDay = sxy / sxx;
    f.originKb = meanY - f.kbPerDay * meanX;
    f.origin = fromSeconds(origin);
    // Sizes are whole KB, the catalogue's whole 8-KB pages: a rise of less
    // than a page over the lines fitted is rounding, not growth.
    const double spanDays = static_cast<double>(origin - points[first].seconds) / 86400.0;
    if (f.kbPerDay > 0 && f.kbPerDay * spanDays < kGrowthNoiseKb) return Forecast{};
    if (f.kbPerDay > 0 && freeKb && *freeKb >= 0) {
        // The free space is the one of the latest line: the disk is full that
        // long after it, and the days are counted from now to that moment, as
        // the chart marks it.
        const double full = static_cast<double>(origin) +
                            static_cast<double>(*freeKb) / f.kbPerDay * 86400.0;
        const double days = std::floor((full - static_cast<double>(current)) / 86400.0);
        if (days <= kForecastMaxDays) f.daysLeft = days > 0 ? static_cast<int>(days) : 0;
    }
    return f;
}

Forecast forecastGrowth(const std::vector<HistoryLine>& lines, const DateTime& now,
                        std::optional<std::int64_t> freeKb) {
    std::vector<GrowthPoint> points;
    points.reserve(lines.size());
    for (const HistoryLine& line : lines) points.push_back({toSeconds(line.time), line.logKb});
    return forecastGrowth(std::move(points), now, freeKb);
}
