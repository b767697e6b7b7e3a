#include "objectstore/predicate/LKRelativeDate.h"

#include <limits>

#include <gtest/gtest.h>

using lk::LKRelativeDate;

namespace {
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}
} // namespace

TEST(LKRelativeDate, KeepsAFixedOffsetFromTheTimeItIsRead)
{
    // Mid-January: no daylight-saving change in the span in any zone.
    const QDateTime made = utc("2024-01-15T12:00:00Z");
    const struct
    {
        int count;
        int units;
        double offset;
        int unitsBack;
    } cases[] = {
        {3, LKRelativeDate::Days, -3 * 86400.0, 3},
        {2, LKRelativeDate::Weeks, -14 * 86400.0, 2},
        // One month back from 15 January is 31 days.
        {1, LKRelativeDate::Months, -31 * 86400.0, 1},
        {0, LKRelativeDate::Days, 0, 0},
        {4, 5, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.units);
        const auto r = LKRelativeDate::withTimeDifference(c.count, c.units, made);
        EXPECT_DOUBLE_EQ(r.timeIntervalSinceNow(), c.offset);
        EXPECT_EQ(r.valueOfTimeDifferenceInUnits(made), c.unitsBack);
    }

    const auto threeDays = LKRelativeDate::withTimeDifference(3, LKRelativeDate::Days, made);
    // A week later it names the moment three days before the new now.
    const QDateTime later = made.addDays(7);
    EXPECT_EQ(threeDays.evaluateRelativeDateRelativeToDate(later), later.addDays(-3));
    EXPECT_DOUBLE_EQ(threeDays.timeIntervalSinceReferenceDate(later),
                     double(later.toSecsSinceEpoch() - 978307200) - 3 * 86400.0);
    EXPECT_EQ(threeDays.description(later), QStringLiteral("<2024-01-19T12:00:00.000Z (3 days ago)>"));

    // Equality and hash go by both values.
    EXPECT_EQ(threeDays, LKRelativeDate(-259200.0, 0));
    EXPECT_NE(threeDays, LKRelativeDate(-259200.0, 1));
    EXPECT_NE(threeDays, LKRelativeDate(-259200.5, 0));
    EXPECT_EQ(LKRelativeDate(-259200.9, 1).hash(), -259199);
    EXPECT_EQ(LKRelativeDate::withDateUnits(made.addSecs(-90), 0, made).timeIntervalSinceNow(), -90.0);
}

TEST(LKRelativeDate, OffsetsThatNameNoDateEvaluateToNothing)
{
    const QDateTime now = utc("2024-01-15T12:00:00Z");
    for (double offset : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -1.0e300, 1.0e15}) {
        SCOPED_TRACE(offset);
        const LKRelativeDate r(offset, LKRelativeDate::Days);
        EXPECT_FALSE(r.isUsable());
        EXPECT_FALSE(r.evaluateRelativeDateRelativeToDate(now).isValid());
        EXPECT_EQ(r.valueOfTimeDifferenceInUnits(now), -1);
        EXPECT_EQ(r.hash(), 0);
    }
    EXPECT_TRUE(LKRelativeDate(-100.0 * 365 * 86400, LKRelativeDate::Months).isUsable());
}
