#include "studyscreens/screen/LKSlideshowAnswerTextField.h"

#include <QKeyEvent>

namespace lk {

LKSlideshowAnswerTextField::LKSlideshowAnswerTextField(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("answerTextField"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, Qt::darkGray);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(palette);
    // Only a click puts the keyboard here; typing from the screen does too.
    setFocusPolicy(Qt::ClickFocus);
}

void LKSlideshowAnswerTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString answer = text();
        clearFocus();
        emit answerEntered(answer);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace lk
