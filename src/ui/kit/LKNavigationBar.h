#pragma once

// The bar at the top of a navigation stack: the back button, the title and
// the left and right views that the top controller supplies.
//
//     bar->setRightNavigationView(searchField);   // placed at once
//     bar->titleTextField()->setText(tr("Notes"));
//
// Layout (positionViews): the right view, when there is one, is centred
// vertically, 10 points from the right edge; the title hides when it would
// overlap it. A left view goes at x 14, centred, and hides the right view
// when they overlap; without one the back button goes at x 14, centred and
// 2 points lower, with or without a right view (a page with no right view
// still shows "Done" in its place). Frames are widened to whole-number
// edges.
//
// Threads: main thread only.

#include "ui/kit/LKBackgroundView.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace lk {

class LKNavigationBar : public LKBackgroundView
{
    Q_OBJECT

public:
    explicit LKNavigationBar(QWidget *parent = nullptr);

    QPushButton *backButton() const { return m_backButton; }
    QLabel *titleTextField() const { return m_titleTextField; }
    QWidget *rightNavigationView() const { return m_rightNavigationView; }
    QWidget *leftNavigationView() const { return m_leftNavigationView; }
    // The bar shows the view (not owned: it goes back to no parent when
    // replaced).
    void setRightNavigationView(QWidget *view);
    void setLeftNavigationView(QWidget *view);

    void positionViews();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void replace(QPointer<QWidget> &slot, QWidget *view);
    void placeTitle();

    QPushButton *m_backButton = nullptr;
    QLabel *m_titleTextField = nullptr;
    QPointer<QWidget> m_rightNavigationView;
    QPointer<QWidget> m_leftNavigationView;
};

} // namespace lk
