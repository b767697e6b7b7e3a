#pragma once

// The two movements of the note editor's facets when the user steps to
// another note, as pure functions of the time since the start (t, seconds)
// and the distance d (points; positive towards the previous note):
//
// - slideOffset: 0.8 s, eased out; the content slides out sideways by d,
//   drops 2000 out of sight, jumps to the other side, comes back up and
//   slides in to its place (keyframes at 0, 0.4, 0.49999, 0.50001, 0.6, 1
//   of the eased time).
// - bounceOffset: towards a note that is not there: by d and back, 0.2 s
//   each way, eased out, ending where it began.
//
// Before the start and after the end both answer (0, 0).
//
// Threads: any (pure functions).

#include <QPointF>

namespace lk::notemove {

constexpr double SlideDuration = 0.8;
constexpr double BounceHalfDuration = 0.2;
constexpr double BounceDuration = 2 * BounceHalfDuration;
constexpr double DropDistance = 2000.0;
constexpr double BounceDistance = 50.0;

// The cubic Bézier timing curve (0, 0) (0.58, 1) (1, 1) through (0, 0) and
// (1, 1): the eased fraction for a time fraction in [0, 1] (clamped).
double easeOut(double fraction);

QPointF slideOffset(double t, double d);
QPointF bounceOffset(double t, double d);

} // namespace lk::notemove
