/*
 * Builds the program's windows with Qt from the control table and passes user actions on to an
 * EventSink, with one QtView owning every window, tray icon and timer. buildWindow creates each
 * control through createControl, which keeps the widget or menu action in arrays indexed by
 * Control and wires its user signals to the sink. The logic then reads and changes controls only
 * by Control name, with all text crossing in GBK bytes. Windows are destroyed through destroyNow,
 * which clears the control slots, ends any modal or main event loop waiting on them, and deletes
 * the widgets later. The single timer 时钟1 delivers its ticks through queued calls tagged with a
 * generation number, so that a changed period or a destroyed window drops stale ticks.
 */
#include "app/QtView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "app/ControlTable.h"
#include "app/Text.h"
#include "app/Widgets.h"

// Registers the compiled resource named karvath so that the icon path below can be opened.
static void initResources() { Q_INIT_RESOURCE(karvath); }

namespace {

constexpr const char* kIconResource = ":/karvath/karvath.png";
// Byte limit given to cutGbk for the tray tooltip, counted on the GBK text before conversion.
constexpr int kTrayTipBytes = 62;
constexpr int kWindowFontPixels = 12;

// QColor::fromRgb reads the value as 0xRRGGBB and sets alpha to opaque, so the table's colours
// need no alpha byte.
QColor rgb(unsigned value) { return QColor::fromRgb(value); }

// Align::Default yields the caller's fallback; Left and Right also centre the text vertically.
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
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Returns the '*' code point whatever the underlying style would use; every other hint
        // goes to the base style.
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A message box that, with Yes and No, can only be left by choosing one.
class MessageBox : public QMessageBox {
public:
    // Set only for the Yes/No box; while true, the title-bar close and the Cancel key (Escape) are
    // both swallowed, so exec returns only through a button.
    bool mustChoose = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (mustChoose) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (mustChoose && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Texts as Qt shows them in the multi-line boxes: the program's "\r\n" line
// ends become Qt's "\n". `after` is what the box held before, so that a "\r"
// and a "\n" arriving in two pieces still make one line break.
QString displayText(const std::string& bytes, const std::string& after = {}) {
    // A view into the incoming bytes, so dropping the leading '\n' copies nothing.
    std::string_view text = bytes;
    // Example: the box already ends in "a\r", shown as "a" plus a line break, and "\nb" arrives;
    // the '\n' is dropped and only "b" is appended, giving one break instead of two.
    if (!after.empty() && after.back() == '\r' && !text.empty() && text.front() == '\n') {
        text.remove_prefix(1);
    }
    QString shown = fromGbk(text);
    // "\r\n" must be replaced before lone '\r', or each "\r\n" would turn into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

// Only A to Z are folded to lower case; every other character, Chinese included, must match
// exactly. An empty prefix matches any text.
bool startsWithIgnoringAsciiCase(const QString& text, const QString& prefix) {
    if (prefix.size() > text.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i].unicode();
        char16_t b = prefix[i].unicode();
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

QtView::QtView(QApplication& app) : app_(app) {
    initResources();
    // The program ends when its last window is destroyed, not when the last
    // one is hidden: it lives on in the tray.
    app_.setQuitOnLastWindowClosed(false);
    // Parented to the view, so Qt deletes it with the view.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // The tick runs from a posted call rather than from the timer itself, so
    // that a wait inside one tick's handler can deliver the next tick. At most
    // one tick waits at a time.
    connect(timer_, &QTimer::timeout, this, [this] {
        // A whole-second timer is aimed at the middle of the next wall-clock
        // second at every tick, so that jitter cannot push a tick across a
        // second boundary: every second gets exactly one tick.
        if (alignedToSeconds())
            timer_->start(msToMiddleOfNextSecond(QDateTime::currentMSecsSinceEpoch()));
        // deliverTick marked this timeout as already served by the tick it just delivered, so it
        // is swallowed once.
        if (overdueTaken_) {
            overdueTaken_ = false;
            return;
        }
        if (tickPending_) return;
        tickPending_ = true;
        // Captured so that a tick queued before setPeriod or destroyNow bumped the generation is
        // dropped on arrival.
        const unsigned generation = tickGeneration_;
        QMetaObject::invokeMethod(
            this, [this, generation] { deliverTick(generation); }, Qt::QueuedConnection);
    });
}

QtView::~QtView() {
    // Cleared first so that nothing done during teardown can call back into the logic.
    sink_ = nullptr;
    timer_->stop();
    for (WindowState& st : windows_) {
        // Hidden before release so the icon leaves the system tray at once.
        if (st.tray) st.tray->hide();
        st.tray.reset();
        st.widget.reset();
    }
    // Runs the pending deferred deletions, such as the windows and tray icons destroyNow scheduled
    // with deleteLater, while the view still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QtView::windowExists(Window w) const { return state(w).widget != nullptr; }

// Null for a control that is not created yet, belongs to a destroyed window, or has no widget
// (timer, menu, menu entry).
QWidget* QtView::widget(Control c) const { return widgets_[static_cast<std::size_t>(c)]; }

QWidget* QtView::window(Window w) const { return state(w).widget.get(); }

QAction* QtView::action(Control item) const { return actions_[static_cast<std::size_t>(item)]; }

QSystemTrayIcon* QtView::trayIcon(Window w) const { return state(w).tray.get(); }

// Returns 0 at once when no window exists; otherwise blocks until destroyNow exits the loop after
// the last window is gone. The result is always 0.
int QtView::runEventLoop() {
    if (!windowExists(Window::Main) && !windowExists(Window::Chooser)) return 0;
    QEventLoop loop;
    // Kept so that destroyNow can end this loop when both windows have been destroyed.
    mainLoop_ = &loop;
    loop.exec();
    mainLoop_ = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Building the windows from the control table.

std::unique_ptr<TopWindow> QtView::buildWindow(Window w) {
    const WindowSpec& ws = windowSpec(w);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (ws.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
    if (ws.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    // A Tool window gets no taskbar button.
    if (!ws.taskbarButton) flags |= Qt::Tool;

    auto win = std::make_unique<TopWindow>(w, flags);
    win->setObjectName(w == Window::Main ? QStringLiteral("主窗口") : QStringLiteral("请选择"));
    win->setWindowTitle(QString::fromUtf8(ws.caption));
    win->setAccessibleName(win->windowTitle());
    // The table's size is the client area; the outer size used for centring below includes the
    // frame.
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
    win->setAutoFillBackground(true);
    QFont font = win->font();
    font.setPixelSize(kWindowFontPixels);
    win->setFont(font);
    if (w == Window::Main) win->setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->geometry().center();
        // Centres by the outer size, so the framed window sits in the middle of the primary
        // screen. Without a primary screen the window keeps Qt's position.
        win->move(centre.x() - ws.outerWidth / 2, centre.y() - ws.outerHeight / 2);
    }

    // Rows come in creation order; parents come before their children.
    for (const ControlSpec& s : controlTable()) {
        if (s.window != w) continue;
        // Menu entries belong to the window itself: the menu has no widget.
        QWidget* parent = s.parent == NoParent ? win.get() : widget(s.parent);
        // Falls back to the window when the parent's widget is missing, as for a parent that has
        // no widget.
        if (!parent) parent = win.get();
        createControl(s.id, parent);
    }

    if (w == Window::Main) {
        // Returns whether the close went ahead: true only when the window is enabled and either no
        // sink is attached or closeRequested agrees; then the window is destroyed at once.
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

QWidget* QtView::createControl(Control c, QWidget* parent) {
    const ControlSpec& s = spec(c);
    const QString text = QString::fromUtf8(s.text);
    const QString name = QString::fromUtf8(s.name);
    QWidget* w = nullptr;
    bool namedByText = false;  // captioned controls are read by their caption

    switch (s.kind) {
        case Kind::Timer:
            // The timer has no widget; it starts stopped until setPeriod gives it a period.
            period_ = 0;
            return nullptr;
        case Kind::Menu:
            return nullptr;
        case Kind::MenuItem: {
            // Parented to the window, so it dies with it; actions_ is the only place the view
            // finds it.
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
            // RuleEdit receives the table's input rule and length limit.
            auto* edit = new RuleEdit(s.rule, s.maxLength, parent);
            edit->setAlignment(alignmentOf(s, Qt::AlignLeft | Qt::AlignVCenter));
            if (s.rule == InputRule::Password) {
                // A fresh copy of the application's current style, so the password field looks
                // like the others apart from the mask; parented to the edit so it is freed with
                // it.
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
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setUndoRedoEnabled(false);
            QPalette p = box->palette();
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(group, QPalette::Base, rgb(LogBackground));
                p.setColor(group, QPalette::Text, rgb(LogText));
            }
            box->setPalette(p);
            box->viewport()->setCursor(Qt::ArrowCursor);
            // Keeps the exact GBK bytes, so getText returns what was set or appended with "\r\n"
            // intact, not Qt's converted text.
            logBytes_[static_cast<std::size_t>(c)] = s.text;
            box->setPlainText(displayText(s.text));
            w = box;
            break;
        }
        case Kind::Button: {
            auto* button = new QPushButton(text, parent);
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
            if (s.editableField) {
                // With NoInsert, pressing Enter leaves the item list alone; without a completer,
                // typing is not autocompleted from the items.
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
            }
            for (const char* item : s.items) combo->addItem(QString::fromUtf8(item));
            // No item is preselected, even though addItem on an empty box would select the first.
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
            // Rows are the font height plus 4 pixels, e.g. 16 + 4 = 20 for a 16-pixel line.
            list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
            list->setShowGrid(true);
            list->setSortingEnabled(false);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            list->setWordWrap(false);
            list->setTabKeyNavigation(false);
            // A selection shows only while the list has the focus.
            QPalette p = list->palette();
            // The inactive highlight takes the base colour and plain text colour, which hides the
            // selection while the list is unfocused.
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

    w->setObjectName(name);
    w->setAccessibleDescription(name);
    if (!namedByText) w->setAccessibleName(name);
    // A table font size replaces the window's 12-pixel font and forces normal weight and no
    // italics.
    if (s.fontPixels > 0) {
        QFont font = w->font();
        font.setPixelSize(s.fontPixels);
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        w->setFont(font);
    }
    int height = s.h;
    // A combo box's height in the table includes its drop-down list.
    if (s.kind == Kind::ComboBox) height = std::min(s.h, w->sizeHint().height());
    w->setGeometry(s.x, s.y, s.w, height);
    w->setEnabled(s.enabled);
    w->setVisible(s.visible);
    widgets_[static_cast<std::size_t>(c)] = w;
    // Called for every widget control; wire itself checks whether the row asks for sink events.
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
        // textEdited fires only on typing, not on setText, so this lambda cannot retrigger itself.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [combo](const QString& typed) {
            // Nothing to drop when no item is chosen, and while the popup is open the list keeps
            // its choice.
            if (combo->currentIndex() < 0 || combo->view()->isVisible()) return;
            const int cursor = combo->lineEdit()->cursorPosition();
            // Blocks the combo's own signals while its index is cleared, so no index-change signal
            // reports this reset.
            const QSignalBlocker blocker(combo);
            // Clearing the index also clears the field, so the typed text and the cursor position
            // are put back right after.
            combo->setCurrentIndex(-1);
            combo->lineEdit()->setText(typed);
            combo->lineEdit()->setCursorPosition(cursor);
        });
    }
    // Rows with wired false stay silent, apart from the combo behaviour above.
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
            // activated fires only for a user's choice, not for setCurrentIndex, so selectByText
            // and addItem never call itemSelected.
            connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, c] {
                if (sink_) sink_->itemSelected(c);
            });
            break;
        case Kind::ClickArea:
            static_cast<ClickArea*>(w)->onLeftPress = [this, c] {
                if (sink_) sink_->mousePressed(c);
            };
            break;
        case Kind::MenuItem:
            // The choice is delivered after the menu has closed and the
            // handler that opened it has returned.
            connect(action(c), &QAction::triggered, this, [this, c] {
                QMetaObject::invokeMethod(
                    this,
                    [this, c] {
                        // Dropped when the entry's window was destroyed between the trigger and
                        // the queued delivery.
                        if (sink_ && action(c)) sink_->menuSelected(c);
                    },
                    Qt::QueuedConnection);
            });
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Per-control operations.

void QtView::setVisible(Control c, bool visible) {
    // A control is either a menu action or a widget; whichever exists takes the change, and
    // unknown or destroyed controls are ignored.
    if (QAction* a = action(c)) a->setVisible(visible);
    if (QWidget* w = widget(c)) w->setVisible(visible);
}

void QtView::setVisible(Window w, bool visible) {
    if (QWidget* win = window(w)) win->setVisible(visible);
}

void QtView::setEnabled(Control c, bool enabled) {
    if (QAction* a = action(c)) a->setEnabled(enabled);
    if (QWidget* w = widget(c)) w->setEnabled(enabled);
}

std::string QtView::getText(Control c) {
    QWidget* w = widget(c);
    if (!w) {
        // Menu entries have no widget, so their text comes from the action; timers and menus give
        // empty text.
        if (QAction* a = action(c)) return toGbk(a->text());
        return {};
    }
    switch (spec(c).kind) {
        case Kind::Edit:
            return toGbk(static_cast<QLineEdit*>(w)->text());
        case Kind::LogBox:
            // The stored bytes, not the shown text, so appended pieces read back byte for byte.
            return logBytes_[static_cast<std::size_t>(c)];
        case Kind::Button:
        case Kind::CheckBox:
            return toGbk(static_cast<QAbstractButton*>(w)->text());
        case Kind::Label:
            return toGbk(static_cast<QLabel*>(w)->text());
        case Kind::ClickArea:
            return toGbk(static_cast<ClickArea*>(w)->text());
        case Kind::GroupBox:
            return toGbk(static_cast<QGroupBox*>(w)->title());
        case Kind::ComboBox:
            // For an editable box this is the field text; otherwise the chosen item's text, empty
            // when none is chosen.
            return toGbk(static_cast<QComboBox*>(w)->currentText());
        default:
            return {};
    }
}

void QtView::setText(Control c, const std::string& text) {
    QWidget* w = widget(c);
    if (!w) {
        if (QAction* a = action(c)) a->setText(fromGbk(text));
        return;
    }
    const QString t = fromGbk(text);
    switch (spec(c).kind) {
        case Kind::Edit:
            static_cast<QLineEdit*>(w)->setText(t);
            break;
        case Kind::LogBox:
            // Replaces the stored bytes as well, so later appends join onto this text.
            logBytes_[static_cast<std::size_t>(c)] = text;
            static_cast<QPlainTextEdit*>(w)->setPlainText(displayText(text));
            break;
        case Kind::Button:
        case Kind::CheckBox:
            static_cast<QAbstractButton*>(w)->setText(t);
            break;
        case Kind::Label:
            static_cast<QLabel*>(w)->setText(t);
            break;
        case Kind::ClickArea:
            static_cast<ClickArea*>(w)->setText(t);
            break;
        case Kind::GroupBox:
            static_cast<QGroupBox*>(w)->setTitle(t);
            break;
        case Kind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(w);
            // A non-editable combo ignores the text; its items change only through addItem and
            // clearItems.
            if (combo->isEditable()) combo->setEditText(t);
            break;
        }
        default:
            break;
    }
}

void QtView::appendText(Control c, const std::string& text) {
    QWidget* w = widget(c);
    if (!w) return;
    if (spec(c).kind == Kind::LogBox) {
        std::string& bytes = logBytes_[static_cast<std::size_t>(c)];
        auto* box = static_cast<QPlainTextEdit*>(w);
        // Converted against the bytes held before the append, so a "\r" ending the old text and a
        // "\n" starting this one make one break.
        const QString shown = displayText(text, bytes);
        bytes += text;
        // The cursor may have been moved by a click; inserting at the end keeps the log in order,
        // and ensureCursorVisible then scrolls to the new text.
        box->moveCursor(QTextCursor::End);
        box->insertPlainText(shown);
        box->ensureCursorVisible();
    } else if (spec(c).kind == Kind::Edit) {
        auto* edit = static_cast<QLineEdit*>(w);
        edit->setText(edit->text() + fromGbk(text));
        // Moves the cursor to the end without selecting anything.
        edit->end(false);
    }
}

bool QtView::isChecked(Control c) {
    // Any control that is not a check box reads as unchecked.
    auto* box = qobject_cast<QCheckBox*>(widget(c));
    return box && box->isChecked();
}

void QtView::setChecked(Control c, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(widget(c))) box->setChecked(checked);
}

int QtView::currentIndex(Control c) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    // -1 both for no selection and for a control that is not a combo box.
    return combo ? combo->currentIndex() : -1;
}

std::string QtView::itemText(Control c, int index) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    // An index out of range gives empty text rather than failing.
    if (!combo || index < 0 || index >= combo->count()) return {};
    return toGbk(combo->itemText(index));
}

void QtView::clearItems(Control c) {
    if (auto* combo = qobject_cast<QComboBox*>(widget(c))) combo->clear();
}

int QtView::addItem(Control c, const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    if (!combo) return -1;
    const bool hadSelection = combo->currentIndex() >= 0;
    // Saved because clearing the index below also clears an editable box's field.
    const QString field = combo->isEditable() ? combo->currentText() : QString();
    combo->addItem(fromGbk(text));
    // Qt selects the first item added to an empty box; adding selects nothing here.
    if (!hadSelection && combo->currentIndex() >= 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->setEditText(field);
    }
    // The new item is always appended last, so its index is the count minus one.
    return combo->count() - 1;
}

int QtView::selectByText(Control c, const std::string& prefix) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    // The empty text names no item: selecting the first one would show a
    // database that nobody chose.
    if (!combo || prefix.empty()) return -1;
    const QString p = fromGbk(prefix);
    // The first item whose text starts with the prefix wins; e.g. "ab" selects "ABC" even if "abd"
    // follows.
    for (int i = 0; i < combo->count(); ++i) {
        if (startsWithIgnoringAsciiCase(combo->itemText(i), p)) {
            // Changes the index without emitting activated, so the sink gets no itemSelected from
            // this.
            combo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

void QtView::clearRows(Control c) {
    if (auto* list = qobject_cast<QTableWidget*>(widget(c))) list->setRowCount(0);
}

int QtView::insertRow(Control c) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    if (!list) return -1;
    const int row = list->rowCount();
    // Rows are always appended at the end, so the returned index is the old row count.
    list->insertRow(row);
    for (int column = 0; column < list->columnCount(); ++column) {
        auto* item = new QTableWidgetItem();
        // Each cell gets an item at once, selectable but not editable, so setCellText and
        // setRowToolTip always find one.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->setItem(row, column, item);
    }
    return row;
}

void QtView::setCellText(Control c, int row, int column, const std::string& text) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    // Out-of-range rows or columns are ignored silently.
    if (!list || row < 0 || row >= list->rowCount() || column < 0 || column >= list->columnCount())
        return;
    if (QTableWidgetItem* item = list->item(row, column)) item->setText(fromGbk(text));
}

void QtView::setRowToolTip(Control c, int row, const std::string& text) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    if (!list || row < 0 || row >= list->rowCount()) return;
    const QString tip = fromGbk(text);
    // The same tooltip is set on every cell, so it shows wherever in the row the pointer rests.
    for (int column = 0; column < list->columnCount(); ++column)
        if (QTableWidgetItem* item = list->item(row, column)) item->setToolTip(tip);
}

int QtView::getPosition(Control c) {
    auto* bar = qobject_cast<QProgressBar*>(widget(c));
    // 0 when the control is not a progress bar.
    return bar ? bar->value() : 0;
}

void QtView::setPosition(Control c, int position) {
    if (auto* bar = qobject_cast<QProgressBar*>(widget(c)))
        bar->setValue(std::clamp(position, 0, 100));
}

void QtView::setPeriod(Control timer, int milliseconds) {
    // Only 时钟1 is served, and only while its window exists.
    if (timer != 时钟1 || !windowExists(spec(timer).window)) return;
    milliseconds = std::max(0, milliseconds);
    // Setting the same period again leaves a running timer untouched.
    if (milliseconds == period_) return;  // a running timer keeps its rhythm
    period_ = milliseconds;
    ++tickGeneration_;  // a tick of the old period no longer falls due
    // Clears the one-waiting-tick and swallow-next flags so the new period starts without
    // leftovers.
    tickPending_ = false;
    overdueTaken_ = false;
    timer_->stop();
    // 1000 ms runs in second-aligned mode; other positive periods run as plain intervals, and 0
    // leaves the timer stopped.
    if (alignedToSeconds())
        timer_->start(msToMiddleOfNextSecond(QDateTime::currentMSecsSinceEpoch()));
    else if (period_ > 0)
        timer_->start(period_);
}

// Only an exact 1000 ms period aligns to wall-clock seconds.
bool QtView::alignedToSeconds() const { return period_ == 1000; }

// Example: at 12.300 s this returns 1200, so the tick lands at 13.500; at 12.490 it returns 1010,
// also 13.500. Results range from 501 to 1500.
int QtView::msToMiddleOfNextSecond(qint64 msSinceEpoch) {
    // From x.000 up to x.999 the next middle is (x+1).500; a tick that came a
    // little early (x.490) thus still lands in the next second.
    return 1500 - static_cast<int>(msSinceEpoch % 1000);
}

void QtView::deliverTick(unsigned generation) {
    // A tick queued before a period change or window destruction is dropped.
    if (generation != tickGeneration_) return;
    // Cleared before the sink runs, so a timeout during the handler's own wait can queue the next
    // tick.
    tickPending_ = false;
    // A tick that fell due again while this one waited is this one.
    if (timer_->isActive() && timer_->remainingTime() == 0) overdueTaken_ = true;
    // A timer stopped after the tick was queued gives no tick.
    if (period_ > 0 && sink_) sink_->tick(时钟1);
}

// ---------------------------------------------------------------------------
// Windows and desktop.

void QtView::setNormalState(Window w) {
    QWidget* win = window(w);
    // A hidden or missing window is left alone; showing it is the caller's job.
    if (!win || !win->isVisible()) return;
    // Clears only minimized and maximized, keeping every other state bit.
    win->setWindowState(win->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    win->raise();
    win->activateWindow();
}

IconData QtView::windowIcon(Window w) {
    // Returns empty also when the resource cannot be read.
    if (w != Window::Main) return {};  // the chooser has no icon of its own
    QFile file(QString::fromLatin1(kIconResource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return IconData(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QtView::setTrayIcon(Window w, const IconData& icon, const std::string& tip) {
    WindowState& st = state(w);
    if (!st.widget) return;
    // An empty icon removes the tray icon altogether.
    if (icon.empty()) {
        if (st.tray) st.tray->hide();
        st.tray.reset();
        return;
    }
    QPixmap picture;
    // Data Qt cannot decode leaves any existing tray icon unchanged.
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(icon.data()),
                              static_cast<uint>(icon.size())))
        return;
    // The tray icon is created and connected once per window; later calls only change its picture
    // and tip.
    if (!st.tray) {
        st.tray = std::make_unique<QSystemTrayIcon>();
        connect(st.tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
    }
    st.tray->setIcon(QIcon(picture));
    st.tray->setToolTip(fromGbk(cutGbk(tip, kTrayTipBytes)));
    st.tray->show();
}

void QtView::onTrayActivated(int reason) {
    if (!sink_) return;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            sink_->trayEvent(1);
            break;
        case QSystemTrayIcon::Context:
            sink_->trayEvent(3);
            break;
        case QSystemTrayIcon::DoubleClick:
            // Double-click reaches the sink as action 2.
            sink_->trayEvent(2);
#ifndef Q_OS_WIN
            // Windows reports the release that ends a double-click as one more
            // click; the other tray back ends do not.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Sent only while the main window's tray icon still exists, so a double-click
                    // that removed it gets no trailing click.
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
    // Entries come in table order, and hidden entries or those without an action are left out.
    for (const ControlSpec& s : controlTable()) {
        if (s.parent == menu && s.kind == Kind::MenuItem && action(s.id) &&
            action(s.id)->isVisible())
            popup.addAction(action(s.id));
    }
    // A menu with no visible entry is not shown at all.
    if (popup.isEmpty()) return;
    // Bring the window forward so that a click elsewhere closes the menu.
    if (win->isVisible()) win->activateWindow();
    const QPoint pointer = QCursor::pos();
    QRect place(QPoint(0, 0), popup.sizeHint());
    // The menu's top-right corner sits 5 pixels left of and above the pointer; e.g. a 120-pixel
    // menu with the pointer at (800, 600) opens with its top-left at (676, 595).
    place.moveTopRight(QPoint(pointer.x() - 5, pointer.y() - 5));
    // Blocks until the menu closes; a chosen entry reaches the sink only afterwards, through the
    // queued call in wire.
    popup.exec(place.topLeft());
}

MessageResult QtView::showMessage(const std::string& text, int buttons,
                                  const std::optional<std::string>& title) {
    MessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    // Without a title the box is titled "信息：".
    box.setWindowTitle(title ? fromGbk(*title) : QStringLiteral("信息："));
    box.setText(fromGbk(text));
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        box.setDefaultButton(QMessageBox::Yes);
        box.mustChoose = true;
        // No close button in the title bar, so with mustChoose the box can only be left through
        // Yes or No.
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.setDefaultButton(QMessageBox::Ok);
    }
    box.exec();
    // Yes and No map to their results; every other outcome, OK included, gives MR_OK.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return MR_YES;
        case QMessageBox::No:
            return MR_NO;
        default:
            return MR_OK;
    }
}

void QtView::loadWindow(Window w, bool modal) {
    WindowState& st = state(w);
    // A second load of an existing window does nothing, not even the modal wait.
    if (st.widget) return;  // each window exists at most once
    st.widget = buildWindow(w);
    // created is sent for the main window only, after its controls exist and before it is shown.
    if (w == Window::Main && sink_) sink_->created();
    // The handler may destroy the window; destroyNow then released it and nothing more happens.
    if (!st.widget) return;  // destroyed inside its created event
    if (windowSpec(w).visibleWhenLoaded) st.widget->show();
    if (!modal) return;

    // Modal: every other window takes no input until this one is destroyed.
    std::vector<QPointer<QWidget>> disabled;
    for (WindowState& other : windows_) {
        // Only windows enabled now are disabled and recorded, so one already disabled by an outer
        // modal wait is not re-enabled when this one ends.
        if (&other != &st && other.widget && other.widget->isEnabled()) {
            other.widget->setEnabled(false);
            disabled.emplace_back(other.widget.get());
        }
    }
    QEventLoop loop;
    st.modalLoop = &loop;
    // Blocks until destroyNow exits this loop for this window.
    loop.exec();
    st.modalLoop = nullptr;
    for (const QPointer<QWidget>& other : disabled) {
        // QPointer skips windows destroyed during the wait.
        if (other) other->setEnabled(true);
    }
}

void QtView::destroyWindow(Window w) {
    WindowState& st = state(w);
    // A destruction already queued is not queued twice.
    if (!st.widget || st.destroyPending) return;
    st.destroyPending = true;
    // Deferred, so the caller's handler can finish before the window and its controls go.
    QMetaObject::invokeMethod(
        this, [this, w] { destroyNow(w); }, Qt::QueuedConnection);
}

void QtView::destroyNow(Window w) {
    WindowState& st = state(w);
    // Cleared first, so a later destroyWindow can queue again once this one has run.
    st.destroyPending = false;
    if (!st.widget) return;
    if (st.tray) {
        st.tray->hide();
        st.tray->disconnect(this);
        // The icon may be inside its own activated signal right now, so it is deleted later
        // instead of at once.
        st.tray.release()->deleteLater();
    }
    // The main window owns 时钟1: its timer stops, and the generation bump drops any tick already
    // queued.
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
        // A press already on its way finds no callback, so it cannot reach the sink for a
        // destroyed window.
        if (auto* area = dynamic_cast<ClickArea*>(widgets_[i].data())) area->onLeftPress = nullptr;
        // Clearing the slots makes every later call on these controls a no-op.
        widgets_[i] = nullptr;
        actions_[i] = nullptr;
        logBytes_[i].clear();
    }
    // The widget may be inside one of its own event handlers right now (a
    // click whose handler waits): hide and silence it, delete it later.
    TopWindow* win = st.widget.release();
    win->onClose = nullptr;
    // Disconnects every child from the view, so no signal still in flight reaches the sink.
    for (QObject* child : win->findChildren<QObject*>()) child->disconnect(this);
    win->hide();
    win->deleteLater();

    // Ends a modal loadWindow waiting on this window; the main loop ends only once both windows
    // are gone.
    if (st.modalLoop) st.modalLoop->exit(0);
    if (!windowExists(Window::Main) && !windowExists(Window::Chooser) && mainLoop_) {
        mainLoop_->exit(0);
    }
}

void QtView::waitProcessingEvents(int milliseconds) {
    // Zero or negative waits return at once, without processing events.
    if (milliseconds <= 0) return;
    // The limit is in nanoseconds: 5 ms is 5,000,000 ns.
    const qint64 limit = static_cast<qint64>(milliseconds) * 1000000;
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait when nothing else happens before the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (clock.nsecsElapsed() <= limit) {
        // Rounded up by one millisecond so the wake never comes before the limit; e.g. 2.4 ms left
        // arms the timer for 3 ms.
        const qint64 left = (limit - clock.nsecsElapsed()) / 1000000 + 1;
        wake.start(static_cast<int>(left));
        // Blocks until some event arrives or the wake timer fires; handlers, ticks and queued
        // calls all run during the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
