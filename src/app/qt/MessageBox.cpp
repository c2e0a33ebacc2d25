// The message boxes of the View.

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "app/qt/QtView.h"
#include "app/qt/Text.h"

namespace {

// A message box that, with Yes and No, can only be left by choosing one.
class MessageBox : public QMessageBox {
public:
    // Set by showMessage only for Yes/No boxes. While true, both the close event and the Cancel
    // key are swallowed, so exec returns only after Yes or No is clicked.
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
        // Accepting the event here keeps the base class from answering Cancel itself.
        if (mustChoose && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

}  // namespace

MessageResult QtView::showMessage(const std::string& text, int buttons,
                                  const std::optional<std::string>& title) {
    MessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    // Texts arrive as GBK bytes and are converted to QString, and a missing title falls back to
    // the fixed one here.
    box.setWindowTitle(title ? fromGbk(*title) : QStringLiteral("信息："));
    box.setText(fromGbk(text));
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        box.setDefaultButton(QMessageBox::Yes);
        box.mustChoose = true;
        // These flags keep the title bar but leave out the close button; the closeEvent guard
        // covers every other way of closing.
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.setDefaultButton(QMessageBox::Ok);
    }
    box.exec();
    // Anything other than Yes or No, including a box left without a click, gives MR_OK.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return MR_YES;
        case QMessageBox::No:
            return MR_NO;
        default:
            return MR_OK;
    }
}
