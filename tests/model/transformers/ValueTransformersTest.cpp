/*
 * Runs values through the standard transformers, found by name: number comparisons, arithmetic in
 * both directions, and colours stored as text or UTF-8 data. The fixture passes
 * registerStandardValueTransformers a callback that fills a local hash, so its tests work without
 * the global registry. Colour text is also checked on LKColorRGBA directly, with QString::asprintf
 * and Qt's own number parser as references. The last test goes through the global registry, where
 * a later registration replaces an earlier one of the same name.
 */
#include "model/transformers/LKColorRGBA.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "model/transformers/StandardValueTransformers.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace lk;

namespace {

// The standard transformers, registered into a table of the test's own.
class StandardTransformers : public testing::Test
{
protected:
    void SetUp() override
    {
        registerStandardValueTransformers(
            [this](std::shared_ptr<const ValueTransformer> transformer, const QString &name) {
                registered.insert(name, std::move(transformer));
            });
    }

    // Throws for an unknown name, which GoogleTest reports as a failure of the running test. The
    // reference stays good after the local shared pointer is gone because the hash holds another
    // one, so it must not be used once the fixture ends.
    const ValueTransformer &named(const char *name) const
    {
        const auto transformer = registered.value(QLatin1String(name));
        if (!transformer)
            throw std::runtime_error(std::string("not registered: ") + name);
        return *transformer;
    }

    QHash<QString, std::shared_ptr<const ValueTransformer>> registered;
};

TEST_F(StandardTransformers, RegistersEveryNameOnce)
{
    // The 31 are 8 numbers times 3 comparisons, which makes 24, plus two multiplications, two
    // colour forms, add-one, predicate and sort descriptors. Inserting into the hash replaces an
    // equal key, so a name registered twice would leave fewer entries, and the set below does the
    // same for the list of names. A new standard transformer changes both counts.
    EXPECT_EQ(registered.size(), 31);
    const QStringList names = standardValueTransformerNames();
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), 31);
    for (const char *name : {"LKNumberEqualsZeroValueTransformer", "LKNumberNotEqualSevenValueTransformer",
                             "LKNumberGreaterThanThreeValueTransformer", "LKMultiplyByTenValueTransformer",
                             "LKMultiplyByOneHundredValueTransformer", "LKColorToRGBAValueTransformer",
                             "LKColorToRGBADataValueTransformer", "LKAddOneValueTransformer",
                             "LKPredicateToStringValueTransformer", "LKSortDescriptorsToStringValueTransformer"})
        EXPECT_TRUE(registered.contains(QLatin1String(name))) << name;
}

TEST_F(StandardTransformers, NumberNamesMatchTheirNumbers)
{
    // The index of a word is its number, so the order matters.
    const char *words[] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven"};
    for (int n = 0; n < 8; ++n) {
        // Builds the registered name: for n = 3 and "GreaterThan" it gives
        // LKNumberGreaterThanThreeValueTransformer.
        const auto name = [&](const char *kind) {
            return QStringLiteral("LKNumber%1%2ValueTransformer")
                .arg(QLatin1String(kind), QLatin1String(words[n]));
        };
        const auto equals = registered.value(name("Equals"));
        const auto notEqual = registered.value(name("NotEqual"));
        const auto greater = registered.value(name("GreaterThan"));
        ASSERT_TRUE(equals && notEqual && greater) << n;
        EXPECT_EQ(equals->transformedValue(n), QVariant(true)) << n;
        // The neighbours n + 1 and n - 1 catch a comparison that is off by one. For n = 3,
        // "greater than" must answer false for 3 and true for 4, so it is strict.
        EXPECT_EQ(equals->transformedValue(n + 1), QVariant(false)) << n;
        EXPECT_EQ(notEqual->transformedValue(n), QVariant(false)) << n;
        EXPECT_EQ(notEqual->transformedValue(n - 1), QVariant(true)) << n;
        EXPECT_EQ(greater->transformedValue(n), QVariant(false)) << n;
        EXPECT_EQ(greater->transformedValue(n + 1), QVariant(true)) << n;
        // A yes or no does not tell which number it came from, so the comparisons have no way
        // back.
        EXPECT_FALSE(equals->allowsReverseTransformation());
        EXPECT_FALSE(notEqual->allowsReverseTransformation());
        EXPECT_FALSE(greater->allowsReverseTransformation());
    }
}

TEST_F(StandardTransformers, NumberTable)
{
    struct Case
    {
        const char *name;
        QVariant in;
        QVariant out;
    };
    // The value 2 + 2^32 has the same low 32 bits as 2, so a comparison that cut its input to 32
    // bits would call them equal. Minus 8 against seven catches one that ignores the sign.
    // Booleans count as 0 and 1, and a null input gives a null answer, not false.
    const Case cases[] = {
        {"LKNumberGreaterThanZeroValueTransformer", 0, false},
        {"LKNumberGreaterThanZeroValueTransformer", -1, false},
        {"LKNumberGreaterThanZeroValueTransformer", 1, true},
        {"LKNumberGreaterThanZeroValueTransformer", QVariant(-(qint64(1) << 40)), false},
        {"LKNumberGreaterThanZeroValueTransformer", QVariant(), QVariant()},
        {"LKNumberEqualsTwoValueTransformer", QVariant(), QVariant()},
        {"LKNumberEqualsTwoValueTransformer", 2, true},
        {"LKNumberEqualsTwoValueTransformer", 2.9, true}, // integer value truncates
        {"LKNumberEqualsTwoValueTransformer", -2, false},
        {"LKNumberEqualsZeroValueTransformer", false, true},
        {"LKNumberEqualsOneValueTransformer", true, true},
        {"LKNumberNotEqualTwoValueTransformer", QVariant(), QVariant()},
        {"LKNumberNotEqualTwoValueTransformer", QVariant(qint64(2) + (qint64(1) << 32)), true},
        {"LKNumberGreaterThanSevenValueTransformer", -8, false},
        {"LKNumberGreaterThanSevenValueTransformer", 8.0, true},
    };
    for (const Case &c : cases) {
        const QVariant out = named(c.name).transformedValue(c.in);
        // Null is compared first because a null QVariant also converts to false and would pass for
        // a real "no".
        EXPECT_EQ(out.isNull(), c.out.isNull()) << c.name << " " << c.in.toString().toStdString();
        if (!c.out.isNull()) {
            // The type is checked as well, since a number such as 1 would convert to true and hide
            // a wrong result type.
            EXPECT_EQ(out.typeId(), QMetaType::Bool) << c.name;
            EXPECT_EQ(out.toBool(), c.out.toBool()) << c.name << " " << c.in.toString().toStdString();
        }
    }
}

TEST_F(StandardTransformers, MultiplyAndAddOneGoBothWays)
{
    const ValueTransformer &hundred = named("LKMultiplyByOneHundredValueTransformer");
    EXPECT_DOUBLE_EQ(hundred.transformedValue(0.25).toDouble(), 25.0);
    EXPECT_DOUBLE_EQ(hundred.reverseTransformedValue(25.0).toDouble(), 0.25);
    // Unlike the comparisons, the arithmetic transformers take null as 0 and answer a number.
    EXPECT_EQ(hundred.transformedValue(QVariant()).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(named("LKMultiplyByTenValueTransformer").transformedValue(1.5).toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(named("LKMultiplyByTenValueTransformer").reverseTransformedValue(15).toDouble(), 1.5);

    const ValueTransformer &addOne = named("LKAddOneValueTransformer");
    EXPECT_EQ(addOne.transformedValue(0), QVariant(qint64(1)));
    EXPECT_EQ(addOne.transformedValue(QVariant()), QVariant(qint64(1)));
    EXPECT_EQ(addOne.reverseTransformedValue(1), QVariant(qint64(0)));
    // Null counts as 0 in this direction too, so null does not survive a round trip: forward gives
    // 1, backward gives -1.
    EXPECT_EQ(addOne.reverseTransformedValue(QVariant()), QVariant(qint64(-1)));
    // The largest value wraps round to the smallest. Plain signed addition is undefined on
    // overflow in C++, so the transformer cannot rely on it for this result.
    EXPECT_EQ(addOne.transformedValue(std::numeric_limits<qint64>::max()),
              QVariant(std::numeric_limits<qint64>::min()));
}

TEST_F(StandardTransformers, ColourRoundTrip)
{
    // These components are exact in binary, so the comparisons below need no tolerance.
    const LKColorRGBA orange{1.0f, 0.5f, 0.0f, 1.0f};
    const QString text = QStringLiteral("1.000000 0.500000 0.000000 1.000000");

    const ValueTransformer &asText = named("LKColorToRGBAValueTransformer");
    EXPECT_EQ(asText.transformedValue(QVariant::fromValue(orange)), QVariant(text));
    EXPECT_EQ(asText.reverseTransformedValue(text).value<LKColorRGBA>(), orange);

    const ValueTransformer &asData = named("LKColorToRGBADataValueTransformer");
    EXPECT_EQ(asData.transformedValue(QVariant::fromValue(orange)), QVariant(text.toUtf8()));
    EXPECT_EQ(asData.reverseTransformedValue(text.toUtf8()).value<LKColorRGBA>(), orange);

    // A component survives text and back to single precision.
    const LKColorRGBA odd{0.123457f, 0.999999f, 0.000001f, 0.333333f};
    // Six decimals are what the text keeps, and these components have no more than that. A value
    // such as 0.33333334f would come back as 0.333333f.
    EXPECT_EQ(LKColorRGBA::fromText(odd.text()), odd);
    // Data read again (the last colour is kept) or in turn with another.
    for (const LKColorRGBA &colour : {orange, orange, odd, orange, odd, odd})
        EXPECT_EQ(asData.reverseTransformedValue(colour.text().toUtf8()).value<LKColorRGBA>(), colour);
    // A failed read between two reads of the same colour: it must not be answered with the colour
    // kept from before, nor spoil the next good read.
    EXPECT_TRUE(asData.reverseTransformedValue(QByteArray("1 0.5 0")).isNull());
    EXPECT_EQ(asData.reverseTransformedValue(odd.text().toUtf8()).value<LKColorRGBA>(), odd);

    // QColor in: its RGB components; an invalid one gives four zeros.
    EXPECT_EQ(asText.transformedValue(QColor(Qt::red)),
              QVariant(QStringLiteral("1.000000 0.000000 0.000000 1.000000")));
    // This colour is held as hue, saturation and value, so it has to be converted before its red,
    // green and blue are written. Hue 0 at full saturation and value is pure red.
    EXPECT_EQ(asText.transformedValue(QColor::fromHsvF(0.0f, 1.0f, 1.0f)),
              QVariant(QStringLiteral("1.000000 0.000000 0.000000 1.000000")));
    EXPECT_EQ(asText.transformedValue(QColor()),
              QVariant(QStringLiteral("0.000000 0.000000 0.000000 0.000000")));
    EXPECT_TRUE(asText.transformedValue(QVariant()).isNull());
    EXPECT_TRUE(asText.transformedValue(QStringLiteral("red")).isNull());
    // Out-of-range components are clamped on the way to a QColor.
    EXPECT_EQ((LKColorRGBA{2.0f, -1.0f, 0.5f, 1.0f}).toQColor(), QColor::fromRgbF(1.0f, 0.0f, 0.5f, 1.0f));
}

TEST_F(StandardTransformers, ColourTextIgnoresTheUserLocale)
{
    // The default locale belongs to the whole process, so it is put back before the results are
    // checked. Nothing between the two setDefault calls can leave the test early.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const LKColorRGBA orange{1.0f, 0.5f, 0.0f, 1.0f};
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // "1,000000" here, and a parser that did would misread the points.
    const QString text = orange.text();
    const auto back = LKColorRGBA::fromText(QStringLiteral("1.000000 0.500000 0.000000 1.000000"));
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("1.000000 0.500000 0.000000 1.000000"));
    EXPECT_EQ(back, orange);
}

// The stored text stays the one QString::asprintf("%f %f %f %f") wrote, to
// the last digit: ties at the seventh decimal (every odd multiple of
// 1/128), signs and negative zero, the edges of the float range, values
// not numbers, and a sweep of ordinary components.
TEST_F(StandardTransformers, ColourTextIsQtFixedNotation)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The largest float has 39 digits before the point in fixed notation, so a buffer sized for
    // components between 0 and 1 cannot hold such a row.
    const float most = std::numeric_limits<float>::max();
    std::vector<std::array<float, 4>> cases = {
        {0.0f, -0.0f, 1.0f, 0.5f},
        {1.0f / 128, 3.0f / 128, 127.0f / 128, 0.0000005f},
        {0.0000015f, 0.1234565f, 0.9999995f, 0.33333334f},
        {-0.25f, -1e-7f, 1e-38f, 1e-45f},
        {123456.789f, -98765.4321f, most, -most},
        {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1e15f},
    };
    // The seed is fixed so that a failing row comes up again on the next run.
    std::mt19937 random{11};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Dividing by 1024 gives exact binary fractions, ties among them: 8 / 1024 = 0.0078125 lies
    // exactly between 0.007812 and 0.007813. Dividing by 255 gives the steps of an 8-bit colour
    // channel.
    for (int i = 0; i < 2000; ++i)
        cases.push_back({unit(random), unit(random) * 300, float(i) / 1024, float(i) / 255});
    for (const auto &c : cases) {
        const LKColorRGBA colour{c[0], c[1], c[2], c[3]};
        // Stops at the first row that differs, as one wrong rounding rule could otherwise report
        // hundreds of the 2006 rows. Widening a float to double is exact, so both sides print the
        // same number.
        ASSERT_EQ(colour.text(),
                  QString::asprintf("%f %f %f %f", double(c[0]), double(c[1]), double(c[2]), double(c[3])))
            << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3];
    }
}

TEST_F(StandardTransformers, MalformedColourText)
{
    const ValueTransformer &asText = named("LKColorToRGBAValueTransformer");
    const ValueTransformer &asData = named("LKColorToRGBADataValueTransformer");
    // The text must be four parts with one space between them. A doubled, leading or trailing
    // space makes an empty fifth part, while tabs and commas separate nothing and leave a single
    // part. Both the text and the data form must refuse.
    for (const char *bad : {"", "1 0.5 0", "1 0.5 0 1 1", "1  0.5 0 1", " 1 0.5 0 1", "1 0.5 0 1 ",
                            "1\t0.5\t0\t1", "1,0.5,0,1"}) {
        EXPECT_TRUE(asText.reverseTransformedValue(QString::fromLatin1(bad)).isNull()) << '"' << bad << '"';
        EXPECT_TRUE(asData.reverseTransformedValue(QByteArray(bad)).isNull()) << '"' << bad << '"';
    }
    EXPECT_TRUE(asText.reverseTransformedValue(QVariant()).isNull());
    EXPECT_TRUE(asData.reverseTransformedValue(QVariant()).isNull());
    EXPECT_TRUE(asData.reverseTransformedValue(QByteArray("1 0.5 \xff 1")).isNull()); // not UTF-8

    // A part that is not a finite number counts as 0.
    EXPECT_EQ(LKColorRGBA::fromText(QStringLiteral("x 0.5 0 1")), (LKColorRGBA{0.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(LKColorRGBA::fromText(QStringLiteral("nan inf 0.25 1")),
              (LKColorRGBA{0.0f, 0.0f, 0.25f, 1.0f}));

    // Each part reads as Qt's C-locale number parser reads it, at the
    // edges of the float range and in unusual spellings too.
    for (const char *part : {"0.500000", "-0.25", "1e-3", "2E2", "5.", ".5", "+0.5", "-0", "1e40", "-1e40", "1e-50",
                             "3.4028235e38", "1.1754944e-38", "1e-45", "0x10", "1.2.3", "--1", "1e", "e5", "٣"}) {
        bool ok = false;
        const float qt = QString::fromUtf8(part).toFloat(&ok);
        // The reference follows the rule above: what Qt cannot read, or reads as infinite, counts
        // as 0. So "1e40", which is beyond the float range, must give 0 and not infinity.
        const float expected = ok && std::isfinite(qt) ? qt : 0.0f;
        const auto read = LKColorRGBA::fromText(QStringLiteral("%1 0 0 1").arg(QString::fromUtf8(part)));
        // A part that is no number still leaves four parts, so the colour as a whole must be
        // readable.
        ASSERT_TRUE(read.has_value()) << part;
        EXPECT_EQ(read->red, expected) << part;
    }
}

// Works on the registry shared by the whole process, not on the table of the fixture above.
TEST(ValueTransformerRegistry, LastDataToFileRegistrationWins)
{
    registerDataToFileValueTransformer(QStringLiteral("/first"));
    registerDataToFileValueTransformer(QStringLiteral("/second"));
    // The cast gives null both for a missing entry and for a transformer of another class, so the
    // assertion below covers both.
    const auto found = std::dynamic_pointer_cast<const LKDataToFileValueTransformer>(
        ValueTransformer::valueTransformerForName(QStringLiteral("LKDataToFileValueTransformer")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->directoryPath(), QStringLiteral("/second"));
    ValueTransformer::setValueTransformer(nullptr, LKDataToFileValueTransformer::name());

    // Without a callback the standard transformers go to the global registry, where the lookup by
    // name finds them.
    registerStandardValueTransformers();
    const auto hundred =
        ValueTransformer::valueTransformerForName(QStringLiteral("LKMultiplyByOneHundredValueTransformer"));
    ASSERT_TRUE(hundred);
    EXPECT_DOUBLE_EQ(hundred->transformedValue(0.25).toDouble(), 25.0);
}

} // namespace
