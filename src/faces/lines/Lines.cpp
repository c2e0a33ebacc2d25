/*
 * Turns a check's results into the Chinese lines people read, as GBK text: a server's failure
 * line, one line per database finding, then the database's cleanup lines, along with the size and
 * status words those lines and the other faces share. Every line begins with the server, or the
 * server and database, and a full-width colon.
 */
#include "faces/lines/Lines.h"

#include <cmath>

#include "check/Cleanup.h"
#include "faces/ForecastWords.h"
#include "core/Format.h"
#include "check/CleanupChecks.h"
#include "faces/window/CleanupLines.h"
#include "sql/LogStatus.h"

// Divides by 1024 until the magnitude is below 1024 or the unit is TB, so 1536 gives 1.5 KB and
// 2^50 bytes gives 1024 TB.
std::string sizeWords(double bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (unit < 4 && std::fabs(bytes) >= 1024) {
        bytes /= 1024;
        ++unit;
    }
    return doubleText(roundDecimals(bytes, 2)) + " " + kUnits[unit];
}

const char* statusWord(Status status) {
    switch (status) {
        case Status::Ok: return "OK";
        case Status::Warning: return "WARNING";
        case Status::Critical: return "CRITICAL";
        case Status::Unknown: return "UNKNOWN";
    }
    // Reached only for a value outside the four named ones.
    return "UNKNOWN";
}

// Empty for CheckError::None; the two unfinished cases name the query that failed, the failed
// connection cases the server's address.
std::string serverErrorLine(const ServerResult& server) {
    const std::string head = server.name + "：";
    switch (server.error) {
        case CheckError::None:
            return {};
        case CheckError::NotReached:
            return head + "检测失败：无法连接数据库（" + server.address + "）";
        case CheckError::NoAnswer:
            return head + "检测失败：服务器在限定时间内没有应答（" + server.address + "）";
        case CheckError::LoginRefused:
            return head + "检测失败：服务器拒绝了登录（" + server.address + "）";
        case CheckError::QueryRefused:
            return head + "检测未完成：服务器拒绝了查询，登录名可能缺少权限（VIEW SERVER STATE）：" +
                   server.failedQuery;
        case CheckError::AnswerStopped:
            return head + "检测未完成：服务器在检测中途停止了应答：" + server.failedQuery;
        case CheckError::TimedOut:
            return head + "检测未完成：超过了限定时间";
    }
    return {};
}

// Cleanup lines come after all finding lines, and only when the database has a cleanup result.
std::vector<std::string> databaseLines(const ServerResult& server, const DatabaseResult& database) {
    std::vector<std::string> lines;
    const std::string head = server.name + "/" + database.name + "：";
    for (const Finding& f : database.findings) {
        switch (f.kind) {
            case Finding::Kind::LogWaits:
                lines.push_back(head + "日志重用等待：" + logReuseWaitText(f.detail));
                break;
            case Finding::Kind::DiskFullSoon:
                lines.push_back(head + diskFullWords(f.days));
                break;
            case Finding::Kind::SizeOver:
                // A missing size prints as 0 B.
                lines.push_back(head + "日志大小" +
                                sizeWords(static_cast<double>(database.sizeBytes.value_or(0))) +
                                "，超出阈值 " + f.detail);
                break;
            // Any detail other than the two known marks falls to the invalid-size words.
            case Finding::Kind::NotMeasured:
                // The words of the window's failed check.
                lines.push_back(head + "检测失败：" +
                                (f.detail == kNameUnwritable ? std::string(kUnwritableName)
                                 : f.detail == kNoLogRow     ? std::string("找不到该数据库的日志文件")
                                                             : std::string("服务器给出的日志大小无效")));
                break;
            case Finding::Kind::UsedOver:
                // The ratio is shown as a percentage with two decimals: 0.85674 gives 85.67.
                lines.push_back(head + "日志已用" +
                                doubleText(roundDecimals(database.usedRatio.value_or(0) * 100, 2)) +
                                "%，超出阈值 " + f.detail);
                break;
        }
    }
    // The cleanup's lines in the window's words, without their line ends.
    if (database.cleanup) {
        for (CleanupLine line : cleanupLines(*database.cleanup)) {
            while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r'))
                line.text.pop_back();
            // "的日志备份链…" follows the database's name as it does in the window.
            const bool follows = line.text.rfind("的", 0) == 0;
            // Drops the trailing full-width colon by its byte length, so "srv/db：" and "的日志备份链…"
            // join as "srv/db的日志备份链…".
            lines.push_back((follows ? head.substr(0, head.size() - std::string("：").size())
                                     : head) +
                            line.text);
        }
    }
    return lines;
}
