#include "schedule/Monitor.h"

#include "app/View.h"
#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "schedule/LogFileNotice.h"
#include "schedule/Reconnected.h"
#include "activity/ActivityLines.h"
#include "sql/Cleanup.h"
#include "sql/CleanupText.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/LogText.h"
#include "sql/Reconnect.h"
#include "sql/SqlSession.h"

namespace {

// The clock is read anew for each line.
void appendSizeLines(Karvath& k, const std::vector<std::string>& amounts) {
    for (const std::string& amount : amounts)
        appendActivityLine(k, k.state.selectedDatabase, "检测到日志大小" + amount);
}

// The size lines, the disk warning, and at the limit the cleanup; unless the
// server stopped answering during this check (its volume query timed out):
// then it is not asked more, and a line says the log was not cleaned.
void reportSize(Karvath& k, const std::vector<std::string>& amounts, bool atLimit,
                bool answering) {
    appendSizeLines(k, amounts);
    warnOfFullDisk(k);
    if (!atLimit) return;
    if (answering)
        runCleanup(k, CleanupRun::Unattended);
    else
        appendAlertLine(k, k.state.selectedDatabase, "未清理：服务器在 15 秒内没有响应\r\n");
}

void reportLocal(Karvath& k, float v, bool answering) {
    reportSize(k, localSizeAmounts(v), atLeast(v, 1048576), answering);
}

void reportRemote(Karvath& k, float v, bool answering) {
    reportSize(k, remoteSizeAmounts(v), atLeast(v, 1024), answering);
}

}  // namespace

void reportLocalLogSize(Karvath& k, float v) { reportLocal(k, v, true); }

void reportRemoteLogSize(Karvath& k, float v) { reportRemote(k, v, true); }

void monitorCheck(Karvath& k) {
    // Nobody may be looking: what needs a person is raised as an alert too.
    struct Unattended {
        Karvath& k;
        explicit Unattended(Karvath& k) : k(k) { ++k.unattendedChecks; }
        ~Unattended() { --k.unattendedChecks; }
    } unattended(k);
    const bool local = isLocalServer(k);
    const std::string database = k.state.selectedDatabase;
    if (nameUnwritable(k, database)) {
        appendAlertLine(k, database, std::string("检测失败：") + kUnwritableName + "\r\n");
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
    recordCheck(k, row, local);
    // After a measured row the only question since is the volume query.
    const bool answering = !(row.queried && k.db.lastFailure() == SqlFailure::Timeout);
    if (!row.queried && k.db.lastFailure() == SqlFailure::Timeout) {
        appendAlertLine(k, database, "检测失败：服务器在 15 秒内没有响应\r\n");
    } else if (!row.queried) {
        appendAlertLine(k, database, "检测失败：无法连接数据库\r\n");
    } else if (row.path.empty()) {
        // The query ran but shows no log (a database dropped or renamed, a login
        // that may not see its files): no size to write, nothing to clean.
        appendAlertLine(k, database, "检测失败：找不到该数据库的日志文件\r\n");
    } else if (const std::optional<float> size = local ? localLogKb(k, row) : remoteLogMb(row);
               !size) {
        // A size that cannot be one (not a number, negative, beyond 16 TB) is
        // not reported, recorded or acted on.
        appendAlertLine(k, database, "检测失败：服务器给出的日志大小无效\r\n");
    } else if (local) {
        k.state.logFilePath = row.path;
        reportLocal(k, *size, answering);
    } else {
        reportRemote(k, *size, answering);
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
