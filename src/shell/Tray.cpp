/*
 * Handles the tray icon and window closing. Closing hides the window and sets the tray icon again.
 * A tray double-click or 显示主菜单 shows the window, a right click pops up the tray menu, and 退出
 * destroys the window after a yes answer.
 */
#include "shell/Tray.h"

#include "app/View.h"
#include "shell/GrowthChart.h"

namespace {
// These are the action numbers onTrayEvent receives; action 1 does nothing here.
constexpr int kTrayDoubleClick = 2;
constexpr int kTrayContextMenu = 3;
}  // namespace

void showMainWindow(Karvath& k) {
    k.view.setVisible(Window::Main, true);
    k.view.setNormalState(Window::Main);
}

bool onCloseRequested(Karvath& k) {
    k.view.setVisible(Window::Main, false);
    k.view.setTrayIcon(Window::Main, k.view.windowIcon(Window::Main), "Karvath");
    return false;
}

void onTrayEvent(Karvath& k, int action) {
    if (action == kTrayDoubleClick) {
        showMainWindow(k);
    } else if (action == kTrayContextMenu) {
        k.view.popupTrayMenu(Window::Main, 托盘菜单);
    }
}

void onTrayMenuSelected(Karvath& k, Control item) {
    if (item == 显示主菜单) {
        showMainWindow(k);
    } else if (item == 日志增长图) {
        onGrowthChartChosen(k);
    } else if (item == 退出) {
        if (k.view.showMessage("是否退出程序?", MB_YESNO, std::string("提示:")) == MR_YES)
            k.view.destroyWindow(Window::Main);
    }
}
