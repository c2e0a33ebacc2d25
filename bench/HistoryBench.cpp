// The history of log sizes at 1,000 databases (4 system + 996 user databases
// in the stand-in, remote listing through the real OdbcSession): what
// recording a listing's history costs against the listing itself, and what the
// first recording of a run costs (the file is read then, never at start).
//
// Figures, medians of the repetitions:
// - the listing as the program runs it (file queries, tooltips' queries with
//   the volume query, the history recorded, the tooltips' forecasts);
// - its history parts on their own: the 列表 rule and the append for 1,000
//   rows whose sizes all changed (every row a line: the worst case) and for
//   rows unchanged within the hour (no line: a re-listing), the 1,000
//   forecasts and tooltip lines, and the volume query's share of the
//   tooltips' request (the request with and without it);
// - reading a history file near its bound into memory (the run's first
//   recording) and thinning it (once every few days of appends).
//
//   karvath_bench_history [repetitions=21]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FakeView.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "sql/Batch.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/OdbcSession.h"

namespace {

constexpr int kDatabases = 1000;

std::string logPath(const std::string& database) {
    return "D:\\Program Files\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\MSSQL\\DATA\\" +
           database + "_log.ldf";
}

std::string databaseName(int i) {
    static const char* system[] = {"master", "tempdb", "model", "msdb"};
    return i < 4 ? system[i] : benchDatabaseName(i - 3);
}

// A file near its bound: hourly lines of all 1,000 databases going back from
// an hour ago, as many as fit in kHistoryCompactBytes.
std::string nearlyFullHistory(const std::string& server, const DateTime& now) {
    std::string text = historyHeader();
    const std::int64_t last = toSeconds(now) - 3600;
    for (std::int64_t hour = 0;; ++hour) {
        std::string block;
        for (int d = 0; d < kDatabases; ++d) {
            const std::string name = databaseName(d);
            block += historyLineText({fromSeconds(last - hour * 3600), server, name, logPath(name),
                                      100000 + d - hour, 200000000, "列表"});
        }
        if (text.size() + block.size() > kHistoryCompactBytes) break;
        text.insert(historyHeader().size(), block);
    }
    return text;
}

class Program {
public:
    Program(BenchPlatform& platform, const std::string& server)
        : view_(clock_),
          session_(platform),
          k_{state_, view_, platform, session_, platform.directory(), "karvath"} {
        view_.loadWindow(Window::Main, false);
        view_.state(编辑框_IP).text = server;
        state_.serverAddress = server;
        state_.userName = kBenchLogin;
        state_.password = kBenchPassword;
    }
    Karvath& k() { return k_; }
    double list() {
        const auto start = BenchClock::now();
        refreshLogStatus(k_);
        const double seconds = secondsSince(start);
        if (view_.state(超级列表框1).rows.size() != kDatabases) {
            std::fprintf(stderr, "listed %zu rows\n", view_.state(超级列表框1).rows.size());
            std::exit(1);
        }
        return seconds;
    }

private:
    VirtualClock clock_;
    FakeView view_;
    OdbcSession session_;
    AppState state_;
    Karvath k_;
};

std::vector<LogMeasurement> measurements(std::int64_t grownBy) {
    std::vector<LogMeasurement> logs;
    for (int d = 0; d < kDatabases; ++d) {
        const std::string name = databaseName(d);
        logs.push_back({name, logPath(name), 100000 + d + grownBy, 200000000});
    }
    return logs;
}

double ms(double seconds) { return seconds * 1000; }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 21;
    BenchPlatform platform;
    StandinProcess standin(KARVATH_STANDIN_PROGRAM, platform.directory(), kDatabases - 4);
    if (standin.port() == 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    std::printf("machine: %s\n", machineText().c_str());
    const std::string server = standin.serverText();
    const std::string path = historyPath(platform.directory());
    const std::string full = nearlyFullHistory(server, platform.now());
    std::printf("history file: %.2f MB, %zu lines\n", static_cast<double>(full.size()) / 1048576,
                parseHistory(full).lines.size());

    // Reading the file into memory: the first recording or forecast of a run.
    platform.replaceFile(path, full);
    std::vector<double> loads;
    std::size_t memoryBytes = 0;
    for (int i = 0; i < 5; ++i) {
        const std::size_t heapBefore = heapInUse();
        HistoryMemory memory;
        const auto start = BenchClock::now();
        loadHistory(platform, path, memory);
        loads.push_back(secondsSince(start));
        memoryBytes = heapInUse() - heapBefore;
    }
    // What the growth chart reads: one database's lines of that file.
    std::vector<double> chartReads;
    std::size_t chartLines = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = BenchClock::now();
        chartLines = readHistory(platform, platform.directory(), server, databaseName(500)).size();
        chartReads.push_back(secondsSince(start));
    }
    // Thinning it at its bound.
    std::vector<double> thins;
    for (int i = 0; i < 3; ++i) {
        const auto start = BenchClock::now();
        const std::vector<HistoryLine> kept =
            thinHistory(parseHistory(full).lines, platform.now(), kHistoryCompactBytes);
        platform.replaceFile(path + ".thinned", historyFileText(kept));
        thins.push_back(secondsSince(start));
    }

    // The listing as the program runs it, the file near its bound.
    Program program(platform, server);
    program.list();  // warm-up; reads the file, records the rows
    std::vector<double> listings;
    for (int i = 0; i < repetitions; ++i) listings.push_back(program.list());

    // Its history parts alone.
    Karvath& k = program.k();
    std::vector<double> changed, unchanged, forecasts;
    for (int i = 0; i < repetitions; ++i) {
        const std::vector<LogMeasurement> logs = measurements(i + 1);
        auto start = BenchClock::now();
        recordListing(k, logs);  // every size changed: 1,000 lines appended
        changed.push_back(secondsSince(start));
        start = BenchClock::now();
        recordListing(k, logs);  // the same again within the hour: no line
        unchanged.push_back(secondsSince(start));
        start = BenchClock::now();
        std::size_t known = 0;
        for (const LogMeasurement& log : logs)
            known += diskTooltipLines(log.freeKb, forecastOf(k, log.database, log.freeKb).daysLeft)
                         .size();
        forecasts.push_back(secondsSince(start));
        if (known == 0) std::exit(1);
    }
    // The volume query's share of the tooltips' request.
    OdbcSession session(platform);
    if (!session.openConnection(server, kBenchLogin, kBenchPassword, "master")) return 1;
    const std::vector<std::string> tips = {
        "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;",
        "DBCC SQLPERF(LOGSPACE);"};
    std::vector<std::string> withVolume = tips;
    withVolume.push_back(kLogVolumeQuery);
    VirtualClock clock;
    FakeView view(clock);
    AppState state;
    Karvath direct{state, view, platform, session, platform.directory(), "karvath"};
    std::vector<double> twoQueries, threeQueries;
    for (int i = 0; i < repetitions; ++i) {
        auto start = BenchClock::now();
        runQueriesTogether(session, tips);
        twoQueries.push_back(secondsSince(start));
        start = BenchClock::now();
        const auto answers = runQueriesTogether(session, withVolume);
        if (readLogVolumes(direct, answers[2]).size() != kDatabases) {
            std::fprintf(stderr, "the volume query did not answer every database\n");
            return 1;
        }
        threeQueries.push_back(secondsSince(start));
        // Result sets are released all together, at a reopen.
        if (i % 5 == 4) session.openConnection(server, kBenchLogin, kBenchPassword, "master");
    }

    // Each of the three alone, for what the server and the driver spend on each.
    std::vector<double> aloneTimes[3];
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t q = 0; q < 3; ++q) {
            const auto start = BenchClock::now();
            session.runQuery(withVolume[q]);
            aloneTimes[q].push_back(secondsSince(start));
        }
        if (i % 5 == 4) session.openConnection(server, kBenchLogin, kBenchPassword, "master");
    }
    std::printf("alone: sys.databases %.2f ms, DBCC SQLPERF %.2f ms, the volume query %.2f ms\n",
                ms(median(aloneTimes[0])), ms(median(aloneTimes[1])), ms(median(aloneTimes[2])));
    std::printf("the chart's read of one database (%zu lines) from the %.1f MB file: %.1f ms\n",
                chartLines, static_cast<double>(full.size()) / 1048576, ms(median(chartReads)));

    const double listing = median(listings);
    const double volume = median(threeQueries) - median(twoQueries);
    // The history's own work: the 列表 rule, the lines appended, the forecasts.
    const double own = median(changed) + median(forecasts);
    const double again = median(unchanged) + median(forecasts);
    std::printf(
        "listing %d databases, median of %d: %.2f ms (the volume query, asked once an "
        "hour, not among them)\n",
        kDatabases, repetitions, ms(listing));
    std::printf(
        "history parts: 1,000 rows recorded %.2f ms (slowest, with the thinning, %.2f ms), none "
        "recorded %.3f ms, 1,000 forecasts and tooltip lines %.2f ms, the volume query %.2f ms "
        "(tooltips' request %.2f ms without it, %.2f ms with it)\n",
        ms(median(changed)), ms(*std::max_element(changed.begin(), changed.end())),
        ms(median(unchanged)), ms(median(forecasts)), ms(volume), ms(median(twoQueries)),
        ms(median(threeQueries)));
    std::printf(
        "recording a listing's history: every row recorded %.2f ms = %.1f %% of the listing "
        "(goal < 5 %%: %s); a re-listing within the hour %.2f ms = %.1f %%; the hourly listing "
        "with the volume query and every row recorded %.2f ms = %.1f %% of that listing\n",
        ms(own), 100 * own / listing, own < 0.05 * listing ? "met" : "NOT met", ms(again),
        100 * again / listing, ms(own + volume), 100 * (own + volume) / (listing + volume));
    std::printf(
        "first recording of a run: reading the %.1f MB file %.1f ms (median of 5), keeping "
        "%.2f MB in memory (the last line and the forecast's 14 days of each database); "
        "thinning it %.1f ms (median of 3)\n",
        static_cast<double>(full.size()) / 1048576, ms(median(loads)),
        static_cast<double>(memoryBytes) / 1048576, ms(median(thins)));
    return 0;
}
