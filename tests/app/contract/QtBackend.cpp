// The contract's backend on Qt: user actions through QTest, as in the Qt
// view's own tests.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <utility>

#include "ViewBackend.h"
#include "app/qt/QtView.h"

namespace {

// Implements the contract's user actions with QTest and direct Qt signal emits on a QtView it
// owns. Like a real pointer, each click or press is dropped on a hidden or disabled widget.
class QtBackend : public ViewBackend {
public:
    View& view() override { return *view_; }
    void start(EventSink& sink) override {
        // The cast assumes the running application object is a QApplication.
        view_ = std::make_unique<QtView>(*static_cast<QApplication*>(QCoreApplication::instance()));
        view_->setEventSink(&sink);
        // false loads the main window hidden. The fixture shows it afterwards.
        view_->loadWindow(Window::Main, false);
    }
    bool windowExists(Window w) override { return view_->windowExists(w); }
    bool windowEnabled(Window w) override {
        // After a destroy, window() may be null, which counts as not enabled.
        return view_->window(w) && view_->window(w)->isEnabled();
    }
    void processEvents() override {
        QApplication::processEvents();
        // processEvents does not handle DeferredDelete events. Sending them here frees the objects
        // queued with deleteLater, so watchWindow's pointers go null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Like the pointer, a click reaches only a shown and enabled widget.
    void click(Control c) override {
        QWidget* w = view_->widget(c);
        if (w && w->isVisible() && w->isEnabled()) QTest::mouseClick(w, Qt::LeftButton);
    }
    void press(Control area) override {
        QWidget* w = view_->widget(area);
        // A press alone, without the release that mouseClick adds.
        if (w && w->isVisible() && w->isEnabled()) QTest::mousePress(w, Qt::LeftButton);
    }
    // Down on a closed QComboBox moves to the next item without opening the list.
    void chooseNext(Control combo) override { QTest::keyClick(view_->widget(combo), Qt::Key_Down); }
    void pickFromList(Control combo, int steps) override {
        auto* box = qobject_cast<QComboBox*>(view_->widget(combo));
        if (!box) return;
        // Opens the list so that the keys below go to its item view and move from the current
        // item.
        box->showPopup();
        QAbstractItemView* list = box->view();
        for (int i = 0; i < steps; ++i) QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    }
    std::function<bool()> watchWindow(Window w) override {
        // QPointer goes null when the QWidget is deleted, so the check follows the object's
        // lifetime, not the view's bookkeeping.
        QPointer<QWidget> window = view_->window(w);
        return [window] { return !window.isNull(); };
    }
    void type(Control edit, const std::string& utf8) override {
        QTest::keyClicks(view_->widget(edit), QString::fromUtf8(utf8.c_str()));
    }
    void leave(Control edit) override {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // A synthetic focus-out is sent straight to the edit. It runs the edit's on-leave handling
        // without moving the focus.
        QApplication::sendEvent(view_->widget(edit), &out);
    }
    void closeButton(Window w) override { view_->window(w)->close(); }
    void trayMouse(int action) override {
        QSystemTrayIcon* tray = view_->trayIcon(Window::Main);
        if (!tray) return;
        // 1 maps to Trigger and 2 to DoubleClick; every other value gives Context.
        emit tray->activated(action == 1   ? QSystemTrayIcon::Trigger
                             : action == 2 ? QSystemTrayIcon::DoubleClick
                                           : QSystemTrayIcon::Context);
    }
    void postClick(Control c) override {
        // The queued call runs at the next delivery. At that point click looks up the widget and
        // checks that it is visible and enabled.
        QMetaObject::invokeMethod(
            qApp, [this, c] { click(c); }, Qt::QueuedConnection);
    }
    // The signal itself, as a logout's SIGTERM comes: the view has turned it
    // into an event by then, as the program has.
    void postEndRequest() override {
        // endOnSignals comes first, so that SIGTERM becomes an event instead of ending the
        // process.
        view_->endOnSignals();
        raise(SIGTERM);
    }
    void pressDefaultOfNextBox(SeenBox& seen) override {
        // Polls every 50 ms from a timer parented to qApp. The counter rises only while a box is
        // up, so the click comes on the fourth poll that finds one, letting the view's timer tick
        // meanwhile. seen is held by reference and must outlive the click.
        auto* poll = new QTimer(qApp);
        auto waited = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || ++*waited < 4) return;  // a few periods of the view's timer first
            poll->stop();
            poll->deleteLater();
            seen.title = box->windowTitle().toStdString();
            seen.buttons = static_cast<int>(box->buttons().size());
            box->defaultButton()->click();
        });
        poll->start(50);
    }
    std::string shownText(Control c) override {
        auto* edit = qobject_cast<QLineEdit*>(view_->widget(c));
        // displayText gives what is drawn, which for a password field is the mask.
        return edit ? edit->displayText().toStdString() : std::string();
    }
    bool trayShown() override { return view_->trayIcon(Window::Main) != nullptr; }
    std::string trayTip() override {
        QSystemTrayIcon* tray = view_->trayIcon(Window::Main);
        return tray ? tray->toolTip().toStdString() : std::string();
    }

    std::string lastBalloon() override { return view_->lastBalloon().toStdString(); }
    // The click area over the middle of a row of the list and the place
    // there; no area when it takes no mouse.
    std::pair<QWidget*, QPoint> overListRow(int row) {
        // Maps the middle of the row's first cell from the list's viewport, through global
        // coordinates, into the click area lying above it.
        auto* list = qobject_cast<QTableWidget*>(view_->widget(超级列表框1));
        QWidget* area = view_->widget(透明标签_log状态);
        if (!list || !area || !list->item(row, 0)) return {nullptr, {}};
        const QPoint inList = list->visualItemRect(list->item(row, 0)).center();
        const QPoint inArea = area->mapFromGlobal(list->viewport()->mapToGlobal(inList));
        // No target when the point falls outside the area or the area is disabled.
        if (!area->rect().contains(inArea) || !area->isEnabled()) return {nullptr, {}};
        return {area, inArea};
    }
    void doubleClickListRow(int row) override {
        const auto [area, inArea] = overListRow(row);
        if (!area) return;
        // As the system sends it: press, release, then the double-click
        // (QTest's double-click is the last part alone).
        QTest::mouseClick(area, Qt::LeftButton, {}, inArea);
        // mouseClick gives the first press and release; mouseDClick then adds only the
        // double-click part.
        QTest::mouseDClick(area, Qt::LeftButton, {}, inArea);
    }
    void queueDoubleClickListRow(int row) override {
        const auto [area, inArea] = overListRow(row);
        if (!area) return;
        // QMouseEvent needs both the local and the global position.
        const QPointF local(inArea), global(area->mapToGlobal(inArea));
        const auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QCoreApplication::postEvent(area, new QMouseEvent(type, local, global, Qt::LeftButton,
                                                              buttons, Qt::NoModifier));
        };
        // Posted events arrive in this order at the next delivery, the way the window system would
        // queue a real double-click.
        post(QEvent::MouseButtonPress, Qt::LeftButton);
        post(QEvent::MouseButtonRelease, Qt::NoButton);
        post(QEvent::MouseButtonDblClick, Qt::LeftButton);
        post(QEvent::MouseButtonRelease, Qt::NoButton);
    }

private:
    // Owns the view, which is freed when the backend is.
    std::unique_ptr<QtView> view_;
};

}  // namespace

// The contract suite calls this for each backend it needs; every call gives a new, unstarted
// QtBackend.
std::unique_ptr<ViewBackend> makeBackend() { return std::make_unique<QtBackend>(); }
