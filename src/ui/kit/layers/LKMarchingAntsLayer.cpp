/*
 * Draws an animated dashed outline with a blurred copy of itself beneath. The constructor fixes
 * the look and starts two long-running animations, one moving the dash phase and one the glow
 * radius. Each paint reads the values shown at that moment, rebuilds the glow picture if they
 * differ from those it was made with, and then lets the base class draw the sharp stroke on top.
 */
#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include "ui/kit/layers/ImageBlur.h"

#include <QPainter>

#include <cmath>

namespace lk {

LKMarchingAntsLayer::LKMarchingAntsLayer(Environment &environment) : LKShapeLayer(environment)
{
    setActions({{QStringLiteral("bounds"), std::nullopt}, {QStringLiteral("position"), std::nullopt}});
    setMasksToBounds(false);
    // The resting value, which the bloom animation below also starts from.
    setValue(GlowRadiusKey, GlowRadius);
    setFillColor(QColor::fromRgbF(0, 0, 0, 0));
    setStrokeColor(QColor::fromRgbF(0.5, 0.5, 0.5, 1));
    setLineWidth(2);
    setLineJoin(Qt::RoundJoin);
    setLineDashPattern({DashPainted, DashGap});

    LKLayerAnimation phase =
        LKLayerAnimation::basic(QStringLiteral("lineDashPhase"), 0.0, DashPainted + DashGap, 0.75);
    // The run is long but finite: 10,000 times 0.75 s is 7,500 s, a little over two hours.
    phase.setRepeatCount(10000);
    addAnimation(phase, QStringLiteral("linePhase"));

    LKLayerAnimation bloom = LKLayerAnimation::basic(GlowRadiusKey, GlowRadius, 1.0, 1.5);
    bloom.setRepeatCount(10000);
    bloom.setAutoreverses(true);
    addAnimation(bloom, QStringLiteral("bloomAnimation"));
}

void LKMarchingAntsLayer::setBounds(const QRectF &bounds)
{
    LKShapeLayer::setBounds(bounds);
    QPainterPath path;
    // The parameter hides the bounds() method, hence this->; the base has already stored the new
    // value.
    path.addRect(this->bounds());
    setPath(path);
}

double LKMarchingAntsLayer::shownGlowRadius() const
{
    return presentationValue(GlowRadiusKey).toDouble();
}

qreal LKMarchingAntsLayer::paintMargin() const
{
    // Uses the resting radius, the animation's largest, so the margin does not pulse with the
    // glow. With line width 2 the base gives at least 2 and the glow adds 10, which covers the 12
    // points that the glow area reaches beyond the outline.
    return LKShapeLayer::paintMargin() + std::ceil(GlowRadius * 2);
}

void LKMarchingAntsLayer::paintOwnContent(QPainter &painter)
{
    const QPainterPath outline = path();
    if (outline.isEmpty())
        return;
    // The glow: the same dashed stroke, blurred, under the sharp one. It is
    // drawn at the layer's own scale and cached while nothing moves.
    const double radius = shownGlowRadius();
    const QPen pen = strokePen();
    if (radius > 0) {
        const QRectF area =
            outline.boundingRect().adjusted(-pen.widthF() - 2 * radius, -pen.widthF() - 2 * radius,
                                            pen.widthF() + 2 * radius, pen.widthF() + 2 * radius);
        // The signature is the cache key: a new position, size, radius or dash offset makes the
        // glow be drawn again.
        const QString signature = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                      .arg(area.x())
                                      .arg(area.y())
                                      .arg(area.width())
                                      .arg(area.height())
                                      .arg(radius)
                                      .arg(pen.dashOffset());
        if (signature != m_glowSignature) {
            // The extra pixel makes up for rounding: a width of 124.4 becomes 124, then 125.
            QImage image(area.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is handed to the blur.
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                // Moves the area's corner to the image's origin: with the corner at (-12, -12),
                // the point (0, 0) lands on pixel (12, 12).
                p.translate(-area.topLeft());
                p.strokePath(outline, pen);
            }
            m_glow = blurredImage(image, radius);
            m_glowSignature = signature;
        }
        painter.drawImage(area.topLeft(), m_glow);
    }
    LKShapeLayer::paintOwnContent(painter);
}

} // namespace lk
