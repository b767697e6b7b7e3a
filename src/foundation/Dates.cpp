/*
 * Converts between dates and seconds counted from the reference date by shifting to and from the
 * Unix epoch.
 */
#include "foundation/Dates.h"

#include <cmath>

namespace lk::Dates {

namespace {

constexpr double MillisecondsPerSecond = 1000.0;

QDateTime dateAtInterval(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(ReferenceDateUnixSeconds + seconds, Qt::UTC);
}

} // namespace

QDateTime referenceDate()
{
    return dateAtInterval(0);
}

double timeIntervalSinceReferenceDate(const QDateTime &date)
{
    if (!date.isValid())
        return 0.0;
    const qint64 msecs = date.toMSecsSinceEpoch() - ReferenceDateUnixSeconds * 1000;
    return double(msecs) / MillisecondsPerSecond;
}

QDateTime dateWithTimeIntervalSinceReferenceDate(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    // Checked before the rounding, so that the product in milliseconds fits a 64-bit integer; the
    // two limits themselves are accepted.
    if (seconds < double(DistantPastInterval) || seconds > double(DistantFutureInterval))
        return {};
    // 1.5 s gives 1500 + 978307200000 = 978307201500 ms since the Unix epoch.
    const qint64 msecs =
        qint64(std::llround(seconds * MillisecondsPerSecond)) + ReferenceDateUnixSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QDateTime distantPast()
{
    return dateAtInterval(DistantPastInterval);
}

QDateTime distantFuture()
{
    return dateAtInterval(DistantFutureInterval);
}

} // namespace lk::Dates
