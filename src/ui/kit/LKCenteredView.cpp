#include "ui/kit/LKCenteredView.h"

#include "ui/kit/CenteredLayout.h"

#include <QEvent>

namespace lk {

LKCenteredView::LKCenteredView(QWidget *parent) : QWidget(parent)
{
    watchParent();
}

void LKCenteredView::setSize(const QSize &size)
{
    if (QWidget *parent = parentWidget())
        setGeometry(QRect(centeredOrigin(parent->size(), size, m_pinLeft, m_pinTop), size));
    else
        resize(size);
}

void LKCenteredView::setPinLeftWhenLargerThanSuperview(bool pin)
{
    m_pinLeft = pin;
    setSize(size());
}

void LKCenteredView::setPinTopWhenLargerThanSuperview(bool pin)
{
    m_pinTop = pin;
    setSize(size());
}

void LKCenteredView::watchParent()
{
    if (m_watched == parentWidget())
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = parentWidget();
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool LKCenteredView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        watchParent();
        setSize(size());
    }
    return QWidget::event(event);
}

bool LKCenteredView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        setSize(size());
    return QWidget::eventFilter(watched, event);
}

} // namespace lk
