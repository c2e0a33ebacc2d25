#include "shell/Start.h"

#include "app/View.h"
#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "schedule/Reconnected.h"
#include "schedule/ScheduleEditor.h"
#include "sql/LogStatus.h"
#include "sql/Reconnect.h"
#include "sql/SqlSession.h"

int countRunningCopies(Karvath& k) { return k.os.countProcesses(k.executableName); }

bool mayRun(Platform& os, const std::string& runDirectory, const std::string& executableName) {
    // Counting processes alone lets two copies started together each see the
    // other and both end; a lock goes to exactly one of them.
    const InstanceLock folder = os.holdInstanceLock(InstanceLockKind::Folder, runDirectory);
    // Only the holder of the folder's lock contends for the name's: a copy
    // without it taking the name's lock could refuse the one that has it.
    const InstanceLock name = folder == InstanceLock::Held
                                  ? os.holdInstanceLock(InstanceLockKind::Name, executableName)
                                  : InstanceLock::Unavailable;
    bool runs = folder == InstanceLock::Held && name == InstanceLock::Held;
    if (folder != InstanceLock::HeldElsewhere && name != InstanceLock::HeldElsewhere && !runs)
        runs = os.countProcesses(executableName) < 2;  // no lock to be had
    // A refused copy keeps nothing: a copy started after it is not refused for it.
    if (!runs) os.releaseInstanceLocks();
    return runs;
}

void onMainWindowCreated(Karvath& k) {
    if (!mayRun(k.os, k.runDirectory, k.executableName)) {
        k.view.destroyWindow(Window::Main);
        k.view.showMessage("程序已经启动");
        return;
    }
    // Read once, whole: every key comes from these bytes.
    std::string settings;
    const SettingsRead found = readSettingsFile(k.os, settingsPath(k.runDirectory), settings);
    // A program that has saved settings starts in the tray only; one whose
    // settings file is refused starts as on a first start, in the open.
    if (found == SettingsRead::TooLarge || !k.os.exists(settingsPath(k.runDirectory)))
        k.view.setVisible(Window::Main, true);
    k.view.setTrayIcon(Window::Main, k.view.windowIcon(Window::Main), "Karvath");
    if (found == SettingsRead::TooLarge) {
        k.view.appendText(编辑框_log,
                          "无法读取 配置文件.ini：文件大于 1 MB，已按首次启动处理，文件未改动\r\n");
    }
    restoreSavedState(k, settings);
}

namespace {

std::string setting(const std::string& settings, const std::string& section,
                    const std::string& key) {
    return settingIn(settings, section, key);
}

// Connects to the saved server without asking; silent when that fails.
void reconnect(Karvath& k, const std::string& ip, const std::string& user, const std::string& password) {
    k.state.serverAddress = ip;
    k.state.userName = user;
    k.state.password = password;
    if (reopenSession(k)) showReconnected(k);
}

}  // namespace

void restoreSavedState(Karvath& k) {
    std::string settings;
    readSettingsFile(k.os, settingsPath(k.runDirectory), settings);
    restoreSavedState(k, settings);
}

void restoreSavedState(Karvath& k, const std::string& settings) {
    View& v = k.view;
    const std::string ip = setting(settings, "配置", "ip");
    const std::string user = setting(settings, "配置", "用户名");
    const std::string password = setting(settings, "配置", "密码");
    v.setText(编辑框_IP, ip);
    v.setText(编辑框_用户名, user);
    v.setText(编辑框_密码, password);
    const std::string hour = setting(settings, "定时配置", "时");
    const std::string minute = setting(settings, "定时配置", "分");
    const std::string second = setting(settings, "定时配置", "秒");

    k.state.selectedDatabase = setting(settings, "配置", "指定库");
    const std::string unattendedSetting = setting(settings, "配置", "是否挂机");
    v.setChecked(选择框_开机自启, setting(settings, "配置", "开机自启") == "true");

    restoreSchedule(k, settings, hour, minute, second);

    const bool unattended = unattendedSetting == "是";
    v.setChecked(选择框1, unattended);
    v.setPeriod(时钟1, unattended ? 1000 : 0);
    if (unattended) reconnect(k, ip, user, password);
}
