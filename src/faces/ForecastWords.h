#pragma once

#include <string>

#include "core/Format.h"

// The words of a disk forecast full soon, as every face that says it in
// Chinese writes them: "日志增长过快，预计<n>天后写满磁盘".
inline std::string diskFullWords(int daysLeft) {
    return "日志增长过快，预计" + toText(daysLeft) + "天后写满磁盘";
}
