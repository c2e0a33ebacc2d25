#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/Picture.h"
#include "core/DateTime.h"
#include "history/History.h"

// What the growth chart of one database shows: its history lines, the
// forecast made from them and the volume's free space now.
struct GrowthChartData {
    std::string server;              // GBK, the server address the history is of
    std::string database;            // GBK
    std::vector<HistoryLine> lines;  // this database's, in any order
    DateTime now;
    std::optional<std::int64_t> freeKb;  // free space of the log's volume now; empty when unknown
    Forecast forecast;
    // The size in bytes of the history file the lines were read from (-1: no
    // file), so that a chart left open is drawn anew once lines are added.
    std::int64_t historyBytes = -1;
};

// The ranges the chart offers, in days; the first shown is kDefaultChartDays.
inline constexpr int kChartRanges[] = {30, 90, 365};
inline constexpr int kDefaultChartDays = 90;
// The window's client area at 96 DPI: at first, and the least in which every
// text fits (the scale multiplies both).
inline constexpr int kChartWidth = 720;
inline constexpr int kChartHeight = 420;
inline constexpr int kChartMinWidth = 520;
inline constexpr int kChartMinHeight = 320;

// "日志增长 - <db>".
std::string growthChartTitle(const std::string& database);

// The chart over the last `days` days in a client area of width × height
// pixels, its layout and fonts scaled by `scale` (the display's DPI / 96): the
// range buttons (hotspots giving the days), the log's size on the left axis,
// the free space on the right, cleanups marked, the forecast dotted up to the
// day the disk is full. Without history, only "暂无历史数据".
Picture drawGrowthChart(const GrowthChartData& data, int days, int width, int height,
                        double scale = 1.0);

// The size texts of the axes, in the program's units: KB below 1024 KB, then
// MB and GB in thousands ("512KB", "1.5MB", "2GB").
std::string chartSizeText(double kb);

// An axis writes every size in one unit, the one its largest size takes:
// chartAxisText(500000, 1500000) is "0.5GB".
std::string chartAxisText(double kb, double axisTopKb);
