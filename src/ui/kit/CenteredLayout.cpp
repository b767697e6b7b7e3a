#include "ui/kit/CenteredLayout.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace lk {

QPoint centeredOrigin(QSizeF parent, QSizeF size, bool pinLeft, bool pinTop)
{
    const double w = size.width(), h = size.height();
    double x = (parent.width() - w) / 2;
    if (pinLeft)
        x = std::max(x, 0.0);
    double yUp = (parent.height() - h) / 2;
    if (pinTop)
        yUp -= std::max(0.0, yUp + h - parent.height());
    const double roundedX = std::round(float(x));
    const double roundedYUp = std::round(float(yUp));
    return QPoint(int(roundedX), int(std::lround(parent.height() - (roundedYUp + h))));
}

ParentResizeWatcher::ParentResizeWatcher(QWidget *view, std::function<void()> relayout)
    : QObject(view), m_view(view), m_relayout(std::move(relayout))
{
    view->installEventFilter(this);
    watchParent();
}

void ParentResizeWatcher::watchParent()
{
    if (m_parent == m_view->parentWidget())
        return;
    if (m_parent)
        m_parent->removeEventFilter(this);
    m_parent = m_view->parentWidget();
    if (m_parent)
        m_parent->installEventFilter(this);
}

bool ParentResizeWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ParentChange) {
        watchParent();
        m_relayout();
    } else if (watched == m_parent && watched != m_view && event->type() == QEvent::Resize) {
        m_relayout();
    }
    return false;
}

} // namespace lk
