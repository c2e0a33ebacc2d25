#include "chart/GrowthChart.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Format.h"

namespace {

constexpr double kDay = 86400.0;

// Layout, in pixels.
constexpr int kMarginLeft = 76;
constexpr int kMarginRight = 76;
constexpr int kMarginTop = 44;
constexpr int kMarginBottom = 50;
constexpr int kButtonY = 8, kButtonW = 52, kButtonH = 24, kButtonGap = 6;
constexpr int kMinTickSpacing = 84;  // between date labels
constexpr int kSizeTicks = 5;

template <class T>
void add(Picture& p, T shape) {
    p.shapes.emplace_back(std::in_place_type<T>, std::move(shape));
}

double secondsOf(const DateTime& t) { return static_cast<double>(toSeconds(t)); }

DateTime dateOfDay(long long day) { return fromSeconds(static_cast<std::int64_t>(day) * 86400); }

// 1, 2 or 5 times a power of ten, at least `raw` and at least 1.
double niceStep(double raw) {
    if (!(raw > 1)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        if (f * power >= raw * (1 - 1e-12)) return f * power;
    }
    return 10 * power;
}

struct Plot {
    int left, top, right, bottom;
    double t0, t1;  // seconds at the left and right edges
    double logTop, freeTop;

    int x(double t) const {
        return left + static_cast<int>(std::lround((t - t0) / (t1 - t0) * (right - left)));
    }
    // Values outside the scale (a negative free space reported by a broken
    // volume) stay on the plot's edge.
    int y(double value, double topValue) const {
        value = std::clamp(value, 0.0, topValue);
        return bottom - static_cast<int>(std::lround(value / topValue * (bottom - top)));
    }
};

struct Sample {
    double t;
    const HistoryLine* line;
};

void addButtons(Picture& p, int days) {
    int x = 10;
    for (int range : kChartRanges) {
        add(p, Box{x, kButtonY, kButtonW, kButtonH, range == days ? Ink::ButtonChosen : Ink::Button,
                   true});
        add(p, Text{{x + kButtonW / 2, kButtonY + kButtonH / 2},
                    toText(range) + "天",
                    Ink::Text,
                    Face::Button,
                    HAlign::Center,
                    VAlign::Middle});
        p.hotspots.push_back(Hotspot{x, kButtonY, kButtonW, kButtonH, range});
        x += kButtonW + kButtonGap;
    }
}

std::string dateText(long long day, bool monthly) {
    const DateTime c = dateOfDay(day);
    if (!monthly) return toText(c.month) + "月" + toText(c.day) + "日";
    if (c.month == 1) return toText(c.year) + "年1月";
    return toText(c.month) + "月";
}

// Midnights (as days since the epoch) where the date axis gets a label.
std::vector<std::pair<long long, bool>> dateTicks(const Plot& plot) {
    const long long first = static_cast<long long>(std::ceil(plot.t0 / kDay));
    const long long last = static_cast<long long>(std::floor(plot.t1 / kDay));
    const double spanDays = (plot.t1 - plot.t0) / kDay;
    const int room = std::max(1, (plot.right - plot.left) / kMinTickSpacing);
    std::vector<std::pair<long long, bool>> ticks;
    for (int step : {1, 2, 5, 7, 14}) {
        if (spanDays / step > room) continue;
        for (long long d = first; d <= last; ++d) {
            if ((d - first) % step == 0) ticks.emplace_back(d, false);
        }
        return ticks;
    }
    // Longer spans: the first days of months, every one, two, three or six.
    for (int months : {1, 2, 3, 6, 12}) {
        if (spanDays / (30.4 * months) > room) continue;
        for (long long d = first; d <= last; ++d) {
            const DateTime c = dateOfDay(d);
            if (c.day == 1 && (c.month - 1) % months == 0) ticks.emplace_back(d, true);
        }
        return ticks;
    }
    return ticks;
}

void addLegend(Picture& p, int y) {
    int x = kMarginLeft;
    auto swatch = [&](Ink ink, bool dotted, bool marker, const char* label) {
        const int textWidth =
            static_cast<int>(std::string(label).size()) * facePixels(Face::Label) / 2;
        if (x + 26 + textWidth > p.width) return;  // a narrow window shows what fits
        if (marker) {
            add(p, Box{x + 7, y - 3, 6, 6, ink, false});
        } else {
            add(p, Line{{x, y}, {x + 20, y}, ink, 2, dotted});
        }
        add(p, Text{{x + 26, y}, label, Ink::Muted, Face::Label, HAlign::Left, VAlign::Middle});
        x += 26 + textWidth + 24;
    };
    swatch(Ink::LogSize, false, false, "日志大小（左）");
    swatch(Ink::FreeSpace, false, false, "磁盘剩余（右）");
    swatch(Ink::Forecast, true, false, "预测");
    swatch(Ink::Cleanup, false, true, "清理");
}

// Where the forecast line ends: the day the disk is full, or the right edge.
struct ForecastEnd {
    bool drawn = false;
    double t = 0;
    bool full = false;  // ends at the day the disk is full
};

ForecastEnd forecastEnd(const GrowthChartData& data, double now, int days) {
    ForecastEnd end;
    const Forecast& f = data.forecast;
    if (!f.known || !(f.kbPerDay > 0)) return end;
    // Enough future to see the line rise, without squeezing the history.
    const double horizon = now + days / 3.0 * kDay;
    end.drawn = true;
    end.t = horizon;
    if (data.freeKb) {
        const double full =
            secondsOf(f.origin) + static_cast<double>(*data.freeKb) / f.kbPerDay * kDay;
        if (full <= horizon) {
            end.t = std::max(full, now);
            end.full = true;
        }
    }
    return end;
}

}  // namespace

std::string growthChartTitle(const std::string& database) { return "日志增长 - " + database; }

std::string chartSizeText(double kb) {
    constexpr double eps = -0.0000001;
    if (!(kb - 1024 >= eps)) return toText(kb) + "KB";
    if (!(kb - 1048576 >= eps)) return toText(kb / 1000) + "MB";
    return toText(kb / 1000000) + "GB";
}

Picture drawGrowthChart(const GrowthChartData& data, int days, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    add(p, Box{0, 0, width, height, Ink::Background, false});
    addButtons(p, days);
    if (data.lines.empty()) {
        add(p, Text{{width / 2, height / 2},
                    "暂无历史数据",
                    Ink::Muted,
                    Face::Notice,
                    HAlign::Center,
                    VAlign::Middle});
        return p;
    }

    const double now = secondsOf(data.now);
    const ForecastEnd fend = forecastEnd(data, now, days);
    Plot plot{kMarginLeft,
              kMarginTop,
              std::max(kMarginLeft + 10, width - kMarginRight),
              std::max(kMarginTop + 10, height - kMarginBottom),
              now - days * kDay,
              fend.drawn ? std::max(fend.t, now) : now,
              1,
              1};

    // The lines of the range, oldest first.
    std::vector<Sample> samples;
    samples.reserve(data.lines.size());
    for (const HistoryLine& line : data.lines) {
        const double t = secondsOf(line.time);
        if (t >= plot.t0 && t <= plot.t1) samples.push_back({t, &line});
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });

    // The scales: from zero up to the largest value shown, in round steps; the
    // free space gets as many steps as the size, so both share the grid.
    double maxLog = 0, maxFree = 0;
    for (const Sample& s : samples) {
        maxLog = std::max(maxLog, static_cast<double>(s.line->logKb));
        if (s.line->freeKb) maxFree = std::max(maxFree, static_cast<double>(*s.line->freeKb));
    }
    const Forecast& f = data.forecast;
    const double originT = secondsOf(f.origin);
    auto forecastAt = [&](double t) { return f.originKb + f.kbPerDay * (t - originT) / kDay; };
    if (fend.drawn) maxLog = std::max(maxLog, forecastAt(fend.t));
    const double logStep = niceStep(maxLog / kSizeTicks);
    const int steps = std::max(1, static_cast<int>(std::ceil(maxLog / logStep - 1e-9)));
    plot.logTop = logStep * steps;
    const double freeStep = niceStep(maxFree / steps);
    plot.freeTop = freeStep * steps;

    add(p, Box{plot.left, plot.top, plot.right - plot.left, plot.bottom - plot.top, Ink::Background,
               true});
    for (int i = 0; i <= steps; ++i) {
        const int y = plot.y(logStep * i, plot.logTop);
        if (i > 0 && i < steps)
            add(p, Line{{plot.left + 1, y}, {plot.right - 1, y}, Ink::Grid, 1, false});
        add(p, Text{{plot.left - 6, y},
                    chartSizeText(logStep * i),
                    Ink::LogSize,
                    Face::Label,
                    HAlign::Right,
                    VAlign::Middle});
        if (maxFree > 0)
            add(p, Text{{plot.right + 6, y},
                        chartSizeText(freeStep * i),
                        Ink::FreeSpace,
                        Face::Label,
                        HAlign::Left,
                        VAlign::Middle});
    }
    for (const auto& [day, monthly] : dateTicks(plot)) {
        const int x = plot.x(static_cast<double>(day) * kDay);
        if (x > plot.left && x < plot.right)
            add(p, Line{{x, plot.top + 1}, {x, plot.bottom - 1}, Ink::Grid, 1, false});
        add(p, Line{{x, plot.bottom}, {x, plot.bottom + 4}, Ink::Frame, 1, false});
        add(p, Text{{x, plot.bottom + 6},
                    dateText(day, monthly),
                    Ink::Text,
                    Face::Label,
                    HAlign::Center,
                    VAlign::Top});
    }

    // The free space, then the size over it, then the drops and the forecast.
    Path free{{}, Ink::FreeSpace, 1, false};
    Path size{{}, Ink::LogSize, 2, false};
    for (const Sample& s : samples) {
        const Point at{plot.x(s.t), plot.y(static_cast<double>(s.line->logKb), plot.logTop)};
        if (size.points.empty() || !(size.points.back() == at)) size.points.push_back(at);
        if (s.line->freeKb) {
            const Point fat{at.x, plot.y(static_cast<double>(*s.line->freeKb), plot.freeTop)};
            if (free.points.empty() || !(free.points.back() == fat)) free.points.push_back(fat);
        }
    }
    if (free.points.size() > 1) add(p, free);
    if (size.points.size() > 1) {
        add(p, size);
    } else if (size.points.size() == 1) {
        const Point at = size.points.front();
        add(p, Box{at.x - 3, at.y - 3, 7, 7, Ink::LogSize, false});
    }
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double before = static_cast<double>(samples[i - 1].line->logKb);
        const double after = static_cast<double>(samples[i].line->logKb);
        const bool cleanup = samples[i].line->source == "清理后";
        if (!(after < before) || !(cleanup || after < before * 0.9)) continue;
        const int x = plot.x(samples[i].t);
        add(p, Line{{x, plot.y(before, plot.logTop)},
                    {x, plot.y(after, plot.logTop)},
                    Ink::Cleanup,
                    2,
                    false});
        add(p, Box{x - 3, plot.y(after, plot.logTop) - 3, 7, 7, Ink::Cleanup, false});
    }
    if (fend.drawn) {
        const double from = std::max(originT, plot.t0);
        add(p, Line{{plot.x(from), plot.y(forecastAt(from), plot.logTop)},
                    {plot.x(fend.t), plot.y(forecastAt(fend.t), plot.logTop)},
                    Ink::Forecast,
                    2,
                    true});
        if (fend.full) {
            const int x = plot.x(fend.t);
            add(p, Line{{x, plot.top + 1}, {x, plot.bottom - 1}, Ink::Forecast, 1, true});
        }
    }
    if (f.daysLeft) {
        add(p, Text{{width - 10, kButtonY + kButtonH / 2},
                    "预计" + toText(*f.daysLeft) + "天后写满磁盘",
                    Ink::Forecast,
                    Face::Button,
                    HAlign::Right,
                    VAlign::Middle});
    }
    addLegend(p, height - 14);
    return p;
}
