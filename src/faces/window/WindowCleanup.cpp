#include "faces/window/WindowCleanup.h"

#include "activity/ActivityLines.h"
#include "app/View.h"
#include "core/AppState.h"
#include "faces/window/CleanupLines.h"
#include "history/History.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/Reconnect.h"
#include "sql/SqlSession.h"

namespace {

// Controls as a finished cleanup leaves them.
void showFinished(Karvath& k) {
    k.view.setEnabled(按钮_一键清理, true);
    k.view.setText(透明标签_loading, "Loading");
    k.view.setText(按钮_一键清理, "一键清理");
}

// The window's part in a cleanup: waits that process its events, the progress
// bar, the list redrawn after the statements, the history of log sizes.
class WindowSteps : public CleanupSteps {
public:
    WindowSteps(Karvath& k, std::string database, bool local)
        : k_(k), database_(std::move(database)), local_(local) {}

    void wait() override { k_.view.waitProcessingEvents(500); }
    bool reopen() override { return reopenSession(k_); }
    LogFileRow queryLog(const std::string& database) override {
        const LogFileRow row = queryLogFile(k_, database);
        if (local_) k_.state.logFilePath = row.path;
        return row;
    }
    std::int64_t localLogBytes(const LogFileRow& row) override {
        return ::localLogBytes(k_, row.path, row.pages);
    }
    void measured(const LogFileRow& row, bool before) override {
        recordCleanupMeasure(k_, database_, row, local_, before ? kBeforeCleanup : kAfterCleanup);
    }
    CleanupMark* mark() override { return &k_.cleanup; }
    void begun() override { k_.view.setPosition(进度条1, 0); }
    void advanced(int amount) override {
        k_.view.setPosition(进度条1, k_.view.getPosition(进度条1) + amount);
    }
    void statementsSent() override { k_.view.setPosition(进度条1, 100); }
    void relist() override { refreshLogStatus(k_); }
    void finishing() override {
        k_.view.setText(按钮_一键清理, "清理完成");
        k_.view.waitProcessingEvents(500);
        showFinished(k_);
    }

private:
    Karvath& k_;
    std::string database_;
    bool local_;
};

}  // namespace

void appendCleanupLines(Karvath& k, const CleanupResult& cleanup) {
    for (const CleanupLine& line : cleanupLines(cleanup)) {
        if (line.alert)
            appendAlertLine(k, cleanup.database, line.text);
        else
            appendActivityLine(k, cleanup.database, line.text);
    }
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
        k.view.setPosition(进度条1, 100);
        showFinished(k);
        appendAlertLine(k, database, std::string("未清理：") + kUnwritableName + "\r\n");
        return;
    }
    WindowSteps steps(k, database, local);
    const CleanupResult cleanup = cleanLog(k.db, k.os, steps, database, run, local);
    // A cleanup that stopped before its first statement: the controls back.
    if (cleanup.stopped != CleanupStop::None) {
        k.view.setPosition(进度条1, 100);
        showFinished(k);
    }
    appendCleanupLines(k, cleanup);
}
