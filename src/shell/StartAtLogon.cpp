/*
 * Applies the start-at-logon box after it toggles. When checked, it saves "true" only if
 * registration succeeds, with a message either way; when unchecked, it unregisters without looking
 * at the result and saves "false".
 */
#include "shell/StartAtLogon.h"

#include "app/View.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/Platform.h"

void onStartAtLogonClicked(Karvath& k) {
    if (k.view.isChecked(选择框_开机自启)) {
        const std::string executable = executableFilePath(k.runDirectory, k.executableName);
        if (k.os.registerAtLogon(executable)) {
            saveSetting(k, "配置", "开机自启", "true");
            k.view.showMessage("设置开机自启动成功！");
        } else {
            k.view.showMessage("设置开机自启动失败！");
        }
    } else {
        k.os.unregisterAtLogon();
        saveSetting(k, "配置", "开机自启", "false");
    }
}
