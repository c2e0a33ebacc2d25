// Shows the Qt main window as a first start without settings shows it, with
// a few rows, a log line and the schedule fields of the monthly mode, so that
// a screenshot can be compared with the layout.

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "ChartSample.h"
#include "ShowSink.h"
#include "app/qt/QtView.h"
#include "platform/Gbk.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QtView view(app);
    ShowSink sink;
    sink.view = &view;
    view.setEventSink(&sink);
    view.loadWindow(Window::Main, false);
    // KARVATH_SHOW_CHOOSER=1 opens the chooser over it as 按钮_获取本机ip does.
    if (std::getenv("KARVATH_SHOW_CHOOSER")) {
        QTimer::singleShot(300, [&] { view.loadWindow(Window::Chooser, true); });
    }
    // KARVATH_SHOW_CHART=1 opens the growth chart of a year's sample history.
    if (std::getenv("KARVATH_SHOW_CHART")) {
        QTimer::singleShot(300,
                           [&] { view.showGrowthChart(sampleChartData(utf8ToGbk("销售库"))); });
    }
    // Ends by itself after the given milliseconds (default 5000).
    const char* env = std::getenv("KARVATH_SHOW_MS");
    QTimer::singleShot(env ? std::atoi(env) : 5000, [&] {
        view.destroyWindow(Window::Chooser);
        view.destroyWindow(Window::Main);
    });
    return view.runEventLoop();
}
