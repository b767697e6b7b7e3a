/*
 * Exercises the list helpers with fixed tables and small lambdas: bounds-tolerant access, mapping,
 * filtering, lookup by run-time type, shuffling and chunked enumeration. The chunk table runs
 * through enumerate(), which records both callbacks of one run in an Enumeration, and range()
 * builds the index lists those records are compared with. The shuffle test seeds the process-wide
 * rand() generator, so each seed call must come directly before the draw it governs.
 */
#include "foundation/ext/ArrayExtensions.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace Ext = lk::ArrayExtensions;

TEST(ArrayExtensions, ObjectOrNilAtIndexNeverReadsOutsideTheList)
{
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList empty;
    struct
    {
        // A pointer lets several rows share one list; both lists are declared above, so they
        // outlive the table.
        const QStringList *list;
        qsizetype index;
        QString expected;
    } const cases[] = {
        {&three, 0, QStringLiteral("a")},
        {&three, 2, QStringLiteral("c")},
        {&three, -1, QString()},
        {&three, 3, QString()},
        {&three, std::numeric_limits<qsizetype>::min(), QString()},
        {&empty, 0, QString()},
        {&empty, -1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const QString found = Ext::objectOrNilAtIndex(*c.list, c.index);
        EXPECT_EQ(found, c.expected);
        // A null QString compares equal to an empty one, so the line above cannot tell them apart.
        // This check pins down that a miss answers a null string.
        EXPECT_EQ(found.isNull(), c.expected.isNull());
    }
    EXPECT_EQ(Ext::firstObject(three), QStringLiteral("a"));
    EXPECT_TRUE(Ext::firstObject(empty).isNull());
    // With QVariant elements the answer for an empty list is an invalid variant.
    EXPECT_FALSE(Ext::firstObject(QVariantList()).isValid());
}

TEST(ArrayExtensions, TransformKeepsTheCountWhenTheBlockAnswersNothing)
{
    const QList<int> numbers{1, 2, 3, 4};
    const QVariantList nothing = Ext::transformedArrayUsingBlock(numbers, [](int) { return QVariant(); });
    // Must come before the all_of check, which is also true for an empty list.
    ASSERT_EQ(nothing.size(), 4);
    EXPECT_TRUE(std::all_of(nothing.begin(), nothing.end(), [](const QVariant &v) { return !v.isValid(); }));

    // Odd numbers answer an invalid variant but keep their slot, so result index i still belongs
    // to input index i: 2 gives 20 at index 1 and 4 gives 40 at index 3.
    const QVariantList some = Ext::transformedArrayUsingBlock(
        numbers, [](int n) { return n % 2 == 0 ? QVariant(n * 10) : QVariant(); });
    ASSERT_EQ(some.size(), 4);
    EXPECT_FALSE(some.at(0).isValid());
    EXPECT_EQ(some.at(1).toInt(), 20);
    EXPECT_EQ(some.at(3).toInt(), 40);

    // Filtering, unlike transforming, does shorten the list: the rejected 2 leaves no gap.
    EXPECT_EQ(Ext::filteredArrayUsingBlock(numbers, [](int n) { return n != 2; }), QList<int>({1, 3, 4}));
    EXPECT_TRUE(Ext::filteredArrayUsingBlock(QList<int>(), [](int) { return true; }).isEmpty());
}

namespace {

struct Shape
{
    // The virtual destructor makes Shape polymorphic, which a run-time type check through a Shape
    // pointer depends on.
    virtual ~Shape() = default;
};
struct Square : Shape
{
};
struct RoundedSquare : Square
{
};
struct Circle : Shape
{
};

} // namespace

TEST(ArrayExtensions, FirstObjectOfClassAcceptsSubclasses)
{
    Circle circle;
    RoundedSquare rounded;
    Square square;
    const QList<Shape *> shapes{&circle, &rounded, &square};
    // The rounded square stands before the plain one, so an exact type match would answer &square
    // instead.
    EXPECT_EQ(Ext::firstObjectOfClass<Square>(shapes), &rounded);
    EXPECT_EQ(Ext::firstObjectOfClass<RoundedSquare>(shapes), &rounded);
    EXPECT_EQ(Ext::firstObjectOfClass<Circle>(shapes), &circle);
    // A null element is passed over, and a search without a match answers null.
    EXPECT_EQ(Ext::firstObjectOfClass<Circle>(QList<Shape *>{&square, nullptr}), nullptr);
}

TEST(ArrayExtensions, RandomizedArrayHoldsEachElementExactlyOnce)
{
    EXPECT_TRUE(Ext::randomizedArray(QList<int>()).isEmpty());
    QList<int> numbers;
    for (int i = 0; i < 200; ++i)
        numbers.append(i);
    QList<int> shuffled = Ext::randomizedArray(numbers);
    EXPECT_NE(shuffled, numbers); // 200! orders: the identity means no shuffling at all
    // Sorting undoes any permutation, so equality with 0 to 199 shows that no element was lost or
    // repeated.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, numbers);

    // The draws come from rand(): the same seed gives the same order.
    std::srand(7);
    const QList<int> first = Ext::randomizedArray(numbers);
    std::srand(7);
    EXPECT_EQ(Ext::randomizedArray(numbers), first);
}

namespace {

// What one run did: the indexes handed to the block, and for each drain the index visited last
// before it, or -1 if nothing had been visited yet.
struct Enumeration
{
    QList<qsizetype> visited;
    QList<qsizetype> drainedAfter;
};

// Only indexes matter here, so the list is all zeros. The default stopAt of -1 equals no index and
// lets the run go to the end.
Enumeration enumerate(qsizetype count, qsizetype every, qsizetype stopAt = -1)
{
    QList<int> list(count, 0);
    Enumeration seen;
    Ext::enumerateObjectsDrainingEveryIterations(
        list, every,
        [&](int, qsizetype index, bool &stop) {
            // Recorded before the stop test, so the element that stops the run is itself among the
            // visited.
            seen.visited.append(index);
            if (index == stopAt)
                stop = true;
        },
        [&] { seen.drainedAfter.append(seen.visited.isEmpty() ? -1 : seen.visited.last()); });
    return seen;
}

// Half open: range(0, 4) is 0, 1, 2, 3, and equal bounds give an empty list.
QList<qsizetype> range(qsizetype from, qsizetype to)
{
    QList<qsizetype> result;
    for (qsizetype i = from; i < to; ++i)
        result.append(i);
    return result;
}

} // namespace

TEST(ArrayExtensions, ChunkedEnumerationDrainsAfterEachChunk)
{
    // 120 elements in chunks of 50 run as 0 to 49, 50 to 99 and 100 to 119, with a drain after
    // each, the short last one included. Stopping at 60 drains after 49 and once more after 60,
    // since an interrupted chunk is drained too.
    struct
    {
        const char *name;
        qsizetype count;
        qsizetype every;
        qsizetype stopAt;
        QList<qsizetype> visited;
        QList<qsizetype> drainedAfter;
    } const cases[] = {
        {"120 in chunks of 50", 120, 50, -1, range(0, 120), {49, 99, 119}},
        {"an exact multiple leaves no empty chunk", 100, 50, -1, range(0, 100), {49, 99}},
        {"stop at 3 sees 0 to 3 and drains once", 10, 50, 3, range(0, 4), {3}},
        {"stop at a chunk's last element", 120, 50, 49, range(0, 50), {49}},
        {"stop in the second chunk", 120, 50, 60, range(0, 61), {49, 60}},
        {"chunks of one", 3, 1, -1, range(0, 3), {0, 1, 2}},
        {"empty list", 0, 50, -1, {}, {}},
        {"chunk size 0 enumerates nothing", 5, 0, -1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Enumeration seen = enumerate(c.count, c.every, c.stopAt);
        EXPECT_EQ(seen.visited, c.visited);
        EXPECT_EQ(seen.drainedAfter, c.drainedAfter);
    }
}

TEST(ArrayExtensions, ChunkedEnumerationPassesElementsInOrderWithoutADrain)
{
    const QStringList words{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    QString joined;
    // The drain callback is left out, and the chunk size of 2 splits the words into "x", "y" and
    // then "z", so the order must hold across a chunk boundary.
    Ext::enumerateObjectsDrainingEveryIterations(
        words, 2, [&](const QString &word, qsizetype, bool &) { joined += word; });
    EXPECT_EQ(joined, QStringLiteral("xyz"));
}
