#include "schedule/Monitor.h"

#include "activity/ActivityLines.h"
#include "app/View.h"
#include "check/Decisions.h"
#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "faces/window/MonitorLines.h"
#include "history/HistoryLog.h"
#include "platform/Platform.h"
#include "schedule/LogFileNotice.h"
#include "faces/window/CleanupLines.h"
#include "faces/window/WindowCleanup.h"
#include "schedule/Reconnected.h"
#include "sql/LogFile.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/Reconnect.h"
#include "sql/SqlSession.h"

namespace {

// A measured size: its lines (the clock read anew for each), the disk warning
// once a day, and at the cleanup size the cleanup, or the line that it was
// not cleaned when the server stopped answering during this check.
void reportSize(Karvath& k, const UnattendedDecision& d, float size, bool local,
                const std::string& checked, std::optional<int> daysLeft) {
    for (const std::string& line : sizeLines(size, local))
        appendActivityLine(k, k.state.selectedDatabase, line);
    if (d.warnFullDisk && takeDailyWarning(k, checked))
        appendAlertLine(k, checked, fullDiskLine(*daysLeft));
    if (d.clean)
        runCleanup(k, CleanupRun::Unattended);
    else if (d.notCleaned)
        appendAlertLine(k, k.state.selectedDatabase, notCleanedLine());
}

// A size measured elsewhere, with no forecast and a server that answers.
void reportMeasured(Karvath& k, float size, bool local) {
    UnattendedFacts facts;
    facts.queried = true;
    facts.logFound = true;
    facts.size = size;
    facts.local = local;
    reportSize(k, decideUnattended(facts), size, local, k.state.selectedDatabase, std::nullopt);
}

}  // namespace

void reportLocalLogSize(Karvath& k, float v) { reportMeasured(k, v, true); }

void reportRemoteLogSize(Karvath& k, float v) { reportMeasured(k, v, false); }

void monitorCheck(Karvath& k) {
    // Nobody may be looking: what needs a person is raised as an alert too.
    struct Unattended {
        Karvath& k;
        explicit Unattended(Karvath& k) : k(k) { ++k.unattendedChecks; }
        ~Unattended() { --k.unattendedChecks; }
    } unattended(k);
    UnattendedFacts facts;
    facts.local = isLocalServer(k);
    const std::string database = k.state.selectedDatabase;
    facts.nameUnwritable = nameUnwritable(k, database);
    if (facts.nameUnwritable) {
        appendAlertLine(k, database, failedCheckLine(decideUnattended(facts).outcome));
        appendActivityLog(k);
        return;
    }
    LogFileRow row = queryLogFile(k, database);
    // No session, or one the server has forgotten (a restart, a dropped
    // network, a start before the server was up): connect again with the
    // saved login and ask once more, rather than report a size never measured.
    // A server that did not answer in time still has the session: logging in
    // again and listing everything would only wait for it again.
    if (!row.queried && k.db.lastFailure() != SqlFailure::Timeout && reopenSession(k)) {
        showReconnected(k);
        // A relisting that timed out: the server is not answering now.
        if (k.db.lastFailure() != SqlFailure::Timeout) row = queryLogFile(k, database);
    }
    const std::string checked = k.state.selectedDatabase;
    facts.daysLeft = recordCheck(k, row, facts.local);
    // After a measured row the only question since is the volume query.
    facts.queried = row.queried;
    facts.timedOut = k.db.lastFailure() == SqlFailure::Timeout;
    facts.logFound = !row.path.empty();
    // A size that cannot be one (not a number, negative, beyond 16 TB) is not
    // reported, recorded or acted on. Read only for a log the query found.
    if (facts.queried && facts.logFound)
        facts.size = facts.local ? localLogKb(k, row) : remoteLogMb(row);
    const UnattendedDecision d = decideUnattended(facts);
    if (d.outcome != UnattendedDecision::Outcome::Measured) {
        // Nothing measured (no session, no answer in time, no log row: a
        // database dropped or renamed, a login that may not see its files; or
        // no size that can be one): a line says why, and nothing is cleaned.
        appendAlertLine(k, database, failedCheckLine(d.outcome));
    } else {
        if (facts.local) k.state.logFilePath = row.path;
        reportSize(k, d, *facts.size, facts.local, checked, facts.daysLeft);
    }
    appendActivityLog(k);
}

void appendActivityLog(Karvath& k) {
    const std::string path = activityLogPath(k.runDirectory);
    // A file the user marked read-only is not replaced behind their back,
    // although the folder would let a new file be renamed over it.
    if (k.os.isReadOnly(path)) {
        noteLogFileUnwritable(k, "文件为只读");
        return;
    }
    std::string bytes;
    const std::string box = withoutLogFileNotices(k.view.getText(编辑框_log));
    // Only the lines the file does not hold yet: written again at each check,
    // the whole box would repeat every line and grow the file without end.
    std::size_t from = k.state.logFileWritten;
    if (!k.os.readFile(path, bytes)) {
        const std::string reason = k.os.lastFileError();
        // A log.txt that is there but cannot be read is left alone: writing the
        // box alone over it would lose its history. The next check tries again.
        if (k.os.exists(path)) {
            noteLogFileUnwritable(k, reason);
            return;
        }
        // Missing (or deleted meanwhile): made anew with the whole activity log.
        bytes.clear();
        from = 0;
    }
    if (from > box.size()) from = 0;
    bytes.append(box, from, std::string::npos);
    // A file beside it, then renamed over it: a crash or a kill in between
    // leaves the whole old history rather than an emptied file. A link in its
    // place is neither followed nor replaced by a copy.
    if (k.os.replaceFileNoFollow(path, bytes)) {
        k.state.logFileUnwritable = false;
        k.state.logFileWritten = box.size();
    } else {
        noteLogFileUnwritable(k, k.os.lastFileError());
    }
}

void setUnattendedMode(Karvath& k) {
    View& v = k.view;
    if (v.isChecked(选择框1)) {
        saveSetting(k, "配置", "是否挂机", "是");
        v.setPeriod(时钟1, 1000);
        return;
    }
    saveSetting(k, "配置", "是否挂机", "否");
    v.clearRows(超级列表框1);
    for (Control c : {按钮_获取本机ip, 编辑框_IP, 编辑框_用户名, 编辑框_密码})
        v.setEnabled(c, true);
    k.db.closeConnection();
    v.setText(按钮_连接, "连接");
    v.setEnabled(按钮_连接, true);
    v.setEnabled(按钮_一键清理, false);
    v.setEnabled(组合框_库名, false);
    v.setPeriod(时钟1, 0);
    v.setEnabled(选择框1, false);
    v.setEnabled(透明标签_log状态, false);
}
