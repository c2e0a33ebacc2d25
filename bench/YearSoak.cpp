// A year unattended: daily scheduled checks on virtual time through the real
// ODBC session and the in-process stand-in, with faults injected at random
// from a fixed seed. Prints what happened to every due check; exits 1 when a
// goal is missed (a due check neither measured nor said it could not connect,
// a made-up size, a database left in simple recovery without a line saying so).
//
//   karvath_bench_year [--days N] [--seed S] [--verbose]
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FakeView.h"
#include "StandinFixture.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "core/Paths.h"
#include "platform/Gbk.h"
#include "shell/Dispatcher.h"
#include "sql/OdbcSession.h"

namespace {

using karvath::standin::Faults;
using karvath::standin::Recovery;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

constexpr std::int64_t kHourMs = 3600LL * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr int kTimeoutSeconds = 1;  // login and query timeouts of the run
constexpr std::int64_t kPage = 8192;

// This file's narrow literals are GBK (the activity log's texts).
const std::string kSizeLine = "检测到日志大小";
// A check that could not measure says why: it could not connect, or the
// server did not answer within the timeout.
const std::string kFailedLine = "检测失败：";
const std::string kCleanedLine = "清理完毕，共释放了";
const std::string kNotFullLine = "未能恢复为完整恢复模式";

class SoakPlatform : public TestPlatform {
public:
    explicit SoakPlatform(VirtualClock& clock) : clock_(clock) {}
    DateTime now() override { return clock_.now(); }
    int countProcesses(const std::string&) override { return 1; }
    // Not recorded: a year of log.txt copies would fill the memory figure.
    bool replaceFile(const std::string& path, const std::string& bytes) override {
        return PosixPlatform::replaceFile(path, bytes);
    }
    bool createPrivateFile(const std::string& path, const std::string& bytes) override {
        return PosixPlatform::createPrivateFile(path, bytes);
    }
    bool removeFile(const std::string& path) override { return PosixPlatform::removeFile(path); }

private:
    VirtualClock& clock_;
};

// The day's fault, chosen from the seed.
enum class Fault {
    None,
    DropBeforeCheck,      // the session is gone when the check runs
    DropDuringCleanup,    // the connection drops at the shrink
    LostSimpleReply,      // SIMPLE applied, its reply lost with the connection
    ServerDownForADay,    // every login refused, every session dropped, all day
    LoginsRefusedAnHour,  // the session dropped, logins refused around the check
    FullDelayed,          // SET RECOVERY FULL past the timeout, once or twice
    ShrinkDelayed,        // the shrink past the timeout
    FileQueryDelayed,     // the check's own query past the timeout
    Count
};

const char* faultName(Fault f) {
    switch (f) {
        case Fault::None:
            return "none";
        case Fault::DropBeforeCheck:
            return "drop before check";
        case Fault::DropDuringCleanup:
            return "drop during cleanup";
        case Fault::LostSimpleReply:
            return "lost SIMPLE reply";
        case Fault::ServerDownForADay:
            return "server down for a day";
        case Fault::LoginsRefusedAnHour:
            return "logins refused for an hour";
        case Fault::FullDelayed:
            return "FULL delayed past the timeout";
        case Fault::ShrinkDelayed:
            return "shrink delayed past the timeout";
        case Fault::FileQueryDelayed:
            return "file query delayed past the timeout";
        case Fault::Count:
            break;
    }
    return "?";
}

struct Totals {
    int due = 0, run = 0, measured = 0, madeUp = 0, failed = 0, cleanups = 0, cleanupsNotFull = 0,
        leftSimple = 0, leftSimpleUnsaid = 0, missed = 0, grownPastGb = 0;
    std::map<Fault, int> faults;
    std::map<Fault, int> faultsOnCleanupDays;  // days the log had reached 1 GB
};

std::int64_t monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The size in KB the first size line of a check states, or -1e18 when none.
double statedKb(const std::string& lines) {
    const std::size_t at = lines.find(kSizeLine);
    if (at == std::string::npos) return -1e18;
    const char* p = lines.c_str() + at + kSizeLine.size();
    char* end = nullptr;
    const double n = std::strtod(p, &end);
    if (std::strncmp(end, "KB", 2) == 0) return n;
    if (std::strncmp(end, "MB", 2) == 0) return n * 1000;
    if (std::strncmp(end, "GB", 2) == 0) return n * 1000000;
    return -1e18;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int days = 365;
    unsigned seed = 20261212;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--days") && i + 1 < argc)
            days = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
    }
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

    VirtualClock clock;
    FakeView view{clock};
    SoakPlatform os{clock};
    State s = State::withSystemDatabases();
    s.dataDir = os.directory();
    auto& shop = s.addDatabase("Shop");
    shop.files[1].realFile = "Shop_log.ldf";
    shop.files[1].sizePages = 40000;  // about 312 MB
    shop.files[1].minPages = 16;
    shop.files[1].activePages = 16;
    Standin standin(std::move(s));
    if (!standin.started()) {
        std::fprintf(stderr, "stand-in: %s\n", standin.server().lastError().c_str());
        return 2;
    }
    const std::string logPath = *standin.server().physicalPath("Shop", "Shop_log");

    OdbcSession db{os};
    db.setLoginTimeout(kTimeoutSeconds);
    db.setQueryTimeout(kTimeoutSeconds);
    AppState state;
    Karvath k{state, view, os, db, os.directory(), "karvath"};
    Dispatcher dispatcher{k};
    view.setSink(&dispatcher);

    // The user connects to this machine's server, chooses Shop, sets a daily
    // check at 09:00:03 and switches unattended mode on; then leaves it a year.
    clock.set(2026, 1, 1, 0, 0, 0);
    view.loadWindow(Window::Main, false);
    os.ipv4 = standin.serverText();
    view.type(编辑框_IP, standin.serverText());
    view.type(编辑框_用户名, Standin::kLogin);
    view.type(编辑框_密码, Standin::kPassword);
    view.click(按钮_连接);
    if (view.messageTexts() != std::vector<std::string>{"连接成功"}) {
        std::fprintf(stderr, "the first connect failed\n");
        return 2;
    }
    for (int i = 0; i < static_cast<int>(view.state(组合框_库名).items.size()); ++i)
        if (view.state(组合框_库名).items[i] == "Shop") view.choose(组合框_库名, i);
    view.click(选择框_每天);
    view.type(编辑框_时, "9");
    view.type(编辑框_分, "0");
    view.type(编辑框_秒, "3");
    view.click(选择框1);

    Totals t;
    const std::int64_t wallStart = monotonicMs();
    std::int64_t dayStart = clock.ms();
    for (int day = 0; day < days; ++day) {
        // The log grows through the night; now and then a burst takes it past 1 GB.
        std::int64_t bytes = static_cast<std::int64_t>(std::filesystem::file_size(logPath));
        bytes += static_cast<std::int64_t>(20 + random() % 130) * 1024 * 1024;
        if (chance(5)) {
            bytes += 1200LL * 1024 * 1024;
            ++t.grownPastGb;
        }
        std::filesystem::resize_file(logPath, bytes / kPage * kPage);

        // Morning: the day's fault, an hour before the check.
        view.runFor(dayStart + 8 * kHourMs - clock.ms());
        // On a day the log will be cleaned, the faults that hit a cleanup come
        // more often, so that each of them meets many cleanups in a year.
        const bool cleanupDay = bytes >= 1024LL * 1024 * 1024;
        const Fault cleanupFaults[] = {Fault::DropDuringCleanup, Fault::LostSimpleReply,
                                       Fault::FullDelayed, Fault::ShrinkDelayed};
        const Fault fault =
            cleanupDay && chance(60) ? cleanupFaults[random() % 4]
            : chance(45)             ? Fault::None
                         : static_cast<Fault>(1 + random() % (static_cast<int>(Fault::Count) - 1));
        ++t.faults[fault];
        auto& server = standin.server();
        const int delay = (kTimeoutSeconds + 2) * 1000;
        const char* fileQuery = "select database_id,name,physical_name AS CurrentLocation";
        switch (fault) {
            case Fault::None:
                break;
            case Fault::DropBeforeCheck:
                server.addStatementFault({Action::DropConnection, fileQuery, false, 0, 0, "", 1});
                break;
            case Fault::DropDuringCleanup:
                server.addStatementFault(
                    {Action::DropConnection, "DBCC SHRINKFILE", false, 0, 0, "", 1});
                break;
            case Fault::LostSimpleReply:
                server.addStatementFault(
                    {Action::RunThenDrop, "SET RECOVERY SIMPLE", false, 0, 0, "", 1});
                break;
            case Fault::LoginsRefusedAnHour:
                // Refused from 08:30 to 09:30: the check falls inside.
                view.runFor(dayStart + 8 * kHourMs + 30 * 60 * 1000 - clock.ms());
                [[fallthrough]];
            case Fault::ServerDownForADay: {
                Faults down;
                down.refuseLogins = true;
                down.statements.push_back({Action::DropConnection, ".", true, 0, 0, "", 0});
                server.setFaults(down);
                break;
            }
            case Fault::FullDelayed:
                server.addStatementFault({Action::Delay, "SET RECOVERY FULL", false, delay, 0, "",
                                          1 + static_cast<int>(random() % 2)});
                break;
            case Fault::ShrinkDelayed:
                server.addStatementFault(
                    {Action::Delay, "DBCC SHRINKFILE", false, delay, 0, "", 1});
                break;
            case Fault::FileQueryDelayed:
                server.addStatementFault({Action::Delay, fileQuery, false, delay, 0, "", 1});
                break;
            case Fault::Count:
                break;
        }
        // The check at 09:00:03 and whatever cleanup follows it.
        const std::int64_t sizeBefore =
            static_cast<std::int64_t>(std::filesystem::file_size(logPath));
        const std::size_t logBefore = view.state(编辑框_log).text.size();
        view.runFor(dayStart + 9 * kHourMs + 30 * 60 * 1000 - clock.ms());
        const std::string lines = view.state(编辑框_log).text.substr(logBefore);

        ++t.due;
        const bool measuredLine = lines.find(kSizeLine) != std::string::npos;
        const bool failedLine = lines.find(kFailedLine) != std::string::npos;
        if (measuredLine || failedLine) ++t.run;
        if (!measuredLine && !failedLine) ++t.missed;
        if (failedLine) t.failed += count(lines, kFailedLine);
        if (measuredLine) {
            const double kb = statedKb(lines);
            const double actual = static_cast<double>(sizeBefore) / 1024;
            if (kb > 0 && std::abs(kb - actual) <= actual * 1e-6 + 0.01)
                ++t.measured;
            else
                ++t.madeUp;
        }
        const int cleaned = count(lines, kCleanedLine) > 0 ? 1 : 0;
        const int notFull = count(lines, kNotFullLine);
        t.cleanups += cleaned || notFull;
        t.cleanupsNotFull += notFull;
        const bool simple = server.recovery("Shop") != Recovery::Full;
        if (simple) {
            ++t.leftSimple;
            if (!notFull) ++t.leftSimpleUnsaid;
            // The administrator reads the line and puts it back by hand.
            server.update([](State& st) { st.findDatabase("Shop")->recovery = Recovery::Full; });
        }
        if (cleanupDay) ++t.faultsOnCleanupDays[fault];
        if (verbose)
            std::printf("day %3d  %-36s %s%s%s%s\n", day + 1, faultName(fault),
                        measuredLine ? "measured " : "", failedLine ? "could-not-connect " : "",
                        cleaned || notFull ? "cleanup " : "", simple ? "LEFT-SIMPLE " : "");

        // The fault ends (the server is back the next morning at the latest).
        if (fault != Fault::ServerDownForADay) server.setFaults({});
        view.runFor(dayStart + kDayMs - clock.ms());
        server.setFaults({});
        dayStart += kDayMs;
    }
    const double wallSeconds = static_cast<double>(monotonicMs() - wallStart) / 1000;

    std::printf("seed %u, %d days of virtual time, %.1f s wall\n", seed, days, wallSeconds);
    std::printf("faults injected:");
    for (const auto& [f, n] : t.faults) std::printf(" %s %d;", faultName(f), n);
    std::printf("\nof which on days the log had reached 1 GB:");
    for (const auto& [f, n] : t.faultsOnCleanupDays) std::printf(" %s %d;", faultName(f), n);
    std::printf("\nlog grown past 1 GB by a burst: %d days\n", t.grownPastGb);
    std::printf("checks due                        %d\n", t.due);
    std::printf("checks run                        %d\n", t.run);
    std::printf("size lines measured               %d\n", t.measured);
    std::printf("made-up sizes                     %d\n", t.madeUp);
    std::printf("failure lines (no measure)        %d\n", t.failed);
    std::printf("cleanups run                      %d (of which not back to full: %d)\n",
                t.cleanups, t.cleanupsNotFull);
    std::printf("databases left in simple recovery %d (without a line saying so: %d)\n",
                t.leftSimple, t.leftSimpleUnsaid);
    std::printf("checks missed                     %d\n", t.missed);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "activity log %zu bytes, log.txt %ju bytes, peak RSS %ld KiB\n",
        view.state(编辑框_log).text.size(),
        static_cast<std::uintmax_t>(std::filesystem::file_size(activityLogPath(os.directory()))),
        usage.ru_maxrss);
    const bool goals = t.run == t.due && t.madeUp == 0 && t.leftSimpleUnsaid == 0 &&
                       t.missed == 0 && t.measured + t.failed >= t.due;
    std::printf("goals %s\n", goals ? "met" : "MISSED");
    return goals ? 0 : 1;
}
