// How long the window's thread goes without handling an event while the
// server takes its time: the Qt view (offscreen), the real OdbcSession through
// unixODBC and FreeTDS to the stand-in (in this process), every call through
// the session's own thread. A 10 ms timer on the window's thread notes its
// longest lateness while
//   - a listing of 100 databases runs, each answer (and the login) delayed 10 s;
//   - a cleanup runs whose shrink is delayed 12 s.
// "before" runs the same with the session called on the window's thread.
// Then the time of a listing of 1,000 databases over a 20 ms link, with and
// without the session's thread (the median of a few).
//
//   QT_QPA_PLATFORM=offscreen karvath_bench_window_answer [repetitions=3] [before=1]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/qt/QtView.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "faces/window/WindowCleanup.h"
#include "sql/LogStatus.h"
#include "sql/OdbcSession.h"
#include "sql/WaitingSession.h"
#include "standin/Server.h"

namespace {

using karvath::standin::Faults;
using karvath::standin::Server;
using karvath::standin::ServerOptions;
using karvath::standin::State;
using karvath::standin::StatementFault;

struct Figures {
    double seconds = 0;     // the operation's wall time
    double latestMs = 0;    // the timer's longest lateness
};

// Runs `operation` from the window's event loop and watches a 10 ms timer.
Figures watch(const std::function<void()>& operation) {
    constexpr qint64 kPeriodNs = 10'000'000;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, now - last - kPeriodNs);
        last = now;
    });
    Figures f;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        timer.start(10);
        operation();
        const qint64 end = clock.nsecsElapsed();
        // A thread held to the end of the operation had no tick at all.
        longest = std::max(longest, end - last - kPeriodNs);
        f.seconds = static_cast<double>(end) / 1e9;
        timer.stop();
        loop.quit();
    });
    loop.exec();
    f.latestMs = static_cast<double>(longest) / 1e6;
    return f;
}

class Run {
public:
    Run(QApplication& app, BenchPlatform& platform, State s, bool threaded, int latencyMs = 0)
        : view_(app), odbc_(platform), waiting_(odbc_, thread_, view_),
          k_{state_, view_, platform, threaded ? static_cast<SqlSession&>(waiting_) : odbc_,
             platform.directory(), "karvath"} {
        ServerOptions options;
        options.latencyMs = latencyMs;
        server_ = std::make_unique<Server>(std::move(s), options);
        const int port = server_->start();
        if (port == 0) {
            std::fprintf(stderr, "stand-in: %s\n", server_->lastError().c_str());
            std::exit(1);
        }
        const std::string address = "127.0.0.1," + std::to_string(port);
        view_.loadWindow(Window::Main, false);
        view_.setText(编辑框_IP, address);
        state_.serverAddress = address;
        state_.userName = kBenchLogin;
        state_.password = kBenchPassword;
        if (!k_.db.openConnection(address, kBenchLogin, kBenchPassword, "master")) {
            std::fprintf(stderr, "no connection to the stand-in\n");
            std::exit(1);
        }
    }
    ~Run() {
        server_->setFaults({});
        thread_.stop();
        odbc_.closeConnection();
        server_->stop();
    }
    void choose(const std::string& database) {
        fillDatabaseList(k_);
        view_.selectByText(组合框_库名, database);
        state_.selectedDatabase = database;
    }
    Server& server() { return *server_; }
    Karvath& k() { return k_; }

private:
    QtView view_;
    OdbcSession odbc_;
    SessionThread thread_;
    WaitingSession waiting_;
    AppState state_;
    Karvath k_;
    std::unique_ptr<Server> server_;
};

State databases(BenchPlatform& platform, int count) {
    State s = State::withSystemDatabases();
    s.dataDir = platform.directory();
    s.addDatabase("Shop").files[1].sizePages = 4096;
    for (int i = 6; i <= count; ++i) s.addDatabase("Db" + std::to_string(i));
    return s;
}

Figures slowListing(QApplication& app, BenchPlatform& platform, bool threaded) {
    Run run(app, platform, databases(platform, 100), threaded);
    Faults f;
    f.loginDelayMs = 10000;
    f.statements.push_back({StatementFault::Action::Delay, "", false, 10000, 0, "", 0});
    run.server().setFaults(f);
    return watch([&] { listLogStatusRemote(run.k()); });
}

Figures slowShrink(QApplication& app, BenchPlatform& platform, bool threaded) {
    Run run(app, platform, databases(platform, 100), threaded);
    run.choose("Shop");
    Faults f;
    f.statements.push_back(
        {StatementFault::Action::Delay, "DBCC SHRINKFILE", false, 12000, 0, "", 0});
    run.server().setFaults(f);
    return watch([&] { runCleanup(run.k()); });
}

double listingSeconds(QApplication& app, BenchPlatform& platform, bool threaded,
                      int repetitions) {
    Run run(app, platform, databases(platform, 1000), threaded, 20);
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back(watch([&] { listLogStatusRemote(run.k()); }).seconds);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool before = argc > 2 ? std::atoi(argv[2]) != 0 : true;
    QApplication app(argc, argv);
    BenchPlatform platform;

    for (bool threaded : {true, false}) {
        if (!threaded && !before) break;
        const char* how = threaded ? "after (session thread)" : "before (window's thread)";
        const Figures listing = slowListing(app, platform, threaded);
        std::printf("%-26s listing of 100, every answer 10 s: %6.1f s, longest lateness %8.1f ms\n",
                    how, listing.seconds, listing.latestMs);
        std::fflush(stdout);
        const Figures cleanup = slowShrink(app, platform, threaded);
        std::printf("%-26s cleanup, shrink 12 s:              %6.1f s, longest lateness %8.1f ms\n",
                    how, cleanup.seconds, cleanup.latestMs);
        std::fflush(stdout);
    }
    const double plain = listingSeconds(app, platform, false, repetitions);
    const double threaded = listingSeconds(app, platform, true, repetitions);
    std::printf("listing of 1,000 over 20 ms, median of %d: window's thread %.3f s, session thread "
                "%.3f s (%+.1f %%)\n",
                repetitions, plain, threaded, (threaded / plain - 1) * 100);
    return 0;
}
