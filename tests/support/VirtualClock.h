#pragma once

#include <chrono>
#include <cstdint>

#include "core/DateTime.h"

// Virtual time for logic tests: milliseconds since a settable local date-time.
// The fake view advances it during waits and timer ticks; the fake platform
// reads its date-time.
class VirtualClock {
public:
    // Sets the wall clock to the given local date-time (dayOfWeek is derived).
    // Out-of-range fields carry over, as with timegm.
    void set(int year, int month, int day, int hour, int minute, int second) {
        using namespace std::chrono;
        const int months = year * 12 + (month - 1);
        const int y = months >= 0 ? months / 12 : (months - 11) / 12;
        const unsigned m = static_cast<unsigned>(months - y * 12 + 1);
        const sys_days first = std::chrono::year{y} / std::chrono::month{m} / 1;
        const std::int64_t days = first.time_since_epoch().count() + (day - 1);
        baseSeconds_ =
            days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
        ms_ = 0;
    }
    std::int64_t ms() const { return ms_; }
    void advance(std::int64_t ms) { ms_ += ms; }
    void advanceTo(std::int64_t ms) {
        if (ms > ms_) ms_ = ms;
    }
    // Calendar arithmetic only, no time zone: the same on every platform.
    DateTime now() const {
        using namespace std::chrono;
        const std::int64_t t = baseSeconds_ + ms_ / 1000;
        const std::int64_t dayNumber = t >= 0 ? t / 86400 : (t - 86399) / 86400;
        const std::int64_t secondOfDay = t - dayNumber * 86400;
        const sys_days date{days{dayNumber}};
        const year_month_day ymd{date};
        DateTime d;
        d.year = static_cast<int>(ymd.year());
        d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
        d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
        d.hour = static_cast<int>(secondOfDay / 3600);
        d.minute = static_cast<int>(secondOfDay / 60 % 60);
        d.second = static_cast<int>(secondOfDay % 60);
        d.dayOfWeek = static_cast<int>(weekday{date}.c_encoding()) + 1;
        return d;
    }

private:
    std::int64_t baseSeconds_ = 1615798923;  // 2021-03-15 09:02:03, a Monday
    std::int64_t ms_ = 0;
};
