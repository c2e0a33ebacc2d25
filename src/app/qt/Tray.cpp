// The tray icon and its pop-up menu.

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/ControlTable.h"
#include "app/qt/QtView.h"
#include "app/qt/Resources.h"
#include "app/qt/Text.h"
#include "app/qt/Widgets.h"

IconData QtView::windowIcon(Window w) {
    if (w != Window::Main) return {};  // the chooser has no icon of its own
    // The icon is read as the resource file's raw bytes, and a failed open gives an empty
    // IconData.
    QFile file(QString::fromLatin1(kIconResource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return IconData(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QtView::setTrayIcon(Window w, const IconData& icon, const std::string& tip) {
    WindowState& st = state(w);
    if (!st.widget) return;
    // An empty icon removes the tray icon entirely. A later call with an icon creates and connects
    // a new one.
    if (icon.empty()) {
        if (st.tray) st.tray->hide();
        st.tray.reset();
        return;
    }
    QPixmap picture;
    // Bytes that do not decode as an image leave any existing tray icon unchanged.
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(icon.data()),
                              static_cast<uint>(icon.size())))
        return;
    if (!st.tray) {
        st.tray = std::make_unique<QSystemTrayIcon>();
        connect(st.tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
    }
    st.tray->setIcon(QIcon(picture));
    // cutGbk shortens the tip to kTrayTipBytes GBK bytes before it is converted.
    st.tray->setToolTip(fromGbk(cutGbk(tip, kTrayTipBytes)));
    st.tray->show();
}

void QtView::showTrayBalloon(Window w, const std::string& text) {
    QSystemTrayIcon* tray = trayIcon(w);
    if (!tray) return;
    lastBalloon_ = fromGbk(text);
    // The balloon is shown for 15000 ms. lastBalloon_ keeps the converted text for lastBalloon.
    tray->showMessage(QStringLiteral("Karvath"), lastBalloon_, QSystemTrayIcon::Warning, 15000);
}

void QtView::onTrayActivated(int reason) {
    if (!sink_) return;
    // Maps Qt's activation reasons to the sink's numbers: Trigger gives 1, DoubleClick gives 2 and
    // Context gives 3. Any other reason is dropped.
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            sink_->trayEvent(1);
            break;
        case QSystemTrayIcon::Context:
            sink_->trayEvent(3);
            break;
        case QSystemTrayIcon::DoubleClick:
            sink_->trayEvent(2);
#ifndef Q_OS_WIN
            // Windows reports the release that ends a double-click as one more
            // click; the other tray back ends do not.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked again when the posted call runs, because the sink or the main
                    // window's tray may be gone by then.
                    if (sink_ && trayIcon(Window::Main)) sink_->trayEvent(1);
                },
                Qt::QueuedConnection);
#endif
            break;
        default:
            break;
    }
}

void QtView::popupTrayMenu(Window w, Control menu) {
    QWidget* win = window(w);
    if (!win) return;
    QMenu popup;
    popup.setObjectName(QString::fromUtf8(spec(menu).name));
    // Lists only the visible menu-item children of the given menu, in control-table order. The
    // existing actions are added, so their own connections report the choice.
    for (const ControlSpec& s : controlTable()) {
        if (s.parent == menu && s.kind == Kind::MenuItem && action(s.id) &&
            action(s.id)->isVisible())
            popup.addAction(action(s.id));
    }
    // An empty menu is not shown at all.
    if (popup.isEmpty()) return;
    // Bring the window forward so that a click elsewhere closes the menu.
    if (win->isVisible()) win->activateWindow();
    const QPoint pointer = QCursor::pos();
    // The menu's top-right corner goes 5 pixels left of and above the pointer, so the menu opens
    // leftwards and down. With the pointer at (400,300) and a size of 120×80, the top-left is
    // (276,295), because a QRect's right edge is left plus width minus one.
    QRect place(QPoint(0, 0), popup.sizeHint());
    place.moveTopRight(QPoint(pointer.x() - 5, pointer.y() - 5));
    // exec runs a nested event loop and returns once the menu is closed.
    popup.exec(place.topLeft());
}
