#pragma once

#include <string>
#include <vector>

#include "check/Decisions.h"

// The words of the window's unattended check in its activity box, written
// from what the check decided. GBK; each line ends "\r\n".

// A size as the activity log writes it, with its unit, one per line: below
// the first threshold a KB line, else an MB line, and at or above the second
// a further GB line. Local sizes are in KB (thresholds 1024 and 1048576),
// remote ones in catalogue MB (thresholds 1.024 and 1024). The units change at
// multiples of 1024 while the numbers are divided by 1000.
std::vector<std::string> sizeAmounts(float size, bool local);

// "检测到日志大小<amount>", one line per amount.
std::vector<std::string> sizeLines(float size, bool local);

// "日志增长过快，预计<n>天后写满磁盘".
std::string fullDiskLine(int daysLeft);

// "未清理：服务器在 15 秒内没有响应": at the cleanup size, but the server
// stopped answering during the check.
std::string notCleanedLine();

// The line of a check that measured nothing ("检测失败：..."); empty for a
// measured one.
std::string failedCheckLine(UnattendedDecision::Outcome outcome);
