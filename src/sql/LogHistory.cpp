/*
 * Turns file rows from the listing, the unattended check and a cleanup into history measurements
 * in whole KB, each paired with the free KB of the log's volume when known. Local free space comes
 * from this machine's disk, asked once per folder; remote free space comes from kLogVolumeQuery's
 * answer keyed by database_id, or from the last value the history holds. askForVolumes limits how
 * often a listing sends that query, with the server and time kept in the history memory.
 * recordListingHistory records a whole listing and builds its tooltip lines from forecastOf, while
 * recordCheck and recordCleanupMeasure record a single measurement.
 */
#include "sql/LogHistory.h"

#include <charconv>
#include <cmath>

#include "core/AppState.h"
#include "core/Format.h"
#include "core/ShownText.h"
#include "history/HistoryLog.h"
#include "platform/Platform.h"
#include "sql/LogFile.h"
#include "sql/LogText.h"

// Only log files (type 1) are listed, one row for each, so a database with several logs gives
// several rows for the same database_id.
const char* const kLogVolumeQuery =
    "SELECT mf.database_id, vs.available_bytes, vs.total_bytes FROM sys.master_files AS mf "
    "CROSS APPLY sys.dm_os_volume_stats(mf.database_id, mf.file_id) AS vs WHERE mf.type = 1;";

namespace {

// A byte count of -1 from localLogBytes means no size is known; the division truncates, so
// 1,500,000 bytes gives 1464 KB.
std::optional<std::int64_t> trueKbOfBytes(std::int64_t bytes) {
    if (bytes < 0) return std::nullopt;
    return bytes / 1024;
}

// Pages as cataloguePages lets them through: at most 2^31.
std::optional<std::int64_t> trueKbOfPages(std::optional<double> pages) {
    if (!pages || !std::isfinite(*pages) || *pages < 0 || *pages > kMaxLogPages)
        return std::nullopt;
    // Rounded to whole pages, then 8 KB each: 124.6 pages becomes 125 and then 1000 KB; the 2^31
    // bound keeps the product far inside int64.
    return std::llround(*pages) * 8;
}

std::optional<std::int64_t> kbOfFreeBytes(std::int64_t bytes) {
    if (bytes < 0) return std::nullopt;
    return bytes / 1024;
}

// The folder part of a path as the server gives it.
std::string folderOf(const std::string& path) {
    // Either separator ends the folder: "D:\Data\x_log.ldf" gives "D:\Data"; a path with neither
    // gives the empty string, which all such paths then share as one folder.
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Asked only of a path on this machine's own disks.
std::optional<std::int64_t> localFreeKb(Karvath& k, const std::string& path) {
    const std::string native = k.os.nativePath(path);
    if (path.empty() || !k.os.isLocalDiskPath(native)) return std::nullopt;
    return kbOfFreeBytes(k.os.volumeFreeBytes(native));
}

std::optional<std::int64_t> remoteFreeKb(Karvath& k, int databaseId) {
    // This sends the volume query on every call, without askForVolumes; a refused query gives
    // answer 0, an empty map and so no free space.
    const std::map<int, std::int64_t> volumes = readLogVolumes(k, k.db.runQuery(kLogVolumeQuery));
    const auto found = volumes.find(databaseId);
    if (found == volumes.end()) return std::nullopt;
    return found->second;
}

std::optional<LogMeasurement> measurementOf(const std::string& database, const LogFileRow& row,
                                            bool local, Karvath& k) {
    // A row with no path has no log to measure; the free space is left empty for the caller to
    // fill.
    if (!row.queried || row.path.empty()) return std::nullopt;
    LogMeasurement m{shownText(database), shownText(row.path), 0, std::nullopt};
    // A log closed to this user, or not on this machine, counts by the
    // catalogue, as its row shows it.
    const auto kb = local ? trueKbOfBytes(localLogBytes(k, row.path, row.pages))
                          : trueKbOfPages(row.pages);
    if (!kb) return std::nullopt;
    m.logKb = *kb;
    return m;
}

}  // namespace

std::optional<std::int64_t> wholeNumber(const FieldValue& v) {
    switch (v.kind) {
        case FieldValue::Kind::Int:
        case FieldValue::Kind::Short:
        case FieldValue::Kind::Byte:
            return v.integer;
        case FieldValue::Kind::Float:
        case FieldValue::Kind::Double:
            // Within 2^62 bytes, which no volume comes near.
            if (!std::isfinite(v.real) || std::fabs(v.real) > 4611686018427387904.0)
                return std::nullopt;
            return static_cast<std::int64_t>(v.real);
        case FieldValue::Kind::Text: {
            std::int64_t n = 0;
            const char* end = v.text.data() + v.text.size();
            // The whole text must be the number: "12 " or " 12" fails because parsing stops before
            // the end.
            const auto [ptr, ec] = std::from_chars(v.text.data(), end, n);
            if (ec != std::errc() || ptr != end) return std::nullopt;
            return n;
        }
        default:
            return std::nullopt;
    }
}

ListedLog listedLocalLog(Karvath& k, ResultSet files, std::int64_t bytes) {
    ListedLog log;
    log.path = k.db.readField(files, "CurrentLocation").asText();
    if (!log.path.empty()) log.kb = trueKbOfBytes(bytes);
    log.databaseId = databaseIdOf(k.db.readField(files, "database_id"));
    return log;
}

ListedLog listedRemoteLog(Karvath& k, ResultSet files, std::optional<double> pages) {
    ListedLog log;
    log.path = k.db.readField(files, "CurrentLocation").asText();
    if (!log.path.empty()) log.kb = trueKbOfPages(pages);
    log.databaseId = databaseIdOf(k.db.readField(files, "database_id"));
    return log;
}

std::map<int, std::int64_t> readLogVolumes(Karvath& k, ResultSet answer) {
    std::map<int, std::int64_t> volumes;
    if (answer == 0) return volumes;
    for (;;) {
        const FieldValue id = k.db.readField(answer, "database_id");
        // The loop has no other exit: it stops at the first row whose database_id is neither Int
        // nor Short.
        if (id.kind != FieldValue::Kind::Int && id.kind != FieldValue::Kind::Short) break;
        const auto free = wholeNumber(k.db.readField(answer, "available_bytes"));
        const auto total = wholeNumber(k.db.readField(answer, "total_bytes"));
        // A missing total does not reject the free space, only a total smaller than it; emplace
        // keeps the first row when a database_id repeats.
        if (free && *free >= 0 && (!total || (*total >= 0 && *free <= *total)))
            volumes.emplace(databaseIdOf(id), *free / 1024);
        k.db.moveNext(answer);
    }
    return volumes;
}

std::string diskTooltipLines(std::optional<std::int64_t> freeKb, std::optional<int> daysLeft) {
    std::string lines;
    // Back to bytes because localSizeText takes a byte count.
    if (freeKb) lines += "磁盘剩余：" + localSizeText(*freeKb * 1024);
    if (daysLeft) {
        if (!lines.empty()) lines += "\n";
        lines += "预计" + toText(*daysLeft) + "天后写满磁盘";
    }
    return lines;
}

bool askForVolumes(Karvath& k) {
    HistoryMemory& memory = historyMemory(k);
    const std::int64_t now = toSeconds(k.os.now());
    // A clock set back (now before the last ask) also counts as due, so a wrong future stamp
    // cannot hold the query back for good.
    const bool due = memory.volumesServer != k.state.serverAddress ||
                     now - memory.volumesAskedAt >= 3600 || now < memory.volumesAskedAt;
    if (due) {
        memory.volumesServer = k.state.serverAddress;
        memory.volumesAskedAt = now;
    }
    return due;
}

std::vector<std::string> recordListingHistory(Karvath& k, bool local, bool volumesAsked,
                                              const std::vector<std::string>& databases,
                                              const std::vector<ListedLog>& listed,
                                              ResultSet volumes) {
    const std::map<int, std::int64_t> remoteFree =
        local ? std::map<int, std::int64_t>{} : readLogVolumes(k, volumes);
    // Logs share a few folders: each folder's volume is asked once.
    std::map<std::string, std::optional<std::int64_t>> localFree;
    // Indexed like listed, so the second loop finds each row's free space; rows without a size
    // stay empty.
    std::vector<std::optional<std::int64_t>> free(listed.size());
    std::vector<LogMeasurement> measured;
    measured.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size() && i < databases.size(); ++i) {
        const ListedLog& log = listed[i];
        if (!log.kb) continue;
        if (local) {
            const std::string folder = folderOf(log.path);
            auto found = localFree.find(folder);
            if (found == localFree.end())
                found = localFree.emplace(folder, localFreeKb(k, log.path)).first;
            free[i] = found->second;
        } else if (!volumesAsked) {
            // Without a fresh volume answer, each database keeps the free space last recorded for
            // it.
            free[i] = lastFreeKb(k, shownText(databases[i]));
        } else if (const auto found = remoteFree.find(log.databaseId); found != remoteFree.end()) {
            free[i] = found->second;
        }
        measured.push_back({shownText(databases[i]), shownText(log.path), *log.kb, free[i]});
    }
    // All rows are handed to recordListing before any tooltip line asks forecastOf.
    recordListing(k, measured);
    std::vector<std::string> lines(listed.size());
    for (std::size_t i = 0; i < listed.size() && i < databases.size(); ++i) {
        if (!listed[i].kb) continue;
        lines[i] = diskTooltipLines(free[i],
                                    forecastOf(k, shownText(databases[i]), free[i]).daysLeft);
    }
    return lines;
}

std::optional<int> recordCheck(Karvath& k, const LogFileRow& row, bool local) {
    const std::string database = k.state.selectedDatabase;
    std::optional<LogMeasurement> m = measurementOf(database, row, local, k);
    if (!m) return std::nullopt;
    // A remote check runs the volume query at once instead of waiting for the hourly listing ask.
    m->freeKb = local ? localFreeKb(k, row.path) : remoteFreeKb(k, row.databaseId);
    recordMeasurement(k, *m, kFromCheck);
    return forecastOf(k, shownText(database), m->freeKb).daysLeft;
}

void recordCleanupMeasure(Karvath& k, const std::string& database, const LogFileRow& row,
                          bool local, const char* source) {
    std::optional<LogMeasurement> m = measurementOf(database, row, local, k);
    if (!m) return;
    // A remote volume is asked with the listings, one of which the cleanup runs.
    m->freeKb = local ? localFreeKb(k, row.path) : lastFreeKb(k, shownText(database));
    recordMeasurement(k, *m, source);
}
