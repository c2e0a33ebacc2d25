/*
 * Checks forecastGrowth, which fits a KB-per-day rate to timed log sizes and turns the free space
 * into whole days until the disk is full. Each ForecastCase gives points placed relative to the
 * fixed kNow, a free size and the expected outcome, and one parameterised test runs every case.
 * The cases expect three or more points spread over a day or more, a 14-day window ending at now,
 * a fit that restarts after a cleanup, no growth below a page, and no day count beyond ten years.
 * A last test feeds HistoryLine records and checks that the fit's origin is the latest line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "history/History.h"

namespace {

// Seconds in a day, used to turn fractional days into seconds.
constexpr std::int64_t kDay = 86400;
// A fixed now, so every point and every expected day count is the same on any run.
const std::int64_t kNow = toSeconds(DateTime{2026, 12, 13, 12, 0, 0, 1});

// A point `daysAgo` days before now.
GrowthPoint p(double daysAgo, std::int64_t kb) {
    // The fraction of a day is truncated to whole seconds, so 0.5 gives exactly 43200. A negative
    // daysAgo puts the point after now, as the last case needs.
    return {kNow - static_cast<std::int64_t>(daysAgo * kDay), kb};
}

// One row of the table: the input points and free space, and what the forecast must report.
struct ForecastCase {
    const char* what;
    std::vector<GrowthPoint> points;
    // nullopt stands for free space that could not be measured; the forecast then still gives a
    // rate but no days.
    std::optional<std::int64_t> freeKb;
    bool known;
    // Negative for a shrinking log, as in the case that loses 50 KB a day.
    double kbPerDay;
    // nullopt where no day count is expected: free space unknown, a flat or shrinking log, or a
    // full disk more than ten years away.
    std::optional<int> daysLeft;
};

class ForecastGrowth : public testing::TestWithParam<ForecastCase> {};

TEST_P(ForecastGrowth, FitsTheRate) {
    const ForecastCase& c = GetParam();
    // Now is passed in rather than read from a clock, so points after kNow count as future ones
    // and those older than 14 days fall outside the window.
    const Forecast f = forecastGrowth(c.points, fromSeconds(kNow), c.freeKb);
    EXPECT_EQ(f.known, c.known);
    // The rate of an unknown forecast is not checked, so the 0 in those rows asserts nothing.
    if (c.known) {
        EXPECT_NEAR(f.kbPerDay, c.kbPerDay, 1e-6);
    }
    // Compared even when nullopt is expected, so a forecast that reports days it should not have
    // fails.
    EXPECT_EQ(f.daysLeft, c.daysLeft);
}

// Each case is named by its index, because the what text, with its spaces and punctuation, is not
// a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForecastGrowth,
    testing::Values(
        ForecastCase{"no data", {}, 1000, false, 0, std::nullopt},
        ForecastCase{"one point", {p(1, 100)}, 1000, false, 0, std::nullopt},
        ForecastCase{"two points", {p(2, 100), p(0, 300)}, 1000, false, 0, std::nullopt},
        ForecastCase{"three points within a day",
                     {p(0.9, 100), p(0.5, 200), p(0, 300)},
                     1000,
                     false,
                     0,
                     std::nullopt},
        ForecastCase{"steady growth: 1000 KB a day, 5500 KB free",
                     {p(3, 1000), p(2, 2000), p(1, 3000), p(0, 4000)},
                     5500,
                     true,
                     1000,
                     5},
        ForecastCase{"exactly a day apart, any order",
                     {p(0, 300), p(1, 100), p(0.5, 200)},
                     400,
                     true,
                     200,
                     2},
        ForecastCase{"free space unknown",
                     {p(3, 1000), p(2, 2000), p(1, 3000), p(0, 4000)},
                     std::nullopt,
                     true,
                     1000,
                     std::nullopt},
        ForecastCase{"the disk is full already",
                     {p(3, 1000), p(2, 2000), p(1, 3000), p(0, 4000)},
                     0,
                     true,
                     1000,
                     0},
        // The free space is the latest line's: the days count from now to the
        // moment it runs out, 5.5 days after a line of 1.5 days ago.
        ForecastCase{"counted from now, not from the latest line",
                     {p(4.5, 1000), p(3.5, 2000), p(2.5, 3000), p(1.5, 4000)},
                     5500,
                     true,
                     1000,
                     4},
        ForecastCase{"full in ten years",
                     {p(3, 1000), p(2, 2000), p(1, 3000), p(0, 4000)},
                     3650 * 1000 + 999,
                     true,
                     1000,
                     3650},
        ForecastCase{"full in more than ten years: no days",
                     {p(3, 1000), p(2, 2000), p(1, 3000), p(0, 4000)},
                     3651 * 1000,
                     true,
                     1000,
                     std::nullopt},
        // A KB in two weeks beside 200 GB free: once 209715200 days.
        ForecastCase{"a rise below one page is no growth",
                     {p(13, 700), p(9, 700), p(5, 700), p(0, 701)},
                     209715200,
                     false,
                     0,
                     std::nullopt},
        ForecastCase{"a rise of one page is growth",
                     {p(2, 700), p(1, 704), p(0, 708)},
                     400,
                     true,
                     4,
                     100},
        ForecastCase{"a flat log", {p(5, 700), p(3, 700), p(0, 700)}, 1000, true, 0, std::nullopt},
        ForecastCase{"a shrinking log (drops of under 10 %)",
                     {p(3, 1000), p(2, 950), p(1, 900), p(0, 850)},
                     1000,
                     true,
                     -50,
                     std::nullopt},
        // Before the cleanup it grew 1000 a day; after it, 100 a day over two days.
        ForecastCase{
            "after a cleanup only",
            {p(6, 1000), p(5, 2000), p(4, 3000), p(3, 4000), p(2.5, 500), p(1.5, 600), p(0.5, 700)},
            1000,
            true,
            100,
            9},  // 1000 KB at 100 KB a day after the latest line, half a day ago
        ForecastCase{"a cleanup leaves too little behind",
                     {p(6, 1000), p(5, 2000), p(4, 3000), p(0.5, 500), p(0, 600)},
                     1000,
                     false,
                     0,
                     std::nullopt},
        ForecastCase{"a drop of exactly 10 % is growth going on",
                     {p(2, 1000), p(1, 900), p(0, 1100)},
                     1000,
                     true,
                     50,
                     20},
        // A week without lines (the machine was off) between steady growth.
        ForecastCase{"gaps",
                     {p(13, 100), p(12, 200), p(2, 1200), p(1, 1300), p(0, 1400)},
                     650,
                     true,
                     100,
                     6},
        ForecastCase{"lines older than 14 days are left out",
                     {p(30, 0), p(20, 0), p(15, 0), p(2, 1000), p(1, 2000), p(0, 3000)},
                     2500,
                     true,
                     1000,
                     2},
        ForecastCase{"lines after now are left out",
                     {p(2, 1000), p(1, 2000), p(0, 3000), p(-1, 1)},
                     2500,
                     true,
                     1000,
                     2}),
    [](const testing::TestParamInfo<ForecastCase>& info) { return std::to_string(info.index); });

// Four lines, one a day, each an hour before the day mark: 2000, 3000, 4000 and 5000 KB, the
// latest at kNow minus an hour.
TEST(ForecastGrowthLines, AnchorsTheFitAtTheLatestLine) {
    std::vector<HistoryLine> lines;
    for (int d = 3; d >= 0; --d)
        lines.push_back(HistoryLine{fromSeconds(kNow - d * kDay - 3600), "s", "db", "f",
                                    5000 - 1000 * d, 1, "列表"});
    // With 10000 KB free and 5000 KB used, growing at 1000 KB a day, the disk fills ten days after
    // the latest line.
    const Forecast f = forecastGrowth(lines, fromSeconds(kNow), 10000);
    ASSERT_TRUE(f.known);
    EXPECT_NEAR(f.kbPerDay, 1000, 1e-6);
    // The fit runs exactly through these points, so the size at the origin is the latest line's
    // 5000 KB.
    EXPECT_NEAR(f.originKb, 5000, 1e-6);
    EXPECT_EQ(f.origin, fromSeconds(kNow - 3600));
    // Full ten days after the latest line, an hour short of ten days from now.
    EXPECT_EQ(f.daysLeft, 9);
}

}  // namespace
