#include "check/Cleanup.h"

#include <cmath>

#include "activity/ActivityLines.h"
#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "core/ShownText.h"
#include "history/History.h"
#include "platform/Platform.h"
#include "check/CleanupChecks.h"
#include "check/CleanupText.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/LogText.h"
#include "sql/Reconnect.h"
#include "check/Recovery.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

// One measurement of the log, from the one file query that also names it.
struct LogMeasure {
    // A size was read: the query ran and found the log row, and on this
    // machine the file is there.
    bool read = false;
    bool queried = false;                   // the file query ran
    SqlFailure failure = SqlFailure::None;  // why it did not
    float size = 0;           // KB on this machine's disk, catalogue MB otherwise
    std::string logicalName;  // empty when the query gave none
    LogFileRow row;
};

LogMeasure measureLog(Karvath& k, bool local, const std::string& database) {
    const LogFileRow row = queryLogFile(k, database);
    LogMeasure m;
    m.queried = row.queried;
    if (!row.queried) m.failure = k.db.lastFailure();
    m.logicalName = row.logicalName;
    m.row = row;
    const bool found = row.queried && !row.path.empty();
    if (local) k.state.logFilePath = row.path;
    const std::optional<float> size = local ? localLogKb(k, row) : remoteLogMb(row);
    m.size = size.value_or(0);
    m.read = found && size.has_value();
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

// A cleanup that stops before its first statement: the controls back, and
// the reason in the activity log.
void stopBeforeStatements(Karvath& k, const std::string& database, const std::string& reason) {
    k.view.setPosition(进度条1, 100);
    showFinished(k);
    appendAlertLine(k, database, "未清理：" + reason + "\r\n");
}

bool cut(SqlFailure f) { return f == SqlFailure::Timeout || f == SqlFailure::Lost; }

const char* const kNoAnswer = "服务器在 15 秒内没有响应";
const char* const kNoConnection = "无法连接数据库";
// What sys.databases tells before a cleanup, when it could not be read.
const char* const kStateUnknown = "无法确认数据库是否联机、只读、为快照、已配置镜像或属于可用性组";

// Why the statement just sent (or, when `sent` is false, held back after a
// timeout) did not run: the server's own message when it refused it.
std::string statementFailure(Karvath& k, bool sent) {
    if (!sent || k.db.lastFailure() == SqlFailure::Timeout) return kNoAnswer;
    if (k.db.lastFailure() == SqlFailure::Lost) return kNoConnection;
    const std::string message = k.db.lastStatementMessage();
    return message.empty() ? "服务器拒绝执行" : message;
}

// The report lines: what was freed, why nothing was, and the broken chain of
// log backups once the database went through simple recovery.
void reportCleanup(Karvath& k, bool local, const std::string& database, const LogMeasure& before,
                   const LogMeasure& after, bool wentSimple, bool answering) {
    bool held = true;
    if (!after.read) {
        // A size that could not be read is not a log that shrank by its whole size.
        appendActivityLine(k, database, "清理完毕，但无法读取清理后的日志大小\r\n");
    } else if (!before.read) {
        // Without both sizes there is no amount: a size never read is not 0.
        appendActivityLine(k, database, "清理完毕，但无法读取清理前的日志大小\r\n");
    } else {
        const std::vector<std::string> amounts =
            local ? localFreedAmounts(difference(before.size, after.size))
                  : remoteFreedAmounts(before.size, after.size);
        for (const std::string& amount : amounts)
            appendActivityLine(k, database, "清理完毕，共释放了" + amount);
        held = nothingFreed(local, before.size, after.size);
    }
    // A server that stopped answering is not asked more questions.
    if (!answering) return;
    if (held) {
        const std::string code = logReuseWait(k, database);
        if (!code.empty() && code != "NOTHING")
            appendAlertLine(k, database, "日志未能收缩，原因：" + logReuseWaitText(code) + "\r\n");
    }
    if (wentSimple && logBackupsRecorded(k, database))
        appendActivityLine(k, database, "的日志备份链已中断，请尽快做一次完整备份\r\n");
}

}  // namespace

std::vector<std::string> cleanupStatements(std::string_view database, std::string_view logicalName,
                                           std::string_view model) {
    const std::string name = sqlIdentifier(database);
    const std::string log =
        logicalName.empty() ? std::string(database) + "_log" : std::string(logicalName);
    const std::string use = "USE " + name;
    const std::string shrink = "DBCC SHRINKFILE (N'" + sqlLiteralBody(log) + "' , 0, TRUNCATEONLY)";
    if (model != "FULL" && model != "BULK_LOGGED") return {use, shrink};
    const std::string back(model);
    return {
        "ALTER DATABASE " + name + " SET RECOVERY SIMPLE ",
        use,
        shrink,
        "ALTER DATABASE " + name + " SET RECOVERY " + back,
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

void runCleanup(Karvath& k, CleanupRun run) {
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
    if (nameUnwritable(k, database)) {
        stopBeforeStatements(k, database, kUnwritableName);
        return;
    }

    // The questions before the first statement. A session gone (a server
    // restart, a dropped network) is reopened once and asked again; a server
    // that does not answer within the timeout is not asked again. Either way
    // nothing is sent without both answers.
    bool reopened = false;
    const auto reopenOnce = [&](SqlFailure f) {
        if (f != SqlFailure::Lost || reopened) return false;
        reopened = true;
        return reopenSession(k);
    };
    CleanupGuard guard = readCleanupGuard(k, database);
    if (reopenOnce(guard.unreached)) guard = readCleanupGuard(k, database);
    if (guard.unreached != SqlFailure::None) {
        stopBeforeStatements(k, database,
                             guard.unreached == SqlFailure::Timeout ? kNoAnswer : kNoConnection);
        return;
    }
    // Switching to simple recovery fails, or silently breaks log shipping, on
    // some databases: those are not touched.
    if (!guard.refusal.empty()) {
        stopBeforeStatements(k, database, guard.refusal);
        return;
    }
    // A doubt stops an unattended cleanup: log shipping or a mirror broken in
    // the night is found only at the next disaster; a log left uncleaned is
    // seen in the morning. By hand the user has asked for it, and SQL Server
    // itself refuses simple recovery to all of these but a log shipping primary.
    if (guard.stateUnknown && run == CleanupRun::Unattended) {
        stopBeforeStatements(k, database, std::string(kStateUnknown) + "（无法读取 sys.databases）");
        return;
    }
    if (guard.logShippingUnknown && run == CleanupRun::Unattended) {
        stopBeforeStatements(k, database, "无法确认是否为日志传送的主数据库（无权读取 msdb）");
        return;
    }
    LogMeasure before = measureLog(k, local, database);
    if (!before.queried && reopenOnce(k.db.lastFailure())) before = measureLog(k, local, database);
    if (!before.queried && cut(before.failure)) {
        stopBeforeStatements(k, database,
                             before.failure == SqlFailure::Timeout ? kNoAnswer : kNoConnection);
        return;
    }
    recordCleanupMeasure(k, database, before.row, local, kBeforeCleanup);

    // The database ends in the recovery model it had: a simple one needs no
    // switch at all. A model not known is never switched, neither to simple nor
    // to full: a database in simple recovery left in full grows its log without
    // end. It is only shrunk, which frees what lies unused at the log's end.
    const char* model = guard.model == RecoveryModel::Simple       ? "SIMPLE"
                        : guard.model == RecoveryModel::BulkLogged ? "BULK_LOGGED"
                        : guard.model == RecoveryModel::Full       ? "FULL"
                                                                   : "";
    const std::vector<std::string> statements =
        cleanupStatements(database, before.logicalName, model);
    const bool switches = statements.size() == 4;
    const std::size_t shrinkAt = switches ? 2 : 1;
    std::string shrinkFailure;  // why the shrink did not run; empty when it did
    // Events wait until this run has returned; an ending session gets the
    // recovery model back first (a database in simple recovery has none to get back).
    const CleanupRunning running(k.cleanup, [&] {
        if (switches) k.db.executeStatement(statements.back());
    });
    k.view.setPosition(进度条1, 0);
    k.view.waitProcessingEvents(500);
    advance(k, 10);
    // A failed statement is not a reason to skip the rest: the last one puts
    // the database back into its recovery model. A statement that timed out
    // skips to that last one: the server may have stopped answering, and each
    // statement more would hold the window for another timeout.
    bool allRan = true;
    bool simple = false;  // the switch to simple recovery reported success
    int timeouts = 0;
    const std::size_t lastToRestore = switches ? 3 : statements.size();
    for (std::size_t i = 0; i < lastToRestore; ++i) {
        const bool sent = timeouts == 0;
        const bool ran = sent && k.db.executeStatement(statements[i]);
        if (sent && !ran && k.db.lastFailure() == SqlFailure::Timeout) ++timeouts;
        if (i == 0 && switches) simple = ran;
        if (i == shrinkAt && !ran) shrinkFailure = statementFailure(k, sent);
        allRan = allRan && ran;
        advance(k, 20);
        k.view.waitProcessingEvents(500);
    }
    if (switches) {
        const bool restored = k.db.executeStatement(statements[3]);
        if (!restored && k.db.lastFailure() == SqlFailure::Timeout) ++timeouts;
        allRan = restored && allRan;
    }
    k.view.setPosition(进度条1, 100);

    // Two timeouts: the server has stopped answering; nothing more is asked.
    bool answering = timeouts < 2;
    if (answering) {
        refreshLogStatus(k);
        answering = !cut(k.db.lastFailure());
    }
    // A statement without its answer (a dropped connection, a timeout, unattended
    // mode switched off during a wait) may have left the database in simple
    // recovery, even the switch to simple that seemed to fail: it is read back.
    // An answer that cannot be had is not taken for the model wanted.
    bool restored = true;
    if (switches && !allRan) restored = answering && ensureRecovery(k, database, model);
    if (answering && !restored) answering = !cut(k.db.lastFailure());
    LogMeasure after;
    if (answering) after = measureLog(k, local, database);
    if (!after.queried && cut(after.failure)) answering = false;
    recordCleanupMeasure(k, database, after.row, local, kAfterCleanup);

    k.view.setText(按钮_一键清理, "清理完成");
    k.view.waitProcessingEvents(500);
    showFinished(k);

    if (guard.stateUnknown)
        appendActivityLine(k, database,
                           std::string(kStateUnknown) + "（无法读取 sys.databases），已照常清理\r\n");
    if (guard.logShippingUnknown)
        appendActivityLine(k, database,
                           "无法确认是否配置了日志传送（无权读取 msdb），已照常清理\r\n");
    if (guard.model == RecoveryModel::Unknown)
        appendAlertLine(k, database, "无法读取恢复模式，未切换恢复模式，只执行了日志收缩\r\n");
    // A shrink that did not run freed nothing: whatever the sizes say, that is
    // not a cleanup done.
    if (!shrinkFailure.empty())
        appendAlertLine(k, database, "日志收缩失败：" + shrinkFailure + "\r\n");
    if (!restored) {
        // Left outside its recovery model, its log backup chain is broken: that
        // is what the line must say, not an amount.
        const std::string name =
            guard.model == RecoveryModel::BulkLogged ? "大容量日志恢复模式" : "完整恢复模式";
        appendAlertLine(k, database,
                        "未能恢复为" + name + "，请手动执行 " +
                            shownText(manualRecoveryStatement(database, model)) + "\r\n");
        return;
    }
    if (!shrinkFailure.empty()) {
        if (answering && simple && logBackupsRecorded(k, database))
            appendActivityLine(k, database, "的日志备份链已中断，请尽快做一次完整备份\r\n");
        return;
    }
    reportCleanup(k, local, database, before, after, simple, answering);
}
