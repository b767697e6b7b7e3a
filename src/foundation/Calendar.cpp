#include "foundation/Calendar.h"

namespace lk {

Calendar::Calendar(const QTimeZone &timeZone) : m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
{
}

const Calendar &Calendar::sharedGregorianCalendar()
{
    // A function-local static is initialised exactly once, under the
    // compiler's own lock; after that it is only read.
    static const Calendar shared(QTimeZone::systemTimeZone());
    return shared;
}

QDate Calendar::dayOfDate(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    return date.toTimeZone(m_timeZone).date();
}

QDateTime Calendar::startOfDay(QDate day) const
{
    if (!day.isValid())
        return {};
    // QDate::startOfDay answers the first valid instant when midnight falls
    // into a daylight-saving gap.
    return day.startOfDay(m_timeZone).toUTC();
}

QDateTime Calendar::startOfDayOnDate(const QDateTime &date) const
{
    return startOfDay(dayOfDate(date));
}

QDateTime Calendar::endOfDayOnDate(const QDateTime &date) const
{
    const QDate day = dayOfDate(date);
    if (!day.isValid())
        return {};
    return startOfDay(day.addDays(1));
}

QDateTime Calendar::dateByAddingDays(const QDateTime &date, qint64 days) const
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toTimeZone(m_timeZone);
    const QDate targetDay = local.date().addDays(days);
    if (!targetDay.isValid())
        return {};
    QDateTime moved(targetDay, local.time(), m_timeZone);
    if (!moved.isValid()) {
        // The wall-clock time does not exist on that day: keep the offset
        // the time had before the change, which lands just past the gap.
        const QDateTime beforeGap = QDateTime(targetDay, local.time(), Qt::OffsetFromUTC,
                                              m_timeZone.offsetFromUtc(targetDay.startOfDay(m_timeZone)));
        moved = beforeGap;
    }
    return moved.toUTC();
}

qint64 Calendar::daysFromDate(const QDateTime &from, const QDateTime &to) const
{
    const QDate fromDay = dayOfDate(from);
    const QDate toDay = dayOfDate(to);
    if (!fromDay.isValid() || !toDay.isValid())
        return 0;
    return fromDay.daysTo(toDay);
}

} // namespace lk
