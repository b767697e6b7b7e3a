/*
 * Places a view through centeredOrigin() in setSize(), which the watcher and both pin setters call
 * with the unchanged size just to refresh the position. The call is virtual, so a subclass's
 * layout runs again too.
 */
#include "ui/kit/LKCenteredView.h"

#include "ui/kit/CenteredLayout.h"


namespace lk {

LKCenteredView::LKCenteredView(QWidget *parent) : QWidget(parent)
{
    new ParentResizeWatcher(this, [this] { setSize(size()); });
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

} // namespace lk
