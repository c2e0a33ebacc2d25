#include "chart/GrowthChart.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "core/Format.h"

namespace {

constexpr double kDay = 86400.0;

constexpr int kSizeTicks = 5;
// The forecast may raise the size axis to this many times the largest size
// of the history, so that the history keeps half the plot's height at least;
// a forecast that rises higher leaves the plot at its top.
constexpr double kForecastHeadroom = 2.0;

// Layout, in pixels at 96 DPI; Layout scales it.
struct Layout {
    explicit Layout(double scale)
        : scale(scale),
          marginLeft(px(76)),
          marginRight(px(76)),
          marginTop(px(44)),
          marginBottom(px(50)),
          buttonX(px(10)),
          buttonY(px(8)),
          buttonW(px(52)),
          buttonH(px(24)),
          buttonGap(px(6)),
          minTickSpacing(px(84)),
          edge(px(10)),
          legendFromBottom(px(14)) {}
    int px(int pixels) const { return static_cast<int>(std::lround(pixels * scale)); }

    double scale;
    int marginLeft, marginRight, marginTop, marginBottom;
    int buttonX, buttonY, buttonW, buttonH, buttonGap;
    int minTickSpacing;  // between date labels
    int edge;            // the texts' distance from the window's edges
    int legendFromBottom;
};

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

void addButtons(Picture& p, const Layout& l, int days) {
    int x = l.buttonX;
    const int y = l.buttonY, w = l.buttonW, h = l.buttonH;
    for (int range : kChartRanges) {
        add(p, Box{x, y, w, h, range == days ? Ink::ButtonChosen : Ink::Button, true});
        add(p, Text{{x + w / 2, y + h / 2},
                    toText(range) + "天",
                    Ink::Text,
                    Face::Button,
                    HAlign::Center,
                    VAlign::Middle});
        p.hotspots.push_back(Hotspot{x, y, w, h, range});
        x += w + l.buttonGap;
    }
}

std::string dateText(long long day, bool monthly) {
    const DateTime c = dateOfDay(day);
    if (!monthly) return toText(c.month) + "月" + toText(c.day) + "日";
    if (c.month == 1) return toText(c.year) + "年1月";
    return toText(c.month) + "月";
}

// Midnights (as days since the epoch) where the date axis gets a label.
std::vector<std::pair<long long, bool>> dateTicks(const Plot& plot, int minTickSpacing) {
    const long long first = static_cast<long long>(std::ceil(plot.t0 / kDay));
    const long long last = static_cast<long long>(std::floor(plot.t1 / kDay));
    const double spanDays = (plot.t1 - plot.t0) / kDay;
    const int room = std::max(1, (plot.right - plot.left) / minTickSpacing);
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

void addLegend(Picture& p, const Layout& l, int y) {
    int x = l.marginLeft;
    auto swatch = [&](Ink ink, bool dotted, bool marker, const char* label) {
        const int width = textWidth(label, textPixels(p, Face::Label));
        if (x + l.px(26) + width > p.width) return;  // a narrow window shows what fits
        if (marker) {
            add(p, Box{x + l.px(7), y - l.px(3), l.px(6), l.px(6), ink, false});
        } else {
            add(p, Line{{x, y}, {x + l.px(20), y}, ink, l.px(2), dotted});
        }
        add(p, Text{{x + l.px(26), y}, label, Ink::Muted, Face::Label, HAlign::Left, VAlign::Middle});
        x += l.px(26) + width + l.px(24);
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

std::string chartSizeText(double kb) { return chartAxisText(kb, kb); }

std::string chartAxisText(double kb, double axisTopKb) {
    constexpr double eps = -0.0000001;
    if (!(axisTopKb - 1024 >= eps)) return toText(kb) + "KB";
    if (!(axisTopKb - 1048576 >= eps)) return toText(kb / 1000) + "MB";
    return toText(kb / 1000000) + "GB";
}

Picture drawGrowthChart(const GrowthChartData& data, int days, int width, int height,
                        double scale) {
    Picture p;
    p.width = width;
    p.height = height;
    p.scale = scale > 0 ? scale : 1.0;
    const Layout l(p.scale);
    add(p, Box{0, 0, width, height, Ink::Background, false});
    addButtons(p, l, days);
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
    Plot plot{l.marginLeft,
              l.marginTop,
              std::max(l.marginLeft + l.edge, width - l.marginRight),
              std::max(l.marginTop + l.edge, height - l.marginBottom),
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
    auto scaleFor = [](double largest) {
        const double step = niceStep(largest / kSizeTicks);
        return std::pair{step, std::max(1, static_cast<int>(std::ceil(largest / step - 1e-9)))};
    };
    auto [logStep, steps] = scaleFor(maxLog);
    if (fend.drawn) {
        const double reach = forecastAt(fend.t);
        const double headroom = maxLog * kForecastHeadroom;
        if (!(maxLog > 0)) {
            std::tie(logStep, steps) = scaleFor(reach);
        } else if (reach > maxLog) {
            // Rounded up to round steps, the forecast's scale may not pass the
            // headroom either; the history's own scale stays within it.
            const auto wider = scaleFor(std::min(reach, headroom));
            if (wider.first * wider.second <= headroom) std::tie(logStep, steps) = wider;
        }
    }
    plot.logTop = logStep * steps;
    const double freeStep = niceStep(maxFree / steps);
    plot.freeTop = freeStep * steps;

    const int gap = l.px(6);
    add(p, Box{plot.left, plot.top, plot.right - plot.left, plot.bottom - plot.top, Ink::Background,
               true});
    for (int i = 0; i <= steps; ++i) {
        const int y = plot.y(logStep * i, plot.logTop);
        if (i > 0 && i < steps)
            add(p, Line{{plot.left + 1, y}, {plot.right - 1, y}, Ink::Grid, 1, false});
        add(p, Text{{plot.left - gap, y},
                    chartAxisText(logStep * i, plot.logTop),
                    Ink::LogSize,
                    Face::Label,
                    HAlign::Right,
                    VAlign::Middle});
        if (maxFree > 0)
            add(p, Text{{plot.right + gap, y},
                        chartAxisText(freeStep * i, plot.freeTop),
                        Ink::FreeSpace,
                        Face::Label,
                        HAlign::Left,
                        VAlign::Middle});
    }
    for (const auto& [day, monthly] : dateTicks(plot, l.minTickSpacing)) {
        const int x = plot.x(static_cast<double>(day) * kDay);
        if (x > plot.left && x < plot.right)
            add(p, Line{{x, plot.top + 1}, {x, plot.bottom - 1}, Ink::Grid, 1, false});
        add(p, Line{{x, plot.bottom}, {x, plot.bottom + l.px(4)}, Ink::Frame, 1, false});
        add(p, Text{{x, plot.bottom + gap},
                    dateText(day, monthly),
                    Ink::Text,
                    Face::Label,
                    HAlign::Center,
                    VAlign::Top});
    }

    // The free space, then the size over it, then the drops and the forecast.
    // A lone point of a line is a marker.
    const int thin = l.px(1), thick = l.px(2), half = l.px(3), marker = 2 * half + 1;
    Path free{{}, Ink::FreeSpace, thin, false};
    Path size{{}, Ink::LogSize, thick, false};
    for (const Sample& s : samples) {
        const Point at{plot.x(s.t), plot.y(static_cast<double>(s.line->logKb), plot.logTop)};
        if (size.points.empty() || !(size.points.back() == at)) size.points.push_back(at);
        if (s.line->freeKb) {
            const Point fat{at.x, plot.y(static_cast<double>(*s.line->freeKb), plot.freeTop)};
            if (free.points.empty() || !(free.points.back() == fat)) free.points.push_back(fat);
        }
    }
    for (Path* line : {&free, &size}) {
        if (line->points.size() > 1) {
            add(p, *line);
        } else if (line->points.size() == 1) {
            const Point at = line->points.front();
            add(p, Box{at.x - half, at.y - half, marker, marker, line->ink, false});
        }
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
                    thick,
                    false});
        add(p, Box{x - half, plot.y(after, plot.logTop) - half, marker, marker, Ink::Cleanup, false});
    }
    if (fend.drawn) {
        const double from = std::max(originT, plot.t0);
        // Up to the day the disk is full, or to where it leaves the plot's top.
        double to = fend.t;
        if (forecastAt(to) > plot.logTop)
            to = std::clamp(originT + (plot.logTop - f.originKb) / f.kbPerDay * kDay, from, to);
        add(p, Line{{plot.x(from), plot.y(forecastAt(from), plot.logTop)},
                    {plot.x(to), plot.y(forecastAt(to), plot.logTop)},
                    Ink::Forecast,
                    thick,
                    true});
        if (fend.full) {
            const int x = plot.x(fend.t);
            add(p, Line{{x, plot.top + 1}, {x, plot.bottom - 1}, Ink::Forecast, thin, true});
        }
    }
    if (f.daysLeft) {
        add(p, Text{{width - l.edge, l.buttonY + l.buttonH / 2},
                    "预计" + toText(*f.daysLeft) + "天后写满磁盘",
                    Ink::Forecast,
                    Face::Button,
                    HAlign::Right,
                    VAlign::Middle});
    }
    addLegend(p, l, height - l.legendFromBottom);
    return p;
}
