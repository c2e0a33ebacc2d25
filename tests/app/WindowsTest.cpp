// Windows, message boxes, the tray icon and its menu, and the event loop.

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"

namespace {

using WindowsTest = AppTest;

// Runs `act` on the modal box or pop-up once it is up.
void whenModalUp(std::function<void(QWidget*)> act) {
    // The pending timer holds the only strong reference to the poll.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act, self] {
        QWidget* up = QApplication::activePopupWidget();
        if (!up) up = QApplication::activeModalWidget();
        if (up && up->isVisible()) {
            act(up);
        } else if (auto again = self.lock()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    QTimer::singleShot(10, [poll] { (*poll)(); });
}

QAbstractButton* buttonOf(QWidget* box, QMessageBox::StandardButton which) {
    return static_cast<QMessageBox*>(box)->button(which);
}

// The closeRequested handler's answer decides the close. With allowClose false the handler is
// asked once and the window stays. With it true the second close destroys the window at once, and
// its controls can no longer be looked up.
TEST_F(WindowsTest, ACloseRequestClosesOnlyWhenTheHandlerAgrees) {
    showMain();
    sink.allowClose = false;
    mainWindow()->close();
    EXPECT_EQ(sink.count(Received::CloseRequested), 1);
    EXPECT_TRUE(view->windowExists(Window::Main));
    sink.allowClose = true;
    mainWindow()->close();
    EXPECT_EQ(sink.count(Received::CloseRequested), 2);
    EXPECT_FALSE(view->windowExists(Window::Main));
    // Looking up a control of a destroyed window gives nullptr rather than a dangling widget.
    EXPECT_EQ(view->widget(按钮_连接), nullptr);
}

// destroyWindow only schedules the destruction. The window and its tray icon last until the next
// event delivery, and no close request is raised on the way.
TEST_F(WindowsTest, DestroyingWaitsForTheNextDeliveryAndAsksNobody) {
    view->setTrayIcon(Window::Main, view->windowIcon(Window::Main), "Karvath");
    view->destroyWindow(Window::Main);
    EXPECT_TRUE(view->windowExists(Window::Main)) << "not before the handler returns";
    EXPECT_NE(view->trayIcon(Window::Main), nullptr);
    // This delivery carries out the scheduled destruction, which takes the tray icon with it.
    QApplication::processEvents();
    EXPECT_FALSE(view->windowExists(Window::Main));
    EXPECT_EQ(view->trayIcon(Window::Main), nullptr) << "the tray icon goes with its window";
    EXPECT_EQ(sink.count(Received::CloseRequested), 0);
    // Operations on a destroyed window's controls do nothing.
    view->setText(编辑框_IP, "x");
    // getText on a control of a destroyed window returns an empty string.
    EXPECT_EQ(view->getText(编辑框_IP), "");
}

// The destroy happens inside the running loop, and a wait follows it at once. The wait still runs
// its full 300 ms even though the last window goes during it. runEventLoop returns 0 only after
// the handler has returned.
TEST_F(WindowsTest, TheLoopEndsWithTheLastWindowButNotInsideAWait) {
    qint64 waited = -1;
    bool destroyedInsideTheWait = false;
    // A zero-delay single shot runs as soon as runEventLoop starts delivering. The locals captured
    // by reference outlive it because runEventLoop blocks until the loop ends.
    QTimer::singleShot(0, [&] {
        view->destroyWindow(Window::Main);
        QElapsedTimer clock;
        clock.start();
        view->waitProcessingEvents(300);
        waited = clock.elapsed();
        // Records whether the destruction had already been carried out inside the wait, before the
        // handler returned.
        destroyedInsideTheWait = !view->windowExists(Window::Main);
    });
    EXPECT_EQ(view->runEventLoop(), 0);
    EXPECT_GE(waited, 300) << "the wait ran to its end";
    EXPECT_TRUE(destroyedInsideTheWait);
}

TEST_F(WindowsTest, WithoutAWindowTheLoopDoesNotRun) {
    // Drops the fixture's view so that a new one is built with the onCreated hook in place before
    // the main window loads.
    view.reset();
    // The created handler destroys the window and waits 1 ms, so the destruction is delivered
    // before loadWindow returns.
    sink.onCreated = [&] {
        view->destroyWindow(Window::Main);
        view->waitProcessingEvents(1);
    };
    // Built as the contract backend builds it: the QtView takes the running QApplication.
    view = std::make_unique<QtView>(*static_cast<QApplication*>(QCoreApplication::instance()));
    view->setEventSink(&sink);
    // false loads the window hidden, as the contract backend's start does.
    view->loadWindow(Window::Main, false);
    EXPECT_FALSE(view->windowExists(Window::Main));
    // With no window left, runEventLoop returns 0 at once instead of blocking.
    EXPECT_EQ(view->runEventLoop(), 0);
}

// loadWindow(Chooser, true) blocks until the chooser is destroyed. The timers below do their
// checks from inside that call.
TEST_F(WindowsTest, TheChooserIsModalAndKeepsEventsFlowing) {
    showMain();
    // A 30 ms period puts several ticks into the 150 ms the chooser stays open.
    view->setPeriod(时钟1, 30);
    bool mainDisabledMeanwhile = false, chooserShown = false;
    int ticksBefore = 0;
    sink.onClicked = [&](Control c) {
        if (c == 按钮_IP) {
            view->setText(编辑框_IP, "192.0.2.7");
            view->destroyWindow(Window::Chooser);
        }
    };
    // After 20 ms the chooser is up. This checks that it is visible and the main window is
    // disabled, tries to close the main window and records the tick count. 150 ms later it clicks
    // 按钮_IP, whose handler destroys the chooser and so ends loadWindow.
    QTimer::singleShot(20, [&] {
        QWidget* chooser = view->window(Window::Chooser);
        chooserShown = chooser && chooser->isVisible();
        mainDisabledMeanwhile = !mainWindow()->isEnabled();
        mainWindow()->close();  // refused without asking
        // Baseline for the ticks that arrive while the chooser is open.
        ticksBefore = sink.count(Received::Tick);
        QTimer::singleShot(150, [&] { QTest::mouseClick(view->widget(按钮_IP), Qt::LeftButton); });
    });
    // Returns only once the click handler has destroyed the chooser.
    view->loadWindow(Window::Chooser, true);
    // Back only after the chooser is gone.
    EXPECT_FALSE(view->windowExists(Window::Chooser));
    EXPECT_TRUE(chooserShown);
    EXPECT_TRUE(mainDisabledMeanwhile);
    // The main window is enabled again once the modal chooser has gone.
    EXPECT_TRUE(mainWindow()->isEnabled());
    EXPECT_GT(sink.count(Received::Tick), ticksBefore) << "ticks flow while it is open";
    EXPECT_EQ(view->getText(编辑框_IP), "192.0.2.7");
    // The refused close at 20 ms never reached the handler.
    EXPECT_EQ(sink.count(Received::CloseRequested), 0);
    EXPECT_TRUE(view->windowExists(Window::Main));
    // Controls the program had disabled stay disabled.
    EXPECT_FALSE(view->widget(按钮_一键清理)->isEnabled());
}

// Checks the chooser's decoration: title, stays on top, no minimize or maximize button, Tool type
// and a fixed size. It also checks its button texts as GBK bytes and the place of 按钮_IP. Unlike
// destroyWindow, closing the chooser with close() destroys it at once.
TEST_F(WindowsTest, TheChooserWindowAndItsCloseButton) {
    QTimer::singleShot(20, [&] {
        QWidget* chooser = view->window(Window::Chooser);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("请选择"));
        EXPECT_TRUE(chooser->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(chooser->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(chooser->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(chooser->windowType(), Qt::Tool) << "no taskbar button";
        // Equal minimum and maximum sizes mean the chooser cannot be resized.
        EXPECT_EQ(chooser->minimumSize(), chooser->maximumSize());
        EXPECT_EQ(view->getText(按钮_主机名), gbk("主机名"));
        EXPECT_EQ(view->getText(按钮_IP), gbk("本机IP"));
        // The geometry is relative to the chooser, in pixels.
        EXPECT_EQ(view->widget(按钮_IP)->geometry(), QRect(104, 8, 88, 56));
        chooser->close();  // destroyed at once, no handler asked
        EXPECT_FALSE(view->windowExists(Window::Chooser));
    });
    view->loadWindow(Window::Chooser, true);
    // loadWindow returned because close() destroyed the chooser, and no close handler was asked.
    EXPECT_FALSE(view->windowExists(Window::Chooser));
    EXPECT_EQ(sink.count(Received::CloseRequested), 0);
    EXPECT_TRUE(mainWindow()->isEnabled());
}

// With no title given, the box shows the default title "信息：" and no icon. Closing an OK-only box
// returns MR_OK.
TEST_F(WindowsTest, AMessageBoxWithOkOnly) {
    QString title;
    bool hasIcon = true;
    // Armed before showMessage, whose blocking call the poll then finds from inside.
    whenModalUp([&](QWidget* box) {
        title = box->windowTitle();
        hasIcon = static_cast<QMessageBox*>(box)->icon() != QMessageBox::NoIcon;
        EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), QStringLiteral("连接成功"));
        box->close();  // closing an OK box counts as OK
    });
    // showMessage takes GBK bytes; the box shows them decoded.
    EXPECT_EQ(view->showMessage(gbk("连接成功")), MR_OK);
    EXPECT_EQ(title, QStringLiteral("信息："));
    EXPECT_FALSE(hasIcon);
}

// Runs No and then Yes. On each pass, close() and Escape both leave the box open, Yes is the
// default button and the timer keeps ticking. The result then matches the pressed button.
TEST_F(WindowsTest, AYesNoBoxCanOnlyBeLeftByChoosing) {
    view->setPeriod(时钟1, 30);
    const struct {
        QMessageBox::StandardButton press;
        MessageResult result;
    } cases[] = {{QMessageBox::No, MR_NO}, {QMessageBox::Yes, MR_YES}};
    for (const auto& c : cases) {
        bool stillOpen = false, yesIsDefault = false;
        QString title;
        int ticksWhileOpen = 0;
        // Tick counts add up across cases, so each pass takes its own baseline.
        const int ticksBefore = sink.count(Received::Tick);
        whenModalUp([&](QWidget* box) {
            title = box->windowTitle();
            yesIsDefault =
                static_cast<QMessageBox*>(box)->defaultButton() == buttonOf(box, QMessageBox::Yes);
            box->close();
            // Escape is tried as well as close(); neither may dismiss a Yes/No box.
            QTest::keyClick(box, Qt::Key_Escape);
            stillOpen = box->isVisible();
            // The by-reference captures of c and the locals stay valid because showMessage blocks
            // until this click. box is captured by value.
            QTimer::singleShot(120, [&, box] {
                ticksWhileOpen = sink.count(Received::Tick) - ticksBefore;
                buttonOf(box, c.press)->click();
            });
        });
        // An explicit title replaces the default "信息：".
        EXPECT_EQ(view->showMessage(gbk("是否退出程序?"), MB_YESNO, gbk("提示:")), c.result);
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(yesIsDefault);
        EXPECT_EQ(title, QStringLiteral("提示:"));
        // 120 ms at a 30 ms period leaves room for at least one tick.
        EXPECT_GE(ticksWhileOpen, 1);
    }
}

// A second setTrayIcon reuses the same QSystemTrayIcon. Hiding the window keeps it, and an empty
// IconData removes it.
TEST_F(WindowsTest, TheTrayIconIsChangedInPlaceAndRemovedByAnEmptyIcon) {
    const IconData icon = view->windowIcon(Window::Main);
    view->setTrayIcon(Window::Main, icon, "Karvath");
    QSystemTrayIcon* tray = view->trayIcon(Window::Main);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Karvath"));
    // A 70-byte ASCII tip is cut to 62 characters.
    view->setTrayIcon(Window::Main, icon, std::string(70, 't'));
    EXPECT_EQ(view->trayIcon(Window::Main), tray) << "one icon, changed in place";
    EXPECT_EQ(tray->toolTip(), QString(62, u't'));
    // Hiding the window leaves the icon.
    view->setVisible(Window::Main, false);
    EXPECT_EQ(view->trayIcon(Window::Main), tray);
    view->setTrayIcon(Window::Main, IconData(), "Karvath");
    EXPECT_EQ(view->trayIcon(Window::Main), nullptr);
}

// Trigger is reported as 1 and Context as 3, while MiddleClick gives nothing. The signals are
// emitted directly, and the codes arrive with the following processEvents.
TEST_F(WindowsTest, TrayActionsArriveAsCodes) {
    view->setTrayIcon(Window::Main, view->windowIcon(Window::Main), "Karvath");
    QSystemTrayIcon* tray = view->trayIcon(Window::Main);
    ASSERT_NE(tray, nullptr);
    // Clears anything the setup recorded, so only the activations are compared.
    sink.events.clear();
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::Context);
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    QApplication::processEvents();
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::Tray, 1}, {Received::Tray, 3}}));
    // A double-click: the first release, the double-click, the second release.
    sink.events.clear();
    // After a double-click the view reports 2 and then 1 again, as for the second release; the
    // first Trigger stands for the first release.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QApplication::processEvents();
    EXPECT_EQ(sink.events, (std::vector<Received>{
                               {Received::Tray, 1}, {Received::Tray, 2}, {Received::Tray, 1}}));
}

// Sets the pointer and reads it back, so the menu's position is compared with where the pointer
// really is.
TEST_F(WindowsTest, TheTrayMenuPopsUpLeftOfThePointerAndReportsTheChoiceAfterwards) {
    QCursor::setPos(400, 300);
    const QPoint pointer = QCursor::pos();
    QRect placed;
    QStringList entries;
    // Runs once popupTrayMenu has the menu up. It records the menu's geometry and entries, then
    // three Down presses reach the third entry, 退出, and Return takes it.
    whenModalUp([&](QWidget* menu) {
        placed = menu->geometry();
        for (QAction* a : static_cast<QMenu*>(menu)->actions()) entries << a->text();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Blocks while the menu is open. The choice is held until the next delivery.
    view->popupTrayMenu(Window::Main, 托盘菜单);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("显示主菜单"), QStringLiteral("日志增长图"),
                                    QStringLiteral("退出")}));
    // The menu's top-right corner lies 5 px left of and above the pointer: for (400, 300) that is
    // (395, 295).
    EXPECT_EQ(placed.topRight(), pointer - QPoint(5, 5));
    EXPECT_EQ(sink.count(Received::Menu), 0) << "not while the opening handler runs";
    QApplication::processEvents();
    // The fixture's Created event is still first in the record, since this test never cleared it.
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::Created, 0}, {Received::Menu, 退出}}));
}

// setNormalState on a hidden window does not show it. On a shown, minimized window it restores the
// normal state.
TEST_F(WindowsTest, NormalStateRestoresAVisibleWindowOnly) {
    view->setNormalState(Window::Main);
    EXPECT_FALSE(mainWindow()->isVisible()) << "a hidden window stays hidden";
    showMain();
    mainWindow()->showMinimized();
    QApplication::processEvents();
    view->setNormalState(Window::Main);
    QApplication::processEvents();
    EXPECT_FALSE(mainWindow()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(mainWindow()->isVisible());
}

}  // namespace
