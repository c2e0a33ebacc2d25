// Building the windows from the control table, and wiring their user events.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "app/ControlTable.h"
#include "app/qt/QtView.h"
#include "app/qt/Resources.h"
#include "app/qt/Text.h"
#include "app/qt/Widgets.h"

namespace {

// This is the pixel size of every window's font. A control whose row has a positive fontPixels
// replaces it with its own size.
constexpr int kWindowFontPixels = 12;

// Left and Right also centre the text vertically. Default gives the caller's fallback, and every
// caller here passes left with vertical centring.
Qt::Alignment alignmentOf(const ControlSpec& s, Qt::Alignment fallback) {
    switch (s.align) {
        case Align::Left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Center:
            return Qt::AlignCenter;
        case Align::Default:
            break;
    }
    return fallback;
}

// Shows the password mask as "*" whatever the style's own choice.
class StarMaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the password-character hint is replaced. Every other hint is answered by the wrapped
    // base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Building the windows from the control table.

std::unique_ptr<TopWindow> QtView::buildWindow(Window w) {
    const WindowSpec& ws = windowSpec(w);
    // The base flags always give a title bar, a system menu and a close button. The spec adds the
    // minimize button and stay-on-top, and a window with no taskbar button becomes a Qt::Tool
    // window.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (ws.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
    if (ws.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (!ws.taskbarButton) flags |= Qt::Tool;

    auto win = std::make_unique<TopWindow>(w, flags);
    // Every window other than Main gets the second object name. The accessible name repeats the
    // title.
    win->setObjectName(w == Window::Main ? QStringLiteral("主窗口") : QStringLiteral("请选择"));
    win->setWindowTitle(QString::fromUtf8(ws.caption));
    win->setAccessibleName(win->windowTitle());
    // The client size is fixed from the spec, so the user cannot resize the window. The outer size
    // is used only for centring below.
    win->setFixedSize(ws.clientWidth, ws.clientHeight);
    QPalette palette = win->palette();
    palette.setColor(QPalette::Window, rgb(WindowBackground));
    palette.setColor(QPalette::Base, Qt::white);
    // Disabled controls keep the style's grey text.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::ButtonText, Qt::black);
    }
    win->setPalette(palette);
    // Without auto-fill, the WindowBackground colour set in the palette would not be painted
    // behind the controls.
    win->setAutoFillBackground(true);
    QFont font = win->font();
    font.setPixelSize(kWindowFontPixels);
    win->setFont(font);
    if (w == Window::Main) win->setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));

    // The window is centred on the primary screen by the spec's outer size. An outer width of 400
    // on a screen centred at x 960 puts the window at x 760. Without a primary screen, the window
    // keeps the position Qt gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->geometry().center();
        win->move(centre.x() - ws.outerWidth / 2, centre.y() - ws.outerHeight / 2);
    }

    // Rows come in creation order; parents come before their children.
    for (const ControlSpec& s : controlTable()) {
        // The table holds the controls of every window, so rows of other windows are skipped.
        if (s.window != w) continue;
        // Menu entries belong to the window itself: the menu has no widget.
        QWidget* parent = s.parent == NoParent ? win.get() : widget(s.parent);
        // When the parent has no widget, such as a menu, for which createControl returns null, the
        // control is placed on the window itself.
        if (!parent) parent = win.get();
        createControl(s.id, parent);
    }

    if (w == Window::Main) {
        // The main window asks the sink whether it may close, and with no sink it closes at once.
        // The lambda returns whether the close went ahead. destroyNow runs inside the handler,
        // before it returns.
        win->onClose = [this] {
            // A window disabled by a modal one takes no close request either.
            if (!window(Window::Main)->isEnabled()) return false;
            const bool mayClose = !sink_ || sink_->closeRequested();
            if (mayClose) destroyNow(Window::Main);
            return mayClose;
        };
    } else {
        // No close-request handler: the close button destroys it at once.
        win->onClose = [this, w] {
            destroyNow(w);
            return true;
        };
    }
    return win;
}

// Creates the widget for one table row, then styles, places and wires it and records it by control
// index. It returns null for timers, menus and menu items, which have no widget of their own.
QWidget* QtView::createControl(Control c, QWidget* parent) {
    const ControlSpec& s = spec(c);
    const QString text = QString::fromUtf8(s.text);
    const QString name = QString::fromUtf8(s.name);
    QWidget* w = nullptr;
    bool namedByText = false;  // captioned controls are read by their caption

    switch (s.kind) {
        case Kind::Timer:
            // A timer row gets no widget. It only resets the stored period to zero.
            period_ = 0;
            return nullptr;
        case Kind::Menu:
            return nullptr;
        case Kind::MenuItem: {
            // A menu item becomes a QAction on the window, kept in actions_ by control index. It
            // is wired with no widget, and wire reaches it through action(c).
            auto* a = new QAction(text, parent);
            a->setObjectName(name);
            a->setEnabled(s.enabled);
            a->setVisible(s.visible);
            actions_[static_cast<std::size_t>(c)] = a;
            wire(c, nullptr);
            return nullptr;
        }
        case Kind::Label: {
            auto* label = new QLabel(text, parent);
            label->setAlignment(alignmentOf(s, Qt::AlignLeft | Qt::AlignVCenter));
            label->setWordWrap(false);
            w = label;
            namedByText = true;
            break;
        }
        case Kind::Edit: {
            auto* edit = new RuleEdit(s.rule, s.maxLength, parent);
            edit->setAlignment(alignmentOf(s, Qt::AlignLeft | Qt::AlignVCenter));
            if (s.rule == InputRule::Password) {
                // The proxy wraps a fresh copy of the application's style, created by its name. It
                // is parented to the edit so it is deleted with it. Only password edits get it.
                auto* style = new StarMaskStyle(QStyleFactory::create(app_.style()->name()));
                style->setParent(edit);
                edit->setStyle(style);
            }
            edit->setText(text);
            w = edit;
            break;
        }
        case Kind::LogBox: {
            auto* box = new QPlainTextEdit(parent);
            box->setReadOnly(true);
            // The box always shows its vertical bar and wraps at the widget width, so a long line
            // never needs horizontal scrolling.
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setUndoRedoEnabled(false);
            QPalette p = box->palette();
            // The colours are set in all three groups, so the log looks the same when it is
            // unfocused or disabled.
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(group, QPalette::Base, rgb(LogBackground));
                p.setColor(group, QPalette::Text, rgb(LogText));
            }
            box->setPalette(p);
            box->viewport()->setCursor(Qt::ArrowCursor);
            // The table text is kept as bytes by control index, while the box shows it converted
            // by displayText.
            logBytes_[static_cast<std::size_t>(c)] = s.text;
            box->setPlainText(displayText(s.text));
            w = box;
            break;
        }
        case Kind::Button: {
            auto* button = new QPushButton(text, parent);
            // With auto-default off, focus never makes a button the default one. Only a button the
            // table marks as default is.
            button->setAutoDefault(false);
            button->setDefault(s.defaultButton);
            w = button;
            namedByText = true;
            break;
        }
        case Kind::CheckBox: {
            auto* box = new QCheckBox(text, parent);
            box->setChecked(s.checked);
            w = box;
            namedByText = true;
            break;
        }
        case Kind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(s.editableField);
            // An editable field neither adds typed text as a new item nor completes it from the
            // items.
            if (s.editableField) {
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
            }
            for (const char* item : s.items) combo->addItem(QString::fromUtf8(item));
            // setCurrentIndex(-1) leaves no item selected and clears an editable field, so the
            // table text has to be set after it.
            combo->setCurrentIndex(-1);
            if (s.editableField) combo->setEditText(text);
            w = combo;
            break;
        }
        case Kind::GroupBox: {
            w = new QGroupBox(text, parent);
            namedByText = true;
            break;
        }
        case Kind::ClickArea: {
            auto* area = new ClickArea(parent);
            area->setText(text);
            area->setAlignment(alignmentOf(s, Qt::AlignLeft | Qt::AlignVCenter));
            area->setTextColor(rgb(LoadingText));
            w = area;
            break;
        }
        case Kind::ListView: {
            // The list has two columns with fixed headers and widths of 170 and 145. The logic
            // adds all the rows.
            auto* list = new QTableWidget(0, 2, parent);
            list->setHorizontalHeaderLabels(
                {QStringLiteral("Log_Name"), QStringLiteral("Log_Size")});
            QHeaderView* header = list->horizontalHeader();
            header->setSectionsClickable(false);
            header->setHighlightSections(false);
            header->setSortIndicatorShown(false);
            header->setStretchLastSection(false);
            header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            list->setColumnWidth(0, 170);
            list->setColumnWidth(1, 145);
            list->verticalHeader()->setVisible(false);
            // The row height follows the font: its line height plus 4 pixels.
            list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
            list->setShowGrid(true);
            list->setSortingEnabled(false);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            // Several rows can be selected at once, whole rows only, and no cell can be edited.
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            list->setWordWrap(false);
            list->setTabKeyNavigation(false);
            // A selection shows only while the list has the focus.
            QPalette p = list->palette();
            p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Base));
            p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Text));
            list->setPalette(p);
            w = list;
            break;
        }
        case Kind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            bar->setOrientation(Qt::Horizontal);
            w = bar;
            break;
        }
    }

    // The table name becomes the object name and the accessible description. Captioned controls
    // keep their caption as their accessible name, and the others take the table name.
    w->setObjectName(name);
    w->setAccessibleDescription(name);
    if (!namedByText) w->setAccessibleName(name);
    // A positive fontPixels replaces the window font's size and forces normal weight without
    // italics. Zero or less keeps the 12-pixel window font.
    if (s.fontPixels > 0) {
        QFont font = w->font();
        font.setPixelSize(s.fontPixels);
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        w->setFont(font);
    }
    // For example, a combo row 200 high with a size hint of 22 ends up 22 high, while a row lower
    // than its hint keeps its own height.
    int height = s.h;
    // A combo box's height in the table includes its drop-down list.
    if (s.kind == Kind::ComboBox) height = std::min(s.h, w->sizeHint().height());
    w->setGeometry(s.x, s.y, s.w, height);
    // Enabled and visible come from the table. A visible child of a window that is not yet shown
    // appears when the window does.
    w->setEnabled(s.enabled);
    w->setVisible(s.visible);
    // The widget is recorded by control index, so widget() finds it, for instance as the parent of
    // a later row.
    widgets_[static_cast<std::size_t>(c)] = w;
    wire(c, w);
    return w;
}

// Connects the user-action signals of a control to the sink. Programmatic
// changes never pass through these signals.
void QtView::wire(Control c, QWidget* w) {
    const ControlSpec& s = spec(c);
    if (s.kind == Kind::ComboBox && s.editableField) {
        // Typing into the field drops the list selection, as a drop-down does.
        auto* combo = static_cast<QComboBox*>(w);
        // This acts only when an item is selected and the drop-down is closed. With the combo's
        // signals blocked, it clears the selection, so no activated or index signal reaches the
        // program. It then restores the typed text and cursor, which clearing the index had
        // erased.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [combo](const QString& typed) {
            if (combo->currentIndex() < 0 || combo->view()->isVisible()) return;
            const int cursor = combo->lineEdit()->cursorPosition();
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(-1);
            combo->lineEdit()->setText(typed);
            combo->lineEdit()->setCursorPosition(cursor);
        });
    }
    // Rows not marked wired deliver no user events and keep only the field behaviour above.
    if (!s.wired) return;
    switch (s.kind) {
        case Kind::Button:
        case Kind::CheckBox:
            // clicked() comes after a check box has toggled its mark.
            connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this, [this, c] {
                if (sink_) sink_->clicked(c);
            });
            break;
        case Kind::ComboBox:
            // activated fires on a user's choice only, not when code sets the index.
            connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, c] {
                if (sink_) sink_->itemSelected(c);
            });
            break;
        case Kind::ClickArea:
            // Every ClickArea reports a left press to the sink as mousePressed.
            static_cast<ClickArea*>(w)->onLeftPress = [this, c] {
                if (sink_) sink_->mousePressed(c);
            };
            if (c == 透明标签_log状态) {
                // The area lies over the list. The row beneath a press is
                // taken before the press is delivered: its handler clears the
                // list, and the second press of a double-click finds no row.
                auto* area = static_cast<ClickArea*>(w);
                // pressedRow_ holds the row under the first press, or -1 when there is none. The
                // double-click reports that stored row to the sink as a double-click on the list,
                // and nothing when it is -1.
                area->onFirstPress = [this, w](QPoint at) { pressedRow_ = listRowAt(w, at); };
                area->onDoubleClick = [this] {
                    if (sink_ && pressedRow_ >= 0) sink_->rowDoubleClicked(超级列表框1, pressedRow_);
                };
            }
            break;
        case Kind::MenuItem:
            // The choice is delivered after the menu has closed and the
            // handler that opened it has returned.
            connect(action(c), &QAction::triggered, this, [this, c] {
                QMetaObject::invokeMethod(
                    this,
                    [this, c] {
                        // The queued call runs only if action(c) still yields an action when it is
                        // processed.
                        if (sink_ && action(c)) sink_->menuSelected(c);
                    },
                    Qt::QueuedConnection);
            });
            break;
        default:
            break;
    }
}

// Maps a point in from's coordinates into the list's viewport through their common top window. It
// gives -1 when the list is missing or hidden or the point lies outside the viewport. Otherwise it
// gives the row at that height, and rowAt also gives -1 below the last row.
int QtView::listRowAt(QWidget* from, QPoint at) const {
    auto* list = qobject_cast<QTableWidget*>(widget(超级列表框1));
    if (!list || !list->isVisible()) return -1;
    const QPoint inList = list->viewport()->mapFrom(from->window(), from->mapTo(from->window(), at));
    if (!list->viewport()->rect().contains(inList)) return -1;
    return list->rowAt(inList.y());
}
