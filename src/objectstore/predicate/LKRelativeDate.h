#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace lk {

// A moment a fixed number of seconds before (or after) "now", where now is
// the time at which it is read rather than the time it was made. A smart
// case whose predicate compares a date with one keeps moving with the clock
// without being edited.
//
// In a predicate's text form it is written relativeDate(<seconds>, <units>),
// e.g. relativeDate(-172800, 0); the seconds are printed in the shortest
// form that reads back to the same double.
//
// In a keyed archive it is the class "LKRelativeDate" with the keys
// "timeIntervalSinceNow" (double) and "dateUnits" (integer) and nothing else
// (model/archiving/LKRelativeDateCoding writes and reads it).
//
// "Now" is always given by the caller, from the clock of its library's
// environment, so tests on a virtual clock see relative dates move with it.
// Offsets too large to name a date
// (not finite, or beyond a million years) evaluate to no date at all, so a
// hostile stored value compares with nothing instead of overflowing.
//
// Immutable value type (a copy is as good as the original); two are equal
// when offset and unit are both equal.
class LKRelativeDate
{
public:
    static const QString TimeIntervalSinceNowKey; // "timeIntervalSinceNow"
    static const QString DateUnitsKey;            // "dateUnits"

    enum Units
    {
        Days = 0,
        Weeks = 1,
        Months = 2
    };

    LKRelativeDate() = default;
    LKRelativeDate(double timeIntervalSinceNow, int dateUnits)
        : m_timeIntervalSinceNow(timeIntervalSinceNow), m_dateUnits(dateUnits)
    {
    }

    // The distance of `date` from `now` (negative for a past date); the
    // unit is kept as given.
    static LKRelativeDate withDateUnits(const QDateTime &date, int units, const QDateTime &now);
    // The moment `count` days, weeks or months before `now` in the local
    // Gregorian calendar, kept as its distance in seconds. Any other unit
    // subtracts nothing (offset 0).
    static LKRelativeDate withTimeDifference(int count, int units, const QDateTime &now);

    double timeIntervalSinceNow() const { return m_timeIntervalSinceNow; }
    int dateUnits() const { return m_dateUnits; }

    // Whether the offset can name a date (finite, within a million years).
    bool isUsable() const;

    // `now` plus the offset, as seconds since 2001-01-01 00:00:00 UTC.
    double timeIntervalSinceReferenceDate(const QDateTime &now) const;
    // The date that lies the offset from `date`; invalid when the offset
    // is not usable.
    QDateTime evaluateRelativeDateRelativeToDate(const QDateTime &date) const;

    // N as the editor shows it: minus the offset, rounded to whole nominal
    // units (a day of 86,400 s, a week of 604,800 s, a month of 30.436875
    // days), so the N a user typed reads back the same in any month and
    // across clock changes; -1 for an unknown unit or an unusable offset.
    // `now` does not change the answer.
    int valueOfTimeDifferenceInUnits(const QDateTime &now) const;

    // "<date (N units ago)>".
    QString description(const QDateTime &now) const;

    // The offset truncated toward zero, plus the unit.
    qint64 hash() const { return (isUsable() ? qint64(m_timeIntervalSinceNow) : 0) + m_dateUnits; }

    friend bool operator==(const LKRelativeDate &a, const LKRelativeDate &b)
    {
        return a.m_timeIntervalSinceNow == b.m_timeIntervalSinceNow && a.m_dateUnits == b.m_dateUnits;
    }
    friend bool operator!=(const LKRelativeDate &a, const LKRelativeDate &b) { return !(a == b); }

    static QString unitName(int units);

private:
    double m_timeIntervalSinceNow = 0;
    int m_dateUnits = Days;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::LKRelativeDate)
