#include "shell/GrowthChart.h"

#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "history/History.h"

namespace {

// The server whose history is shown: the one of this run's connection, or
// before any the one saved by the last that succeeded.
std::string chartServer(Karvath& k) {
    if (!k.state.serverAddress.empty()) return k.state.serverAddress;
    return readSetting(k.os, settingsPath(k.runDirectory), "配置", "ip");
}

}  // namespace

void openGrowthChart(Karvath& k, const std::string& database) {
    GrowthChartData data;
    data.database = database;
    data.now = currentTime(k.os);
    // Read only now, when asked for: the start and the listings never read it.
    data.lines = readHistory(k.os, k.runDirectory, chartServer(k), database);
    for (auto it = data.lines.rbegin(); it != data.lines.rend(); ++it) {
        if (it->freeKb) {
            data.freeKb = it->freeKb;
            break;
        }
    }
    data.forecast = forecastGrowth(data.lines, data.now, data.freeKb);
    k.view.showGrowthChart(data);
}

void onLogRowDoubleClicked(Karvath& k, int row) {
    const auto& listed = k.state.listedDatabases;
    if (row < 0 || static_cast<std::size_t>(row) >= listed.size()) return;
    openGrowthChart(k, listed[static_cast<std::size_t>(row)]);
}

void onGrowthChartChosen(Karvath& k) {
    if (k.state.selectedDatabase.empty()) {
        k.view.showMessage("请指定数据库");
        return;
    }
    openGrowthChart(k, k.state.selectedDatabase);
}
