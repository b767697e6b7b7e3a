/*
 * Sizes a popup round a view, paints the bubble behind it and acts as the view's parent until the
 * view is released.
 */
#include "ui/kit/LKAttachedWindow.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lk {

LKAttachedWindow::LKAttachedWindow(QWidget *view, QWidget *hostWindow, QPoint spot)
    : QWidget(hostWindow, Qt::Popup | Qt::FramelessWindowHint), m_view(view)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QSize content = view->size();
    // A view of 200 by 100 gives a window of 210 by 125, with the view at (5, 20).
    resize(content.width() + 2 * ViewMargin, content.height() + 2 * ViewMargin + ArrowHeight);
    view->setParent(this);
    view->move(ViewMargin, ArrowHeight + ViewMargin);
    view->show();
    // The arrow's tip on the spot, the bubble centred under it.
    const QPoint global = hostWindow ? hostWindow->mapToGlobal(spot) : spot;
    // A window 210 wide starts 105 pixels left of the spot.
    move(global.x() - width() / 2, global.y());
}

LKAttachedWindow::~LKAttachedWindow()
{
    releaseView();
}

void LKAttachedWindow::releaseView()
{
    // A view deleted meanwhile reads as null, and one that has moved to another parent is left
    // where it is.
    if (m_view && m_view->parentWidget() == this) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
    m_view = nullptr;
}

void LKAttachedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, ArrowHeight, width(), height() - ArrowHeight);
    QPainterPath bubble;
    bubble.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    const double mid = width() / 2.0;
    // The arrow's base reaches half a pixel into the body, so the united shape has no seam.
    arrow.moveTo(mid - ArrowBaseWidth / 2.0, ArrowHeight + 0.5);
    arrow.lineTo(mid, 0);
    arrow.lineTo(mid + ArrowBaseWidth / 2.0, ArrowHeight + 0.5);
    arrow.closeSubpath();
    painter.fillPath(bubble.united(arrow), Qt::white);
}

void LKAttachedWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace lk
