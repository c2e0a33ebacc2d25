#include "shell/GrowthChart.h"

#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "history/HistoryFile.h"
#include "platform/Platform.h"

namespace {

// The server whose history is shown: the one of this run's connection, or
// before any the one saved by the last that succeeded.
std::string chartServer(Karvath& k) {
    if (!k.state.serverAddress.empty()) return k.state.serverAddress;
    return readSetting(k.os, settingsPath(k.runDirectory), "配置", "ip");
}

// The chart of one server's database as the history file holds it now.
GrowthChartData readGrowthChart(Karvath& k, const std::string& server,
                                const std::string& database) {
    GrowthChartData data;
    data.server = server;
    data.database = database;
    data.now = currentTime(k.os);
    // Read only now, when asked for: the start and the listings never read it.
    const std::string path = historyPath(k.runDirectory);
    data.historyBytes = k.os.fileSize(path).bytes;
    data.lines = readHistory(k.os, k.runDirectory, server, database);
    for (auto it = data.lines.rbegin(); it != data.lines.rend(); ++it) {
        if (it->freeKb) {
            data.freeKb = it->freeKb;
            break;
        }
    }
    data.forecast = forecastGrowth(data.lines, data.now, data.freeKb);
    return data;
}

}  // namespace

void openGrowthChart(Karvath& k, const std::string& database) {
    k.view.showGrowthChart(readGrowthChart(k, chartServer(k), database));
}

void refreshGrowthChart(Karvath& k) {
    const GrowthChartData* shown = k.view.shownGrowthChart();
    if (!shown) return;
    // The file is only appended to, or thinned: a line added changes its size.
    if (k.os.fileSize(historyPath(k.runDirectory)).bytes == shown->historyBytes) return;
    const std::string server = shown->server, database = shown->database;
    k.view.updateGrowthChart(readGrowthChart(k, server, database));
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
