/*
 * Tests how Calendar splits time into local days, adds days and counts them. Inputs are made from
 * wall-clock values in a named zone or from UTC values, and expected results are mostly written as
 * UTC instants, so a wrong zone offset shows up as a mismatch. The dates sit around clock changes
 * in 2026, where a day lasts 23 or 25 hours or has no midnight. The remaining tests cover null
 * dates, an invalid zone and the shared calendar as seen from two threads.
 */
#include "foundation/Calendar.h"

#include <gtest/gtest.h>

#include <QThread>

using lk::Calendar;

namespace {

// Builds an instant from what a clock in the zone shows. It cannot name one of two repeated
// readings, so the clocks-back case below gives its input in UTC instead.
QDateTime local(const char *zone, int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
}

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

struct StartOfDayCase
{
    const char *name;
    const char *zone;
    QDateTime date;
    QDateTime expectedStart;
};

} // namespace

TEST(Calendar, StartOfDayIsLocalMidnightOfTheSameDay)
{
    // Berlin is an hour ahead of UTC in January, so its midnight on the 15th is 23:00 UTC on the
    // 14th. On 25 October summer time still holds at midnight, two hours ahead, which gives 22:00
    // UTC. In Santiago the clock jumps from 24:00 to 01:00, and 01:00 at three hours behind UTC is
    // 04:00 UTC.
    const StartOfDayCase cases[] = {
        {"last minute of an ordinary day", "Europe/Berlin", local("Europe/Berlin", 2026, 1, 15, 23, 59, 59),
         utc(2026, 1, 14, 23, 0)},
        {"midnight itself", "Europe/Berlin", local("Europe/Berlin", 2026, 1, 15, 0, 0),
         utc(2026, 1, 14, 23, 0)},
        {"23:59 on the day clocks go forward", "Europe/Berlin", local("Europe/Berlin", 2026, 3, 29, 23, 59),
         utc(2026, 3, 28, 23, 0)},
        {"after the hour repeated when clocks go back", "Europe/Berlin",
         QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC), // 02:30 CET, the second 02:30
         utc(2026, 10, 24, 22, 0)},
        {"23:59 on the day clocks go forward", "America/New_York",
         local("America/New_York", 2026, 3, 8, 23, 59), utc(2026, 3, 8, 5, 0)},
        {"local evening that is already tomorrow in UTC", "America/New_York", utc(2026, 6, 2, 2, 0),
         utc(2026, 6, 1, 4, 0)},
        {"a day whose midnight is skipped starts at 01:00", "America/Santiago",
         local("America/Santiago", 2026, 9, 6, 12, 0), utc(2026, 9, 6, 4, 0)},
    };
    for (const StartOfDayCase &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        const Calendar calendar{QTimeZone(c.zone)};
        const QDateTime start = calendar.startOfDayOnDate(c.date);
        EXPECT_EQ(start, c.expectedStart) << start.toString(Qt::ISODate).toStdString();
        // QDateTime equality compares instants whatever their zone, so the UTC form of the answer
        // needs its own check.
        EXPECT_EQ(start.timeSpec(), Qt::UTC);
        EXPECT_EQ(calendar.dayOfDate(start), calendar.dayOfDate(c.date));
    }
}

TEST(Calendar, NullDatesAnswerNull)
{
    const Calendar calendar{QTimeZone("Europe/Berlin")};
    EXPECT_TRUE(calendar.startOfDayOnDate(QDateTime()).isNull());
    EXPECT_TRUE(calendar.endOfDayOnDate(QDateTime()).isNull());
    EXPECT_TRUE(calendar.dateByAddingDays(QDateTime(), 1).isNull());
    EXPECT_FALSE(calendar.dayOfDate(QDateTime()).isValid());
    // A day count has no null value, so a missing date gives 0, the same answer as for two dates
    // on one day.
    EXPECT_EQ(calendar.daysFromDate(QDateTime(), utc(2026, 1, 1, 0, 0)), 0);
}

TEST(Calendar, EndOfDayIsTheNextMidnightWhateverTheDayLength)
{
    const Calendar berlin{QTimeZone("Europe/Berlin")};
    struct
    {
        QDateTime date;
        // Elapsed hours between the two midnights: 23 when the clocks go forward, 25 when they go
        // back.
        qint64 hours;
    } const days[] = {
        {local("Europe/Berlin", 2026, 1, 15, 10, 0), 24},
        {local("Europe/Berlin", 2026, 3, 29, 10, 0), 23},
        {local("Europe/Berlin", 2026, 10, 25, 10, 0), 25},
    };
    for (const auto &day : days) {
        SCOPED_TRACE(day.date.toString(Qt::ISODate).toStdString());
        const QDateTime start = berlin.startOfDayOnDate(day.date);
        const QDateTime end = berlin.endOfDayOnDate(day.date);
        EXPECT_EQ(start.secsTo(end), day.hours * 3600);
        // The end is exclusive: it already belongs to the following day.
        EXPECT_EQ(berlin.dayOfDate(end), berlin.dayOfDate(day.date).addDays(1));
        EXPECT_EQ(end.toTimeZone(berlin.timeZone()).time(), QTime(0, 0));
    }
}

TEST(Calendar, AddingDaysKeepsTheWallClockTimeAcrossDaylightSaving)
{
    const Calendar berlin{QTimeZone("Europe/Berlin")};
    const QDateTime saturdayNoon = local("Europe/Berlin", 2026, 3, 28, 12, 0);
    const QDateTime sundayNoon = berlin.dateByAddingDays(saturdayNoon, 1);
    EXPECT_EQ(sundayNoon, local("Europe/Berlin", 2026, 3, 29, 12, 0));
    // Noon on Saturday is 11:00 UTC and noon on Sunday is 10:00 UTC, so a calendar day here is 23
    // elapsed hours.
    EXPECT_EQ(saturdayNoon.secsTo(sundayNoon), 23 * 3600);
    EXPECT_EQ(berlin.dateByAddingDays(sundayNoon, -1), saturdayNoon);
    EXPECT_EQ(berlin.dateByAddingDays(saturdayNoon, 0), saturdayNoon);

    // 02:30 does not exist on the Sunday: the time moves past the gap.
    const QDateTime inGap = berlin.dateByAddingDays(local("Europe/Berlin", 2026, 3, 28, 2, 30), 1);
    ASSERT_TRUE(inGap.isValid());
    EXPECT_EQ(inGap, local("Europe/Berlin", 2026, 3, 29, 3, 30));
}

TEST(Calendar, DaysFromDateCountsCalendarDaysInTheCalendarsZone)
{
    const Calendar newYork{QTimeZone("America/New_York")};
    struct
    {
        const char *name;
        QDateTime from;
        QDateTime to;
        qint64 days;
    } const cases[] = {
        {"same day", local("America/New_York", 2026, 5, 1, 0, 0),
         local("America/New_York", 2026, 5, 1, 23, 59), 0},
        {"two minutes across midnight", local("America/New_York", 2026, 5, 1, 23, 59),
         local("America/New_York", 2026, 5, 2, 0, 1), 1},
        {"backwards", local("America/New_York", 2026, 5, 3, 8, 0),
         local("America/New_York", 2026, 5, 1, 20, 0), -2},
        {"across the spring change", local("America/New_York", 2026, 3, 7, 0, 30),
         local("America/New_York", 2026, 3, 9, 0, 10), 2},
        {"same UTC day, different local days", utc(2026, 5, 1, 3, 0), utc(2026, 5, 1, 5, 0), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newYork.daysFromDate(c.from, c.to), c.days);
    }
}

TEST(Calendar, SharedCalendarIsOneCalendarInTheSystemZone)
{
    const Calendar *fromWorker = nullptr;
    QThread *worker = QThread::create([&] { fromWorker = &Calendar::sharedGregorianCalendar(); });
    worker->start();
    const Calendar &shared = Calendar::sharedGregorianCalendar();
    // Waiting makes the worker's write to fromWorker visible here, and a QThread must not be
    // deleted while it runs.
    worker->wait();
    delete worker;
    EXPECT_EQ(fromWorker, &shared);
    EXPECT_EQ(shared.timeZone(), QTimeZone::systemTimeZone());
}

TEST(Calendar, InvalidZoneFallsBackToUtc)
{
    const Calendar calendar{QTimeZone("Nowhere/Atlantis")};
    EXPECT_TRUE(calendar.timeZone().isValid());
    EXPECT_EQ(calendar.startOfDayOnDate(utc(2026, 2, 3, 17, 45)), utc(2026, 2, 3, 0, 0));
}
