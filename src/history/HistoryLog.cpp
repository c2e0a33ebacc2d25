#include "history/HistoryLog.h"

#include "core/AppState.h"
#include "history/HistoryFile.h"
#include "platform/Platform.h"

namespace {

// Lines a locked or full disk kept out of the file wait up to this much.
constexpr std::size_t kPendingBytes = 1024 * 1024;
// The forecast window of one database holds at most this many sizes: a log
// measured more often than every 20 minutes for 14 days loses its oldest.
constexpr std::size_t kWindowPoints = 1024;

bool dropped(std::int64_t before, std::int64_t after) { return after * 10 < before * 9; }

// `key` is scratch space, kept between calls so that reading a file does not
// allocate a key per line.
void remember(HistoryMemory& memory, const HistoryLine& line, std::string& key) {
    key.assign(line.server);
    key += '\0';
    key += line.database;
    auto found = memory.series.find(key);
    if (found == memory.series.end())
        found = memory.series.emplace(key, HistoryMemory::Series{}).first;
    HistoryMemory::Series& s = found->second;
    const std::int64_t at = toSeconds(line.time);
    s.lastKb = line.logKb;
    s.lastSeconds = at;
    s.lastFreeKb = line.freeKb;
    if (!s.window.empty() && dropped(s.window.back().kb, line.logKb)) s.window.clear();
    s.window.push_back({at, line.logKb});
    // Sizes older than the forecast looks at go in bunches (the forecast skips
    // them meanwhile), not one at a time.
    std::size_t old = 0;
    while (old < s.window.size() && s.window[old].seconds < at - kForecastWindowSeconds) ++old;
    if (s.window.size() - old > kWindowPoints) old = s.window.size() - kWindowPoints;
    if (old >= 64 || s.window.size() > kWindowPoints)
        s.window.erase(s.window.begin(), s.window.begin() + static_cast<std::ptrdiff_t>(old));
}

// The file as it is, its new lines added, thinned back under its bound.
bool compact(Platform& os, const std::string& path, HistoryMemory& memory, const DateTime& now) {
    std::string bytes;
    if (!os.readFile(path, bytes)) return false;
    std::vector<HistoryLine> lines = parseHistory(bytes).lines;
    for (HistoryLine& line : parseHistory(memory.pending).lines) lines.push_back(std::move(line));
    const std::string text = historyFileText(thinHistory(lines, now, kHistoryCompactBytes));
    if (!os.replaceFile(path, text)) return false;
    memory.fileBytes = text.size();
    return true;
}

}  // namespace

std::string seriesKey(const std::string& server, const std::string& database) {
    std::string key = server;
    key += '\0';
    key += database;
    return key;
}

bool loadHistory(Platform& os, const std::string& path, HistoryMemory& memory) {
    if (memory.loaded) return true;
    std::string bytes;
    if (!os.readFile(path, bytes)) {
        // One that is there but cannot be read is left alone until it can.
        if (os.exists(path)) return false;
        bytes.clear();
    }
    const ParsedHistory parsed = parseHistory(bytes);
    if (parsed.wholeBytes < bytes.size()) {
        // A crash tore the last line: appending after it would glue the next
        // line to it.
        bytes.resize(parsed.wholeBytes);
        if (!os.replaceFile(path, bytes)) return false;
    }
    // Read anew after a failed write: the warnings already given stay given.
    for (auto& [key, s] : memory.series) {
        const std::int64_t warned = s.warnedDay;
        s = HistoryMemory::Series{};
        s.warnedDay = warned;
    }
    std::string key;
    for (const HistoryLine& line : parsed.lines) remember(memory, line, key);
    for (const HistoryLine& line : parseHistory(memory.pending).lines) remember(memory, line, key);
    memory.fileBytes = bytes.size();
    memory.loaded = true;
    return true;
}

bool appendHistory(Platform& os, const std::string& path, HistoryMemory& memory,
                   const std::vector<HistoryLine>& lines, const DateTime& now) {
    const bool loaded = loadHistory(os, path, memory);
    std::string key;
    for (const HistoryLine& line : lines) {
        memory.pending += historyLineText(line);
        remember(memory, line, key);
    }
    if (memory.pending.size() > kPendingBytes) memory.pending.clear();
    if (!loaded || memory.pending.empty()) return loaded;
    bool written;
    if (memory.fileBytes == 0) {
        const std::string text = historyHeader() + memory.pending;
        written = os.replaceFile(path, text);
        if (written) memory.fileBytes = text.size();
    } else if (memory.fileBytes + memory.pending.size() > kHistoryMaxBytes) {
        written = compact(os, path, memory, now);
    } else {
        written = os.appendFile(path, memory.pending);
        if (written) memory.fileBytes += memory.pending.size();
    }
    if (written) {
        memory.pending.clear();
    } else {
        // Part of it may be in the file now: read it again, torn line and all,
        // before the next write.
        memory.loaded = false;
    }
    return written;
}

HistoryMemory& historyMemory(Karvath& k) {
    if (!k.history) k.history = std::make_shared<HistoryMemory>();
    return *k.history;
}

void recordListing(Karvath& k, const std::vector<LogMeasurement>& logs) {
    HistoryMemory& memory = historyMemory(k);
    const std::string path = historyPath(k.runDirectory);
    loadHistory(k.os, path, memory);
    const DateTime now = k.os.now();
    const std::int64_t current = toSeconds(now);
    std::vector<HistoryLine> lines;
    for (const LogMeasurement& log : logs) {
        const auto found = memory.series.find(seriesKey(k.state.serverAddress, log.database));
        if (found != memory.series.end()) {
            const HistoryMemory::Series& s = found->second;
            // A clock set back counts as time passed.
            const bool hourPassed = current - s.lastSeconds >= 3600 || current < s.lastSeconds;
            if (s.lastKb == log.logKb && !hourPassed) continue;
        }
        lines.push_back(HistoryLine{now, k.state.serverAddress, log.database, log.logFile,
                                    log.logKb, log.freeKb, kFromListing});
    }
    if (!lines.empty()) appendHistory(k.os, path, memory, lines, now);
}

void recordMeasurement(Karvath& k, const LogMeasurement& log, const char* source) {
    const DateTime now = k.os.now();
    appendHistory(k.os, historyPath(k.runDirectory), historyMemory(k),
                  {HistoryLine{now, k.state.serverAddress, log.database, log.logFile, log.logKb,
                               log.freeKb, source}},
                  now);
}

Forecast forecastOf(Karvath& k, const std::string& database, std::optional<std::int64_t> freeKb) {
    HistoryMemory& memory = historyMemory(k);
    loadHistory(k.os, historyPath(k.runDirectory), memory);
    const auto found = memory.series.find(seriesKey(k.state.serverAddress, database));
    if (found == memory.series.end()) return {};
    return forecastGrowth(found->second.window, k.os.now(), freeKb);
}

std::optional<std::int64_t> lastFreeKb(Karvath& k, const std::string& database) {
    HistoryMemory& memory = historyMemory(k);
    loadHistory(k.os, historyPath(k.runDirectory), memory);
    const auto found = memory.series.find(seriesKey(k.state.serverAddress, database));
    if (found == memory.series.end()) return std::nullopt;
    return found->second.lastFreeKb;
}

bool takeDailyWarning(Karvath& k, const std::string& database) {
    HistoryMemory::Series& s = historyMemory(k).series[seriesKey(k.state.serverAddress, database)];
    const std::int64_t today = toSeconds(k.os.now()) / 86400;
    if (s.warnedDay == today) return false;
    s.warnedDay = today;
    return true;
}
