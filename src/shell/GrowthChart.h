#pragma once

#include <string>

#include "core/Karvath.h"

// Opens the growth chart of one database of the connected server (before any
// connection, of the saved one), from the history file: its lines, the forecast drawn from them, the free space last
// measured.
void openGrowthChart(Karvath& k, const std::string& database);

// Draws the chart window left open anew, for the same server and database,
// once lines have been added to the history file since it was read.
void refreshGrowthChart(Karvath& k);

// A double-click on a row of the log status list: that row's database.
void onLogRowDoubleClicked(Karvath& k, int row);

// The tray menu entry 日志增长图: the chosen database.
void onGrowthChartChosen(Karvath& k);
