// The View operations on single controls, and the timer.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "app/ControlTable.h"
#include "app/SecondTimer.h"
#include "app/qt/QtView.h"
#include "app/qt/Text.h"
#include "app/qt/Widgets.h"

namespace {

// Compares code unit by code unit and folds only ASCII A to Z to lower case, so other letters must
// match exactly. For example, the item "Main.db" matches the prefix "main", and an empty prefix
// matches any text.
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

// ---------------------------------------------------------------------------
// Per-control operations.

void QtView::setVisible(Control c, bool visible) {
    // A control may have an action, a widget, both, or neither. Each one that exists is updated,
    // and a missing one is skipped.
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

// A control without a widget falls back to its action's text, else to an empty string. Each widget
// is cast by the kind in the control table, so that kind must match the widget that was built.
std::string QtView::getText(Control c) {
    QWidget* w = widget(c);
    if (!w) {
        if (QAction* a = action(c)) return toGbk(a->text());
        return {};
    }
    switch (spec(c).kind) {
        case Kind::Edit:
            return toGbk(static_cast<QLineEdit*>(w)->text());
        case Kind::LogBox:
            // The log box returns the stored bytes, not the widget's text, so line endings come
            // back exactly as they were set or appended.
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
            // The raw bytes are stored; displayText rewrites their line ends only for the widget.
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
            // A non-editable combo box has no edit text, so nothing is set for it.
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
        // displayText gets the bytes held before this piece, so a "\r" ending the last piece and a
        // "\n" starting this one make one break. For example, if "a\r" is held and "\nb" is
        // appended, only "b" is inserted.
        const QString shown = displayText(text, bytes);
        bytes += text;
        // Moving the cursor to the end first makes the insertion append even after the user has
        // clicked elsewhere in the box.
        box->moveCursor(QTextCursor::End);
        box->insertPlainText(shown);
        box->ensureCursorVisible();
    } else if (spec(c).kind == Kind::Edit) {
        auto* edit = static_cast<QLineEdit*>(w);
        edit->setText(edit->text() + fromGbk(text));
        // Puts the cursor after the appended text without selecting anything.
        edit->end(false);
    }
}

// qobject_cast gives null for a missing widget or for another kind of widget, which reads as
// unchecked.
bool QtView::isChecked(Control c) {
    auto* box = qobject_cast<QCheckBox*>(widget(c));
    return box && box->isChecked();
}

void QtView::setChecked(Control c, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(widget(c))) box->setChecked(checked);
}

// Gives -1 both when the control is not a combo box or its window is gone, and when nothing is
// selected.
int QtView::currentIndex(Control c) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    return combo ? combo->currentIndex() : -1;
}

std::string QtView::itemText(Control c, int index) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    if (!combo || index < 0 || index >= combo->count()) return {};
    return toGbk(combo->itemText(index));
}

void QtView::clearItems(Control c) {
    if (auto* combo = qobject_cast<QComboBox*>(widget(c))) combo->clear();
}

int QtView::addItem(Control c, const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    if (!combo) return -1;
    // Records the earlier selection and the field text before adding, because Qt's automatic
    // selection of the first item would overwrite the editable field.
    const bool hadSelection = combo->currentIndex() >= 0;
    const QString field = combo->isEditable() ? combo->currentText() : QString();
    combo->addItem(fromGbk(text));
    // Qt selects the first item added to an empty box; adding selects nothing here.
    if (!hadSelection && combo->currentIndex() >= 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->setEditText(field);
    }
    // Returns the index of the new item, which addItem places last.
    return combo->count() - 1;
}

int QtView::selectByText(Control c, const std::string& prefix) {
    auto* combo = qobject_cast<QComboBox*>(widget(c));
    // The empty text names no item: selecting the first one would show a
    // database that nobody chose.
    if (!combo || prefix.empty()) return -1;
    // The first item in list order whose text starts with the prefix is selected.
    const QString p = fromGbk(prefix);
    for (int i = 0; i < combo->count(); ++i) {
        if (startsWithIgnoringAsciiCase(combo->itemText(i), p)) {
            combo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

void QtView::clearRows(Control c) {
    // Removes every row along with its cell items.
    if (auto* list = qobject_cast<QTableWidget*>(widget(c))) list->setRowCount(0);
}

int QtView::insertRow(Control c) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    if (!list) return -1;
    const int row = list->rowCount();
    list->insertRow(row);
    // Each cell gets an item that can be selected but not edited, so setCellText and setRowToolTip
    // always find one to update.
    for (int column = 0; column < list->columnCount(); ++column) {
        auto* item = new QTableWidgetItem();
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->setItem(row, column, item);
    }
    return row;
}

void QtView::setCellText(Control c, int row, int column, const std::string& text) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    // Rows or columns out of range are ignored rather than growing the table.
    if (!list || row < 0 || row >= list->rowCount() || column < 0 || column >= list->columnCount())
        return;
    if (QTableWidgetItem* item = list->item(row, column)) item->setText(fromGbk(text));
}

void QtView::setRowToolTip(Control c, int row, const std::string& text) {
    auto* list = qobject_cast<QTableWidget*>(widget(c));
    if (!list || row < 0 || row >= list->rowCount()) return;
    // The tip goes on every cell of the row, so it shows wherever the pointer rests on that row.
    const QString tip = fromGbk(text);
    for (int column = 0; column < list->columnCount(); ++column)
        if (QTableWidgetItem* item = list->item(row, column)) item->setToolTip(tip);
}

// Gives 0 when the control is not a progress bar.
int QtView::getPosition(Control c) {
    auto* bar = qobject_cast<QProgressBar*>(widget(c));
    return bar ? bar->value() : 0;
}

// The value is clamped to 0 through 100: for example, 130 is shown as 100 and -5 as 0.
void QtView::setPosition(Control c, int position) {
    if (auto* bar = qobject_cast<QProgressBar*>(widget(c)))
        bar->setValue(std::clamp(position, 0, 100));
}

void QtView::setPeriod(Control timer, int milliseconds) {
    // Only 时钟1 is backed by a timer, and only while its window exists. Any other control, or a
    // missing window, leaves the timer untouched.
    if (timer != 时钟1 || !windowExists(spec(timer).window)) return;
    // A negative period counts as 0, which stops the timer without restarting it.
    milliseconds = std::max(0, milliseconds);
    if (milliseconds == period_) return;  // a running timer keeps its rhythm
    period_ = milliseconds;
    ++tickGeneration_;  // a tick of the old period no longer falls due
    // Clearing both flags lets the first timeout of the new period post a tick at once.
    tickPending_ = false;
    overdueTaken_ = false;
    timer_->stop();
    // With a period of 1000 ms, the first timeout comes after the delay that
    // msToMiddleOfNextSecond computes from the current time. The constructor's timeout handler
    // then re-arms the timer the same way each second instead of using a fixed interval.
    if (alignedToSeconds())
        timer_->start(msToMiddleOfNextSecond(QDateTime::currentMSecsSinceEpoch()));
    else if (period_ > 0)
        timer_->start(period_);
}

// Only a period of exactly 1000 ms switches the timer to second-aligned restarts.
bool QtView::alignedToSeconds() const { return period_ == 1000; }

void QtView::deliverTick(unsigned generation) {
    // A tick posted before the last period change, or before the main window was destroyed,
    // carries an older generation and is dropped.
    if (generation != tickGeneration_) return;
    tickPending_ = false;
    // A tick that fell due again while this one waited is this one.
    if (timer_->isActive() && timer_->remainingTime() == 0) overdueTaken_ = true;
    // Without an event sink, or with a period of 0, the tick is used up without reaching anyone.
    if (period_ > 0 && sink_) sink_->tick(时钟1);
}
