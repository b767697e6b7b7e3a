/*
 * Archives relative dates and reads them back through a registry that knows their class, checking
 * both the stored names and the values. Offsets too large to be a date must fail on reading with a
 * corrupt archive error.
 */
#include "model/archiving/LKRelativeDateCoding.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lk;

TEST(LKRelativeDateCoding, RoundTripsThroughAKeyedArchiveUnderItsTwoKeys)
{
    ArchiveClassRegistry registry;
    LKRelativeDateCoding::registerWithRegistry(registry);

    // Three days of 86400 seconds are 259200; the extra half second shows that fractions survive,
    // and the minus sign puts the date in the past.
    const LKRelativeDate threeDays(-259200.5, LKRelativeDate::Days);
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(
        codingVariant(std::make_shared<LKRelativeDateCoding>(threeDays)), KeyedArchiver::Format::Xml);
    const QString xml = QString::fromUtf8(data);
    EXPECT_TRUE(xml.contains(QLatin1String("<key>timeIntervalSinceNow</key>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<key>dateUnits</key>")));
    // The archive carries this class name, not the C++ name LKRelativeDateCoding, so renaming it
    // would break reading.
    EXPECT_TRUE(xml.contains(QLatin1String("<string>LKRelativeDate</string>")));

    Error error;
    const auto back = LKRelativeDateCoding::relativeDateFromVariant(
        KeyedUnarchiver::unarchiveObjectWithData(data, registry, &error));
    ASSERT_TRUE(back) << error.toString().toStdString();
    EXPECT_EQ(*back, threeDays);
}

TEST(LKRelativeDateCoding, RefusesAnOffsetThatNamesNoDate)
{
    ArchiveClassRegistry registry;
    LKRelativeDateCoding::registerWithRegistry(registry);
    // The second offset is finite, so a test for infinity alone would let it through.
    for (double offset : {std::numeric_limits<double>::infinity(), 1.0e200}) {
        const QByteArray data = KeyedArchiver::archivedDataWithRootObject(
            codingVariant(std::make_shared<LKRelativeDateCoding>(LKRelativeDate(offset, 1))));
        Error error;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data, registry, &error).isValid());
        EXPECT_EQ(error.code(), KeyedUnarchiver::CorruptArchiveError);
    }
}
