#pragma once

// The answer field of the grading row. Return grades the typed answer
// (answerEntered); the field then gives up the keyboard, so that the
// arrows and letters go back to the slideshow screen. Its selection is
// drawn dark grey on the dark row.

#include <QLineEdit>

namespace lk {

class LKSlideshowAnswerTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit LKSlideshowAnswerTextField(QWidget *parent = nullptr);

signals:
    void answerEntered(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace lk
