#include "objectstore/predicate/LKRelativeDate.h"

#include <cmath>

namespace lk {

namespace {

constexpr qint64 ReferenceDateUnixSeconds = 978307200; // 2001-01-01 00:00:00 UTC
// A million years: far beyond any date a person picks, far inside the
// range of QDateTime's millisecond arithmetic.
constexpr double LargestUsableOffset = 1.0e6 * 366 * 86400;

// Whole units from `from` to `to` (from <= to) in the local calendar.
int wholeUnitsBetween(const QDateTime &from, const QDateTime &to, int units)
{
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    switch (units) {
    case LKRelativeDate::Days:
    case LKRelativeDate::Weeks: {
        qint64 days = a.date().daysTo(b.date());
        while (days > 0 && a.addDays(days) > b)
            --days;
        return int(units == LKRelativeDate::Weeks ? days / 7 : days);
    }
    case LKRelativeDate::Months: {
        int months = (b.date().year() - a.date().year()) * 12 + b.date().month() - a.date().month();
        while (months > 0 && a.addMonths(months) > b)
            --months;
        return months;
    }
    default:
        return -1;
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
    if (m_dateUnits < Days || m_dateUnits > Months)
        return -1;
    const QDateTime date = evaluateRelativeDateRelativeToDate(now);
    if (!date.isValid())
        return -1;
    if (date <= now)
        return wholeUnitsBetween(date, now, m_dateUnits);
    return -wholeUnitsBetween(now, date, m_dateUnits);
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
