#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "app/Events.h"
#include "app/View.h"
#include "app/Waiter.h"

class EndSignals;
class QApplication;
class QAction;
class QEventLoop;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TopWindow;
class ChartWindow;

// The program's windows on Qt Widgets, and the View operations on them.
//
// Entry, in main():
//
//     QApplication app(argc, argv);
//     QtView view(app);
//     view.setEventSink(&sink);            // the logic's handlers
//     view.loadWindow(Window::Main, false);  // builds it hidden, runs sink.created()
//     return view.runEventLoop();          // until the last window is destroyed
//
// Every event of Events.h reaches the sink on the GUI thread; nothing the View
// operations do raises one. Texts cross as GBK bytes both ways.
//
// Choices this implementation makes:
// - selectByText with the empty text selects nothing and gives -1.
// - getText of 编辑框_log gives back exactly the bytes set and appended; the
//   box shows their "\r\n" (or a lone "\r") as one line break.
// - A tray menu choice reaches menuSelected after popupTrayMenu has returned,
//   once the handler that opened the menu has ended (or inside its next wait).
// - Where the tray back end reports a double-click as Trigger, DoubleClick
//   (X11), the release that ends it is added as one more 1, as on Windows.
// - Timer ticks are posted, so a wait inside one tick's handler delivers the
//   next; at most one tick waits, and stopping or changing the period drops it.
// - A window destroyed while one of its own handlers still runs is hidden and
//   cut off from the sink at once and freed once control is back in the loop.
// - While the chooser is open the main window is disabled: it takes neither
//   input nor close requests.
// - SIGTERM, SIGHUP and SIGINT (once endOnSignals has been called) reach the
//   sink as endRequested(false) from the event loop, also inside a wait. The
//   session manager's request to save before the session ends is cancelled,
//   where it allows that, while the sink names a reason to hold it up.
// - waitUntil processes events as a wait does, for as long as it takes; wake
//   may come from any thread.
class QtView : public QObject, public View, public Waiter {
public:
    explicit QtView(QApplication& app);
    ~QtView() override;

    void setEventSink(EventSink* sink) {
        handlers_.target = sink;
        sink_ = sink ? &handlers_ : nullptr;
    }

    // Runs the event loop while a window exists; returns 0 at once when none
    // does, otherwise when the last window has been destroyed.
    int runEventLoop();
    // Turns the end signals into endRequested, delivered like any event.
    void endOnSignals();

    bool windowExists(Window w) const;
    // The widget of a control or window, for tests and accessibility tools;
    // nullptr when its window does not exist.
    QWidget* widget(Control c) const;
    QWidget* window(Window w) const;
    QAction* action(Control item) const;
    QSystemTrayIcon* trayIcon(Window w) const;
    // The growth chart window, nullptr before the first showGrowthChart.
    ChartWindow* chartWindow() const;
    // The text of the last tray balloon shown; empty when none was.
    QString lastBalloon() const { return lastBalloon_; }

    // View
    void setVisible(Control c, bool visible) override;
    void setVisible(Window w, bool visible) override;
    void setEnabled(Control c, bool enabled) override;
    std::string getText(Control c) override;
    void setText(Control c, const std::string& text) override;
    void appendText(Control c, const std::string& text) override;
    bool isChecked(Control c) override;
    void setChecked(Control c, bool checked) override;
    int currentIndex(Control c) override;
    std::string itemText(Control c, int index) override;
    void clearItems(Control c) override;
    int addItem(Control c, const std::string& text) override;
    int selectByText(Control c, const std::string& prefix) override;
    void clearRows(Control c) override;
    int insertRow(Control c) override;
    void setCellText(Control c, int row, int column, const std::string& text) override;
    void setRowToolTip(Control c, int row, const std::string& text) override;
    int getPosition(Control c) override;
    void setPosition(Control c, int position) override;
    void setPeriod(Control timer, int milliseconds) override;
    void setNormalState(Window w) override;
    IconData windowIcon(Window w) override;
    void setTrayIcon(Window w, const IconData& icon, const std::string& tip) override;
    void popupTrayMenu(Window w, Control menu) override;
    void showTrayBalloon(Window w, const std::string& text) override;
    MessageResult showMessage(const std::string& text, int buttons = MB_OK,
                              const std::optional<std::string>& title = std::nullopt) override;
    void loadWindow(Window w, bool modal) override;
    void destroyWindow(Window w) override;
    void waitProcessingEvents(int milliseconds) override;
    void showGrowthChart(const GrowthChartData& data) override;
    const GrowthChartData* shownGrowthChart() override;
    void updateGrowthChart(const GrowthChartData& data) override;

    // Waiter
    void waitUntil(const std::function<bool()>& done) override;
    void wake() override;

private:
    struct WindowState {
        std::unique_ptr<TopWindow> widget;
        std::unique_ptr<QSystemTrayIcon> tray;
        QEventLoop* modalLoop = nullptr;
        bool destroyPending = false;
    };

    std::unique_ptr<TopWindow> buildWindow(Window w);
    QWidget* createControl(Control c, QWidget* parent);
    void wire(Control c, QWidget* widget);
    void destroyNow(Window w);
    void deliverTick(unsigned generation);
    void onTrayActivated(int reason);
    // The row of 超级列表框1 under a point of a widget, or -1.
    int listRowAt(QWidget* from, QPoint at) const;
    WindowState& state(Window w) { return windows_[static_cast<std::size_t>(w)]; }
    const WindowState& state(Window w) const { return windows_[static_cast<std::size_t>(w)]; }

    QApplication& app_;
    EventSink* sink_ = nullptr;
    std::array<WindowState, 2> windows_;
    std::array<QPointer<QWidget>, ControlCount> widgets_{};
    std::array<QPointer<QAction>, ControlCount> actions_{};
    // The multi-line boxes keep the exact bytes the program gave them; the
    // widget shows them with line breaks made for Qt.
    std::array<std::string, ControlCount> logBytes_{};

    bool alignedToSeconds() const;
    QTimer* timer_ = nullptr;  // 时钟1
    int period_ = 0;
    unsigned tickGeneration_ = 0;
    bool tickPending_ = false;
    bool overdueTaken_ = false;  // the timer's overdue timeout was delivered already

    QEventLoop* mainLoop_ = nullptr;
    std::unique_ptr<EndSignals> endSignals_;

    // Passes every event on to the program's sink and counts the handlers
    // running, so that a window destroyed under one of them (its wait
    // delivering the destroy) is freed only once the outermost has returned:
    // Qt would otherwise run the deferred deletion inside that wait.
    class CountingSink : public EventSink {
    public:
        explicit CountingSink(QtView& view) : view_(view) {}
        EventSink* target = nullptr;
        void created() override {
            run([](EventSink& s) { s.created(); });
        }
        bool closeRequested() override {
            bool mayClose = true;
            run([&mayClose](EventSink& s) { mayClose = s.closeRequested(); });
            return mayClose;
        }
        void trayEvent(int action) override {
            run([action](EventSink& s) { s.trayEvent(action); });
        }
        void menuSelected(Control item) override {
            run([item](EventSink& s) { s.menuSelected(item); });
        }
        void clicked(Control c) override {
            run([c](EventSink& s) { s.clicked(c); });
        }
        void itemSelected(Control c) override {
            run([c](EventSink& s) { s.itemSelected(c); });
        }
        void mousePressed(Control c) override {
            run([c](EventSink& s) { s.mousePressed(c); });
        }
        void tick(Control timer) override {
            run([timer](EventSink& s) { s.tick(timer); });
        }
        void endRequested(bool now) override {
            run([now](EventSink& s) { s.endRequested(now); });
        }
        std::string endBlocker() override { return target ? target->endBlocker() : std::string(); }
        void rowDoubleClicked(Control list, int row) override {
            run([list, row](EventSink& s) { s.rowDoubleClicked(list, row); });
        }

    private:
        template <typename F>
        void run(F&& handler) {
            if (!target) return;
            ++depth_;
            handler(*target);
            if (--depth_ == 0) view_.freeDeadWindows();
        }
        friend class QtView;
        QtView& view_;
        int depth_ = 0;
    };
    void freeDeadWindows();
    CountingSink handlers_{*this};
    std::vector<TopWindow*> dead_;  // destroyed under a running handler, freed after it
    QPointer<ChartWindow> chart_;
    QString lastBalloon_;
    // The row under the last first press on the list's click area, for the
    // double-click that may follow it; -1 when none was.
    int pressedRow_ = -1;
};
