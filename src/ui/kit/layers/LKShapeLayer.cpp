/*
 * Keeps a path and its fill and stroke settings, and paints them as they currently appear. Setters
 * report each change under a string key; the same keys give access to the stored values and select
 * default animations. Painting asks for the presentation value of colours, width and dash phase,
 * so a running animation shows, while path, join, cap and dash pattern come straight from the
 * fields. The bounding rectangle grows with the path and the paint margin, which subclasses may
 * widen.
 */
#include "ui/kit/layers/LKShapeLayer.h"

#include <QPainter>

#include <cmath>

namespace lk {

namespace {
// Animations address properties by these strings, as the marching outline does with
// "lineDashPhase", so a changed spelling here would break that link.
const QString kPath = QStringLiteral("path");
const QString kFillColor = QStringLiteral("fillColor");
const QString kStrokeColor = QStringLiteral("strokeColor");
const QString kLineWidth = QStringLiteral("lineWidth");
const QString kLineJoin = QStringLiteral("lineJoin");
const QString kLineCap = QStringLiteral("lineCap");
const QString kLineDashPattern = QStringLiteral("lineDashPattern");
const QString kLineDashPhase = QStringLiteral("lineDashPhase");
} // namespace

LKShapeLayer::LKShapeLayer(Environment &environment) : LKLayer(environment) {}

void LKShapeLayer::setPath(const QPainterPath &path)
{
    // The old and new paths are not compared, so setting an equal path still reports a change.
    willChange(kPath);
    m_path = path;
    didChange(kPath, {});
}

void LKShapeLayer::setFillColor(const QColor &color)
{
    change(m_fillColor, color, kFillColor);
}

void LKShapeLayer::setStrokeColor(const QColor &color)
{
    change(m_strokeColor, color, kStrokeColor);
}

void LKShapeLayer::setLineWidth(double width)
{
    // The finite test comes first because std::max would let a NaN width through. A negative width
    // is stored as 0.
    if (!refuseNotFinite("line width", {width}))
        change(m_lineWidth, std::max(width, 0.0), kLineWidth);
}

void LKShapeLayer::setLineJoin(Qt::PenJoinStyle join)
{
    change(m_lineJoin, join, kLineJoin);
}

void LKShapeLayer::setLineDashPattern(const QList<double> &pattern)
{
    // The whole pattern is checked before anything changes: one negative or non-finite length, as
    // in {15, -7}, leaves the old pattern in place.
    for (double v : pattern)
        if (refuseNotFinite("dash length", {v}) || v < 0)
            return;
    willChange(kLineDashPattern);
    m_dashPattern = pattern;
    didChange(kLineDashPattern, {});
}

QVariant LKShapeLayer::modelValueOf(const QString &key) const
{
    // These are the stored values, not the animated ones. Join and cap travel as int.
    if (key == kPath)
        return QVariant::fromValue(m_path);
    if (key == kFillColor)
        return m_fillColor;
    if (key == kStrokeColor)
        return m_strokeColor;
    if (key == kLineWidth)
        return m_lineWidth;
    if (key == kLineJoin)
        return int(m_lineJoin);
    if (key == kLineCap)
        return int(m_lineCap);
    if (key == kLineDashPattern)
        return QVariant::fromValue(m_dashPattern);
    if (key == kLineDashPhase)
        return m_dashPhase;
    return LKLayer::modelValueOf(key);
}

bool LKShapeLayer::isPropertyKeyPath(const QString &keyPath) const
{
    return LKLayer::isPropertyKeyPath(keyPath);
}

std::optional<LKLayerAnimation> LKShapeLayer::defaultActionForKey(const QString &key) const
{
    // The animation returned carries a key and a timing, with no start or end value set here. The
    // other keys are left to the base.
    if (key == kFillColor || key == kStrokeColor || key == kLineWidth || key == kLineDashPhase) {
        LKLayerAnimation animation(key);
        animation.setTimingFunction(LKTimingFunction::Default);
        return animation;
    }
    return LKLayer::defaultActionForKey(key);
}

QPen LKShapeLayer::strokePen() const
{
    const double width = presentationValue(kLineWidth).toDouble();
    QPen pen(presentationValue(kStrokeColor).value<QColor>(), width);
    pen.setJoinStyle(m_lineJoin);
    pen.setCapStyle(m_lineCap);
    // The width is a divisor below, so a zero width gets no dash pattern.
    if (!m_dashPattern.isEmpty() && width > 0) {
        QList<qreal> dashes;
        for (double v : m_dashPattern)
            dashes.append(v / width);
        // At width 2 the pattern {6} becomes {3} and then {3, 3}.
        if (dashes.size() % 2)
            dashes += dashes; // QPen wants pairs; an odd pattern repeats
        pen.setDashPattern(dashes);
        // The phase is scaled like the dashes: 11 points at width 2 is an offset of 5.5.
        pen.setDashOffset(presentationValue(kLineDashPhase).toDouble() / width);
    }
    return pen;
}

void LKShapeLayer::paintOwnContent(QPainter &painter)
{
    if (m_path.isEmpty())
        return;
    const QColor fill = presentationValue(kFillColor).value<QColor>();
    if (fill.isValid() && fill.alpha() > 0)
        painter.fillPath(m_path, fill);
    const QColor stroke = presentationValue(kStrokeColor).value<QColor>();
    // Qt draws a pen of width 0 as a one-pixel line, so zero width has to be skipped here. The
    // stroke colour starts out invalid, so nothing is stroked until one is set.
    if (stroke.isValid() && stroke.alpha() > 0 && presentationValue(kLineWidth).toDouble() > 0)
        painter.strokePath(m_path, strokePen());
}

QRectF LKShapeLayer::boundingRect() const
{
    const QRectF own = LKLayer::boundingRect();
    if (m_path.isEmpty())
        return own;
    const qreal m = paintMargin();
    // A path may reach outside the layer's bounds, so both rectangles are joined.
    return own.united(m_path.boundingRect().adjusted(-m, -m, m, m));
}

qreal LKShapeLayer::paintMargin() const
{
    // Half of the stroke lies outside the path, with one point to spare: width 4 gives 3. The
    // shown width is used, so the margin follows an animated width.
    return std::max(LKLayer::paintMargin(), presentationValue(kLineWidth).toDouble() / 2 + 1);
}

} // namespace lk
