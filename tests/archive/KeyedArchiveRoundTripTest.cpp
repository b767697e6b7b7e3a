/*
 * Encodes values, decodes them again and compares value and type, running the parameterised tests
 * once for the binary and once for the XML form. It covers single values, nested collections,
 * mutable wrappers and a custom class, including which differences are lost on the way. Two plain
 * tests follow: one uses the archiver and unarchiver as coders without a root object, the other
 * lists what the archiver must refuse.
 */
#include "ArchiveTestSupport.h"

#include "archive/ArchiveValues.h"

#include <QDateTime>
#include <QSize>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lk;
using lk::test::TestCard;
using Format = KeyedArchiver::Format;

namespace {

// The decoder is not told the format and has to recognise it from the data. A decoding error
// already fails the test here; the optional pointer is for callers that also need to look at the
// error.
QVariant roundTrip(const QVariant &value, Format format, Error *error = nullptr)
{
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(value, format);
    Error local;
    const QVariant decoded = KeyedUnarchiver::unarchiveObjectWithData(data, test::testRegistry(), &local);
    EXPECT_TRUE(local.isNull()) << local.toString().toStdString();
    if (error)
        *error = local;
    return decoded;
}

class KeyedArchiveRoundTrip : public ::testing::TestWithParam<Format>
{
};

// The type after decoding is listed separately because it can differ from the one put in: an int
// such as 42 comes back as a LongLong.
struct Case
{
    const char *name;
    QVariant value;
    int decodedType;
};

TEST_P(KeyedArchiveRoundTrip, PlainValuesKeepValueAndKind)
{
    // The 250 milliseconds check that fractions of a second survive, and the 1969 date has a
    // negative distance from both 1970 and the 2001 reference date.
    const QDateTime date = QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 250), Qt::UTC);
    const QDateTime oldDate = QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC);
    // The text "$null" must not be taken for the nil marker in slot 0. The largest unsigned value
    // does not fit a signed 64-bit integer and so keeps an unsigned type, while 1.0 must not turn
    // into an integer.
    const Case cases[] = {
        {"ascii string", QStringLiteral("hello"), QMetaType::QString},
        {"empty string", QString(""), QMetaType::QString},
        {"non-ASCII string", QStringLiteral("h\u00e9llo \u2713 \U0001D11E"), QMetaType::QString},
        {"$null as text", QStringLiteral("$null"), QMetaType::QString},
        {"zero", QVariant(qlonglong(0)), QMetaType::LongLong},
        {"int", QVariant(42), QMetaType::LongLong},
        {"negative", QVariant(qlonglong(-5)), QMetaType::LongLong},
        {"int64 min", QVariant(std::numeric_limits<qlonglong>::min()), QMetaType::LongLong},
        {"int64 max", QVariant(std::numeric_limits<qlonglong>::max()), QMetaType::LongLong},
        {"uint64 max", QVariant(std::numeric_limits<qulonglong>::max()), QMetaType::ULongLong},
        {"true", QVariant(true), QMetaType::Bool},
        {"false", QVariant(false), QMetaType::Bool},
        {"real", QVariant(3.5), QMetaType::Double},
        {"real one", QVariant(1.0), QMetaType::Double},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), QMetaType::Double},
        {"data", QVariant(QByteArray("\x00\x01\xff\x7f", 4)), QMetaType::QByteArray},
        {"empty data", QVariant(QByteArray("")), QMetaType::QByteArray},
        {"date", QVariant(date), QMetaType::QDateTime},
        {"date before 2001 and 1970", QVariant(oldDate), QMetaType::QDateTime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant decoded = roundTrip(c.value, GetParam());
        // Comparing values alone is not enough, since QVariant treats numbers of different types
        // as equal when their values match.
        EXPECT_EQ(decoded.metaType().id(), c.decodedType);
        EXPECT_EQ(decoded, c.value);
    }
}

TEST_P(KeyedArchiveRoundTrip, NilNullAndNaN)
{
    // An invalid value is also what a failed decode returns, so the error has to be checked to
    // tell nil from failure.
    Error error;
    const QVariant nil = roundTrip(QVariant(), GetParam(), &error);
    EXPECT_FALSE(nil.isValid());
    EXPECT_TRUE(error.isNull());

    EXPECT_TRUE(isArchiveNull(roundTrip(archiveNull(), GetParam())));

    // NaN is not equal to itself, which keeps it out of the table of plain values.
    const QVariant nan = roundTrip(std::numeric_limits<double>::quiet_NaN(), GetParam());
    EXPECT_EQ(nan.metaType().id(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(nan.toDouble()));
}

TEST_P(KeyedArchiveRoundTrip, CollectionsNest)
{
    const QVariantMap inner{{QStringLiteral("uniqueId"), QStringLiteral("N-1")},
                            {QStringLiteral("markedAsWrong"), true},
                            {QStringLiteral("$dollar key"), 7},
                            {QStringLiteral("missing"), archiveNull()}};
    const QVariantList list{QStringLiteral("a"), 1, 1.0, true, inner, QVariantList{}, QVariantMap{}};
    const ArchiveSet set{{QStringLiteral("x"), 2, QVariantList{3}}};
    const QVariantMap root{{QStringLiteral("list"), list},
                           {QStringLiteral("set"), QVariant::fromValue(set)},
                           {QStringLiteral("emptySet"), QVariant::fromValue(ArchiveSet{})}};

    const QVariant decoded = roundTrip(root, GetParam());
    ASSERT_EQ(decoded.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap map = decoded.toMap();
    const QVariantList decodedList = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(decodedList.size(), list.size());
    // Integer, real and boolean stay three kinds even where they are equal.
    EXPECT_EQ(decodedList.at(1).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(decodedList.at(2).metaType().id(), QMetaType::Double);
    EXPECT_EQ(decodedList.at(3).metaType().id(), QMetaType::Bool);
    const QVariantMap decodedInner = decodedList.at(4).toMap();
    EXPECT_EQ(decodedInner.value(QStringLiteral("uniqueId")), QStringLiteral("N-1"));
    EXPECT_EQ(decodedInner.value(QStringLiteral("$dollar key")), 7);
    EXPECT_TRUE(isArchiveNull(decodedInner.value(QStringLiteral("missing"))));
    EXPECT_EQ(map.value(QStringLiteral("set")).value<ArchiveSet>(), set);
    EXPECT_EQ(map.value(QStringLiteral("emptySet")).value<ArchiveSet>(), ArchiveSet{});
    // The whole tree compares equal even though its ints have become LongLongs, because QVariant
    // compares numbers by value. That is why the kinds are checked one by one above.
    EXPECT_EQ(decoded, QVariant(root));
}

TEST_P(KeyedArchiveRoundTrip, MutableVariantsDecodeToPlainValues)
{
    const QVariantMap plain{
        {QStringLiteral("string"), QStringLiteral("text")},
        {QStringLiteral("data"), QByteArray("bytes")},
        {QStringLiteral("array"), QVariantList{1, 2}},
        {QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}},
        {QStringLiteral("set"), QVariant::fromValue(ArchiveSet{{1}})},
    };
    // Wraps each entry, and the outer map as well further down, but not the elements inside the
    // array, dictionary or set. The result must equal the unwrapped map, so mutability is written
    // to the archive but not given back.
    QVariantMap marked;
    for (auto it = plain.constBegin(); it != plain.constEnd(); ++it)
        marked.insert(it.key(), QVariant::fromValue(ArchiveMutable{it.value()}));
    EXPECT_EQ(roundTrip(QVariant::fromValue(ArchiveMutable{marked}), GetParam()), QVariant(plain));
}

TEST_P(KeyedArchiveRoundTrip, OwnClassesWithEveryCoderKind)
{
    auto leaf = std::make_shared<TestCard>();
    leaf->title = QStringLiteral("leaf");
    auto card = std::make_shared<TestCard>();
    card->title = QStringLiteral("Vocabulary \u00fc");
    card->count = -123456;
    // The smallest 64-bit value has no positive counterpart, so storing sign and magnitude
    // separately would break on it.
    card->big = std::numeric_limits<qint64>::min();
    card->ratio = 0.25;
    card->flag = true;
    card->blob = QByteArray("\x00\x10", 2);
    // The same leaf is listed twice on purpose, to test below that sharing is kept.
    card->child = QVariantList{codingVariant(leaf), codingVariant(leaf)};

    const QVariant decoded = roundTrip(codingVariant(card), GetParam());
    const auto back = codingFromVariant<TestCard>(decoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, card->title);
    EXPECT_EQ(back->count, card->count);
    EXPECT_EQ(back->big, card->big);
    EXPECT_EQ(back->ratio, card->ratio);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->blob, card->blob);
    const QVariantList children = back->child.toList();
    ASSERT_EQ(children.size(), 2);
    // The shared pointers are compared by address, so two separate cards with equal fields would
    // not pass.
    const auto first = codingFromVariant<TestCard>(children.at(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, QStringLiteral("leaf"));
    // One object encoded twice is one object again after decoding.
    EXPECT_EQ(first, codingFromVariant<TestCard>(children.at(1)));
}

INSTANTIATE_TEST_SUITE_P(Formats, KeyedArchiveRoundTrip, ::testing::Values(Format::Binary, Format::Xml),
                         [](const auto &info) {
                             // Names the runs by format, so a failure shows "Binary" or "Xml"
                             // instead of an index.
                             return std::string(info.param == Format::Binary ? "Binary" : "Xml");
                         });

TEST(KeyedArchiver, TopLevelKeysAndScalarsOfTheCoder)
{
    // Without a root object the scalars go straight into the "$top" dictionary, where the
    // unarchiver finds them by key after open().
    KeyedArchiver archiver;
    archiver.encodeInt32(-7, QStringLiteral("tag"));
    archiver.encodeBool(true, QStringLiteral("ok"));
    archiver.encodeDouble(2.5, QStringLiteral("ratio"));
    archiver.encodeString(QStringLiteral("4.2"), QStringLiteral("appVersion"));
    const QByteArray data = archiver.encodedData();

    const ArchiveClassRegistry registry;
    KeyedUnarchiver unarchiver(registry);
    ASSERT_TRUE(unarchiver.open(data)) << unarchiver.error().toString().toStdString();
    EXPECT_EQ(unarchiver.decodeInt32ForKey(QStringLiteral("tag")), -7);
    // A number stored through the 32-bit call can also be read as 64 bits, because the archive
    // keeps the integer and not its width.
    EXPECT_EQ(unarchiver.decodeInt64ForKey(QStringLiteral("tag")), -7);
    EXPECT_TRUE(unarchiver.decodeBoolForKey(QStringLiteral("ok")));
    EXPECT_EQ(unarchiver.decodeDoubleForKey(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(unarchiver.decodeStringForKey(QStringLiteral("appVersion")), QStringLiteral("4.2"));
    // No "root" entry appears unless an object is encoded under that key.
    EXPECT_FALSE(unarchiver.containsValueForKey(QStringLiteral("root")));
    EXPECT_FALSE(unarchiver.hasFailed());
}

TEST(KeyedArchiver, ValuesThatCannotBeArchivedThrow)
{
    // QSize has no form in the archive, and an invalid QDateTime has no time to store. The string
    // is refused because of its embedded zero, and the wrapper because an integer has no mutable
    // variant.
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(QVariant(QSize(1, 2))), InvalidArgumentException);
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(QDateTime()), InvalidArgumentException);
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(QStringLiteral("a\u0000b")),
                 InvalidArgumentException);
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(ArchiveMutable{42})),
                 InvalidArgumentException);

    // Our decoder refuses cycles, so the encoder does not write them.
    auto card = std::make_shared<TestCard>();
    // The card now holds a shared pointer to itself.
    card->child = codingVariant(card);
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(codingVariant(card)), InvalidArgumentException);
    // Clearing the child breaks that ownership loop, without which the card would never be freed.
    card->child = QVariant();

    KeyedArchiver archiver;
    // encodedData() finishes the archive even when nothing was encoded, and a later encode call
    // must throw rather than be lost.
    archiver.encodedData();
    EXPECT_THROW(archiver.encodeBool(true, QStringLiteral("late")), InvalidArgumentException);
}

} // namespace
