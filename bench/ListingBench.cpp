// Listing the log status of 1,000 databases (4 system + 996 user databases)
// against the stand-in: Karvath's refreshLogStatus (remote listing) through the
// real OdbcSession and a FakeView, against bare ODBC programs using the same
// driver manager and driver: one sending the N+2 queries one at a time, one
// sending the same texts as Karvath, the file queries joined 200 to a request.
// All run in the same process, alternately, against the same stand-in process;
// medians are printed. First on plain loopback, then against a stand-in that
// waits 20 ms before every response (a simulated network round trip).
//
//   karvath_bench_listing [repetitions=7] [latency repetitions=5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BareOdbcListing.h"
#include "BenchSupport.h"
#include "FakeView.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "sql/LogStatus.h"
#include "sql/OdbcSession.h"

namespace {

constexpr int kDatabases = 1000;
constexpr int kBatch = 200;  // as the listing sends them
constexpr int kLatencyMs = 20;

// Karvath's listing of one stand-in, with its own view, state and session.
class KarvathListing {
public:
    KarvathListing(BenchPlatform& platform, const std::string& server)
        : view_(clock_),
          session_(platform),
          k_{state_, view_, platform, session_, platform.directory(), "karvath"} {
        view_.loadWindow(Window::Main, false);
        view_.state(编辑框_IP).text = server;
        state_.serverAddress = server;
        state_.userName = kBenchLogin;
        state_.password = kBenchPassword;
    }
    double run() {
        const auto start = BenchClock::now();
        refreshLogStatus(k_);
        const double seconds = secondsSince(start);
        const std::size_t rows = view_.state(超级列表框1).rows.size();
        if (rows != kDatabases) {
            std::fprintf(stderr, "Karvath listed %zu rows\n", rows);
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

double timed(const char* what, const std::function<int()>& listing) {
    const auto start = BenchClock::now();
    const int listed = listing();
    const double seconds = secondsSince(start);
    if (listed != kDatabases) {
        std::fprintf(stderr, "%s listed %d databases\n", what, listed);
        std::exit(1);
    }
    return seconds;
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
    const int latencyRepetitions = argc > 2 ? std::atoi(argv[2]) : 5;

    BenchPlatform platform;
    StandinProcess standin(KARVATH_STANDIN_PROGRAM, platform.directory(), kDatabases - 4);
    StandinProcess distant(KARVATH_STANDIN_PROGRAM, platform.directory(), kDatabases - 4,
                           kLatencyMs);
    if (standin.port() == 0 || distant.port() == 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    std::printf("machine: %s\n", machineText().c_str());

    // --- loopback ---
    KarvathListing karvath(platform, standin.serverText());
    const std::string server = standin.serverText();
    auto bareRun = [&] {
        return timed("the bare program",
                     [&] { return bareOdbcListing(server, kBenchLogin, kBenchPassword); });
    };
    auto batchedRun = [&] {
        return timed("the bare batched program", [&] {
            return bareOdbcBatchedListing(server, kBenchLogin, kBenchPassword, kBatch);
        });
    };
    karvath.run();  // warm-up: driver loading, first connections
    bareRun();
    batchedRun();
    std::vector<double> ours, bare, batched;
    for (int i = 0; i < repetitions; ++i) {
        // Rotate the order so that none always runs on a warmer cache.
        const std::function<void()> runs[] = {[&] { ours.push_back(karvath.run()); },
                                              [&] { bare.push_back(bareRun()); },
                                              [&] { batched.push_back(batchedRun()); }};
        for (int j = 0; j < 3; ++j) runs[(i + j) % 3]();
        std::printf(
            "repetition %d: Karvath %.3f s, bare ODBC one at a time %.3f s, bare ODBC "
            "batched %.3f s\n",
            i + 1, ours.back(), bare.back(), batched.back());
    }
    const double ratio = median(ours) / median(bare);
    std::printf(
        "loopback, listing %d databases, median of %d: Karvath %.3f s, bare ODBC one at a time "
        "%.3f s, bare ODBC batched %.3f s; Karvath / one at a time %.3f (goal <= 1.25: %s), "
        "Karvath / batched %.3f\n",
        kDatabases, repetitions, median(ours), median(bare), median(batched), ratio,
        ratio <= 1.25 ? "met" : "NOT met", median(ours) / median(batched));
    std::printf("loopback, fastest of %d: Karvath %.3f s, one at a time %.3f s, batched %.3f s\n",
                repetitions, fastest(ours), fastest(bare), fastest(batched));

    // --- 20 ms a round trip ---
    KarvathListing remote(platform, distant.serverText());
    const std::string far = distant.serverText();
    auto farBatchedRun = [&] {
        return timed("the bare batched program", [&] {
            return bareOdbcBatchedListing(far, kBenchLogin, kBenchPassword, kBatch);
        });
    };
    remote.run();  // warm-up
    farBatchedRun();
    std::vector<double> farOurs, farBatched;
    for (int i = 0; i < latencyRepetitions; ++i) {
        if (i % 2 == 0) {
            farOurs.push_back(remote.run());
            farBatched.push_back(farBatchedRun());
        } else {
            farBatched.push_back(farBatchedRun());
            farOurs.push_back(remote.run());
        }
        std::printf("%d ms, repetition %d: Karvath %.3f s, bare ODBC batched %.3f s\n", kLatencyMs,
                    i + 1, farOurs.back(), farBatched.back());
    }
    // One query at a time costs 1,002 round trips: run once.
    const double farOne = timed("the bare program",
                                [&] { return bareOdbcListing(far, kBenchLogin, kBenchPassword); });
    const double farRatio = median(farOurs) / median(farBatched);
    std::printf(
        "%d ms a round trip, listing %d databases, median of %d: Karvath %.3f s (goal < 0.3 s: "
        "%s), bare ODBC batched %.3f s, ratio %.3f (goal <= 1.25: %s); bare ODBC one at a time "
        "(once) %.3f s\n",
        kLatencyMs, kDatabases, latencyRepetitions, median(farOurs),
        median(farOurs) < 0.3 ? "met" : "NOT met", median(farBatched), farRatio,
        farRatio <= 1.25 ? "met" : "NOT met", farOne);
    std::printf("%d ms a round trip, fastest of %d: Karvath %.3f s, bare ODBC batched %.3f s\n",
                kLatencyMs, latencyRepetitions, fastest(farOurs), fastest(farBatched));
    return 0;
}
