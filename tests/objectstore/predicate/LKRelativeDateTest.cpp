#include "objectstore/predicate/LKRelativeDate.h"

#include <ctime>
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

namespace {
// Sets the local time zone for one test and puts the old one back.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};
} // namespace

// N is read back from the stored offset, whenever and wherever it is read:
// made in a 28-, 30- or 31-day month, N months come back as N, also when
// read months later; spans across a clock change come back whole.
TEST(LKRelativeDate, ReadsBackTheNumberItWasMadeWithInAnyMonthAndAcrossClockChanges)
{
    LocalTimeZone berlin("Europe/Berlin");
    const char *madeOn[] = {"2023-02-28T09:00:00", "2024-02-29T09:00:00", "2024-03-15T09:00:00",
                            "2024-03-31T23:30:00", "2024-04-30T09:00:00", "2024-05-31T09:00:00",
                            "2024-12-31T09:00:00"};
    for (const char *when : madeOn) {
        const QDateTime made = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate); // local
        ASSERT_TRUE(made.isValid());
        for (int months = 1; months <= 12; ++months) {
            SCOPED_TRACE(testing::Message() << when << " - " << months << " months");
            const auto r = LKRelativeDate::withTimeDifference(months, LKRelativeDate::Months, made);
            EXPECT_EQ(r.valueOfTimeDifferenceInUnits(made), months);
            // Two months later (a 1-month offset of 28 days read in May).
            EXPECT_EQ(r.valueOfTimeDifferenceInUnits(made.addMonths(2)), months);
        }
    }

    // 31 March 2024, 03:00 local is just after the spring change (02:00 → 03:00):
    // three calendar days back are 71 hours.
    const QDateTime afterSpring = QDateTime(QDate(2024, 3, 31), QTime(12, 0));
    const auto threeDays = LKRelativeDate::withTimeDifference(3, LKRelativeDate::Days, afterSpring);
    EXPECT_DOUBLE_EQ(threeDays.timeIntervalSinceNow(), -(3 * 86400.0 - 3600));
    EXPECT_EQ(threeDays.valueOfTimeDifferenceInUnits(afterSpring), 3);
    // Across the autumn change it is 73 hours.
    const QDateTime afterAutumn = QDateTime(QDate(2024, 10, 28), QTime(12, 0));
    const auto autumn = LKRelativeDate::withTimeDifference(3, LKRelativeDate::Days, afterAutumn);
    EXPECT_DOUBLE_EQ(autumn.timeIntervalSinceNow(), -(3 * 86400.0 + 3600));
    EXPECT_EQ(autumn.valueOfTimeDifferenceInUnits(afterAutumn), 3);

    const auto twoWeeks = LKRelativeDate::withTimeDifference(2, LKRelativeDate::Weeks, afterSpring);
    EXPECT_EQ(twoWeeks.valueOfTimeDifferenceInUnits(afterSpring), 2);
    EXPECT_EQ(twoWeeks.dateUnits(), LKRelativeDate::Weeks);

    const auto unknown = LKRelativeDate::withTimeDifference(4, 5, afterSpring);
    EXPECT_EQ(unknown.timeIntervalSinceNow(), 0);
    EXPECT_EQ(unknown.valueOfTimeDifferenceInUnits(afterSpring), -1);

    // A copy is the same value: equal, same hash, same N.
    const LKRelativeDate copy = twoWeeks;
    EXPECT_EQ(copy, twoWeeks);
    EXPECT_EQ(copy.hash(), twoWeeks.hash());
}
