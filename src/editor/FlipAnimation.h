#pragma once

// The animation of one face of a facet card turning over about its
// vertical axis. The card turns over in the first 70 % of the time,
// overshoots by 18 degrees, swings back past its rest by as much, overshoots
// once more by 9 degrees and settles; meanwhile it grows to scaleFactor and
// back within the first 90 %. The two faces' turns stay exactly half a turn
// apart at every moment, so they move as one card.
//
// The whole flip eases in and out (cubic Bezier 0.42, 0, 0.58, 1) over
// duration; between its key times each value runs linearly in that eased
// time. It is carried as one animation per key path, each spanning the
// whole duration with the same easing, which is the same at every moment
// as one eased group around them: the grow-and-shrink, an autoreversed
// 0.45-duration change, becomes the key values 1, factor, 1 at 0, 0.45, 0.9
// of the flip. Each animation keeps its last value once it ends (fill
// forwards, not removed), until its layer goes.
//
//     for (const LKLayerAnimation &a : flipAnimation(0.75, true, 1.3f).animations())
//         topLayer->addAnimation(a, ...);
//
// Pure values; any thread.

#include "ui/kit/layers/LKLayerAnimation.h"

#include <optional>
#include <vector>

namespace lk {

class FlipAnimation
{
public:
    // The turn's key times, and its angles (radians, single precision) for
    // the face that begins on top and for the one beginning underneath.
    static const QList<double> &keyTimes();
    static QList<double> angles(bool beginningOnTop);
    // Where the grow-and-shrink peaks and ends, as parts of the flip.
    static constexpr double kScalePeak = 0.45;
    static constexpr double kScaleEnd = 0.9;

    // No grow-and-shrink when scaleFactor is exactly 1.
    FlipAnimation(double duration, bool beginningOnTop, double scaleFactor);

    const LKLayerAnimation &rotation() const { return m_rotation; }
    const std::optional<LKLayerAnimation> &scale() const { return m_scale; }

private:
    LKLayerAnimation m_rotation;
    std::optional<LKLayerAnimation> m_scale;
};

} // namespace lk
