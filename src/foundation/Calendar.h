#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace lk {

// A Gregorian calendar in one time zone. Day boundaries are local midnight
// in that zone (the first instant of the day where midnight itself does not
// exist); whole-day arithmetic moves by calendar days, so a day across a
// daylight-saving change is 23 or 25 hours long.
//
// The program shares one calendar in the system's time zone
// (sharedGregorianCalendar). Code that must be tested in a fixed zone takes
// a `const Calendar &` and tests hand it one made with that zone.
//
// Dates given and answered are instants; answers are in UTC like every
// QDateTime that crosses an interface. A null or invalid date answers a null
// date (or 0 days), never anything undefined.
class Calendar
{
public:
    // An invalid zone falls back to UTC so that every calendar has a zone.
    explicit Calendar(const QTimeZone &timeZone);

    // The process-wide calendar in the system time zone, made on first use
    // (once, even when first asked from two threads) and never changed.
    static const Calendar &sharedGregorianCalendar();

    const QTimeZone &timeZone() const { return m_timeZone; }

    // The calendar day on which the instant falls in this calendar's zone.
    QDate dayOfDate(const QDateTime &date) const;

    // The first instant of a calendar day.
    QDateTime startOfDay(QDate day) const;

    // Local midnight at the start of the instant's day.
    QDateTime startOfDayOnDate(const QDateTime &date) const;

    // Local midnight at the start of the following day: start of day plus one
    // calendar day, whatever the length of the day.
    QDateTime endOfDayOnDate(const QDateTime &date) const;

    // The same local wall-clock time a number of calendar days later
    // (earlier when negative). A time that does not exist on the target day
    // (a daylight-saving gap) moves forward past the gap.
    QDateTime dateByAddingDays(const QDateTime &date, qint64 days) const;

    // Whole calendar days from the day of `from` to the day of `to`:
    // 0 on the same day, 1 from any time today to any time tomorrow,
    // negative when `to` falls on an earlier day.
    qint64 daysFromDate(const QDateTime &from, const QDateTime &to) const;

private:
    QTimeZone m_timeZone;
};

} // namespace lk
