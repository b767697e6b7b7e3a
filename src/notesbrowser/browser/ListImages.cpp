/*
 * Paints two small marks with QPainter and hands them out by name. The lookup goes through the
 * image cache, which is given the name and a callback that picks the drawing.
 */
#include "notesbrowser/browser/ListImages.h"

#include "ui/media/ImageCache.h"

#include <QPainter>
#include <QPainterPath>

namespace lk {

namespace {

constexpr int Side = 14;

QPixmap drawDue()
{
    QPixmap pixmap(Side, Side);
    // A new pixmap's contents are undefined, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 40, 20), 1));
    painter.setBrush(QColor(230, 90, 40));
    // The circle spans 2.5 to 11.5, centred on 7, where the two hands meet.
    painter.drawEllipse(QRectF(2.5, 2.5, Side - 5, Side - 5));
    painter.setPen(QPen(Qt::white, 1.4));
    painter.drawLine(QPointF(Side / 2.0, 4.5), QPointF(Side / 2.0, Side / 2.0));
    painter.drawLine(QPointF(Side / 2.0, Side / 2.0), QPointF(Side - 4.5, Side / 2.0));
    return pixmap;
}

QPixmap drawFlag()
{
    QPixmap pixmap(Side, Side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(80, 80, 80), 1.2));
    painter.drawLine(QPointF(3.5, 2), QPointF(3.5, Side - 1));
    QPainterPath cloth;
    cloth.moveTo(4, 2.5);
    cloth.lineTo(Side - 2, 4.5);
    cloth.lineTo(4, 8.5);
    cloth.closeSubpath();
    // Drops the pole's pen so the cloth is filled without an outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 50, 40));
    painter.drawPath(cloth);
    return pixmap;
}

} // namespace

QPixmap listImage(const QString &name)
{
    // The name is both cache key and selector, so a new mark needs its own branch here.
    return cachedImage(name, [&]() -> QPixmap {
        if (name == u"NTDue")
            return drawDue();
        if (name == u"NTFlag")
            return drawFlag();
        return {};
    });
}

} // namespace lk
