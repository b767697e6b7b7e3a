#include "editor/NoteMoveAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lk::notemove {

namespace {

// One coordinate of the curve with control values p1, p2 (ends 0 and 1).
double bezier(double s, double p1, double p2)
{
    const double u = 1.0 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double interpolate(double at, const std::array<double, 6> &times, const std::array<double, 6> &values)
{
    for (size_t i = 1; i < times.size(); ++i) {
        if (at <= times[i]) {
            const double span = times[i] - times[i - 1];
            const double f = span > 0 ? (at - times[i - 1]) / span : 1.0;
            return values[i - 1] + (values[i] - values[i - 1]) * f;
        }
    }
    return values.back();
}

} // namespace

double easeOut(double fraction)
{
    if (!(fraction > 0))
        return 0;
    if (fraction >= 1)
        return 1;
    // x(s) rises monotonically from 0 to 1: a few Newton steps find s for
    // the time, bisection takes over where the slope is too flat.
    double s = fraction;
    for (int i = 0; i < 8; ++i) {
        const double x = bezier(s, 0.0, 0.58) - fraction;
        if (std::abs(x) < 1e-7)
            return bezier(s, 0.0, 1.0);
        const double u = 1.0 - s;
        const double slope = 6 * u * s * 0.58 + 3 * s * s * (1.0 - 0.58);
        if (slope < 1e-6)
            break;
        s = std::clamp(s - x / slope, 0.0, 1.0);
    }
    double low = 0, high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        if (bezier(mid, 0.0, 0.58) < fraction)
            low = mid;
        else
            high = mid;
    }
    return bezier((low + high) / 2, 0.0, 1.0);
}

QPointF slideOffset(double t, double d)
{
    if (!(t > 0) || t >= SlideDuration || !std::isfinite(d))
        return {};
    // The key times are single-precision numbers.
    static const std::array<double, 6> times = {0.0, 0.4, double(0.49999f), double(0.50001f), 0.6, 1.0};
    const double at = easeOut(t / SlideDuration);
    const std::array<double, 6> xs = {0, d, d, -d, -d, 0};
    const std::array<double, 6> ys = {0, 0, DropDistance, DropDistance, 0, 0};
    return {interpolate(at, times, xs), interpolate(at, times, ys)};
}

QPointF bounceOffset(double t, double d)
{
    if (!(t > 0) || t >= BounceDuration || !std::isfinite(d))
        return {};
    // Autoreversing: the way back runs the same eased curve backwards.
    const double forward = t <= BounceHalfDuration ? t : BounceDuration - t;
    return {d * easeOut(forward / BounceHalfDuration), 0};
}

} // namespace lk::notemove
