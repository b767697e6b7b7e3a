#include "studyscreens/screen/LKSlideshowBackgroundView.h"

#include "studyscreens/screen/SlideshowImages.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace lk {

LKSlideshowBackgroundView::LKSlideshowBackgroundView(QWidget *parent)
    : QWidget(parent), m_backgroundColor(QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1.0f))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LKSlideshowBackgroundView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void LKSlideshowBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, m_backgroundColor);
    painter.fillRect(dirty, QBrush(slideshowImage(QStringLiteral("SSSlideshowBackgroundTexture"))));
    const QRectF bounds = rect();
    const QPointF centre(bounds.center().x(), bounds.top());
    const double radius = std::hypot(bounds.width() / 2, bounds.height());
    QRadialGradient shade(centre, radius > 0 ? radius : 1);
    shade.setColorAt(0.0, QColor(0, 0, 0, int(0.3 * 255)));
    shade.setColorAt(1.0, QColor(0, 0, 0, int(0.7 * 255)));
    painter.fillRect(bounds, shade);
}

} // namespace lk
