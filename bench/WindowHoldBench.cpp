// How long one listing, one cleanup and one scheduled check hold the window
// when the server stops answering: 100 databases on the stand-in (in this
// process), the real OdbcSession through unixODBC and FreeTDS, a FakeView on
// virtual time (the cleanup's 500 ms waits process events in the product, so
// they do not hold the window and are not counted). For each operation the
// server goes silent at each point it can (it reads every request and answers
// none, logins included), and the wall time of the call is printed; the
// longest is the figure. Timeouts are shortened to T seconds so that the run
// stays short; the product's 15 s scale every wait alike.
//
//   karvath_bench_window_hold [timeout seconds=1]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FakeView.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "schedule/Monitor.h"
#include "faces/window/WindowCleanup.h"
#include "sql/LogStatus.h"
#include "sql/OdbcSession.h"
#include "standin/Server.h"

namespace {

using karvath::standin::Faults;
using karvath::standin::Server;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Action = StatementFault::Action;

constexpr int kDatabases = 100;  // 4 system databases and 96 more, Shop among them

enum class Mode {
    Silent,  // answers nothing, not even a cancel: the driver gives the connection up
    Stuck,   // holds every statement until it is cancelled; cancels and logins answered
};

struct Stop {
    const char* label;
    // Makes the server stop answering at that point, once the session is open.
    std::function<void(Server&, Mode)> arm;
};

Stop fromTheStart() {
    return {"from the start", [](Server& s, Mode m) {
                Faults f = s.faults();
                (m == Mode::Silent ? f.silent : f.stuck) = true;
                s.setFaults(f);
            }};
}
Stop at(const char* label, const char* pattern) {
    return {label, [pattern](Server& s, Mode m) {
                s.addStatementFault({m == Mode::Silent ? Action::GoSilent : Action::GetStuck,
                                     pattern, false, 0, 0, "", 1});
            }};
}

class Run {
public:
    Run(BenchPlatform& platform, int timeoutSeconds)
        : view_(clock_), session_(platform), k_{state_, view_, platform, session_,
                                                platform.directory(), "karvath"} {
        State s = State::withSystemDatabases();
        s.dataDir = platform.directory();
        s.addDatabase("Shop").files[1].sizePages = 4096;
        for (int i = 5; i < kDatabases; ++i) s.addDatabase("Db" + std::to_string(i));
        server_ = std::make_unique<Server>(std::move(s));
        const int port = server_->start();
        if (port == 0) {
            std::fprintf(stderr, "stand-in: %s\n", server_->lastError().c_str());
            std::exit(1);
        }
        const std::string address = "127.0.0.1," + std::to_string(port);
        session_.setLoginTimeout(timeoutSeconds);
        session_.setQueryTimeout(timeoutSeconds);
        view_.loadWindow(Window::Main, false);
        view_.state(编辑框_IP).text = address;
        state_.serverAddress = address;
        state_.userName = kBenchLogin;
        state_.password = kBenchPassword;
        state_.selectedDatabase = "Shop";
        if (!session_.openConnection(address, kBenchLogin, kBenchPassword, "master")) {
            std::fprintf(stderr, "no connection to the stand-in\n");
            std::exit(1);
        }
        fillDatabaseList(k_);
        view_.selectByText(组合框_库名, "Shop");
    }
    Server& server() { return *server_; }
    Karvath& k() { return k_; }

private:
    VirtualClock clock_;
    FakeView view_;
    OdbcSession session_;
    AppState state_;
    Karvath k_;
    std::unique_ptr<Server> server_;
};

double measure(BenchPlatform& platform, int timeout, Mode mode, const Stop& stop,
               const std::function<void(Karvath&)>& operation) {
    Run run(platform, timeout);
    stop.arm(run.server(), mode);
    const auto start = BenchClock::now();
    operation(run.k());
    const double seconds = secondsSince(start);
    run.server().setFaults({});
    run.server().stop();
    return seconds;
}

void report(BenchPlatform& platform, int timeout, Mode mode, const char* what,
            const std::vector<Stop>& stops, const std::function<void(Karvath&)>& operation) {
    double longest = 0;
    const char* where = "";
    const char* how = mode == Mode::Silent ? "silent" : "stuck";
    for (const Stop& stop : stops) {
        const double s = measure(platform, timeout, mode, stop, operation);
        std::printf("  %-8s %-6s %-34s %8.2f s (%6.1f T)\n", what, how, stop.label, s,
                    s / timeout);
        std::fflush(stdout);
        if (s > longest) {
            longest = s;
            where = stop.label;
        }
    }
    std::printf("%s, %s: longest %.2f s = %.1f T (%s)\n\n", what, how, longest,
                longest / timeout, where);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int timeout = argc > 1 ? std::atoi(argv[1]) : 1;
    BenchPlatform platform;
    std::printf("%d databases, timeouts of %d s (login and query)\n\n", kDatabases, timeout);

    for (Mode mode : {Mode::Silent, Mode::Stuck}) {
        report(platform, timeout, mode, "listing",
               {fromTheStart(), at("at the count", "SELECT count(NAME)"),
                at("at the names", "SELECT NAME FROM"),
                at("at the file queries", "sys.master_files"),
                at("at the tooltips", "DBCC SQLPERF")},
               [](Karvath& k) { listLogStatusRemote(k); });

        report(platform, timeout, mode, "cleanup",
               {fromTheStart(),
                at("at the size before", "sys.master_files where database_id=db_id(N'Shop')"),
                at("at SET RECOVERY SIMPLE", "SET RECOVERY SIMPLE"), at("at USE", "USE Shop"),
                at("at DBCC SHRINKFILE", "DBCC SHRINKFILE"),
                at("at SET RECOVERY FULL", "SET RECOVERY FULL"),
                at("at the refresh's count", "SELECT count(NAME)"),
                at("at the backup count", "msdb.dbo.backupset")},
               [](Karvath& k) { runCleanup(k); });

        std::vector<Stop> checkStops = {
            fromTheStart(),
            {"after a drop, at the relisting", [](Server& s, Mode m) {
                 s.addStatementFault(
                     {Action::DropConnection, "sys.master_files", false, 0, 0, "", 1});
                 s.addStatementFault({m == Mode::Silent ? Action::GoSilent : Action::GetStuck,
                                      "SELECT count(NAME)", false, 0, 0, "", 1});
             }}};
        if (mode == Mode::Silent)
            checkStops.push_back({"after a drop, at the login", [](Server& s, Mode) {
                                      Faults f;
                                      f.loginDelayMs = 600000;
                                      f.statements.push_back({Action::DropConnection,
                                                              "sys.master_files", false, 0, 0,
                                                              "", 1});
                                      s.setFaults(f);
                                  }});
        report(platform, timeout, mode, "check", checkStops,
               [](Karvath& k) { monitorCheck(k); });
    }
    return 0;
}
