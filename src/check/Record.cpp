#include "check/Record.h"

#include <chrono>

#include "check/Cleanup.h"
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
            std::optional<std::int64_t> freeKb;
            if (d.volumeFreeBytes) freeKb = *d.volumeFreeBytes / 1024;
            if (d.sizeBytes)
                lines.push_back(HistoryLine{now, server.address, d.name, d.logFile,
                                            *d.sizeBytes / 1024, freeKb, kFromCheck});
            // A cleanup's two measurements, as the window records its own: the
            // forecast starts again after it, and the last cleanup is read back
            // from them.
            if (d.cleanup && d.cleanup->stopped == CleanupStop::None) {
                const CleanupResult& c = *d.cleanup;
                if (c.before.bytes)
                    lines.push_back(HistoryLine{c.started, server.address, d.name, d.logFile,
                                                *c.before.bytes / 1024, freeKb, kBeforeCleanup});
                if (c.after.bytes)
                    lines.push_back(HistoryLine{c.finished, server.address, d.name, d.logFile,
                                                *c.after.bytes / 1024, freeKb, kAfterCleanup});
            }
        }
    }
    if (!lines.empty() && !appendHistory(os, path, memory, lines, now)) return false;
    if (lines.empty() && !loadHistory(os, path, memory)) return false;
    // The file's times are local; seconds since 1970 (UTC) are theirs moved by
    // this moment's offset from UTC (a change to or from summer time since
    // moves an older cleanup by that hour).
    const std::int64_t utcNow = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t offset = utcNow - toSeconds(now);
    for (ServerResult& server : servers) {
        for (DatabaseResult& d : server.databases) {
            const auto found = memory.series.find(seriesKey(server.address, d.name));
            if (found == memory.series.end()) continue;
            const HistoryMemory::Series& series = found->second;
            if (series.lastCleanupSeconds) {
                d.lastCleanupSeconds = static_cast<double>(*series.lastCleanupSeconds + offset);
                d.lastCleanupFreedBytes.reset();
                if (series.lastCleanupFreedKb) d.lastCleanupFreedBytes = *series.lastCleanupFreedKb * 1024;
            }
            if (!d.sizeBytes) continue;
            std::optional<std::int64_t> freeKb;
            if (d.volumeFreeBytes) freeKb = *d.volumeFreeBytes / 1024;
            d.daysUntilFull = forecastGrowth(series.window, now, freeKb).daysLeft;
        }
    }
    return true;
}
