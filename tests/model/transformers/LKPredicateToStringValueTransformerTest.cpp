/*
 * Checks that queries and sort orders survive storage as text. A value goes through
 * transformedValue to a QString and back through reverseTransformedValue, as a string or as UTF-8
 * data, and a static helper of the transformer class unpacks the answer for comparison. Predicate
 * text that does not parse takes a path of its own and comes back as kept text, while values that
 * cannot be used come back as an invalid QVariant.
 */
#include "model/transformers/LKPredicateToStringValueTransformer.h"
#include "model/transformers/LKSortDescriptorsToStringValueTransformer.h"
#include "objectstore/predicate/LKRelativeDate.h"

#include <gtest/gtest.h>

using namespace lk;

namespace {
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}
} // namespace

TEST(LKPredicateToStringValueTransformer, StoresTheQueryAsTextThatReadsBackEqual)
{
    const LKPredicateToStringValueTransformer transformer;
    // The formats pass through fromLatin1 below, so text beyond ASCII belongs in args, which hold
    // ready QStrings. The fractions, .250 and .125, make a loss of precision in the text show up
    // as an unequal predicate.
    const struct
    {
        const char *format;
        QVariantList args;
    } cases[] = {
        {"isTrash = NO AND ANY facetPermutations.mostRecentlyStudiedDate > $TWODAYSAGO", {}},
        {"creationDate > %@ AND ANY tags.label contains 'apple'", {utc("2024-03-01T10:15:30.250Z")}},
        {"creationDate > %@", {QVariant::fromValue(LKRelativeDate(-1209600.125, LKRelativeDate::Weeks))}},
        {"title CONTAINS[cd] %@ OR title == %@",
         {QStringLiteral("it's \"quoted\"\n"), QStringLiteral("ünï")}},
        {"noteOccurrences.@count = 0 AND NOT isFlagged = YES", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const PredicatePtr predicate = Predicate::withFormat(QString::fromLatin1(c.format), c.args);
        const QVariant stored = transformer.transformedValue(QVariant::fromValue(predicate));
        ASSERT_EQ(stored.metaType(), QMetaType::fromType<QString>());
        // The store hands the text back as UTF-8 data.
        for (const QVariant &back : {stored, QVariant(stored.toString().toUtf8())}) {
            const PredicatePtr read = LKPredicateToStringValueTransformer::predicateFromValue(
                transformer.reverseTransformedValue(back));
            ASSERT_TRUE(read);
            // Compares the predicates by value, since reading the text back makes a new object.
            EXPECT_EQ(*read, *predicate) << read->predicateFormat().toStdString();
        }
    }
}

TEST(LKPredicateToStringValueTransformer, AnswersNilForWhatItCannotReadAndKeepsUnparsedTextAsItIs)
{
    const LKPredicateToStringValueTransformer transformer;
    EXPECT_FALSE(transformer.transformedValue(QVariant()).isValid());
    for (const QVariant &stored : {QVariant(), QVariant(QString()), QVariant(QByteArray("\xff\xfe")), QVariant(42)})
        EXPECT_FALSE(transformer.reverseTransformedValue(stored).isValid())
            << stored.toString().toStdString();

    // Text that does not parse is kept, not dropped: it reads back as the
    // text (no predicate) and is written back byte for byte.
    const QByteArray unparsed("isTrash = = NO AND \xc3\xa9t\xc3\xa9");
    // Each accented letter is two bytes in UTF-8, so the byte comparison below also catches text
    // that was decoded or encoded as Latin-1.
    const QVariant read = transformer.reverseTransformedValue(unparsed);
    EXPECT_FALSE(LKPredicateToStringValueTransformer::predicateFromValue(read));
    EXPECT_EQ(LKPredicateToStringValueTransformer::unreadableText(read), QString::fromUtf8(unparsed));
    EXPECT_EQ(transformer.transformedValue(read).toByteArray(), unparsed);
    // The counterpart: a value holding a real predicate gives empty unreadable text, so the two
    // kinds can be told apart.
    EXPECT_TRUE(LKPredicateToStringValueTransformer::unreadableText(
                    LKPredicateToStringValueTransformer::valueWithPredicate(Predicate::parse(QStringLiteral("isTrash = NO"))))
                    .isEmpty());
}

TEST(LKSortDescriptorsToStringValueTransformer, StoresTheOrderAsText)
{
    const LKSortDescriptorsToStringValueTransformer transformer;
    // The entries differ in direction and comparator, so mixing these up or swapping the two
    // entries breaks the equality below.
    const QList<SortDescriptor> order = {
        SortDescriptor(QStringLiteral("nextDueForStudyDate"), true, SortDescriptor::Comparator::Compare,
                       true),
        SortDescriptor(QStringLiteral("primaryManualCase.title"), false,
                       SortDescriptor::Comparator::LocalizedStandardCompare)};
    const QVariant stored = transformer.transformedValue(QVariant::fromValue(order));
    ASSERT_EQ(stored.metaType(), QMetaType::fromType<QString>());
    EXPECT_EQ(LKSortDescriptorsToStringValueTransformer::sortDescriptorsFromValue(
                  transformer.reverseTransformedValue(stored.toString().toUtf8())),
              order);

    // No order is stored as nil, and nil or rubbish reads as no order.
    EXPECT_FALSE(transformer.transformedValue(QVariant::fromValue(QList<SortDescriptor>())).isValid());
    // An unknown direction word makes the whole text unreadable; no descriptor is made from the
    // key alone.
    for (const QVariant &bad : {QVariant(), QVariant(QStringLiteral("title SIDEWAYS")), QVariant(1.5)})
        EXPECT_FALSE(transformer.reverseTransformedValue(bad).isValid());
}
