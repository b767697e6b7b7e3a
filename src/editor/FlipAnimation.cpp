/*
 * Builds the key-framed turn of one card face and, unless the scale factor is 1, a grow-and-shrink
 * beside it. Both start from one helper, so they share duration, easing and end state.
 */
#include "editor/FlipAnimation.h"

namespace lk {

namespace {

constexpr float kPi = 3.1415927f;

LKLayerAnimation spanningTheFlip(const QString &keyPath, double duration)
{
    LKLayerAnimation animation(keyPath);
    animation.setDuration(duration);
    animation.setTimingFunction(LKTimingFunction::EaseInEaseOut);
    animation.setFillMode(LKFillMode::Forwards);
    animation.setRemovedOnCompletion(false);
    return animation;
}

} // namespace

const QList<double> &FlipAnimation::keyTimes()
{
    static const QList<double> times{0, 0.7, 0.85, 0.9, 0.93, 0.95, 0.97, 1.0};
    return times;
}

// One value for each entry of keyTimes(), in the same order. At 0.85 the top face is at 1.1 half
// turns (198 degrees) and the other at 0.1 (18 degrees).
QList<double> FlipAnimation::angles(bool beginningOnTop)
{
    // In half turns; the face underneath is always one half turn behind.
    static const float onTop[] = {0, 1, 1.1f, 1, 0.9f, 1, 1.05f, 1};
    QList<double> result;
    for (float halfTurns : onTop)
        result.append(double(beginningOnTop ? halfTurns * kPi : (halfTurns - 1) * kPi));
    return result;
}

FlipAnimation::FlipAnimation(double duration, bool beginningOnTop, double scaleFactor)
    : m_rotation(spanningTheFlip(QStringLiteral("transform.rotation.y"), duration))
{
    QList<QVariant> values;
    for (double angle : angles(beginningOnTop))
        values.append(angle);
    m_rotation.setValues(values);
    m_rotation.setKeyTimes(keyTimes());

    if (scaleFactor != 1.0) {
        LKLayerAnimation scale = spanningTheFlip(QStringLiteral("transform.scale"), duration);
        // Passing through float gives single precision, as in the angles: 1.3 becomes about
        // 1.29999995.
        const double factor = double(float(scaleFactor));
        scale.setValues({1.0, factor, 1.0, 1.0});
        scale.setKeyTimes({0, kScalePeak, kScaleEnd, 1.0});
        m_scale = scale;
    }
}

} // namespace lk
