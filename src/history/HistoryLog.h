#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Karvath.h"
#include "history/History.h"
#include "history/HistoryFile.h"

// Recording measurements in 日志历史.csv while the program runs. The file is
// read once, as a stream, at the first measurement or forecast of the run
// (never at start), and then only appended to; it is rewritten whole (through
// replaceFile, like log.txt) only to cut a torn last line or to thin it at its
// bound. It is never written through a link in its place. A write that fails
// is said once in the activity box, again only after one has worked.
//
// Other programs may write the same file meanwhile: karvath-check, another
// check, a window of another folder sharing it. Every read that decides a
// write, every append and every rewrite happens under the system's lock on
// 日志历史.csv.lock beside the file (historyLockPath). Before each listing
// and each write, the lines others added since the last read are read from
// where that read ended (only those); a file that shrank or no longer holds
// at that place the bytes last read is one another writer rewrote, and is read
// again whole.

// The window waits this long at most for another writer's lock: the
// window's thread must keep answering. Another writer holds the lock for
// an append (milliseconds) or a thinning of the whole file (a few hundred
// milliseconds at its bound, on a slow disk).
constexpr int kWindowLockWaitMs = 500;
// The bytes before the end of what was read that tell the file is still the
// one read.
constexpr std::size_t kHistoryTailBytes = 4096;

// The lock file of the history at `path`: the path with ".lock" added.
std::string historyLockPath(const std::string& path);

// What the program keeps of its history between measurements: per server and
// database the last line's size and time, the volume's last known free space,
// and the sizes the forecast looks at (the last 14 days after the latest drop).
struct HistoryMemory {
    struct Series {
        std::int64_t lastKb = -1;  // -1: no line yet
        std::int64_t lastSeconds = 0;
        std::optional<std::int64_t> lastFreeKb;
        std::vector<GrowthPoint> window;
        std::int64_t warnedDay = -1;  // the day of the last growth warning
        // The last cleanup the file records (a 清理后 line; the 清理前 line
        // before it gives what it freed), by the window or a check.
        std::optional<std::int64_t> cleanupBeforeKb;  // a 清理前 line waiting for its 清理后
        std::optional<std::int64_t> lastCleanupSeconds;  // toSeconds of its 清理后 line
        std::optional<std::int64_t> lastCleanupFreedKb;
    };
    bool loaded = false;  // the file was read (or found missing) this run
    std::size_t fileBytes = 0;
    std::size_t compactAt = kHistoryMaxBytes;  // the size past which the file is thinned
    std::string pending;  // lines a failed write left for the next one, at most 1 MB: the newest
    // The file's size before an append that failed: the lines of it that
    // reached the file are not written again. -1: none failed.
    std::int64_t appendedFrom = -1;
    // Since the last write that worked: a write failed, and why; whether the
    // activity box was told; whether waiting lines were dropped, and told.
    bool writeFailed = false;
    std::string failure;
    bool failureSaid = false;
    bool droppedWaiting = false;
    bool droppedSaid = false;
    // The file's last bytes as last read or written (at most kHistoryTailBytes,
    // ending at fileBytes): while the file holds them there it is the file read.
    std::string tail;
    // How long a write waits for another writer's lock before its lines wait
    // in memory for the next write.
    int lockWaitMs = kWindowLockWaitMs;
    std::unordered_map<std::string, Series> series;  // by server, '\0', database
    // When the listings last asked the server for its volumes' free space.
    std::string volumesServer;
    std::int64_t volumesAskedAt = 0;
    // The forecast of the unattended check under way, for its warning line.
    std::string checkDatabase;
    std::optional<int> checkDaysLeft;
};

// The activity box's notice that the history cannot be written:
// "无法写入 日志历史.csv：" and the reason, on one line of its own.
std::string historyFileNotice(const std::string& reason);

// A log's size as one measurement found it.
struct LogMeasurement {
    std::string database;
    std::string logFile;     // the path the catalogue gives
    std::int64_t logKb = 0;  // true size in whole KB
    std::optional<std::int64_t> freeKb;
};

// The memory of this run, made at first use.
HistoryMemory& historyMemory(Karvath& k);

// The rows of a listing (来源 列表): a database's row is recorded when its size
// changed or an hour has passed since its last line.
void recordListing(Karvath& k, const std::vector<LogMeasurement>& logs);
// One measurement of the check (检测) or the cleanup (清理前, 清理后).
void recordMeasurement(Karvath& k, const LogMeasurement& log, const char* source);
// The selected server's database forecast as of now, with this free space.
Forecast forecastOf(Karvath& k, const std::string& database, std::optional<std::int64_t> freeKb);
// The free space the last line of this database recorded, if any.
std::optional<std::int64_t> lastFreeKb(Karvath& k, const std::string& database);
// True once a day per database: the growth warning may be written now.
bool takeDailyWarning(Karvath& k, const std::string& database);

// The steps below, open to tests.
std::string seriesKey(const std::string& server, const std::string& database);
// Reads the file into the memory unless done this run. A torn last line is cut
// off first. False when a file is there that cannot be read or repaired, or
// when another writer kept the lock through the wait.
bool loadHistory(Platform& os, const std::string& path, HistoryMemory& memory);
// As loadHistory, and when it was read before, reads what other writers
// added since (or the whole file again, rewritten by another). False when
// the lock was not had or the file could not be read: the memory stays as it
// was.
bool refreshHistory(Platform& os, const std::string& path, HistoryMemory& memory);
// Adds lines to the file (creating it with its header) and to the memory.
// Lines that cannot be written stay pending (up to a bound) for the next call.
bool appendHistory(Platform& os, const std::string& path, HistoryMemory& memory,
                   const std::vector<HistoryLine>& lines, const DateTime& now);
