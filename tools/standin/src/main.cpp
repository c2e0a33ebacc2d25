// karvath-standin: serves a SQL Server stand-in until SIGINT/SIGTERM or until --parent-pid ends.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "Catalogue.h"
#include "standin/Server.h"

using namespace karvath::standin;

namespace {

// Prints the accepted options to stderr. Each caller follows it with exit status 2, which marks a
// bad command line.
void usage() {
    std::cerr << "usage: karvath-standin [--state FILE] [--port N] [--host ADDR] [--data-dir DIR]\n"
                 "                       [--reset-files] [--log FILE] [--parent-pid PID]\n"
                 "                       [--latency-ms MS]\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken synchronously by the main thread, from the very start (a stop request
    // while the state loads is not lost); server threads inherit the mask.
    sigset_t signals;
    // Only SIGINT and SIGTERM go into this set. The same set is later passed to sigtimedwait, so
    // these two are the only signals the wait loop consumes.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string statePath;
    std::string dataDir;
    std::string logPath;
    ServerOptions options;
    long parentPid = 0;
    bool resetFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value() takes the argument after the current flag and advances i past it, so the loop
        // never treats a flag's value as a flag. A flag at the end of argv with nothing after it
        // exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--state") {
            statePath = value();
        } else if (arg == "--port") {
            // std::atoi gives 0 for text that is not a number, and that 0 goes into options.port
            // as it is.
            options.port = std::atoi(value().c_str());
        } else if (arg == "--host") {
            options.host = value();
        } else if (arg == "--data-dir") {
            dataDir = value();
        } else if (arg == "--log") {
            logPath = value();
        } else if (arg == "--parent-pid") {
            parentPid = std::atol(value().c_str());
        } else if (arg == "--latency-ms") {
            // A negative latency is clamped to zero, so "--latency-ms -5" gives 0.
            options.latencyMs = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--reset-files") {
            resetFiles = true;
        } else {
            usage();
            return 2;
        }
    }

    // Without --state the server starts from the system databases alone. A loaded state file
    // replaces that state completely and also fills in the faults to inject.
    State state = State::withSystemDatabases();
    Faults faults;
    if (!statePath.empty()) {
        std::string error;
        auto loaded = loadStateFile(statePath, &faults, &error);
        if (!loaded) {
            std::cerr << "karvath-standin: " << statePath << ": " << error << "\n";
            return 1;
        }
        state = std::move(*loaded);
    }
    // With no --data-dir the current directory serves as the data directory. A directory is
    // created only when one was named, and the error_code from that attempt is not checked here.
    state.dataDir = dataDir.empty() ? "." : dataDir;
    if (!dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
    }
    // The real files have to be prepared here, before the state is moved into the Server below.
    // Any error from prepareRealFiles stops startup with status 1.
    if (resetFiles) {
        std::string error;
        if (!prepareRealFiles(state, true, &error)) {
            std::cerr << "karvath-standin: " << error << "\n";
            return 1;
        }
    }

    Server server(std::move(state), options);
    server.setFaults(std::move(faults));
    // The stream is held by a shared_ptr so the sink lambda keeps it alive as long as the server
    // holds the sink. std::endl flushes every event line as it is written.
    auto log = std::make_shared<std::ofstream>();
    if (!logPath.empty()) {
        log->open(logPath, std::ios::app);
        if (!*log) {
            std::cerr << "karvath-standin: cannot write " << logPath << "\n";
            return 1;
        }
        server.setEventSink([log](const std::string& line) { *log << line << std::endl; });
    }
    // start() returns the port it listens on, or 0 when it could not start. In the failure case
    // lastError() carries the reason.
    const int port = server.start();
    if (port == 0) {
        std::cerr << "karvath-standin: " << server.lastError() << "\n";
        return 1;
    }
    // "PORT n" is flushed at once by std::endl, so a process reading stdout sees it as soon as the
    // server listens.
    std::cout << "PORT " << port << std::endl;

    // Started by the parent itself: being adopted by another process also means it is gone
    // (a dead parent nobody has reaped yet still answers kill(pid, 0)).
    const bool childOfParent = parentPid > 0 && ::getppid() == static_cast<pid_t>(parentPid);
    // Each wait lasts at most 250 ms. This means the parent checks below run about four times a
    // second even when no signal arrives.
    const timespec tick{0, 250'000'000};
    while (true) {
        // sigtimedwait returns -1 when the tick runs out. Because both signals are blocked, a
        // SIGINT or SIGTERM is taken here instead of ending the process, which lets server.stop()
        // run.
        const int sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig == SIGINT || sig == SIGTERM) break;
        // kill with signal 0 only probes whether the process exists. Only ESRCH ends the loop, so
        // EPERM (the process exists but belongs to another user) keeps the server running.
        if (parentPid > 0 && ::kill(static_cast<pid_t>(parentPid), 0) != 0 && errno == ESRCH) break;
        if (childOfParent && ::getppid() != static_cast<pid_t>(parentPid)) break;
    }
    // stop() runs on every exit from the loop, whether a signal arrived or the parent ended.
    server.stop();
    return 0;
}
