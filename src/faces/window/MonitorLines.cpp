/*
 * Builds the unattended check's activity lines, each ending "\r\n": size lines with their units,
 * the disk-full line from diskFullWords, a fixed no-answer line, and one failure line for each
 * check outcome.
 */
#include "faces/window/MonitorLines.h"

#include "core/Format.h"
#include "faces/ForecastWords.h"
#include "sql/LogFile.h"
#include "sql/LogText.h"

// Uses the same thresholds and divisors as the two size functions of the cleanup lines. For
// example, remote 1500 gives 1500 with MB, and also 1.5 with GB because 1500 is at least 1024.
std::vector<std::string> sizeAmounts(float size, bool local) {
    const double x = size;
    std::vector<std::string> amounts;
    if (local) {
        if (!atLeast(x, 1024))
            amounts.push_back(toText(size) + "KB\r\n");
        else
            amounts.push_back(toText(x / 1000) + "MB\r\n");
        if (atLeast(x, 1048576)) amounts.push_back(toText(x / 1000000) + "GB\r\n");
    } else {
        if (!atLeast(x, 1.024))
            amounts.push_back(toText(x * 1000) + "KB\r\n");
        else
            amounts.push_back(toText(size) + "MB\r\n");
        if (atLeast(x, 1024)) amounts.push_back(toText(x / 1000) + "GB\r\n");
    }
    return amounts;
}

std::vector<std::string> sizeLines(float size, bool local) {
    std::vector<std::string> lines;
    for (const std::string& amount : sizeAmounts(size, local))
        lines.push_back("检测到日志大小" + amount);
    return lines;
}

std::string fullDiskLine(int daysLeft) {
    return diskFullWords(daysLeft) + "\r\n";
}

std::string notCleanedLine() { return "未清理：服务器在 15 秒内没有响应\r\n"; }

// Measured, and any value outside the enumerators, falls through to the empty return.
std::string failedCheckLine(UnattendedDecision::Outcome outcome) {
    using Outcome = UnattendedDecision::Outcome;
    switch (outcome) {
        case Outcome::NameUnwritable:
            return std::string("检测失败：") + kUnwritableName + "\r\n";
        case Outcome::NoAnswer:
            return "检测失败：服务器在 15 秒内没有响应\r\n";
        case Outcome::NotConnected:
            return "检测失败：无法连接数据库\r\n";
        case Outcome::NoLogFile:
            return "检测失败：找不到该数据库的日志文件\r\n";
        case Outcome::SizeInvalid:
            return "检测失败：服务器给出的日志大小无效\r\n";
        case Outcome::Measured:
            break;
    }
    return {};
}
