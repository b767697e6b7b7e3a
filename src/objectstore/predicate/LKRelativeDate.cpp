#include "objectstore/predicate/LKRelativeDate.h"

#include <cmath>

namespace lk {

namespace {

constexpr qint64 ReferenceDateUnixSeconds = 978307200; // 2001-01-01 00:00:00 UTC
// A million years: far beyond any date a person picks, far inside the
// range of QDateTime's millisecond arithmetic.
constexpr double LargestUsableOffset = 1.0e6 * 366 * 86400;

// The nominal length of each unit. N is read back by rounding the offset in
// these, not by counting calendar units: counting drifts once the stored
// offset is read in another month ("1 month" made in March, 28 days, would
// read 0 months in May) or across a clock change (3 days spanning the
// spring change are 71 hours, which count as 2 whole days).
constexpr double SecondsPerDay = 86400.0;
constexpr double SecondsPerWeek = 604800.0;
constexpr double SecondsPerMonth = 30.436875 * SecondsPerDay; // a Gregorian year / 12

double secondsPerUnit(int units)
{
    switch (units) {
    case LKRelativeDate::Days:
        return SecondsPerDay;
    case LKRelativeDate::Weeks:
        return SecondsPerWeek;
    case LKRelativeDate::Months:
        return SecondsPerMonth;
    default:
        return 0;
    }
}

} // namespace

const QString LKRelativeDate::TimeIntervalSinceNowKey = QStringLiteral("timeIntervalSinceNow");
const QString LKRelativeDate::DateUnitsKey = QStringLiteral("dateUnits");

bool LKRelativeDate::isUsable() const
{
    return std::isfinite(m_timeIntervalSinceNow) && std::fabs(m_timeIntervalSinceNow) <= LargestUsableOffset;
}

LKRelativeDate LKRelativeDate::withDateUnits(const QDateTime &date, int units, const QDateTime &now)
{
    return LKRelativeDate(double(now.msecsTo(date)) / 1000.0, units);
}

LKRelativeDate LKRelativeDate::withTimeDifference(int count, int units, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    QDateTime date = local;
    switch (units) {
    case Days:
        date = local.addDays(-count);
        break;
    case Weeks:
        date = local.addDays(-qint64(count) * 7);
        break;
    case Months:
        date = local.addMonths(-count);
        break;
    default:
        break;
    }
    return withDateUnits(date, units, now);
}

double LKRelativeDate::timeIntervalSinceReferenceDate(const QDateTime &now) const
{
    return double(now.toMSecsSinceEpoch() - ReferenceDateUnixSeconds * 1000) / 1000.0 +
           m_timeIntervalSinceNow;
}

QDateTime LKRelativeDate::evaluateRelativeDateRelativeToDate(const QDateTime &date) const
{
    if (!isUsable() || !date.isValid())
        return {};
    return date.addMSecs(qRound64(m_timeIntervalSinceNow * 1000.0)).toUTC();
}

int LKRelativeDate::valueOfTimeDifferenceInUnits(const QDateTime &now) const
{
    Q_UNUSED(now) // the offset alone names N; `now` stays for callers that describe a moment
    const double unit = secondsPerUnit(m_dateUnits);
    if (unit == 0 || !isUsable())
        return -1;
    return int(std::lround(-m_timeIntervalSinceNow / unit));
}

QString LKRelativeDate::unitName(int units)
{
    switch (units) {
    case Days:
        return QStringLiteral("days");
    case Weeks:
        return QStringLiteral("weeks");
    case Months:
        return QStringLiteral("months");
    default:
        return QString();
    }
}

QString LKRelativeDate::description(const QDateTime &now) const
{
    return QStringLiteral("<%1 (%2 %3 ago)>")
        .arg(evaluateRelativeDateRelativeToDate(now).toString(Qt::ISODateWithMs))
        .arg(valueOfTimeDifferenceInUnits(now))
        .arg(unitName(m_dateUnits));
}

} // namespace lk
