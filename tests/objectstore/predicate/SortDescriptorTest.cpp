#include "objectstore/predicate/SortDescriptor.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

#include <gtest/gtest.h>

using lk::SortDescriptor;
using C = lk::SortDescriptor::Comparator;

namespace {

QVariantList rows(std::initializer_list<std::pair<QVariant, int>> items)
{
    QVariantList out;
    for (const auto &[key, tag] : items) {
        QVariantMap m{{QStringLiteral("tag"), tag}};
        if (key.isValid())
            m.insert(QStringLiteral("k"), key);
        out.append(m);
    }
    return out;
}

QList<int> tags(const QVariantList &sorted)
{
    QList<int> out;
    for (const QVariant &v : sorted)
        out.append(v.toMap().value(QStringLiteral("tag")).toInt());
    return out;
}

class SortDescriptors : public ::testing::Test
{
protected:
    // Localized comparators follow the user's locale; pin one for the test.
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

} // namespace

TEST_F(SortDescriptors, Comparators)
{
    const QVariantList words = rows({{QStringLiteral("file10"), 1},
                                     {QStringLiteral("File2"), 2},
                                     {QStringLiteral("banana"), 3},
                                     {QStringLiteral("Äpfel"), 4},
                                     {QStringLiteral("apple"), 5}});
    const struct
    {
        C comparator;
        QList<int> expected;
    } cases[] = {
        // By code units: upper case first, Ä after every ASCII letter, "10" before "2".
        {C::Compare, {2, 5, 3, 1, 4}},
        {C::CaseInsensitiveCompare, {5, 3, 1, 2, 4}},
        // Collation puts Ä with A: "Äpfel" before "apple" (f before p).
        {C::LocalizedCaseInsensitiveCompare, {4, 5, 3, 1, 2}},
        {C::LocalizedStandardCompare, {4, 5, 3, 2, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(SortDescriptor::comparatorName(c.comparator).toStdString());
        EXPECT_EQ(
            tags(SortDescriptor::sorted(words, {SortDescriptor(QStringLiteral("k"), true, c.comparator)})),
            c.expected);
    }
}

TEST_F(SortDescriptors, NilsStabilityAndSecondaryKeys)
{
    const QVariantList items = rows({{2, 1}, {QVariant(), 2}, {1, 3}, {2, 4}, {QVariant(), 5}, {1.5, 6}});
    // Nil first ascending, last descending; equal keys keep their order.
    EXPECT_EQ(tags(SortDescriptor::sorted(items, {SortDescriptor(QStringLiteral("k"), true)})),
              (QList<int>{2, 5, 3, 6, 1, 4}));
    EXPECT_EQ(tags(SortDescriptor::sorted(items, {SortDescriptor(QStringLiteral("k"), false)})),
              (QList<int>{1, 4, 6, 3, 2, 5}));
    // Missing values last in both directions.
    EXPECT_EQ(
        tags(SortDescriptor::sorted(items, {SortDescriptor(QStringLiteral("k"), true, C::Compare, true)})),
        (QList<int>{3, 6, 1, 4, 2, 5}));
    EXPECT_EQ(
        tags(SortDescriptor::sorted(items, {SortDescriptor(QStringLiteral("k"), false, C::Compare, true)})),
        (QList<int>{1, 4, 6, 3, 2, 5}));
    // A second key breaks ties of the first.
    EXPECT_EQ(tags(SortDescriptor::sorted(items, {SortDescriptor(QStringLiteral("k"), false),
                                                  SortDescriptor(QStringLiteral("tag"), false)})),
              (QList<int>{4, 1, 6, 3, 5, 2}));

    // Dates, booleans and mixed kinds get a total order.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QVariantList mixed = rows({{t.addSecs(5), 1}, {t, 2}, {QStringLiteral("x"), 3}, {true, 4}, {0, 5}});
    EXPECT_EQ(tags(SortDescriptor::sorted(mixed, {SortDescriptor(QStringLiteral("k"), true)})),
              (QList<int>{5, 4, 3, 2, 1}));
}

TEST_F(SortDescriptors, TextFormRoundTrips)
{
    const QList<SortDescriptor> list{
        SortDescriptor(QStringLiteral("creationDate"), true),
        SortDescriptor(QStringLiteral("note.title"), false, C::LocalizedStandardCompare),
        SortDescriptor(QStringLiteral("nextDueForStudyDate"), true, C::Compare, true)};
    const QString text = SortDescriptor::listToString(list);
    EXPECT_EQ(text, QStringLiteral("creationDate ASC, note.title DESC localizedStandardCompare, "
                                   "nextDueForStudyDate ASC NILSLAST"));
    EXPECT_EQ(SortDescriptor::listFromString(text), list);
    EXPECT_EQ(SortDescriptor::listFromString(QString()), QList<SortDescriptor>());

    for (const char *bad : {"creationDate", "creationDate UP", "a..b ASC", "x ASC sideways", "ASC"}) {
        SCOPED_TRACE(bad);
        lk::Error error;
        EXPECT_FALSE(SortDescriptor::fromString(QString::fromLatin1(bad), &error).has_value());
        EXPECT_FALSE(error.isNull());
    }
}

// Keys that are all dates or all whole numbers (with nils) are sorted as
// plain integers: the order must be the one the pairwise comparison gives,
// in both directions, nils first or last, and with a tie broken by a second
// key. Lists that hold an invalid date or mix kinds take the general path.
TEST_F(SortDescriptors, DateAndWholeNumberKeysSortAsComparedOneByOne)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const struct
    {
        const char *name;
        QVariantList items;
    } lists[] = {
        {"dates",
         rows(
             {{t.addMSecs(7), 1}, {QVariant(), 2}, {t, 3}, {t.addSecs(-86400), 4}, {t, 5}, {QVariant(), 6}})},
        {"whole numbers",
         rows({{qint64(5), 1}, {QVariant(), 2}, {-3, 3}, {5, 4}, {qint64(1) << 40, 5}, {0, 6}})},
        {"an invalid date", rows({{t.addSecs(5), 1}, {QDateTime(), 2}, {t, 3}, {QVariant(), 4}})},
        {"dates and numbers", rows({{t, 1}, {3, 2}, {QVariant(), 3}, {t.addSecs(-1), 4}, {1, 5}})},
    };
    for (const auto &list : lists) {
        for (const bool ascending : {true, false}) {
            for (const bool nilsLast : {false, true}) {
                const QList<SortDescriptor> order = {
                    SortDescriptor(QStringLiteral("k"), ascending, C::Compare, nilsLast),
                    SortDescriptor(QStringLiteral("tag"), false)};
                QVariantList expected = list.items;
                std::stable_sort(expected.begin(), expected.end(), [&](const QVariant &a, const QVariant &b) {
                    for (const SortDescriptor &d : order)
                        if (const int c = d.compareObjects(a, b))
                            return c < 0;
                    return false;
                });
                EXPECT_EQ(tags(SortDescriptor::sorted(list.items, order)), tags(expected))
                    << list.name << (ascending ? " ascending" : " descending")
                    << (nilsLast ? ", nils last" : "");
            }
        }
    }
}
