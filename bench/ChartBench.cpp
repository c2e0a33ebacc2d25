// Opening the growth chart over a full year of one database's history: the
// handler reads 日志历史.csv, fits the forecast and shows the window, and the
// window paints its first picture. Two files: one database alone (a listing
// every hour for a year), and the same year among 99 other databases, the
// file at its bound of about 10 MB. Qt on the offscreen platform.
//
//   karvath_bench_chart [repetitions]

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ChartSample.h"
#include "FakeSession.h"
#include "app/qt/ChartWindow.h"
#include "app/qt/QtView.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "history/HistoryFile.h"
#include "platform/Gbk.h"
#include "shell/GrowthChart.h"

namespace {

// A year of one database every hour, and of `others` more every day (the way
// the history keeps older lines once it is thinned).
std::string historyFile(const GrowthChartData& sample, int others) {
    std::vector<HistoryLine> lines = sample.lines;
    for (int d = 1; d <= others; ++d) {
        const std::string name = "db" + std::to_string(d);
        for (std::size_t i = 0; i < sample.lines.size(); i += 8) {
            HistoryLine l = sample.lines[i];
            l.database = name;
            l.logFile = "D:\\Data\\" + name + "_log.ldf";
            lines.push_back(l);
        }
    }
    return historyFileText(lines);
}

struct Figures {
    double medianMs, maxMs, cpuMedianMs;
    std::size_t fileBytes;
};

// This thread's CPU time: the figure that a machine shared with other work
// does not inflate.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

Figures openRepeatedly(QtView& view, Karvath& k, BenchPlatform& os, const std::string& file,
                       const std::string& database, int repetitions) {
    os.replaceFile(historyPath(k.runDirectory), file);
    std::vector<double> ms, cpu;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = BenchClock::now();
        const double cpuStart = cpuMs();
        openGrowthChart(k, database);
        const QImage first = view.chartWindow()->grab().toImage();  // the first paint
        cpu.push_back(cpuMs() - cpuStart);
        ms.push_back(secondsSince(start) * 1000);
        if (first.isNull()) std::abort();
    }
    return {median(ms), *std::max_element(ms.begin(), ms.end()), median(cpu), file.size()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 21;

    BenchPlatform os;
    AppState state;
    state.serverAddress = "127.0.0.1,14333";
    FakeSession db;
    QtView view(app);
    view.loadWindow(Window::Main, false);
    Karvath k{state, view, os, db, os.directory(), "karvath"};

    const std::string database = utf8ToGbk("销售库");
    const GrowthChartData sample = sampleChartData(database);
    std::printf("machine: %s\n", machineText().c_str());
    std::printf("history: %zu lines of %s over 365 days\n", sample.lines.size(), "one database");
    for (int others : {0, 99}) {
        const Figures f =
            openRepeatedly(view, k, os, historyFile(sample, others), database, repetitions);
        std::printf(
            "open chart, %d other databases, file %.1f MB: median %.1f ms, max %.1f ms, "
            "CPU median %.1f ms (%d runs)\n",
            others, f.fileBytes / 1048576.0, f.medianMs, f.maxMs, f.cpuMedianMs, repetitions);
    }
    // The picture alone, for each range.
    for (int days : kChartRanges) {
        std::vector<double> ms;
        for (int i = 0; i < repetitions; ++i) {
            const auto start = BenchClock::now();
            const Picture p = drawGrowthChart(sample, days, kChartWidth, kChartHeight);
            ms.push_back(secondsSince(start) * 1000);
            if (p.shapes.empty()) std::abort();
        }
        std::printf("picture only, %d days: median %.2f ms\n", days, median(ms));
    }
    return 0;
}
