#include "check/Record.h"

#include "history/History.h"
#include "history/HistoryLog.h"
#include "platform/Platform.h"

namespace {

// A check waits this long at most for a window's or another check's lock on
// the history: no one is waiting for its answer meanwhile, and the holder's
// longest hold, a thinning of the whole file, takes well under a second.
constexpr int kCheckLockWaitMs = 10000;

}  // namespace

bool recordAndForecast(Platform& os, const std::string& stateDir,
                       std::vector<ServerResult>& servers) {
    const std::string path = historyPath(stateDir);
    const DateTime now = os.now();
    HistoryMemory memory;
    memory.lockWaitMs = kCheckLockWaitMs;
    std::vector<HistoryLine> lines;
    for (const ServerResult& server : servers) {
        for (const DatabaseResult& d : server.databases) {
            if (!d.sizeBytes) continue;
            std::optional<std::int64_t> freeKb;
            if (d.volumeFreeBytes) freeKb = *d.volumeFreeBytes / 1024;
            lines.push_back(HistoryLine{now, server.address, d.name, d.logFile, *d.sizeBytes / 1024,
                                        freeKb, kFromCheck});
        }
    }
    if (!lines.empty() && !appendHistory(os, path, memory, lines, now)) return false;
    if (lines.empty() && !loadHistory(os, path, memory)) return false;
    for (ServerResult& server : servers) {
        for (DatabaseResult& d : server.databases) {
            if (!d.sizeBytes) continue;
            const auto found = memory.series.find(seriesKey(server.address, d.name));
            if (found == memory.series.end()) continue;
            std::optional<std::int64_t> freeKb;
            if (d.volumeFreeBytes) freeKb = *d.volumeFreeBytes / 1024;
            d.daysUntilFull = forecastGrowth(found->second.window, now, freeKb).daysLeft;
        }
    }
    return true;
}
