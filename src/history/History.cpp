/*
 * Converts calendar date-times to and from a count of seconds since 1970-01-01 00:00:00, without
 * any time zone. Days are counted in 400-year eras, so negative years and negative seconds work.
 * The file also builds the path of the history file.
 */
#include "history/History.h"

#include <algorithm>

#include "platform/Platform.h"

namespace {

// Days since 1970-01-01 of a calendar date, and back (the proleptic Gregorian
// calendar, valid for any year).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at its end. 1970-01-01 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, DateTime& t) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
}

// Rounds toward negative infinity: floorDiv(-1, 86400) is -1, so second -1 is 23:59:59 on
// 1969-12-31.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

std::int64_t toSeconds(const DateTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime fromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t rest = seconds - days * 86400;
    DateTime t;
    civilFromDays(days, t);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // 1970-01-01 was a Thursday, 5 in the Sunday-first count.
    t.dayOfWeek = static_cast<int>((days % 7 + 7 + 4) % 7) + 1;
    return t;
}

std::string historyPath(const std::string& runDirectory) {
    const std::u8string name = u8"日志历史.csv";
    // An empty directory, or one that starts with '/', uses '/'; any other uses a backslash. The
    // u8 name is copied into the string byte for byte.
    const char separator = runDirectory.empty() || runDirectory.front() == '/' ? '/' : '\\';
    return runDirectory + separator + std::string(name.begin(), name.end());
}

