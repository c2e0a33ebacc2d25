#include "sql/Cleanup.h"

#include <cmath>

#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "history/History.h"
#include "platform/Platform.h"
#include "sql/CleanupChecks.h"
#include "sql/CleanupText.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/LogText.h"
#include "sql/Recovery.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

// One measurement of the log, from the one file query that also names it.
struct LogMeasure {
    // A size was read: the query ran and found the log row, and on this
    // machine the file is there.
    bool read = false;
    float size = 0;           // KB on this machine's disk, catalogue MB otherwise
    std::string logicalName;  // empty when the query gave none
    LogFileRow row;
};

LogMeasure measureLog(Karvath& k, bool local, const std::string& database) {
    const LogFileRow row = queryLogFile(k, database);
    LogMeasure m;
    m.logicalName = row.logicalName;
    m.row = row;
    const bool found = row.queried && !row.path.empty();
    if (local) {
        k.state.logFilePath = row.path;
        m.size = localLogKb(k, row.path);
        m.read = found && m.size >= 0;
    } else {
        m.size = remoteLogMb(row);
        m.read = found;
    }
    return m;
}

float difference(float before, float after) {
    return static_cast<float>(static_cast<double>(before) - static_cast<double>(after));
}

bool nothingFreed(bool local, float before, float after) {
    if (!local && std::trunc(before) == std::trunc(after)) return true;
    return static_cast<double>(before) - static_cast<double>(after) <= 0;
}

void advance(Karvath& k, int step) {
    k.view.setPosition(进度条1, k.view.getPosition(进度条1) + step);
}

// Controls as a finished cleanup leaves them.
void showFinished(Karvath& k) {
    k.view.setEnabled(按钮_一键清理, true);
    k.view.setText(透明标签_loading, "Loading");
    k.view.setText(按钮_一键清理, "一键清理");
}

// Switching to simple recovery fails, or silently breaks log shipping, on some
// databases: those are not touched and the reason goes to the activity log.
bool refuseCleanup(Karvath& k, const std::string& database) {
    const std::string reason = cleanupRefusal(k, database);
    if (reason.empty()) return false;
    k.view.setPosition(进度条1, 100);
    showFinished(k);
    appendAlertLine(k, database, "未清理：" + reason + "\r\n");
    return true;
}

// The report lines: what was freed, why nothing was, and the broken chain of
// log backups once the database went through simple recovery.
void reportCleanup(Karvath& k, bool local, const std::string& database, const LogMeasure& before,
                   const LogMeasure& after, bool wentSimple) {
    bool held = true;
    if (!after.read) {
        // A size that could not be read is not a log that shrank by its whole size.
        appendActivityLine(k, database, "清理完毕，但无法读取清理后的日志大小\r\n");
    } else {
        const std::vector<std::string> amounts =
            local ? localFreedAmounts(difference(before.size, after.size))
                  : remoteFreedAmounts(before.size, after.size);
        for (const std::string& amount : amounts)
            appendActivityLine(k, database, "清理完毕，共释放了" + amount);
        held = nothingFreed(local, before.size, after.size);
    }
    if (held) {
        const std::string code = logReuseWait(k, database);
        if (!code.empty() && code != "NOTHING")
            appendAlertLine(k, database, "日志未能收缩，原因：" + logReuseWaitText(code) + "\r\n");
    }
    if (wentSimple && logBackupsRecorded(k, database))
        appendActivityLine(k, database, "的日志备份链已中断，请尽快做一次完整备份\r\n");
}

}  // namespace

std::vector<std::string> cleanupStatements(std::string_view database,
                                           std::string_view logicalName) {
    const std::string name = sqlIdentifier(database);
    const std::string log =
        logicalName.empty() ? std::string(database) + "_log" : std::string(logicalName);
    return {
        "ALTER DATABASE " + name + " SET RECOVERY SIMPLE ",
        "USE " + name,
        "DBCC SHRINKFILE (N'" + sqlLiteralBody(log) + "' , 0, TRUNCATEONLY)",
        "ALTER DATABASE " + name + " SET RECOVERY FULL",
    };
}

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
    if (std::trunc(before) == std::trunc(after)) return {"0KB\r\n"};
    return remoteSizeAmounts(difference(before, after));
}

std::string activityLine(Karvath& k, const std::string& database, const std::string& text) {
    return timeText(currentTime(k.os)) + "  " + database + text;
}

void appendActivityLine(Karvath& k, const std::string& database, const std::string& text) {
    k.view.appendText(编辑框_log, activityLine(k, database, text));
}

void appendAlertLine(Karvath& k, const std::string& database, const std::string& text) {
    const std::string line = activityLine(k, database, text);
    k.view.appendText(编辑框_log, line);
    if (k.unattendedChecks > 0) raiseAlert(k, line);
}

void raiseAlert(Karvath& k, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    k.view.showTrayBalloon(Window::Main, line);
    k.os.writeSystemLog(line);
}

void runCleanup(Karvath& k) {
    if (k.view.itemText(组合框_库名, k.view.currentIndex(组合框_库名)).empty()) {
        k.view.showMessage("请指定数据库");
        return;
    }
    k.view.setEnabled(按钮_一键清理, false);
    k.view.setText(透明标签_loading, " Loading");
    k.view.setText(按钮_一键清理, "正在清理...");

    // Taken once: a database chosen during one of the waits must not receive
    // the second half of the statements and be left in simple recovery, and
    // both measurements must be in the same unit.
    const std::string database = k.state.selectedDatabase;
    const bool local = isLocalServer(k);
    if (refuseCleanup(k, database)) return;
    const LogMeasure before = measureLog(k, local, database);
    recordCleanupMeasure(k, database, before.row, local, kBeforeCleanup);

    const std::vector<std::string> statements = cleanupStatements(database, before.logicalName);
    k.view.setPosition(进度条1, 0);
    k.view.waitProcessingEvents(500);
    advance(k, 10);
    // A failed statement is not a reason to skip the rest: the last one puts
    // the database back into full recovery.
    bool allRan = true;
    bool simple = false;  // the switch to simple recovery reported success
    for (std::size_t i = 0; i < 3; ++i) {
        const bool ran = k.db.executeStatement(statements[i]);
        if (i == 0) simple = ran;
        allRan = allRan && ran;
        advance(k, 20);
        k.view.waitProcessingEvents(500);
    }
    allRan = k.db.executeStatement(statements[3]) && allRan;
    k.view.setPosition(进度条1, 100);

    refreshLogStatus(k);
    // A statement without its answer (a dropped connection, a timeout, unattended
    // mode switched off during a wait) may have left the database in simple
    // recovery, even the switch to simple that seemed to fail: it is read back.
    const bool full = allRan || ensureFullRecovery(k, database);
    const LogMeasure after = measureLog(k, local, database);
    recordCleanupMeasure(k, database, after.row, local, kAfterCleanup);

    k.view.setText(按钮_一键清理, "清理完成");
    k.view.waitProcessingEvents(500);
    showFinished(k);

    if (!full) {
        // Left outside full recovery, its log backup chain is broken: that is
        // what the line must say, not an amount.
        appendAlertLine(
            k, database,
            "未能恢复为完整恢复模式，请手动执行 " + manualFullRecoveryStatement(database) + "\r\n");
        return;
    }
    reportCleanup(k, local, database, before, after, simple);
}
