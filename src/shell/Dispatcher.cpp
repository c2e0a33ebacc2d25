#include "shell/Dispatcher.h"

#include "app/View.h"
#include "core/Format.h"
#include "schedule/Monitor.h"
#include "schedule/ScheduleEditor.h"
#include "schedule/SchedulerTick.h"
#include "shell/AddressChooser.h"
#include "shell/GrowthChart.h"
#include "shell/Start.h"
#include "shell/StartAtLogon.h"
#include "shell/Tray.h"
#include "faces/window/WindowCleanup.h"
#include "sql/Connect.h"
#include "sql/LogStatus.h"
#include "sql/SqlSession.h"

bool Dispatcher::busy() const { return k_.cleanup.running > 0 || k_.db.waiting(); }

void Dispatcher::handle(std::function<void()> handler) {
    if (holding()) {
        held_.push_back(std::move(handler));
        return;
    }
    handler();
    replayHeld();
    refreshGrowthChart(k_);
}

// One after another, never nested in each other: a held handler that waits
// lets new events through only once nothing is held any more.
void Dispatcher::replayHeld() {
    if (replaying_ || busy()) return;
    replaying_ = true;
    while (!held_.empty() && !busy()) {
        std::function<void()> next = std::move(held_.front());
        held_.pop_front();
        next();
    }
    replaying_ = false;
}

void Dispatcher::created() {
    onMainWindowCreated(k_);  // the reconnect at start waits for the server
    replayHeld();
}

bool Dispatcher::closeRequested() {
    if (!holding()) {
        const bool mayClose = onCloseRequested(k_);
        replayHeld();
        return mayClose;
    }
    handle([this] { onCloseRequested(k_); });
    return false;
}

void Dispatcher::trayEvent(int action) {
    // The menu opens while the server is awaited: only a choice from it
    // starts anything, and that is held.
    constexpr int kContextMenu = 3;
    if (action == kContextMenu && k_.db.waiting()) {
        onTrayEvent(k_, action);
        return;
    }
    handle([this, action] { onTrayEvent(k_, action); });
}

void Dispatcher::menuSelected(Control item) {
    handle([this, item] { onTrayMenuSelected(k_, item); });
}

void Dispatcher::clicked(Control c) {
    handle([this, c] {
        switch (c) {
            case 按钮_连接:
                onConnectClicked(k_);
                break;
            case 按钮_一键清理:
                runCleanup(k_);
                break;
            case 选择框_每月:
            case 选择框_每周:
            case 选择框_每天:
                onModeBoxClicked(k_, c);
                break;
            case 按钮_确定:
                onConfirmClicked(k_);
                break;
            case 选择框1:
                setUnattendedMode(k_);
                break;
            case 选择框_开机自启:
                onStartAtLogonClicked(k_);
                break;
            case 按钮_获取本机ip:
                onLocalAddressClicked(k_);
                break;
            case 按钮_主机名:
                onHostNameChosen(k_);
                break;
            case 按钮_IP:
                onLocalIpChosen(k_);
                break;
            default:
                break;
        }
    });
}

void Dispatcher::itemSelected(Control c) {
    if (c == 组合框_库名) handle([this] { onDatabaseChosen(k_); });
}

void Dispatcher::mousePressed(Control c) {
    if (c != 透明标签_log状态) return;
    // The label ignores presses for the whole of a cleanup, and while the
    // server is awaited: not held, dropped.
    if (busy()) return;
    handle([this] { onLogStatusLabelPressed(k_); });
}

void Dispatcher::rowDoubleClicked(Control list, int row) {
    if (list != 超级列表框1) return;
    // Its presses reach the click area above the list, which ignores them for
    // the whole of a cleanup: dropped too, as while the server is awaited.
    if (busy()) return;
    handle([this, row] { onLogRowDoubleClicked(k_, row); });
}

void Dispatcher::tick(Control timer) {
    if (timer != 时钟1) return;
    if (!holding()) {
        scheduleTick(k_);
        replayHeld();
        refreshGrowthChart(k_);
        return;
    }
    // Judged later by the second it came in, so that a scheduled second that
    // falls inside a cleanup still has its check. A tick of a timer stopped
    // by a held click that came before it would not have come at all.
    const DateTime arrived = currentTime(k_.os);
    held_.push_back([this, arrived] {
        if (k_.view.isChecked(选择框1)) scheduleTickAt(k_, arrived);
    });
}

void Dispatcher::endRequested(bool now) {
    // The process may die once this returns: the database first gets its
    // recovery model back, whatever the cleanup below has reached.
    if (now && k_.cleanup.running > 0 && k_.cleanup.restoreRecovery) k_.cleanup.restoreRecovery();
    handle([this] {
        k_.view.destroyWindow(Window::Main);
        held_.clear();  // ending: nothing more is started, no box is put up
    });
}

std::string Dispatcher::endBlocker() {
    return k_.cleanup.running > 0 ? std::string("正在恢复数据库的恢复模式") : std::string();
}
