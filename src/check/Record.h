#pragma once

#include <string>
#include <vector>

#include "check/Check.h"

class Platform;

// Records every measured log as a 检测 line of 日志历史.csv in `stateDir`
// (the 服务器 column holds the address as written, so a window and a check of
// one server share one history) and sets each database's forecast from that
// history. False when the history could not be read or written: then no
// forecast is made.
bool recordAndForecast(Platform& os, const std::string& stateDir,
                       std::vector<ServerResult>& servers);
