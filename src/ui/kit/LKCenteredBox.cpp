#include "ui/kit/LKCenteredBox.h"

#include "ui/kit/CenteredLayout.h"

#include <QEvent>
#include <QStyleOptionGroupBox>

namespace lk {

LKCenteredBox::LKCenteredBox(QWidget *parent) : QGroupBox(parent)
{
    watchParent();
}

void LKCenteredBox::setSize(const QSize &size)
{
    if (QWidget *parent = parentWidget())
        setGeometry(QRect(centeredOrigin(parent->size(), size, true, true), size));
    else
        resize(size);
}

void LKCenteredBox::setSizeFromContentSize(const QSize &contentSize)
{
    // The content rectangle of a box of some size tells the frame and title
    // around it.
    const QSize probe(contentSize.width() + 200, contentSize.height() + 200);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(), probe);
    const QRect content =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const QSize around(probe.width() - content.width(), probe.height() - content.height());
    setSize(contentSize + around);
}

void LKCenteredBox::watchParent()
{
    if (m_watched == parentWidget())
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = parentWidget();
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool LKCenteredBox::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        watchParent();
        setSize(size());
    }
    return QGroupBox::event(event);
}

bool LKCenteredBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        setSize(size());
    return QGroupBox::eventFilter(watched, event);
}

} // namespace lk
