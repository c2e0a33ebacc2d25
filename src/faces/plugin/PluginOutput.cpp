/*
 * Writes the monitoring-plugin output of a check as UTF-8: a first line of "KARVATH", the overall
 * status word, a summary and, after " | ", the performance data, then one line for each failed
 * server and each database line. Performance items come from each database's size, used ratio and
 * days until full, with warning and critical ranges from the target at the same index. Values a
 * database lacks are left out of the data rather than printed as zero.
 */
#include "faces/plugin/PluginOutput.h"

#include <charconv>
#include <cmath>

#include "core/Format.h"
#include "faces/lines/Lines.h"
#include "platform/Gbk.h"

// Same integer path as numberText, but other values keep at most 10 significant digits, so 1/3
// prints 0.3333333333.
std::string perfNumber(double value) {
    char buffer[64];
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return ec == std::errc() ? std::string(buffer, end) : std::string("0");
    }
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Labels are single-quoted with inner quotes doubled, and each "=" becomes "_" so it cannot split
// label from value: a'b=c gives 'a''b_c'.
std::string perfLabel(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c == '=') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out + "'";
}

// An unset range leaves its field empty. inside adds "@", a missing low prints "~:", and a low of
// 0 is dropped when a high exists: low 10 with high 80 gives 10:80, low 0 with high 80 gives 80,
// low 10 alone gives 10:.
std::string perfRange(const Range& range) {
    if (!range.set) return {};
    std::string out = range.inside ? "@" : "";
    if (!range.low) {
        out += "~:";
    } else if (*range.low != 0 || !range.high) {
        out += perfNumber(*range.low) + ":";
    }
    if (range.high) out += perfNumber(*range.high);
    return out;
}

namespace {

// A display name or database name, GBK in the value, UTF-8 out. A line break
// would end the plugin's first line early: it becomes a space.
std::string utf8(const std::string& gbk) {
    // A "|" also becomes a space, as it would start the performance data.
    std::string out = gbkToUtf8(gbk);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '|') c = ' ';
    return out;
}

// One server gets its error line or a count of databases whose status is not Ok; any other number
// of servers, none included, gets a tally per status word.
std::string summary(const CheckResult& result) {
    if (result.servers.size() == 1) {
        const ServerResult& s = result.servers[0];
        if (s.error != CheckError::None) return utf8(serverErrorLine(s));
        int alerting = 0;
        for (const DatabaseResult& d : s.databases)
            if (d.status != Status::Ok) ++alerting;
        if (alerting == 0)
            return utf8(s.name) + gbkToUtf8("：" + toText(static_cast<int>(s.databases.size())) +
                                            " 个数据库的日志正常");
        return utf8(s.name) + gbkToUtf8("：" + toText(alerting) + " 个数据库的日志需要注意");
    }
    int counts[4] = {0, 0, 0, 0};
    // The tally is indexed by Status's integer value and printed in the order OK, WARNING,
    // CRITICAL, UNKNOWN.
    for (const ServerResult& s : result.servers) ++counts[static_cast<int>(s.status)];
    return gbkToUtf8(toText(static_cast<int>(result.servers.size())) + " 台服务器：") +
           "OK " + std::to_string(counts[0]) + ", WARNING " + std::to_string(counts[1]) +
           ", CRITICAL " + std::to_string(counts[2]) + ", UNKNOWN " + std::to_string(counts[3]);
}

}  // namespace

std::string pluginOutput(const CheckResult& result, const std::vector<Target>& targets) {
    std::string perf;
    const auto item = [&perf](const std::string& label, const std::string& value,
                              const std::string& warn, const std::string& crit,
                              const std::string& max) {
        if (!perf.empty()) perf += ' ';
        perf += perfLabel(label) + "=" + value + ";" + warn + ";" + crit + ";0;" + max;
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < result.servers.size(); ++i) {
        const ServerResult& s = result.servers[i];
        // Servers beyond the targets list take defaultThresholds.
        const Thresholds t = i < targets.size() ? targets[i].thresholds : defaultThresholds();
        if (s.error != CheckError::None) lines.push_back(utf8(serverErrorLine(s)));
        for (const DatabaseResult& d : s.databases) {
            const std::string head = utf8(s.name) + "/" + utf8(d.name) + "/";
            if (d.sizeBytes)
                item(head + "size", perfNumber(static_cast<double>(*d.sizeBytes)) + "B",
                     perfRange(t.warningSize), perfRange(t.criticalSize), "");
            if (d.usedRatio)
                item(head + "used", perfNumber(roundDecimals(*d.usedRatio * 100, 2)) + "%",
                     perfRange(t.warningUsed), perfRange(t.criticalUsed), "100");
            if (d.daysUntilFull)
                item(head + "days", perfNumber(*d.daysUntilFull), perfRange(t.warningDays),
                     perfRange(t.criticalDays), "");
            for (const std::string& line : databaseLines(s, d)) lines.push_back(utf8(line));
        }
    }
    std::string out = std::string("KARVATH ") + statusWord(result.status) + " - " + summary(result);
    // The " | " separator appears only when at least one item was written.
    if (!perf.empty()) out += " | " + perf;
    out += "\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string pluginUsageError(const std::string& message) {
    return "KARVATH UNKNOWN - " + message + "\n";
}
