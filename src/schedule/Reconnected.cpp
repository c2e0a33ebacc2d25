#include "schedule/Reconnected.h"

#include "app/View.h"
#include "core/AppState.h"
#include "sql/LogStatus.h"
#include "sql/SqlSession.h"

void showReconnected(Karvath& k) {
    View& v = k.view;
    v.setText(按钮_连接, "正在连接");
    v.setEnabled(按钮_连接, false);
    v.setEnabled(按钮_一键清理, true);
    v.setEnabled(选择框1, true);
    v.setEnabled(按钮_获取本机ip, false);
    v.setEnabled(编辑框_IP, false);
    v.setEnabled(编辑框_用户名, false);
    v.setEnabled(编辑框_密码, false);
    v.setEnabled(透明标签_log状态, true);
    // On this machine's disk only when the address is this machine's: a
    // server elsewhere has its sizes and free space from its catalogue, as
    // every later check of it does.
    refreshLogStatus(k);
    // A listing cut short by a timeout: the chooser keeps its items rather
    // than wait once more for a server that is not answering.
    if (k.db.lastFailure() != SqlFailure::Timeout) fillDatabaseList(k);
    v.selectByText(组合框_库名, k.state.selectedDatabase);
    v.setText(按钮_连接, "已连接");
}
