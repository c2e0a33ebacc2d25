// Memory of the history at any size: a 1 GB 日志历史.csv (about 13 million
// measurements) against an empty one, each step in a fresh child process whose
// peak resident set (VmHWM) is read when the step is done:
// - the run's first reading of the file into memory (loadHistory);
// - the growth chart's reading of one database's lines (readHistory);
// - thinning the file over its bound at the next append (appendHistory).
// The goal: each peaks less than 64 MB above the same step on an empty file.
//
//   karvath_bench_history_stream [megabytes=1024] [databases=200]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"

namespace {

// VmHWM of this process in KiB, after the peak was reset at the step's start.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void resetPeak() {
    // "5" resets the peak resident set to the current one (Linux 4.0 and later).
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, "5", 1);
        ::close(fd);
    }
}

struct Step {
    double seconds = 0;
    long peakKiB = -1;   // during the step
    long startKiB = -1;  // resident at its start
    long result = 0;     // what the step found, to check it did its work
};

// Runs the step in a child process and reports its figures through a pipe.
Step inChild(const std::function<long()>& step) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Step s;
        resetPeak();
        s.startKiB = residentKiB();
        const auto start = BenchClock::now();
        s.result = step();
        s.seconds = secondsSince(start);
        s.peakKiB = peakKiB();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(fds[1]);
    Step s;
    if (::read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s.peakKiB = -1;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return s;
}

std::string databaseName(int i) { return "ERP_" + std::to_string(i); }

// Hourly lines of every database going back from an hour ago, oldest first,
// until the file holds `bytes`.
std::size_t writeHistory(const std::string& path, std::size_t bytes, int databases,
                         const DateTime& now) {
    const std::int64_t lineBytes =
        static_cast<std::int64_t>(historyLineText({now, "192.168.100.200", databaseName(100),
                                                   "D:\\Data\\ERP_100_log.ldf", 1000000, 500000000,
                                                   "列表"})
                                      .size());
    const std::int64_t hours = static_cast<std::int64_t>(bytes) / lineBytes / databases + 1;
    const std::int64_t first = toSeconds(now) - hours * 3600;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << historyHeader();
    std::size_t lines = 0;
    std::string block;
    for (std::int64_t h = 0; h < hours; ++h) {
        block.clear();
        for (int d = 0; d < databases; ++d) {
            const std::string name = databaseName(d);
            block += historyLineText({fromSeconds(first + h * 3600), "192.168.100.200", name,
                                      "D:\\Data\\" + name + "_log.ldf", 1000000 + d + h, 500000000,
                                      "列表"});
        }
        out << block;
        lines += static_cast<std::size_t>(databases);
    }
    return lines;
}

double mb(long kib) { return static_cast<double>(kib) / 1024; }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int databases = argc > 2 ? std::atoi(argv[2]) : 200;
    BenchPlatform platform;
    const DateTime now = platform.now();
    std::printf("machine: %s\n", machineText().c_str());

    const std::string empty = platform.directory() + "/empty";
    const std::string big = platform.directory() + "/big";
    ::mkdir(empty.c_str(), 0700);
    ::mkdir(big.c_str(), 0700);
    std::ofstream(historyPath(empty), std::ios::binary) << historyHeader();
    const auto start = BenchClock::now();
    const std::size_t lines =
        writeHistory(historyPath(big), megabytes * 1024 * 1024, databases, now);
    const FileSize size = platform.fileSize(historyPath(big));
    std::printf("history: %.1f MB, %zu lines of %d databases (written in %.1f s)\n",
                static_cast<double>(size.bytes) / 1048576, lines, databases, secondsSince(start));

    const auto load = [&](const std::string& dir) {
        return inChild([&] {
            HistoryMemory memory;
            if (!loadHistory(platform, historyPath(dir), memory)) return -1L;
            return static_cast<long>(memory.series.size());
        });
    };
    const auto chart = [&](const std::string& dir) {
        return inChild([&] {
            return static_cast<long>(
                readHistory(platform, dir, "192.168.100.200", databaseName(7)).size());
        });
    };
    const auto thin = [&](const std::string& dir) {
        return inChild([&] {
            HistoryMemory memory;
            HistoryLine line{now, "192.168.100.200", databaseName(7), "D:\\Data\\ERP_7_log.ldf",
                             1, 500000000, "检测"};
            if (!appendHistory(platform, historyPath(dir), memory, {line}, now)) return -1L;
            return static_cast<long>(platform.fileSize(historyPath(dir)).bytes);
        });
    };
    struct Row {
        const char* what;
        Step onEmpty, onBig;
        const char* result;
    };
    Row rows[] = {
        {"first reading (loadHistory)", load(empty), load(big), "series"},
        {"the chart's one database (readHistory)", chart(empty), chart(big), "lines"},
        {"thinning at the next append (appendHistory)", thin(empty), thin(big), "bytes after"},
    };
    bool met = true;
    for (const Row& r : rows) {
        const long extra = r.onBig.peakKiB - r.onEmpty.peakKiB;
        const bool ok = r.onBig.peakKiB > 0 && r.onEmpty.peakKiB > 0 && r.onBig.result >= 0 &&
                        extra < 64 * 1024;
        met = met && ok;
        std::printf(
            "%s: empty file peak %.1f MB (%.2f s); %zu MB file peak %.1f MB (%.1f s, %s %ld); "
            "%.1f MB more (goal < 64 MB: %s)\n",
            r.what, mb(r.onEmpty.peakKiB), r.onEmpty.seconds, megabytes, mb(r.onBig.peakKiB),
            r.onBig.seconds, r.result, r.onBig.result, mb(extra), ok ? "met" : "NOT met");
    }
    return met ? 0 : 1;
}
