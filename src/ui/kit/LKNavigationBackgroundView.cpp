#include "ui/kit/LKNavigationBackgroundView.h"

#include <QPainter>
#include <QRadialGradient>

namespace lk {

void LKNavigationBackgroundView::paintEvent(QPaintEvent *event)
{
    LKBackgroundView::paintEvent(event);
    QPainter painter(this);
    const QRectF bounds = rect();
    // Centred on the middle of the top edge, reaching the far corners.
    const QPointF centre(bounds.center().x(), bounds.top());
    const double radius = std::hypot(bounds.width() / 2, bounds.height());
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, QColor::fromRgbF(1.0, 1.0, 1.0, 0.24));
    gradient.setColorAt(1, QColor::fromRgbF(0.21, 0.21, 0.21, 0.24));
    painter.fillRect(bounds, gradient);
}

} // namespace lk
