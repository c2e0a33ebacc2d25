// karvath-check over a fleet: 100 stand-ins, each with 50 databases behind a
// 20-ms link (every answer waits 20 ms), checked with --jobs 16. Prints the
// wall time against the ideal (ceil(100/16) times one server's check, measured
// in the same run) and the program's peak resident memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "standin/Server.h"

// posix_spawn takes the environment explicitly; each child gets this process's environment.
extern char** environ;

namespace {

using namespace karvath::standin;

// peakKb comes from ru_maxrss. exitCode stays -1 when the spawn fails or the child ends by a
// signal.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    int exitCode = -1;
};

Run runCheck(const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> text = {KARVATH_CHECK_PROGRAM};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into text, which lives until runCheck returns.
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the file named by out, truncated first.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // A failed spawn returns the default Run, with exitCode -1 and zero times.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own resource usage, so the peak memory is that run's alone.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // Servers, databases each, jobs and latency in milliseconds come from positional arguments,
    // each with its default.
    const int servers = argc > 1 ? std::atoi(argv[1]) : 100;
    const int databases = argc > 2 ? std::atoi(argv[2]) : 50;
    const int jobs = argc > 3 ? std::atoi(argv[3]) : 16;
    const int latency = argc > 4 ? std::atoi(argv[4]) : 20;
    char pattern[] = "/tmp/karvath-fleet-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    // Every server section names this one password file, which is made readable by its owner only.
    std::ofstream(dir + "/pw") << "Karvath#2026\n";
    chmod((dir + "/pw").c_str(), 0600);

    std::vector<std::unique_ptr<Server>> fleet;
    std::string ini;
    for (int s = 0; s < servers; ++s) {
        State state = State::withSystemDatabases();
        // The four system databases count toward the total, so 50 databases give 46 user ones.
        for (int d = 0; d < databases - 4; ++d) state.addDatabase("Db" + std::to_string(d));
        ServerOptions options;
        options.latencyMs = latency;
        fleet.push_back(std::make_unique<Server>(std::move(state), options));
        const int port = fleet.back()->start();
        if (port == 0) {
            std::fprintf(stderr, "stand-in %d did not start\n", s);
            return 1;
        }
        ini += "[server" + std::to_string(s) + "]\naddress = 127.0.0.1," + std::to_string(port) +
               "\nlogin = sa\npassword_file = " + dir + "/pw\n";
    }
    std::ofstream(dir + "/servers.ini") << ini;
    // Keeps only the text before "[server1]", which is the first server's section alone.
    std::ofstream(dir + "/one.ini") << ini.substr(0, ini.find("[server1]"));

    const std::vector<std::string> common = {"--state-dir", dir, "--timeout", "30"};
    // One server alone, then the fleet, then one server again: the ideal takes
    // the mean of the two single runs.
    auto args = [&](const std::string& file, int j) {
        std::vector<std::string> a = {"--servers", dir + "/" + file, "--jobs", std::to_string(j)};
        a.insert(a.end(), common.begin(), common.end());
        return a;
    };
    // One server's check time is the check's own (login to last answer), as
    // its JSON reports it.
    auto json = args("one.ini", 1);
    // JSON output carries the duration field that checkSeconds reads.
    json.insert(json.end(), {"--format", "json"});
    runCheck(json, dir + "/warm.txt");  // the history file exists from here on
    const Run one1 = runCheck(json, dir + "/one1.txt");
    const Run all = runCheck(args("servers.ini", jobs), dir + "/all.txt");
    // The single-server runs come before and after the fleet, so drift over the run averages out
    // in single.
    const Run one2 = runCheck(json, dir + "/one2.txt");
    const auto checkSeconds = [](const std::string& path) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("\"duration_seconds\":");
        // 19 is the length of "\"duration_seconds\":", so atof starts at the number. A missing
        // field gives 0.
        return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 19);
    };
    const double check1 = checkSeconds(dir + "/one1.txt"), check2 = checkSeconds(dir + "/one2.txt");
    std::printf("one server's check: %.3f s and %.3f s\n", check1, check2);
    const double single = (check1 + check2) / 2;
    // For example, 100 servers with 16 jobs need ceil(6.25) = 7 rounds, each taking single
    // seconds.
    const double ideal = std::ceil(static_cast<double>(servers) / jobs) * single;
    std::printf("servers %d, databases each %d, latency %d ms, --jobs %d\n", servers, databases,
                latency, jobs);
    std::printf("one server's whole run: %.3f s and %.3f s (exit %d, %d)\n", one1.seconds, one2.seconds,
                one1.exitCode, one2.exitCode);
    std::printf("fleet: %.3f s (exit %d), ideal %.3f s, ratio %.2f, peak RSS %.1f MB\n", all.seconds,
                all.exitCode, ideal, all.seconds / ideal, all.peakKb / 1024.0);
    // The whole temporary directory goes, including the password and server files.
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
