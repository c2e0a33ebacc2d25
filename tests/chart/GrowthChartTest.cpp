// The growth chart's picture on small histories: what is drawn where, in
// which colour, with which labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chart/GrowthChart.h"

namespace {

DateTime at(int month, int day, int hour = 12) {
    DateTime t;
    t.year = 2026;
    t.month = month;
    t.day = day;
    t.hour = hour;
    return t;
}

HistoryLine line(DateTime t, std::int64_t kb, std::optional<std::int64_t> free = std::nullopt,
                 const char* source = "列表") {
    HistoryLine l;
    l.time = t;
    l.server = "127.0.0.1,14333";
    l.database = "销售库";
    l.logFile = "D:\\data\\销售库_log.ldf";
    l.logKb = kb;
    l.freeKb = free;
    l.source = source;
    return l;
}

GrowthChartData data(std::vector<HistoryLine> lines, DateTime now = at(12, 12)) {
    GrowthChartData d;
    d.database = "销售库";
    d.lines = std::move(lines);
    d.now = now;
    return d;
}

template <class T>
std::vector<T> all(const Picture& p) {
    std::vector<T> out;
    for (const Shape& s : p.shapes) {
        if (const T* x = std::get_if<T>(&s)) out.push_back(*x);
    }
    return out;
}

std::vector<std::string> texts(const Picture& p, Ink ink) {
    std::vector<std::string> out;
    for (const Text& t : all<Text>(p)) {
        if (t.ink == ink) out.push_back(t.text);
    }
    return out;
}

bool hasText(const Picture& p, const std::string& text) {
    for (const Text& t : all<Text>(p)) {
        if (t.text == text) return true;
    }
    return false;
}

std::vector<Path> paths(const Picture& p, Ink ink) {
    std::vector<Path> out;
    for (const Path& l : all<Path>(p)) {
        if (l.ink == ink) out.push_back(l);
    }
    return out;
}

// Lines of the plot, the legend's samples left out.
std::vector<Line> lines(const Picture& p, Ink ink) {
    std::vector<Line> out;
    for (const Line& l : all<Line>(p)) {
        if (l.ink == ink && l.from.y < p.height - 30) out.push_back(l);
    }
    return out;
}

// The y of a left-axis label.
int labelY(const Picture& p, const std::string& text) {
    for (const Text& t : all<Text>(p)) {
        if (t.ink == Ink::LogSize && t.text == text) return t.at.y;
    }
    ADD_FAILURE() << "no size label " << text;
    return -1;
}

TEST(ChartSizeText, TheProgramsUnitsAtTheirThresholds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0KB"},
        {512, "512KB"},
        {1023, "1023KB"},
        {1024, "1.024MB"},
        {1500, "1.5MB"},
        {1000000, "1000MB"},
        {1048576, "1.048576GB"},
        {2000000, "2GB"},
        {3500000000.0, "3500GB"},
    };
    for (const auto& [kb, text] : cases) EXPECT_EQ(chartSizeText(kb), text) << kb;
}

TEST(GrowthChart, TheTitleNamesTheDatabase) {
    EXPECT_EQ(growthChartTitle("销售库"), "日志增长 - 销售库");
}

TEST(GrowthChart, WithoutHistoryItSaysSoAndOffersTheRanges) {
    const Picture p = drawGrowthChart(data({}), 90, 720, 420);
    EXPECT_TRUE(hasText(p, "暂无历史数据"));
    EXPECT_TRUE(all<Path>(p).empty());
    ASSERT_EQ(p.hotspots.size(), 3u);
    std::vector<int> ranges;
    for (const Hotspot& h : p.hotspots) ranges.push_back(h.value);
    EXPECT_EQ(ranges, (std::vector<int>{30, 90, 365}));
    // The chosen range is the one drawn as chosen.
    int chosen = 0;
    for (const Box& r : all<Box>(p)) {
        if (r.fill == Ink::ButtonChosen) chosen = hotspotAt(p, r.x + r.w / 2, r.y + r.h / 2);
    }
    EXPECT_EQ(chosen, 90);
    EXPECT_TRUE(hasText(p, "30天") && hasText(p, "90天") && hasText(p, "365天"));
}

TEST(GrowthChart, HotspotsAnswerOnlyInsideTheirButtons) {
    const Picture p = drawGrowthChart(data({line(at(12, 1), 100)}), 30, 720, 420);
    for (const Hotspot& h : p.hotspots) {
        EXPECT_EQ(hotspotAt(p, h.x, h.y), h.value);
        EXPECT_EQ(hotspotAt(p, h.x + h.w - 1, h.y + h.h - 1), h.value);
        EXPECT_EQ(hotspotAt(p, h.x + h.w / 2, h.y + h.h), 0);
    }
    EXPECT_EQ(hotspotAt(p, 400, 200), 0);
}

TEST(GrowthChart, OnePointIsAMarkerOnAScaleFromZero) {
    const Picture p = drawGrowthChart(data({line(at(12, 10), 800)}), 90, 720, 420);
    EXPECT_TRUE(paths(p, Ink::LogSize).empty());
    std::vector<Box> markers;
    for (const Box& r : all<Box>(p)) {
        if (r.fill == Ink::LogSize) markers.push_back(r);
    }
    ASSERT_EQ(markers.size(), 1u);
    // 800 KB on a scale of 0, 200 .. 800 KB: at the top label.
    EXPECT_EQ(texts(p, Ink::LogSize),
              (std::vector<std::string>{"0KB", "200KB", "400KB", "600KB", "800KB"}));
    EXPECT_EQ(markers[0].y + markers[0].h / 2, labelY(p, "800KB"));
    EXPECT_FALSE(hasText(p, "暂无历史数据"));
}

TEST(GrowthChart, SizesFromKilobytesToGigabytesKeepTheirOrderAndUnits) {
    std::vector<HistoryLine> history;
    const std::int64_t sizes[] = {500, 5000, 50000, 500000, 1500000, 2900000};
    for (int i = 0; i < 6; ++i) history.push_back(line(at(12, 5 + i), sizes[i]));
    const Picture p = drawGrowthChart(data(history), 30, 720, 420);
    // 0 to 3 GB in steps of 1,000,000 KB, every one in the unit of the largest.
    EXPECT_EQ(texts(p, Ink::LogSize), (std::vector<std::string>{"0GB", "1GB", "2GB", "3GB"}));
    const auto size = paths(p, Ink::LogSize);
    ASSERT_EQ(size.size(), 1u);
    ASSERT_EQ(size[0].points.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_GT(size[0].points[i].x, size[0].points[i - 1].x);
        EXPECT_LE(size[0].points[i].y, size[0].points[i - 1].y);  // up the screen
    }
    // 2.9 GB lies just under the 3 GB line.
    EXPECT_NEAR(size[0].points[5].y, labelY(p, "3GB") + (labelY(p, "0GB") - labelY(p, "3GB")) / 30,
                1);
}

TEST(GrowthChart, EveryShapeStaysInsideThePicture) {
    std::vector<HistoryLine> history;
    for (int d = 1; d <= 30; ++d)
        history.push_back(line(at(11, d, d % 24), d * 37'000, 9'000'000 - d * 1000));
    for (int days : kChartRanges) {
        for (auto [w, h] : {std::pair{720, 420}, std::pair{300, 200}}) {
            const Picture p = drawGrowthChart(data(history), days, w, h);
            auto inside = [&](Point q) { return q.x >= 0 && q.x <= w && q.y >= 0 && q.y <= h; };
            for (const Path& l : all<Path>(p)) {
                for (Point q : l.points) EXPECT_TRUE(inside(q)) << days << " " << q.x << "," << q.y;
            }
            for (const Line& l : all<Line>(p)) EXPECT_TRUE(inside(l.from) && inside(l.to)) << days;
        }
    }
}

TEST(GrowthChart, TheRangeDecidesWhichLinesAndWhichDateLabels) {
    // One line a week for a year, up to 12月8日.
    std::vector<HistoryLine> history;
    for (int m = 1; m <= 12; ++m) {
        for (int d : {1, 8, 15, 22}) {
            if (m < 12 || d < 12) history.push_back(line(at(m, d), 1000 + m * 100 + d));
        }
    }
    const auto pointsIn = [&](int days) {
        const auto size = paths(drawGrowthChart(data(history), days, 720, 420), Ink::LogSize);
        return size.empty() ? std::size_t{0} : size[0].points.size();
    };
    EXPECT_EQ(pointsIn(30), 4u);  // 11月15日 .. 12月8日
    EXPECT_EQ(pointsIn(365), history.size());
    EXPECT_GT(pointsIn(90), pointsIn(30));
    EXPECT_LT(pointsIn(90), pointsIn(365));

    const Picture month = drawGrowthChart(data(history), 30, 720, 420);
    // Every fifth day from the first midnight in the range.
    std::vector<std::string> days;
    for (const Text& t : all<Text>(month)) {
        if (t.v == VAlign::Top && t.ink == Ink::Text) days.push_back(t.text);
    }
    EXPECT_EQ(days, (std::vector<std::string>{"11月13日", "11月18日", "11月23日", "11月28日",
                                              "12月3日", "12月8日"}));
    const Picture year = drawGrowthChart(data(history), 365, 720, 420);
    // A year: the first days of every third month, the year named in January.
    std::vector<std::string> months;
    for (const Text& t : all<Text>(year)) {
        if (t.v == VAlign::Top && t.ink == Ink::Text) months.push_back(t.text);
    }
    EXPECT_EQ(months, (std::vector<std::string>{"2026年1月", "4月", "7月", "10月"}));
    // Date labels left to right, never closer than they can be read.
    std::vector<int> xs;
    for (const Text& t : all<Text>(year)) {
        if (t.v == VAlign::Top && t.ink == Ink::Text) xs.push_back(t.at.x);
    }
    ASSERT_GE(xs.size(), 4u);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 40);
}

TEST(GrowthChart, ACleanupIsMarkedWhereTheSizeDrops) {
    const std::vector<HistoryLine> history = {
        line(at(12, 1), 100000),
        line(at(12, 3), 300000),
        line(at(12, 5, 9), 500000, std::nullopt, "清理前"),
        line(at(12, 5, 10), 10000, std::nullopt, "清理后"),  // the cleanup
        line(at(12, 7), 9600),                               // 4 %: noise, not marked
        line(at(12, 8), 200000),
        line(at(12, 9), 20000),  // a shrink by hand: marked
    };
    const Picture p = drawGrowthChart(data(history), 30, 720, 420);
    const auto drops = lines(p, Ink::Cleanup);
    ASSERT_EQ(drops.size(), 2u);
    const auto size = paths(p, Ink::LogSize)[0];
    // The first mark runs down from the size before to the size after, at the cleanup's x.
    EXPECT_EQ(drops[0].from.x, size.points[3].x);
    EXPECT_EQ(drops[0].from.y, size.points[2].y);
    EXPECT_EQ(drops[0].to.y, size.points[3].y);
    EXPECT_EQ(drops[1].from.x, size.points[6].x);
    // A cleanup that freed a little is still a cleanup.
    const Picture small = drawGrowthChart(data({line(at(12, 5, 9), 1000, std::nullopt, "清理前"),
                                                line(at(12, 5, 10), 980, std::nullopt, "清理后")}),
                                          30, 720, 420);
    EXPECT_EQ(lines(small, Ink::Cleanup).size(), 1u);
}

TEST(GrowthChart, TheFreeSpaceIsASecondLineOnItsOwnAxis) {
    const std::vector<HistoryLine> history = {
        line(at(12, 1), 1000, 40'000'000), line(at(12, 5), 2000, 30'000'000),
        line(at(12, 9), 3000, std::nullopt), line(at(12, 11), 4000, 20'000'000)};
    const Picture p = drawGrowthChart(data(history), 30, 720, 420);
    const auto free = paths(p, Ink::FreeSpace);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].points.size(), 3u);                 // the unknown one left out
    EXPECT_LT(free[0].points[0].y, free[0].points[2].y);  // falling
    const auto right = texts(p, Ink::FreeSpace);
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(right.front(), "0GB");
    EXPECT_EQ(right.back(), "40GB");
    // As many steps on both axes: the labels share the grid lines.
    EXPECT_EQ(right.size(), texts(p, Ink::LogSize).size());
}

TEST(GrowthChart, TheForecastRunsDottedToTheDayTheDiskIsFull) {
    GrowthChartData d =
        data({line(at(12, 9), 1'000'000, 500'000), line(at(12, 10), 1'100'000, 400'000),
              line(at(12, 11), 1'200'000, 300'000)});
    d.freeKb = 300'000;
    d.forecast.known = true;
    d.forecast.kbPerDay = 100'000;
    d.forecast.originKb = 1'200'000;
    d.forecast.origin = at(12, 11);
    d.forecast.daysLeft = 2;
    const Picture p = drawGrowthChart(d, 30, 720, 420);
    const auto forecast = lines(p, Ink::Forecast);
    ASSERT_EQ(forecast.size(), 2u);  // the growth, and the day it is full
    const Line& growth = forecast[0];
    EXPECT_TRUE(growth.dotted);
    const auto size = paths(p, Ink::LogSize)[0];
    EXPECT_EQ(growth.from, size.points.back());
    EXPECT_EQ(growth.to.x, forecast[1].from.x);
    // Full three days after the last line, at 1.5 GB: the top of the scale
    // and the right end of the time axis.
    EXPECT_EQ(growth.to.y, labelY(p, "1.5GB"));
    EXPECT_EQ(growth.to.x, 720 - 76);
    EXPECT_TRUE(hasText(p, "预计2天后写满磁盘"));

    // The forecast as the history makes it: its days and the chart's mark
    // count from the same moment.
    d.forecast = forecastGrowth(d.lines, d.now, d.freeKb);
    EXPECT_EQ(d.forecast.daysLeft, 2);
    EXPECT_EQ(lines(drawGrowthChart(d, 30, 720, 420), Ink::Forecast)[1].from.x, growth.to.x);

    // Far off: the line runs to the right edge, and no day is marked.
    d.freeKb = 100'000'000;
    d.forecast.daysLeft = 1000;
    d.forecast.kbPerDay = 20'000;
    const Picture far = drawGrowthChart(d, 30, 720, 420);
    ASSERT_EQ(lines(far, Ink::Forecast).size(), 1u);
    EXPECT_EQ(lines(far, Ink::Forecast)[0].to.x, 720 - 76);
    EXPECT_TRUE(hasText(far, "预计1000天后写满磁盘"));
    // Rising beyond twice the history's largest size, it leaves the plot at
    // the top of the history's own scale.
    d.forecast.kbPerDay = 100'000;
    const Picture steep = drawGrowthChart(d, 30, 720, 420);
    ASSERT_EQ(lines(steep, Ink::Forecast).size(), 1u);
    EXPECT_EQ(texts(steep, Ink::LogSize).back(), "1.5GB");
    EXPECT_EQ(lines(steep, Ink::Forecast)[0].to.y, labelY(steep, "1.5GB"));
    EXPECT_LT(lines(steep, Ink::Forecast)[0].to.x, 720 - 76);

    // A log that does not grow has no forecast line.
    d.forecast.kbPerDay = 0;
    d.forecast.daysLeft.reset();
    const Picture flat = drawGrowthChart(d, 30, 720, 420);
    EXPECT_TRUE(lines(flat, Ink::Forecast).empty());
}

TEST(GrowthChart, EachAxisWritesEverySizeInTheUnitOfItsLargest) {
    struct Case {
        std::int64_t largest;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {800, {"0KB", "200KB", "400KB", "600KB", "800KB"}},
        {2'000, {"0MB", "0.5MB", "1MB", "1.5MB", "2MB"}},
        {1'000'000, {"0MB", "200MB", "400MB", "600MB", "800MB", "1000MB"}},
        {1'500'000, {"0GB", "0.5GB", "1GB", "1.5GB"}},
    };
    for (const Case& c : cases) {
        const Picture p = drawGrowthChart(
            data({line(at(12, 1), c.largest / 2, c.largest * 2), line(at(12, 10), c.largest, 600)}),
            30, 720, 420);
        EXPECT_EQ(texts(p, Ink::LogSize), c.left) << c.largest;
        // The right axis too: its largest is four times the size's here.
        const auto right = texts(p, Ink::FreeSpace);
        ASSERT_FALSE(right.empty());
        const std::string unit = right.back().substr(right.back().size() - 2);
        for (const std::string& t : right) EXPECT_EQ(t.substr(t.size() - 2), unit) << t;
    }
    EXPECT_EQ(chartAxisText(500'000, 1'500'000), "0.5GB");
    EXPECT_EQ(chartAxisText(1'000, 1'000), "1000KB");
}

TEST(GrowthChart, ALoneFreeSpaceSampleIsAMarker) {
    const Picture p = drawGrowthChart(
        data({line(at(12, 1), 1000), line(at(12, 5), 2000, 50'000), line(at(12, 9), 3000)}), 30,
        720, 420);
    EXPECT_TRUE(paths(p, Ink::FreeSpace).empty());
    std::vector<Box> markers;
    for (const Box& r : all<Box>(p)) {
        if (r.fill == Ink::FreeSpace && r.y < p.height - 30) markers.push_back(r);
    }
    ASSERT_EQ(markers.size(), 1u);
    const auto size = paths(p, Ink::LogSize);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(markers[0].x + markers[0].w / 2, size[0].points[1].x);  // at its time
    // 50 MB on its own axis of 0 .. 60 MB.
    const auto right = texts(p, Ink::FreeSpace);
    ASSERT_FALSE(right.empty());
    ASSERT_EQ(right.back(), "60MB");
    const int top = labelY(p, texts(p, Ink::LogSize).back());
    const int bottom = labelY(p, texts(p, Ink::LogSize).front());
    EXPECT_NEAR(markers[0].y + markers[0].h / 2, bottom + (top - bottom) * 5 / 6, 1);
}

TEST(GrowthChart, ALongForecastLeavesTheHistoryMostOfThePlot) {
    // A year up to 1 GB, then growing 100 MB a day on a roomy disk: in the
    // year's view the forecast runs four months ahead, to about 13 GB.
    std::vector<HistoryLine> history;
    for (int m = 1; m <= 12; ++m) history.push_back(line(at(m, 10), m * 85'000, 900'000'000));
    GrowthChartData d = data(history);
    d.freeKb = 900'000'000;
    d.forecast.known = true;
    d.forecast.kbPerDay = 100'000;
    d.forecast.originKb = 1'020'000;
    d.forecast.origin = at(12, 10);
    d.forecast.daysLeft = 9000;
    const Picture p = drawGrowthChart(d, 365, 720, 420);
    const auto size = paths(p, Ink::LogSize);
    ASSERT_EQ(size.size(), 1u);
    const int top = labelY(p, texts(p, Ink::LogSize).back());
    const int bottom = labelY(p, texts(p, Ink::LogSize).front());
    int highest = bottom;
    for (Point q : size[0].points) highest = std::min(highest, q.y);
    EXPECT_LE(highest, (top + bottom) / 2) << "the history keeps half the height";
    const int left = 76, right = 720 - 76;
    EXPECT_GE(size[0].points.back().x - left, (right - left) * 3 / 4 - 2)
        << "and three quarters of the width";
    // The forecast leaves the plot at its top, and not beyond.
    const auto forecast = lines(p, Ink::Forecast);
    ASSERT_EQ(forecast.size(), 1u);
    EXPECT_EQ(forecast[0].to.y, top);
    EXPECT_LE(forecast[0].to.x, right);
    EXPECT_GT(forecast[0].to.x, forecast[0].from.x);
}

// A text's box, as wide as it may come out.
struct TextBox {
    int left, top, right, bottom;
};
TextBox boxOf(const Picture& p, const Text& t) {
    const int h = textPixels(p, t.face);
    const int w = textWidth(t.text, h);
    const int left = t.h == HAlign::Left ? t.at.x : t.h == HAlign::Right ? t.at.x - w : t.at.x - w / 2;
    const int top = t.v == VAlign::Top ? t.at.y : t.v == VAlign::Bottom ? t.at.y - h : t.at.y - h / 2;
    return {left, top, left + w, top + h};
}

TEST(GrowthChart, AtItsLeastSizeEveryTextFitsAtEveryScale) {
    // Every kind of text: both axes in GB, a year of dates, the days text at
    // its longest, the whole legend.
    std::vector<HistoryLine> history;
    for (int d = 0; d < 360; d += 3) {
        DateTime t = fromSeconds(toSeconds(at(12, 12)) - static_cast<std::int64_t>(d) * 86400);
        history.push_back(line(t, 1'048'575'000 - d * 1000, 999'000'000 + d * 1000,
                               d == 30 ? "清理后" : "列表"));
    }
    GrowthChartData d = data(history);
    d.freeKb = 999'000'000;
    d.forecast.known = true;
    d.forecast.kbPerDay = 1000;
    d.forecast.originKb = 1'048'575'000;
    d.forecast.origin = at(12, 12);
    d.forecast.daysLeft = 3650;
    for (double scale : {1.0, 1.5, 2.0}) {
        const int w = static_cast<int>(kChartMinWidth * scale);
        const int h = static_cast<int>(kChartMinHeight * scale);
        for (int days : kChartRanges) {
            const Picture p = drawGrowthChart(d, days, w, h, scale);
            EXPECT_EQ(textPixels(p, Face::Label), static_cast<int>(12 * scale + 0.5));
            EXPECT_TRUE(hasText(p, "日志大小（左）") && hasText(p, "磁盘剩余（右）") &&
                        hasText(p, "预测") && hasText(p, "清理"))
                << "the whole legend at " << scale;
            const auto texts = all<Text>(p);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const TextBox a = boxOf(p, texts[i]);
                EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= w && a.bottom <= h)
                    << texts[i].text << " leaves the window at " << scale << ", " << days;
                for (std::size_t j = i + 1; j < texts.size(); ++j) {
                    const TextBox b = boxOf(p, texts[j]);
                    const bool apart = a.right <= b.left || b.right <= a.left ||
                                       a.bottom <= b.top || b.bottom <= a.top;
                    EXPECT_TRUE(apart) << texts[i].text << " on " << texts[j].text << " at "
                                       << scale << ", " << days;
                }
            }
        }
    }
}

TEST(GrowthChart, AScaledPictureIsTheSamePictureLarger) {
    std::vector<HistoryLine> history;
    for (int d = 1; d <= 30; ++d) history.push_back(line(at(11, d), d * 37'000, 9'000'000 - d * 1000));
    const Picture one = drawGrowthChart(data(history), 30, 720, 420);
    const Picture two = drawGrowthChart(data(history), 30, 1440, 840, 2.0);
    EXPECT_EQ(textPixels(two, Face::Button), 2 * textPixels(one, Face::Button));
    ASSERT_EQ(one.hotspots.size(), two.hotspots.size());
    for (std::size_t i = 0; i < one.hotspots.size(); ++i) {
        EXPECT_EQ(two.hotspots[i].x, 2 * one.hotspots[i].x);
        EXPECT_EQ(two.hotspots[i].w, 2 * one.hotspots[i].w);
        EXPECT_EQ(two.hotspots[i].h, 2 * one.hotspots[i].h);
    }
    EXPECT_EQ(texts(two, Ink::LogSize), texts(one, Ink::LogSize));
    EXPECT_EQ(texts(two, Ink::Text), texts(one, Ink::Text));
    const auto a = paths(one, Ink::LogSize), b = paths(two, Ink::LogSize);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].width, 2 * a[0].width);
    ASSERT_EQ(a[0].points.size(), b[0].points.size());
    for (std::size_t i = 0; i < a[0].points.size(); ++i) {
        EXPECT_NEAR(b[0].points[i].x, 2 * a[0].points[i].x, 2);
        EXPECT_NEAR(b[0].points[i].y, 2 * a[0].points[i].y, 2);
    }
}

}  // namespace
