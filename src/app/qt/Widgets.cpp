/*
 * Holds the Qt edit box, transparent label and closable top window, plus the integer rewrite an
 * Integer box gets when it loses focus. RuleEdit checks input at two entry points, key presses and
 * input-method commits, and both go through accepts, which applies the character rule and the
 * length left once the selection is replaced. A focus-out rewrites Integer text through
 * normalizedInteger. ClickArea paints only its text and passes left presses and double-clicks to
 * std::function members, any of which may be empty. TopWindow lets onClose refuse a close.
 */
#include "app/qt/Widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QValidator>
#include <algorithm>
#include <limits>

// Worked cases: " -0042abc" skips the blank, takes the sign, reads 42 and stops at 'a', giving
// "-42"; "99999999999" stops growing at 2147483648 and is clamped to "2147483647"; "abc", "+" and
// "-0" all give 0 and so the empty text.
QString normalizedInteger(const QString& text) {
    qsizetype i = 0;
    auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    long long value = 0;
    // The cap is INT_MAX + 1 so that "-2147483648" reaches INT_MIN after negation. Because value
    // never exceeds the cap before the multiply, value * 10 + 9 stays far inside 64 bits.
    constexpr long long cap = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = std::min(cap, value * 10 + (text[i].unicode() - u'0'));
        ++i;
    }
    if (negative) value = -value;
    value = std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max());
    return value == 0 ? QString() : QString::number(value);
}

namespace {

// Limits the length of pasted or dropped text. setText bypasses validators,
// so the program's own texts are never cut.
class LengthLimit : public QValidator {
public:
    LengthLimit(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}
    // Invalid makes QLineEdit refuse the whole change, so an over-long paste is dropped rather
    // than cut to fit.
    State validate(QString& input, int&) const override {
        return input.size() <= maxLength_ ? Acceptable : Invalid;
    }

private:
    int maxLength_;
};

// ASCII C0 controls and DEL: keys whose text is such a character, as Backspace or Enter give, are
// editing keys and are not counted as typed characters.
bool isControl(QChar c) { return c.unicode() < 32 || c.unicode() == 127; }

}  // namespace

RuleEdit::RuleEdit(InputRule rule, int maxLength, QWidget* parent)
    : QLineEdit(parent), rule_(rule), maxLength_(maxLength) {
    // A maxLength of 0 or less means no limit; the validator is parented to the edit and goes with
    // it.
    if (maxLength_ > 0) setValidator(new LengthLimit(maxLength_, this));
    if (rule_ == InputRule::Password) setEchoMode(QLineEdit::Password);
}

// For Digits and Integer only 0-9 and '-' pass, and '-' passes anywhere; Integer text is tidied on
// focus-out. Typing replaces the selection, so only the unselected part counts: limit 2, text "12"
// with "2" selected, typing "3" gives 1 + 1 = 2 and is allowed.
bool RuleEdit::accepts(const QString& typed) const {
    if (rule_ == InputRule::Digits || rule_ == InputRule::Integer) {
        for (QChar c : typed) {
            if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
        }
    }
    if (maxLength_ > 0) {
        const qsizetype kept = text().size() - selectedText().size();
        if (kept + typed.size() > maxLength_) return false;
    }
    return true;
}

void RuleEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Chords with Ctrl, Alt or Meta pass on unchecked, so shortcuts such as copy, paste or
    // select-all still work.
    const bool printable =
        !typed.isEmpty() && std::none_of(typed.begin(), typed.end(), isControl) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && !accepts(typed)) {
        event->accept();  // refused: the key does nothing
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void RuleEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString committed = event->commitString();
    if (!committed.isEmpty() && !accepts(committed)) {
        // The event is rebuilt without its commit string but with the same preedit and attributes,
        // so the composition display still updates while the refused text is dropped.
        QInputMethodEvent emptied(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&emptied);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void RuleEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (rule_ != InputRule::Integer) return;
    const QString rewritten = normalizedInteger(text());
    // setText runs only when the rewrite differs, so text already in normal form is left as it is.
    if (rewritten != text()) setText(rewritten);
}

ClickArea::ClickArea(QWidget* parent) : QWidget(parent) {
    // Without a system background or auto-fill, whatever lies beneath shows through wherever no
    // text is drawn.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void ClickArea::setText(const QString& text) {
    text_ = text;
    update();
}

void ClickArea::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    // The disabled colour is set the same, so the text does not grey out when the area is
    // disabled.
    p.setColor(QPalette::Disabled, QPalette::WindowText, color);
    setPalette(p);
}

void ClickArea::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, text_);
}

void ClickArea::mousePressEvent(QMouseEvent* event) {
    // The press is accepted even when it is not a left press, so no button reaches the parent.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (onFirstPress) onFirstPress(event->position().toPoint());
    if (onLeftPress) onLeftPress();
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ClickArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click is a second press, and then a double-click. The second
    // press is not a first one: what lay under the first stays remembered.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // onLeftPress may destroy or disable this widget. The QPointer turns null on destruction, and
    // the enabled state is read again, so onDoubleClick runs only if the area is still alive and
    // enabled.
    QPointer<ClickArea> self(this);
    if (onLeftPress) onLeftPress();
    if (self && isEnabled() && onDoubleClick) onDoubleClick();
}

TopWindow::TopWindow(Window window, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), window_(window) {}

void TopWindow::closeEvent(QCloseEvent* event) {
    // An empty onClose lets the close go on.
    if (!onClose || onClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}
