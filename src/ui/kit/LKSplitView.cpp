/*
 * Gives a splitter handles that paint a grip image in place of the style's own drawing: QSplitter
 * asks createHandle() for each handle, and the handle's paintEvent() asks dividerImageRect() where
 * the image goes.
 */
#include "ui/kit/LKSplitView.h"

#include "ui/kit/KitImages.h"
#include "ui/kit/LKToolbarLayout.h"

#include <QPainter>
#include <QSplitterHandle>

namespace lk {

namespace {

class DividerHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const QPixmap grip = kitImage(QStringLiteral("LKSplitViewDivider"));
        QPainter painter(this);
        painter.drawPixmap(LKSplitView::dividerImageRect(rect(), grip.size()), grip);
    }
};

} // namespace

LKSplitView::LKSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent) {}

QRect LKSplitView::dividerImageRect(const QRect &divider, const QSize &imageSize)
{
    // Dividing by 2.0 keeps half pixels for integralRect() to settle: an image 4 wide in a divider
    // 9 wide starts 2.5 in.
    const QRectF centred(divider.x() + (divider.width() - imageSize.width()) / 2.0,
                         divider.y() + (divider.height() - imageSize.height()) / 2.0, imageSize.width(),
                         imageSize.height());
    return integralRect(centred);
}

QSplitterHandle *LKSplitView::createHandle()
{
    return new DividerHandle(orientation(), this);
}

} // namespace lk
