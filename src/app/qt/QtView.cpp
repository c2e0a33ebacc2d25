#include "app/qt/QtView.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/ControlTable.h"
#include "app/SecondTimer.h"
#include "app/qt/ChartWindow.h"
#include "app/qt/Widgets.h"
#include "platform/EndSignals.h"

static void initResources() { Q_INIT_RESOURCE(karvath); }

QtView::QtView(QApplication& app) : app_(app) {
    initResources();
    // The program ends when its last window is destroyed, not when the last
    // one is hidden: it lives on in the tray.
    app_.setQuitOnLastWindowClosed(false);
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // The tick runs from a posted call rather than from the timer itself, so
    // that a wait inside one tick's handler can deliver the next tick. At most
    // one tick waits at a time.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (alignedToSeconds())
            timer_->start(msToMiddleOfNextSecond(QDateTime::currentMSecsSinceEpoch()));
        if (overdueTaken_) {
            overdueTaken_ = false;
            return;
        }
        if (tickPending_) return;
        tickPending_ = true;
        const unsigned generation = tickGeneration_;
        QMetaObject::invokeMethod(
            this, [this, generation] { deliverTick(generation); }, Qt::QueuedConnection);
    });
    // The session is about to end: hold it up while the program cannot end
    // yet, where the session manager lets us ask.
    connect(&app_, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (sink_ && !sink_->endBlocker().empty() && manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
}

void QtView::endOnSignals() {
    if (endSignals_) return;
    endSignals_ = std::make_unique<EndSignals>();
    if (endSignals_->descriptor() < 0) return;
    auto* notifier = new QSocketNotifier(endSignals_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (endSignals_->take() && sink_) sink_->endRequested(false);
    });
}

QtView::~QtView() {
    sink_ = nullptr;
    endSignals_.reset();
    for (TopWindow* win : dead_) win->deleteLater();
    dead_.clear();
    timer_->stop();
    delete chart_.data();
    for (WindowState& st : windows_) {
        if (st.tray) st.tray->hide();
        st.tray.reset();
        st.widget.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QtView::windowExists(Window w) const { return state(w).widget != nullptr; }

void QtView::freeDeadWindows() {
    // Still inside the toolkit's delivery of the event whose handler has
    // just returned: deleted when control is back in the loop.
    for (TopWindow* win : dead_) win->deleteLater();
    dead_.clear();
}

QWidget* QtView::widget(Control c) const { return widgets_[static_cast<std::size_t>(c)]; }

QWidget* QtView::window(Window w) const { return state(w).widget.get(); }

QAction* QtView::action(Control item) const { return actions_[static_cast<std::size_t>(item)]; }

QSystemTrayIcon* QtView::trayIcon(Window w) const { return state(w).tray.get(); }

int QtView::runEventLoop() {
    if (!windowExists(Window::Main) && !windowExists(Window::Chooser)) return 0;
    QEventLoop loop;
    mainLoop_ = &loop;
    loop.exec();
    mainLoop_ = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Windows: loading, destroying, waiting.

void QtView::setNormalState(Window w) {
    QWidget* win = window(w);
    if (!win || !win->isVisible()) return;
    win->setWindowState(win->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    win->raise();
    win->activateWindow();
}

void QtView::loadWindow(Window w, bool modal) {
    WindowState& st = state(w);
    if (st.widget) return;  // each window exists at most once
    st.widget = buildWindow(w);
    if (w == Window::Main && sink_) sink_->created();
    if (!st.widget) return;  // destroyed inside its created event
    if (windowSpec(w).visibleWhenLoaded) st.widget->show();
    if (!modal) return;

    // Modal: every other window takes no input until this one is destroyed.
    std::vector<QPointer<QWidget>> disabled;
    for (WindowState& other : windows_) {
        if (&other != &st && other.widget && other.widget->isEnabled()) {
            other.widget->setEnabled(false);
            disabled.emplace_back(other.widget.get());
        }
    }
    QEventLoop loop;
    st.modalLoop = &loop;
    loop.exec();
    st.modalLoop = nullptr;
    for (const QPointer<QWidget>& other : disabled) {
        if (other) other->setEnabled(true);
    }
}

void QtView::destroyWindow(Window w) {
    WindowState& st = state(w);
    if (!st.widget || st.destroyPending) return;
    st.destroyPending = true;
    QMetaObject::invokeMethod(
        this, [this, w] { destroyNow(w); }, Qt::QueuedConnection);
}

void QtView::destroyNow(Window w) {
    WindowState& st = state(w);
    st.destroyPending = false;
    if (!st.widget) return;
    if (st.tray) {
        st.tray->hide();
        st.tray->disconnect(this);
        st.tray.release()->deleteLater();
    }
    if (w == Window::Main && chart_) {
        // The chart goes with the main window.
        chart_->hide();
        chart_->deleteLater();
        chart_ = nullptr;
    }
    if (w == Window::Main) {
        timer_->stop();
        period_ = 0;
        ++tickGeneration_;
        tickPending_ = false;
        overdueTaken_ = false;
    }
    for (const ControlSpec& s : controlTable()) {
        if (s.window != w) continue;
        const auto i = static_cast<std::size_t>(s.id);
        if (auto* area = dynamic_cast<ClickArea*>(widgets_[i].data())) area->onLeftPress = nullptr;
        widgets_[i] = nullptr;
        actions_[i] = nullptr;
        logBytes_[i].clear();
    }
    // The widget may be inside one of its own event handlers right now (a
    // click whose handler waits): hide and silence it, delete it later.
    TopWindow* win = st.widget.release();
    win->onClose = nullptr;
    for (QObject* child : win->findChildren<QObject*>()) child->disconnect(this);
    win->hide();
    if (handlers_.depth_ > 0)
        dead_.push_back(win);
    else
        win->deleteLater();

    if (st.modalLoop) st.modalLoop->exit(0);
    if (!windowExists(Window::Main) && !windowExists(Window::Chooser) && mainLoop_) {
        mainLoop_->exit(0);
    }
}

void QtView::waitProcessingEvents(int milliseconds) {
    if (milliseconds <= 0) return;
    const qint64 limit = static_cast<qint64>(milliseconds) * 1000000;
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait when nothing else happens before the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (clock.nsecsElapsed() <= limit) {
        const qint64 left = (limit - clock.nsecsElapsed()) / 1000000 + 1;
        wake.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void QtView::waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtView::wake() {
    // From any thread: a posted call that does nothing ends the wait for events.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}
