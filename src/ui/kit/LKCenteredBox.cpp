/*
 * Places a group box through centeredOrigin() whenever its size is set, and asks the style how
 * much room the frame and title take.
 */
#include "ui/kit/LKCenteredBox.h"

#include "ui/kit/CenteredLayout.h"

#include <QStyleOptionGroupBox>

namespace lk {

LKCenteredBox::LKCenteredBox(QWidget *parent) : QGroupBox(parent)
{
    new ParentResizeWatcher(this, [this] { setSize(size()); });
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
    // For content of 320 by 180 the probe is 520 by 380. If the style leaves 500 by 350 inside,
    // the surroundings are 20 by 30 and the box becomes 340 by 210.
    const QSize around(probe.width() - content.width(), probe.height() - content.height());
    setSize(contentSize + around);
}

} // namespace lk
