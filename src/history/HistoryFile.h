#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/History.h"

// 日志历史.csv: GBK, CR LF line ends, fields quoted as RFC 4180 does it (a
// field holding a comma, a quote, CR or LF is put in quotes, quotes doubled),
// so that a Chinese Excel opens it as it is. The first line is the header.

// The header line with its line end.
std::string historyHeader();

// One line of the file, with its CR LF.
std::string historyLineText(const HistoryLine& line);

// The whole file for these lines: the header, then the lines in order.
std::string historyFileText(const std::vector<HistoryLine>& lines);

// What a reading of the file found.
struct ParsedHistory {
    std::vector<HistoryLine> lines;  // in file order
    // Bytes up to the end of the last whole line: less than the file's size
    // when a crash left a torn last line (one without its line end).
    std::size_t wholeBytes = 0;
    bool header = false;  // the file starts with the header line
};

// Reads the file's text. The header, a torn last line and lines that do not
// read as a measurement (hand-edited, or torn by a crash and followed by later
// ones) are left out. With `server` and `database` given, only their lines are
// kept.
ParsedHistory parseHistory(std::string_view bytes, const std::string* server = nullptr,
                           const std::string* database = nullptr);

// The file is kept to about this size.
constexpr std::size_t kHistoryMaxBytes = 10 * 1024 * 1024;
// A file that reaches kHistoryMaxBytes is thinned down to this, so that it is
// rewritten only after many more appends.
constexpr std::size_t kHistoryCompactBytes = 9 * 1024 * 1024;

// The lines that stay when the file is thinned as of `now`, in their order:
// every line of the last two days; of older ones up to 30 days the last of each
// database's six hours; of older ones still the last of each database's day;
// the cleanups' lines (清理前, 清理后) always. Then, while the file would hold
// more than `maxBytes`, the oldest lines go. A year of hourly listings of 100
// databases stays within kHistoryCompactBytes.
std::vector<HistoryLine> thinHistory(const std::vector<HistoryLine>& lines, const DateTime& now,
                                     std::size_t maxBytes);

// "YYYY-MM-DD HH:MM:SS", and back (false for any other text).
std::string historyTimeText(const DateTime& time);
bool parseHistoryTime(std::string_view text, DateTime& time);
