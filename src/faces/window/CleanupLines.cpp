/*
 * Turns a CleanupResult into the window's activity lines, each ending "\r\n" and flagged when it
 * needs a person. It also gives the texts for a stopped cleanup and for a failed shrink, and
 * formats sizes with KB, MB and GB units.
 */
#include "faces/window/CleanupLines.h"

#include <cmath>

#include "check/Cleanup.h"
#include "check/CleanupChecks.h"
#include "core/Format.h"
#include "core/ShownText.h"
#include "sql/LogText.h"

namespace {

const char* const kNoAnswer = "服务器在 15 秒内没有响应";
const char* const kNoConnection = "无法连接数据库";
// What sys.databases tells before a cleanup, when it could not be read.
const char* const kStateUnknown = "无法确认数据库是否联机、只读、为快照、已配置镜像或属于可用性组";

// Subtracts in double and narrows the result to float. The result is positive when the log shrank
// and negative when it grew.
float difference(float before, float after) {
    return static_cast<float>(static_cast<double>(before) - static_cast<double>(after));
}

}  // namespace

// The Refused case returns the stored refusal text as it is. The return after the switch covers
// values that match no enumerator.
std::string cleanupStopReason(const CleanupResult& c) {
    switch (c.stopped) {
        case CleanupStop::None: return {};
        case CleanupStop::NoAnswer: return kNoAnswer;
        case CleanupStop::NoConnection: return kNoConnection;
        case CleanupStop::Refused: return c.refusal;
        case CleanupStop::StateUnknown:
            return std::string(kStateUnknown) + "（无法读取 sys.databases）";
        case CleanupStop::LogShippingUnknown:
            return "无法确认是否为日志传送的主数据库（无权读取 msdb）";
        case CleanupStop::Ended:
            return "程序被要求结束，没有开始这次清理";
    }
    return {};
}

// A shrink that was never sent and one that timed out both read as no answer. A lost connection
// reads as no connection. Otherwise the server's own message is used, or a general refusal text
// when that message is empty.
std::string shrinkFailureText(const CleanupResult& c) {
    if (!c.shrinkSent || c.shrinkFailure == SqlFailure::Timeout) return kNoAnswer;
    if (c.shrinkFailure == SqlFailure::Lost) return kNoConnection;
    return c.shrinkMessage.empty() ? "服务器拒绝执行" : c.shrinkMessage;
}

namespace {

const char* const kChainBroken = "的日志备份链已中断，请尽快做一次完整备份\r\n";

}  // namespace

// The order matters. A stop returns one alert. A recovery model not restored returns after its
// alert. A failed shrink returns with at most the backup-chain note. Only a full success reaches
// the amount lines and the reuse-wait alert.
std::vector<CleanupLine> cleanupLines(const CleanupResult& c) {
    std::vector<CleanupLine> lines;
    const auto line = [&lines](std::string text) { lines.push_back({std::move(text), false}); };
    const auto alert = [&lines](std::string text) { lines.push_back({std::move(text), true}); };
    if (c.stopped != CleanupStop::None) {
        alert("未清理：" + cleanupStopReason(c) + "\r\n");
        return lines;
    }
    if (c.stateUnknown) line(std::string(kStateUnknown) + "（无法读取 sys.databases），已照常清理\r\n");
    if (c.logShippingUnknown) line("无法确认是否配置了日志传送（无权读取 msdb），已照常清理\r\n");
    if (c.model == RecoveryModel::Unknown)
        alert("无法读取恢复模式，未切换恢复模式，只执行了日志收缩\r\n");
    if (c.shrinkFailed) alert("日志收缩失败：" + shrinkFailureText(c) + "\r\n");
    if (!c.restored) {
        const std::string name =
            c.model == RecoveryModel::BulkLogged ? "大容量日志恢复模式" : "完整恢复模式";
        alert("未能恢复为" + name + "，请手动执行 " + shownText(c.manualStatement) + "\r\n");
        return lines;
    }
    if (c.shrinkFailed) {
        if (c.backupChainBroken) line(kChainBroken);
        return lines;
    }
    // An amount needs both sizes. The after size is checked first, so when neither size was read,
    // the after size is the one reported.
    if (!c.after.read) {
        line("清理完毕，但无法读取清理后的日志大小\r\n");
    } else if (!c.before.read) {
        // Without both sizes there is no amount: a size never read is not 0.
        line("清理完毕，但无法读取清理前的日志大小\r\n");
    } else {
        // Local sizes are subtracted here in KB. Remote sizes in MB go on as they are, because
        // remoteFreedAmounts first compares their whole parts.
        const std::vector<std::string> amounts =
            c.local ? localFreedAmounts(difference(c.before.size, c.after.size))
                    : remoteFreedAmounts(c.before.size, c.after.size);
        for (const std::string& amount : amounts) line("清理完毕，共释放了" + amount);
    }
    // A held log raises an alert only when it has a reuse wait other than NOTHING.
    if (c.held && !c.reuseWait.empty() && c.reuseWait != "NOTHING")
        alert("日志未能收缩，原因：" + logReuseWaitText(c.reuseWait) + "\r\n");
    if (c.backupChainBroken) line(kChainBroken);
    return lines;
}

// For example, 500 gives a 500 KB line. 2048 passes 1024, so it becomes 2.048 with MB. 2000000
// also passes 1048576 and adds a further 2 GB line.
std::vector<std::string> localSizeAmounts(float kilobytes) {
    const double x = kilobytes;
    std::vector<std::string> amounts;
    if (!atLeast(x, 1024))
        amounts.push_back(toText(kilobytes) + "KB\r\n");
    else
        amounts.push_back(toText(x / 1000) + "MB\r\n");
    if (atLeast(x, 1048576)) amounts.push_back(toText(x / 1000000) + "GB\r\n");
    return amounts;
}

// For example, 0.5 MB gives 500 with KB. 2048 gives an MB line and also 2.048 with GB.
std::vector<std::string> remoteSizeAmounts(float megabytes) {
    const double x = megabytes;
    std::vector<std::string> amounts;
    if (!atLeast(x, 1.024))
        amounts.push_back(toText(x * 1000) + "KB\r\n");
    else
        amounts.push_back(toText(megabytes) + "MB\r\n");
    if (atLeast(x, 1024)) amounts.push_back(toText(x / 1000) + "GB\r\n");
    return amounts;
}

std::vector<std::string> localFreedAmounts(float freed) { return localSizeAmounts(freed); }

std::vector<std::string> remoteFreedAmounts(float before, float after) {
    // Equal whole parts count as nothing freed. Before 10.9 and after 10.2 give "0KB". Before 12.5
    // and after 10.0 give 2.5, written as MB.
    if (std::trunc(before) == std::trunc(after)) return {"0KB\r\n"};
    return remoteSizeAmounts(difference(before, after));
}
