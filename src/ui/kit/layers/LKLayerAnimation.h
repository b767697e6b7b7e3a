#pragma once

// An animation of one key path of a layer ("position", "opacity",
// "transform", "transform.rotation.y", "transform.scale", "lineDashPhase", a
// value by key ...). Basic when it has no key-frame values: it runs from
// fromValue to toValue, or by byValue, an unset end taken as follows (from
// only: to the model value; to only: from the value shown now; by: relative
// to the given or shown value; none: from the value shown before the change
// to the model value). With values, it
// runs through them at keyTimes (0..1; evenly spaced when empty).
//
// An animation is a value: a layer keeps its own copy (addAnimation copies),
// so changing one after adding it changes nothing on screen. Its duration
// and timing, when unset, come from the transaction it is added in
// (0.25 s and linear by default).
//
// Numbers, QPointF, QSizeF, QRectF, QColor and LKTransform3D interpolate;
// any other value jumps at the half-way point.
//
// Threads: main thread only.

#include "ui/kit/layers/LKTransform3D.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace lk {

enum class LKTimingFunction
{
    Linear,
    EaseIn,
    EaseOut,
    EaseInEaseOut,
    Default, // the gentle ease-in-out of implicit changes
};

enum class LKFillMode
{
    Removed,   // before and after its time the model value shows
    Forwards,  // the last value stays once it ends (with removedOnCompletion off)
    Backwards, // the first value shows before it begins
    Both,
};

class LKLayerAnimation
{
public:
    // finished: true when it ran to its end, false when removed, replaced,
    // or its layer went away first. Called once.
    using DidStop = std::function<void(bool finished)>;

    LKLayerAnimation() = default;
    explicit LKLayerAnimation(QString keyPath) : m_keyPath(std::move(keyPath)) {}

    static LKLayerAnimation basic(const QString &keyPath, const QVariant &from, const QVariant &to,
                                  std::optional<double> duration = std::nullopt);

    const QString &keyPath() const { return m_keyPath; }
    void setKeyPath(const QString &keyPath) { m_keyPath = keyPath; }

    const QVariant &fromValue() const { return m_from; }
    void setFromValue(const QVariant &value) { m_from = value; }
    const QVariant &toValue() const { return m_to; }
    void setToValue(const QVariant &value) { m_to = value; }
    const QVariant &byValue() const { return m_by; }
    void setByValue(const QVariant &value) { m_by = value; }

    const QList<QVariant> &values() const { return m_values; }
    void setValues(const QList<QVariant> &values) { m_values = values; }
    const QList<double> &keyTimes() const { return m_keyTimes; }
    void setKeyTimes(const QList<double> &keyTimes) { m_keyTimes = keyTimes; }

    // Unset: the transaction's.
    std::optional<double> duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    std::optional<LKTimingFunction> timingFunction() const { return m_timing; }
    void setTimingFunction(LKTimingFunction timing) { m_timing = timing; }

    // On the animation clock's scale; 0: when it is added.
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double time) { m_beginTime = time; }
    // Cycles to run (fractions allowed); 0 counts as 1.
    double repeatCount() const { return m_repeatCount; }
    void setRepeatCount(double count) { m_repeatCount = count; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool on) { m_autoreverses = on; }
    LKFillMode fillMode() const { return m_fillMode; }
    void setFillMode(LKFillMode mode) { m_fillMode = mode; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool on) { m_removedOnCompletion = on; }

    const DidStop &didStop() const { return m_didStop; }
    void setDidStop(DidStop didStop) { m_didStop = std::move(didStop); }

    // The whole run: one cycle (twice the duration when it autoreverses)
    // times the repeat count.
    double activeDuration() const;
    // The progress (0..1, before timing) at a time since the begin time;
    // the last cycle's end once the run is over.
    double progressAt(double localTime) const;

    static double applyTiming(LKTimingFunction timing, double progress);
    // a at 0, b at 1.
    static QVariant interpolate(const QVariant &a, const QVariant &b, double t);
    static QVariant add(const QVariant &a, const QVariant &b);
    static QVariant subtract(const QVariant &a, const QVariant &b);

private:
    QString m_keyPath;
    QVariant m_from, m_to, m_by;
    QList<QVariant> m_values;
    QList<double> m_keyTimes;
    std::optional<double> m_duration;
    std::optional<LKTimingFunction> m_timing;
    double m_beginTime = 0;
    double m_repeatCount = 0;
    bool m_autoreverses = false;
    LKFillMode m_fillMode = LKFillMode::Removed;
    bool m_removedOnCompletion = true;
    DidStop m_didStop;
};

} // namespace lk
