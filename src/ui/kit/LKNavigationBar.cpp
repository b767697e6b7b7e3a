/*
 * Places a title, a back button and two optional side views by hand, without a Qt layout.
 * Replacing a side view or resizing the bar ends in positionViews(), which sets frames and then
 * decides from their overlaps what shows. The title is placed first because the right view is
 * tested against its frame, and the right view before the left for the same reason.
 */
#include "ui/kit/LKNavigationBar.h"

#include "ui/kit/KitImages.h"
#include "ui/kit/LKToolbarLayout.h"

#include <QLabel>
#include <QPushButton>

namespace lk {

LKNavigationBar::LKNavigationBar(QWidget *parent) : LKBackgroundView(parent)
{
    setImage(kitImage(QStringLiteral("TBTopToolbarBackground")));
    setLeftCap(1.0);
    setTopCap(1.0);
    setIsOpaque(false);
    m_titleTextField = new QLabel(this);
    m_titleTextField->setAlignment(Qt::AlignCenter);
    QFont bold = m_titleTextField->font();
    bold.setBold(true);
    m_titleTextField->setFont(bold);
    m_backButton = new QPushButton(this);
    m_backButton->hide();
}

void LKNavigationBar::replace(QPointer<QWidget> &slot, QWidget *view)
{
    if (slot == view)
        return;
    // An old view that has since been given another parent is left alone.
    if (slot && slot->parentWidget() == this) {
        slot->hide();
        slot->setParent(nullptr);
    }
    slot = view;
    if (view) {
        // setParent() hides a widget, so show() has to follow it.
        view->setParent(this);
        view->show();
    }
    positionViews();
}

void LKNavigationBar::setRightNavigationView(QWidget *view)
{
    replace(m_rightNavigationView, view);
}

void LKNavigationBar::setLeftNavigationView(QWidget *view)
{
    replace(m_leftNavigationView, view);
}

void LKNavigationBar::resizeEvent(QResizeEvent *event)
{
    LKBackgroundView::resizeEvent(event);
    positionViews();
}

void LKNavigationBar::placeTitle()
{
    // Centred at the width of its text; positionViews() decides whether it shows.
    const QSize text = m_titleTextField->sizeHint();
    // In a bar 200 wide, text 80 wide starts at x 60; text 300 wide is cut to 200 and starts at 0.
    const int w = std::min(text.width(), width());
    m_titleTextField->setGeometry((width() - w) / 2, (height() - text.height()) / 2, w, text.height());
}

void LKNavigationBar::positionViews()
{
    placeTitle();
    const double height = this->height();
    auto centred = [height](QWidget *view, double x, double down) {
        const double y = (height - view->height()) / 2 + down;
        return integralRect(QRectF(x, y, view->width(), view->height()));
    };
    QWidget *right = m_rightNavigationView;
    if (right) {
        right->setGeometry(centred(right, width() - right->width() - 10, 0));
        m_titleTextField->setVisible(!m_titleTextField->geometry().intersects(right->geometry()));
    } else {
        m_titleTextField->setVisible(true);
    }
    if (QWidget *left = m_leftNavigationView) {
        left->setGeometry(centred(left, 14.0, 0));
        if (right)
            right->setVisible(!right->geometry().intersects(left->geometry()));
    } else {
        // Placed whether or not there is a right view: a pushed page without
        // one still needs its way back. Two points lower than centred.
        m_backButton->adjustSize();
        // A button 20 high in a bar 32 high gets y = (32 - 20) / 2 + 2 = 8.
        m_backButton->setGeometry(centred(m_backButton, 14.0, 2.0));
    }
}

} // namespace lk
