#pragma once

// The case path of the current note in the slideshow's grading strip: the
// titles of the note's primary stack and of the collections above it,
// outermost first, in grey and separated by arrows. It only shows; a
// title too long for the width is elided in the middle.

#include <QStringList>
#include <QWidget>

namespace lk {

class LKNote;

class LKSlideshowCasePathControl : public QWidget
{
    Q_OBJECT

public:
    explicit LKSlideshowCasePathControl(QWidget *parent = nullptr);

    // Outermost first; empty without a note or a stack.
    static QStringList pathForNote(const LKNote *note);

    QStringList components() const { return m_components; }
    void setComponents(const QStringList &components);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_components;
};

} // namespace lk
