/*
 * Turns a time into the value an animation shows. progressAt() folds the time into one cycle and
 * answers a raw progress of 0 to 1, applyTiming() bends that along an easing curve, and
 * interpolate() blends two ends by the result; a caller chains them in that order. add() and
 * subtract() combine two values of one type. It is plain computation without shared state, and
 * values that cannot be combined fall back to one of the operands.
 */
#include "ui/kit/layers/LKLayerAnimation.h"

#include "foundation/VariantTypes.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace lk {

namespace {

// The curve is given by a parameter s, so the s that yields the wanted x is found first and y is
// read there. x1 and x2 must lie in 0 to 1: x(s) then never falls, and the bisection knows which
// half to keep.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    // Solves x(s) = x by Newton steps, then bisection if they stray.
    auto bx = [&](double s) { return 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s; };
    auto by = [&](double s) { return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s; };
    auto dbx = [&](double s) {
        return 3 * (1 - s) * (1 - s) * x1 + 6 * (1 - s) * s * (x2 - x1) + 3 * s * s * (1 - x2);
    };
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double d = dbx(s);
        // On a flat spot the step would divide by almost zero; the check after the loop decides
        // whether s is already good enough.
        if (std::abs(d) < 1e-6)
            break;
        s -= (bx(s) - x) / d;
    }
    if (s < 0 || s > 1 || std::abs(bx(s) - x) > 1e-5) {
        double lo = 0, hi = 1;
        s = x;
        // 40 halvings narrow s to about 1e-12.
        for (int i = 0; i < 40; ++i) {
            s = (lo + hi) / 2;
            (bx(s) < x ? lo : hi) = s;
        }
    }
    return by(s);
}

bool isNumber(const QVariant &v)
{
    return variant::isIntegerType(v.typeId()) || variant::isFloatingType(v.typeId());
}

} // namespace

LKLayerAnimation LKLayerAnimation::basic(const QString &keyPath, const QVariant &from, const QVariant &to,
                                         std::optional<double> duration)
{
    LKLayerAnimation animation(keyPath);
    animation.setFromValue(from);
    animation.setToValue(to);
    if (duration)
        animation.setDuration(*duration);
    return animation;
}

double LKLayerAnimation::activeDuration() const
{
    // A duration of 0.5 that autoreverses and repeats 2.5 times has a cycle of 1 and runs for 2.5
    // seconds.
    const double cycle = m_duration.value_or(0) * (m_autoreverses ? 2 : 1);
    return cycle * (m_repeatCount > 0 ? m_repeatCount : 1);
}

double LKLayerAnimation::progressAt(double localTime) const
{
    const double d = m_duration.value_or(0);
    // Shows the end at once, and keeps zero out of the divisions below.
    if (d <= 0)
        return 1;
    const double cycle = d * (m_autoreverses ? 2 : 1);
    const double active = activeDuration();
    double t = std::clamp(localTime, 0.0, active);
    double within;
    // The tiny subtraction makes a whole number of cycles finish at its end: a duration of 0.5 run
    // twice has active 1, the floor gives 1 and within is 0.5, so progress 1. A plain floor would
    // give 2 and jump back to progress 0.
    if (t >= active) {
        // The end of the last (possibly partial) cycle.
        within = active - cycle * std::floor((active - 1e-12) / cycle);
    } else {
        within = std::fmod(t, cycle);
    }
    // The second half of the cycle runs backwards: with d 0.5, a within of 0.8 becomes 0.2,
    // progress 0.4.
    if (m_autoreverses && within > d)
        within = cycle - within;
    return std::clamp(within / d, 0.0, 1.0);
}

double LKLayerAnimation::applyTiming(LKTimingFunction timing, double p)
{
    switch (timing) {
    case LKTimingFunction::Linear:
        return p;
    case LKTimingFunction::EaseIn:
        return cubicBezier(0.42, 0, 1, 1, p);
    case LKTimingFunction::EaseOut:
        return cubicBezier(0, 0, 0.58, 1, p);
    case LKTimingFunction::EaseInEaseOut:
        return cubicBezier(0.42, 0, 0.58, 1, p);
    case LKTimingFunction::Default:
        return cubicBezier(0.25, 0.1, 0.25, 1, p);
    }
    return p;
}

QVariant LKLayerAnimation::interpolate(const QVariant &a, const QVariant &b, double t)
{
    // This is about an empty QVariant; an unset QColor inside a valid one is handled below.
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    // Comes before the type check so that an int and a double mix. The result is a double even for
    // two integers: 0 and 1 give 0.5 half way.
    if (isNumber(a) && isNumber(b))
        return mix(a.toDouble(), b.toDouble());
    if (a.typeId() != b.typeId())
        return t < 0.5 ? a : b;
    switch (a.typeId()) {
    case QMetaType::QPointF: {
        const QPointF p = a.toPointF(), q = b.toPointF();
        return QPointF(mix(p.x(), q.x()), mix(p.y(), q.y()));
    }
    case QMetaType::QSizeF: {
        const QSizeF p = a.toSizeF(), q = b.toSizeF();
        return QSizeF(mix(p.width(), q.width()), mix(p.height(), q.height()));
    }
    case QMetaType::QRectF: {
        const QRectF p = a.toRectF(), q = b.toRectF();
        return QRectF(mix(p.x(), q.x()), mix(p.y(), q.y()), mix(p.width(), q.width()),
                      mix(p.height(), q.height()));
    }
    case QMetaType::QColor: {
        // An unset colour fades from (or to) the other one, transparent.
        QColor p = a.value<QColor>(), q = b.value<QColor>();
        // p is settled first because q may borrow its channels next. Two unset colours stay
        // transparent throughout.
        if (!p.isValid())
            p = q.isValid() ? QColor(q.red(), q.green(), q.blue(), 0) : QColor(Qt::transparent);
        if (!q.isValid())
            q = QColor(p.red(), p.green(), p.blue(), 0);
        p = p.toRgb(), q = q.toRgb();
        return QColor::fromRgbF(float(mix(p.redF(), q.redF())), float(mix(p.greenF(), q.greenF())),
                                float(mix(p.blueF(), q.blueF())), float(mix(p.alphaF(), q.alphaF())));
    }
    default:
        break;
    }
    if (a.canConvert<LKTransform3D>() && a.typeId() == qMetaTypeId<LKTransform3D>())
        return QVariant::fromValue(
            LKTransform3D::interpolated(a.value<LKTransform3D>(), b.value<LKTransform3D>(), t));
    return t < 0.5 ? a : b;
}

QVariant LKLayerAnimation::add(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) && isNumber(b))
        return a.toDouble() + b.toDouble();
    if (a.typeId() != b.typeId())
        return a;
    switch (a.typeId()) {
    case QMetaType::QPointF:
        return a.toPointF() + b.toPointF();
    case QMetaType::QSizeF:
        return a.toSizeF() + b.toSizeF();
    case QMetaType::QRectF: {
        const QRectF p = a.toRectF(), q = b.toRectF();
        // Origin and size add up separately: (10, 0, 100, 50) and (5, 5, 20, 0) give (15, 5, 120,
        // 50).
        return QRectF(p.topLeft() + q.topLeft(), p.size() + q.size());
    }
    default:
        break;
    }
    // b stands on the left here, as its inverse does in subtract(), so adding b to a difference
    // from b leads back to a.
    if (a.typeId() == qMetaTypeId<LKTransform3D>())
        return QVariant::fromValue(b.value<LKTransform3D>().concat(a.value<LKTransform3D>()));
    return a;
}

QVariant LKLayerAnimation::subtract(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) && isNumber(b))
        return a.toDouble() - b.toDouble();
    if (a.typeId() != b.typeId())
        return a;
    switch (a.typeId()) {
    case QMetaType::QPointF:
        return a.toPointF() - b.toPointF();
    case QMetaType::QSizeF:
        return a.toSizeF() - b.toSizeF();
    case QMetaType::QRectF: {
        const QRectF p = a.toRectF(), q = b.toRectF();
        return QRectF(p.topLeft() - q.topLeft(), p.size() - q.size());
    }
    default:
        break;
    }
    if (a.typeId() == qMetaTypeId<LKTransform3D>()) {
        // A transform without an inverse cannot be taken off, and a comes back unchanged.
        if (const auto inverse = b.value<LKTransform3D>().inverted())
            return QVariant::fromValue(inverse->concat(a.value<LKTransform3D>()));
    }
    return a;
}

} // namespace lk
