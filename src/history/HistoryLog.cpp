#include "history/HistoryLog.h"

#include <algorithm>

#include "app/View.h"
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
    if (line.source == kBeforeCleanup) {
        s.cleanupBeforeKb = line.logKb;
    } else if (line.source == kAfterCleanup) {
        s.lastCleanupSeconds = at;
        s.lastCleanupFreedKb.reset();
        if (s.cleanupBeforeKb) s.lastCleanupFreedKb = *s.cleanupBeforeKb - line.logKb;
        s.cleanupBeforeKb.reset();
    }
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

// Keeps the file's last bytes, `bytes` being the ones just read or written after `memory.tail`.
void keepTail(HistoryMemory& memory, std::string_view bytes) {
    if (bytes.size() >= kHistoryTailBytes) {
        memory.tail.assign(bytes.substr(bytes.size() - kHistoryTailBytes));
        return;
    }
    memory.tail.append(bytes);
    if (memory.tail.size() > kHistoryTailBytes)
        memory.tail.erase(0, memory.tail.size() - kHistoryTailBytes);
}

// Hands the file from byte `from` on to the reader; false when it cannot be read.
bool readInto(Platform& os, const std::string& path, std::int64_t from, HistoryReader& reader) {
    return os.readFileFrom(path, from, [&reader](std::string_view piece) {
        reader.feed(piece);
        return true;
    });
}

// The file as it is, its new lines added, thinned back under its bound: read
// and thinned line by line, never held whole. A torn last line goes.
bool compact(Platform& os, const std::string& path, HistoryMemory& memory, const DateTime& now) {
    HistoryThinner thinner(now, kHistoryCompactBytes);
    const auto keep = [&thinner](std::string_view raw, const HistoryLine* line) {
        thinner.add(raw, line);
    };
    HistoryReader file(keep, true);
    if (!readInto(os, path, 0, file)) return false;
    HistoryReader waiting(keep, true);
    waiting.feed(memory.pending);
    const std::string text = thinner.finish();
    if (!os.replaceFileNoFollow(path, text)) return false;
    memory.fileBytes = text.size();
    memory.tail.clear();
    keepTail(memory, text);
    // Lines it could not read may keep it over the bound: it is thinned again
    // only after as many appends as a file within its bound takes.
    memory.compactAt =
        std::max(kHistoryMaxBytes, text.size() + (kHistoryMaxBytes - kHistoryCompactBytes));
    return true;
}

// The bytes at the front of `pending` that are whole lines the file holds
// from `from` on: an append that failed part way (a full disk) may have put
// some of them there.
std::size_t linesInTheFile(Platform& os, const std::string& path, std::int64_t from,
                           const std::string& pending) {
    std::size_t same = 0;
    bool differs = false;
    os.readFileFrom(path, from, [&](std::string_view piece) {
        const std::size_t n = std::min(piece.size(), pending.size() - same);
        std::size_t i = 0;
        while (i < n && piece[i] == pending[same + i]) ++i;
        same += i;
        differs = i < n;
        return !differs && same < pending.size();
    });
    const std::size_t lineEnd = std::string_view(pending).substr(0, same).rfind('\n');
    return lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
}

// Keeps the waiting lines within their bound: the newest stay.
void boundPending(HistoryMemory& memory) {
    if (memory.pending.size() <= kPendingBytes) return;
    std::size_t cut = memory.pending.size() - kPendingBytes;
    const std::size_t lineEnd = memory.pending.find('\n', cut - 1);
    cut = lineEnd == std::string::npos ? memory.pending.size() : lineEnd + 1;
    memory.pending.erase(0, cut);
    memory.droppedWaiting = true;
}

// Says in the activity box what was not saved: once for a run of failed
// writes, again after a write that worked.
void sayWhatWasNotSaved(Karvath& k, HistoryMemory& memory) {
    if (memory.writeFailed && !memory.failureSaid) {
        memory.failureSaid = true;
        k.view.appendText(编辑框_log, historyFileNotice(memory.failure));
    }
    if (memory.droppedWaiting && !memory.droppedSaid) {
        memory.droppedSaid = true;
        k.view.appendText(编辑框_log, "日志历史.csv 等待写入的记录超过1MB，最早的记录已丢弃\r\n");
    }
}

}  // namespace

std::string historyFileNotice(const std::string& reason) {
    std::string line = "无法写入 日志历史.csv：" + reason;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line + "\r\n";
}

std::string seriesKey(const std::string& server, const std::string& database) {
    std::string key = server;
    key += '\0';
    key += database;
    return key;
}

namespace {

void failed(Platform& os, HistoryMemory& memory) {
    memory.writeFailed = true;
    memory.failure = os.lastFileError();
}

}  // namespace

namespace {

// The history's lock, held for as long as this lives.
//
// The lock is on a file of its own beside the history, never on the history
// itself: a rewrite replaces the history by renaming a new file over it, and
// a lock on the old file would then guard a file no longer there, while the
// next writer locks the new one. The lock file is never written, renamed or
// removed, so every writer locks the same file for as long as the folder
// lasts. (On Windows, besides, a file held open cannot be renamed over, and
// a byte-range lock on the history would keep its readers out of it.)
class HistoryLock {
public:
    HistoryLock(Platform& os, const std::string& path, const HistoryMemory& memory)
        : taken_(os.lockFile(historyLockPath(path), memory.lockWaitMs)) {
        if (!held()) reason_ = os.lastFileError();
    }
    bool held() const { return taken_.state == FileLockState::Held; }
    const std::string& reason() const { return reason_; }

private:
    HeldFileLock taken_;
    std::string reason_;
};

// Under the lock: reads the whole file into the memory.
bool readWhole(Platform& os, const std::string& path, HistoryMemory& memory) {
    HistoryMemory fresh;
    std::string key;
    HistoryReader reader([&](std::string_view, const HistoryLine* line) {
        if (line) remember(fresh, *line, key);
    });
    std::uint64_t fileBytes = 0;
    std::uint64_t wholeBytes = 0;
    std::string last;  // the last bytes read
    const bool read = os.readFileFrom(path, 0, [&](std::string_view piece) {
        reader.feed(piece);
        last.append(piece);
        if (last.size() > 2 * kHistoryTailBytes) last.erase(0, last.size() - kHistoryTailBytes);
        return true;
    });
    if (read) {
        fileBytes = reader.bytes();
        wholeBytes = reader.wholeBytes();
    } else {
        const std::string reason = os.lastFileError();
        // One that is there but cannot be read is left alone until it can.
        if (os.exists(path)) {
            memory.writeFailed = true;
            memory.failure = reason;
            return false;
        }
        fresh.series.clear();
    }
    if (memory.appendedFrom >= 0) {
        // An append failed: the whole lines of it that reached the file are
        // there and wait no more; a torn rest is cut below.
        memory.pending.erase(0, linesInTheFile(os, path, memory.appendedFrom, memory.pending));
        memory.appendedFrom = -1;
    }
    bool pendingWritten = false;
    if (wholeBytes < fileBytes) {
        // A crash or a full disk tore the last line: appending after it would
        // glue the next line to it. Only that unterminated rest is cut.
        if (fileBytes > kHistoryMaxBytes) {
            if (!compact(os, path, memory, os.now())) {
                failed(os, memory);
                return false;
            }
            fileBytes = memory.fileBytes;
            pendingWritten = true;
            last = memory.tail;
        } else {
            std::string bytes;
            if (!os.readFile(path, bytes) || bytes.size() < wholeBytes) {
                failed(os, memory);
                return false;
            }
            bytes.resize(static_cast<std::size_t>(wholeBytes));
            if (!os.replaceFileNoFollow(path, bytes)) {
                failed(os, memory);
                return false;
            }
            fileBytes = bytes.size();
            last = bytes;
        }
    }
    // Read anew after a failed write: the warnings already given stay given.
    for (auto& [name, s] : memory.series) {
        const auto found = fresh.series.find(name);
        if (found != fresh.series.end()) found->second.warnedDay = s.warnedDay;
        else if (s.warnedDay >= 0) fresh.series[name].warnedDay = s.warnedDay;
    }
    memory.series.swap(fresh.series);
    HistoryReader waiting([&](std::string_view, const HistoryLine* line) {
        if (line) remember(memory, *line, key);
    });
    waiting.feed(memory.pending);
    if (pendingWritten) memory.pending.clear();  // the thinning wrote them
    memory.fileBytes = static_cast<std::size_t>(fileBytes);
    memory.tail.clear();
    keepTail(memory, last);
    memory.loaded = true;
    return true;
}

// Under the lock, the file read before: reads the lines other writers added
// after what was read. False when the file must be read again whole: it is
// gone, it no longer holds the bytes last read where they were (another
// writer rewrote it), or it ends in a torn line.
bool catchUp(Platform& os, const std::string& path, HistoryMemory& memory) {
    const std::string& tail = memory.tail;
    std::size_t same = 0;
    bool differs = false;
    std::vector<HistoryLine> added;
    HistoryReader reader([&added](std::string_view, const HistoryLine* line) {
        if (line) added.push_back(*line);
    });
    std::string last;
    const std::int64_t from = static_cast<std::int64_t>(memory.fileBytes - tail.size());
    const bool read = os.readFileFrom(path, from, [&](std::string_view piece) {
        if (same < tail.size()) {
            const std::size_t n = std::min(piece.size(), tail.size() - same);
            if (piece.substr(0, n) != std::string_view(tail).substr(same, n)) {
                differs = true;
                return false;
            }
            same += n;
            piece.remove_prefix(n);
        }
        reader.feed(piece);
        last.append(piece);
        if (last.size() > 2 * kHistoryTailBytes) last.erase(0, last.size() - kHistoryTailBytes);
        return true;
    });
    if (!read || differs || same < tail.size() || reader.wholeBytes() < reader.bytes())
        return false;
    std::string key;
    for (const HistoryLine& line : added) remember(memory, line, key);
    memory.fileBytes += static_cast<std::size_t>(reader.bytes());
    keepTail(memory, last);
    return true;
}

// Under the lock: the file read whole the first time, then what was added.
bool readNew(Platform& os, const std::string& path, HistoryMemory& memory) {
    if (memory.loaded && catchUp(os, path, memory)) return true;
    memory.loaded = false;
    return readWhole(os, path, memory);
}

}  // namespace

std::string historyLockPath(const std::string& path) { return path + ".lock"; }

bool loadHistory(Platform& os, const std::string& path, HistoryMemory& memory) {
    if (memory.loaded) return true;
    const HistoryLock lock(os, path, memory);
    return lock.held() && readWhole(os, path, memory);
}

bool refreshHistory(Platform& os, const std::string& path, HistoryMemory& memory) {
    const HistoryLock lock(os, path, memory);
    return lock.held() && readNew(os, path, memory);
}

bool appendHistory(Platform& os, const std::string& path, HistoryMemory& memory,
                   const std::vector<HistoryLine>& lines, const DateTime& now) {
    // Held from the reading that decides where and how to write until the
    // write is done, so that no other writer's line falls between them.
    const HistoryLock lock(os, path, memory);
    const bool loaded = lock.held() && readNew(os, path, memory);
    std::string key;
    for (const HistoryLine& line : lines) {
        memory.pending += historyLineText(line);
        remember(memory, line, key);
    }
    boundPending(memory);
    if (!lock.held()) {
        // Another writer kept it through the wait, or there is none to be
        // had: the lines wait, as for any write that failed.
        memory.writeFailed = true;
        memory.failure = lock.reason();
        return false;
    }
    if (!loaded || memory.pending.empty()) return loaded;
    bool written;
    if (memory.fileBytes == 0) {
        const std::string text = historyHeader() + memory.pending;
        written = os.replaceFileNoFollow(path, text);
        if (written) {
            memory.fileBytes = text.size();
            memory.tail.clear();
            keepTail(memory, text);
        }
    } else if (memory.fileBytes + memory.pending.size() > memory.compactAt) {
        written = compact(os, path, memory, now);
    } else {
        memory.appendedFrom = static_cast<std::int64_t>(memory.fileBytes);
        written = os.appendFileNoFollow(path, memory.pending);
        if (written) {
            memory.fileBytes += memory.pending.size();
            keepTail(memory, memory.pending);
        }
    }
    if (written) {
        memory.pending.clear();
        memory.appendedFrom = -1;
        memory.writeFailed = false;
        memory.failureSaid = false;
        memory.droppedWaiting = false;
        memory.droppedSaid = false;
    } else {
        failed(os, memory);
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
    // What other writers added since the last listing counts too.
    const bool refreshed = refreshHistory(k.os, path, memory);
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
    // Lines a failed write or a busy lock left waiting go now too. A listing
    // that waited for the lock in vain does not wait a second time: the lock
    // is taken only if it is free at once.
    if (!lines.empty() || !memory.pending.empty()) {
        const int wait = memory.lockWaitMs;
        if (!refreshed) memory.lockWaitMs = 0;
        appendHistory(k.os, path, memory, lines, now);
        memory.lockWaitMs = wait;
    }
    sayWhatWasNotSaved(k, memory);
}

void recordMeasurement(Karvath& k, const LogMeasurement& log, const char* source) {
    const DateTime now = k.os.now();
    HistoryMemory& memory = historyMemory(k);
    appendHistory(k.os, historyPath(k.runDirectory), memory,
                  {HistoryLine{now, k.state.serverAddress, log.database, log.logFile, log.logKb,
                               log.freeKb, source}},
                  now);
    sayWhatWasNotSaved(k, memory);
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
