/*
 * Tests the conversion between QDateTime and seconds counted from the start of 2001 in UTC, in
 * both directions. It covers fractions, negative intervals, values outside the supported range and
 * the two distant dates that bound it.
 */
#include "foundation/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Dates = lk::Dates;

TEST(Dates, ReferenceDateIsTheFirstOf2001InUtc)
{
    const QDateTime reference = Dates::referenceDate();
    // From 1970 to 2001 there are 31 years with 8 leap days: 11,323 days of 86,400 seconds.
    EXPECT_EQ(reference.toSecsSinceEpoch(), 978307200);
    EXPECT_EQ(reference, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Dates::timeIntervalSinceReferenceDate(reference), 0.0);
}

TEST(Dates, IntervalsRoundTripToTheMillisecond)
{
    // The fractions are whole milliseconds, the finest step QDateTime stores; a finer one could
    // not come back unchanged. Negative values lie before 2001, and -978307200 is the start of
    // 1970.
    const double intervals[] = {0.0, 1.0, -1.5, 86400.25, 815961600.125, -978307200.0, 1e9 + 0.001};
    for (double seconds : intervals) {
        SCOPED_TRACE(seconds);
        const QDateTime date = Dates::dateWithTimeIntervalSinceReferenceDate(seconds);
        ASSERT_TRUE(date.isValid());
        EXPECT_EQ(date.timeSpec(), Qt::UTC);
        EXPECT_DOUBLE_EQ(Dates::timeIntervalSinceReferenceDate(date), seconds);
    }
    EXPECT_EQ(Dates::dateWithTimeIntervalSinceReferenceDate(-978307200.0).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(Dates::dateWithTimeIntervalSinceReferenceDate(86400.0),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
}

TEST(Dates, UnrepresentableIntervalsAnswerNoDate)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          double(Dates::DistantFutureInterval) + 1.0};
    for (double seconds : bad) {
        SCOPED_TRACE(seconds);
        EXPECT_TRUE(Dates::dateWithTimeIntervalSinceReferenceDate(seconds).isNull());
    }
    // A null date gives the same 0.0 as the reference date itself, so a caller who must tell them
    // apart has to test for null first.
    EXPECT_EQ(Dates::timeIntervalSinceReferenceDate(QDateTime()), 0.0);
}

TEST(Dates, DistantDatesBracketEveryRealDateAndConvertExactly)
{
    EXPECT_LT(Dates::distantPast(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Dates::distantFuture(), QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC));
    // Whole seconds of this size fit a double exactly, so plain equality is right here.
    EXPECT_EQ(Dates::timeIntervalSinceReferenceDate(Dates::distantPast()), -63114076800.0);
    EXPECT_EQ(Dates::timeIntervalSinceReferenceDate(Dates::distantFuture()), 63113904000.0);
    EXPECT_EQ(Dates::dateWithTimeIntervalSinceReferenceDate(-63114076800.0), Dates::distantPast());
    EXPECT_EQ(Dates::dateWithTimeIntervalSinceReferenceDate(63113904000.0), Dates::distantFuture());
}
