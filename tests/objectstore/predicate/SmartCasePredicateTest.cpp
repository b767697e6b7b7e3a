/*
 * Runs predicate text, from parsing through evaluation to sorting, against a small in-memory graph
 * of notes, with no store or SQL involved. SetUp builds the notes and keeps them as variants;
 * run() parses a format, binds its date variables, filters the notes and returns the ids of the
 * matches in sorted order. Dates are fixed UTC values and the cutoff is passed in, so the results
 * do not depend on the day the tests run. Changing a value in SetUp can shift several expected
 * lists at once.
 */
#include "TestObject.h"

#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <gtest/gtest.h>

using lk::Predicate;
using lk::SortDescriptor;
using lk::test::TestGraph;
using lk::test::TestObject;
using lk::test::variants;

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Six notes and their pairs, enough to separate the nine standard smart
// cases from one another.
class SmartCasePredicates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestObject *dueProgress = g.make({{"isDueForStudy", true}});
        TestObject *notDueProgress = g.make({{"isDueForStudy", false}});

        // A null progress leaves scheduleProgress unset, so the key path through it has nothing to
        // reach. An invalid studied value stands for a pair with no study date.
        auto pair = [&](TestObject *progress, const QVariant &studied) {
            TestObject *p = g.make({{"mostRecentlyStudiedDate", studied}});
            if (progress)
                p->set(QStringLiteral("scheduleProgress"), progress->variant());
            return p;
        };
        // Sets neutral defaults, so each note below states only what makes it match a case. The
        // variant is appended before the caller sets further values; the expected results
        // therefore rely on it referring to the same object and not to a copy.
        auto note = [&](const char *id, bool trash, const char *created, const char *modified) {
            TestObject *n = g.make({{"id", id},
                                    {"isTrash", trash},
                                    {"creationDate", utc(created)},
                                    {"lastModifiedDate", utc(modified)},
                                    {"noteOccurrences", QVariantList()},
                                    {"facetPermutations", QVariantList()},
                                    {"numberOfConsecutiveIncorrectResponses", 0},
                                    {"wasInLastImport", false},
                                    {"isFlagged", false}});
            notes.append(n->variant());
            return n;
        };
        TestObject *occurrence = g.make();

        TestObject *n1 = note("n1", false, "2024-03-10T10:00:00Z", "2024-03-14T10:00:00Z");
        n1->set("noteOccurrences", variants({occurrence}));
        // One due pair beside one that is not: ANY must accept the note on the strength of a
        // single match.
        n1->set("facetPermutations",
                variants({pair(dueProgress, utc("2024-03-14T09:00:00Z")), pair(notDueProgress, QVariant())}));
        n1->set("nextDueForStudyDate", utc("2024-03-14T00:00:00Z"));
        n1->set("lastStudiedDate", utc("2024-03-14T09:00:00Z"));
        n1->set("isFlagged", true);

        TestObject *n2 = note("n2", false, "2024-03-14T00:01:00Z", "2024-03-15T10:00:00Z");
        n2->set("facetPermutations", variants({pair(dueProgress, QVariant())}));
        n2->set("nextDueForStudyDate", utc("2024-03-12T00:00:00Z"));
        n2->set("numberOfConsecutiveIncorrectResponses", 2);
        n2->set("wasInLastImport", true);

        // Its pair, flag, import mark and response count would satisfy those cases too, so only
        // isTrash = NO keeps this note out of them.
        TestObject *n3 = note("n3", true, "2024-03-01T10:00:00Z", "2024-03-13T10:00:00Z");
        n3->set("facetPermutations", variants({pair(dueProgress, utc("2024-03-15T08:00:00Z"))}));
        n3->set("isFlagged", true);
        n3->set("wasInLastImport", true);
        n3->set("numberOfConsecutiveIncorrectResponses", 1);

        // Created at 23:59 on 12 March, one minute before the cutoff run() binds to TWODAYSAGO;
        // n5, created at 00:01 on the 13th, falls just inside it.
        TestObject *n4 = note("n4", false, "2024-03-12T23:59:00Z", "2024-03-11T10:00:00Z");
        n4->set("noteOccurrences", variants({occurrence}));

        // A pair without schedule progress is not due.
        TestObject *n5 = note("n5", false, "2024-03-13T00:01:00Z", "2024-03-16T10:00:00Z");
        n5->set("facetPermutations", variants({pair(nullptr, utc("2024-03-13T08:00:00Z"))}));
        n5->set("lastStudiedDate", utc("2024-03-13T08:00:00Z"));

        TestObject *n6 = note("n6", false, "2024-03-05T10:00:00Z", "2024-03-02T10:00:00Z");
        n6->set("facetPermutations", variants({pair(dueProgress, QVariant())}));
        // With the key gone, "> 0" meets a missing value instead of a zero and must still not
        // match. The note also has no nextDueForStudyDate, which puts it last under NILSLAST.
        n6->values.remove("numberOfConsecutiveIncorrectResponses");
    }

    QStringList run(const char *format, const char *sortOrder)
    {
        const auto stored = Predicate::withFormat(QString::fromLatin1(format));
        // A smart case keeps the text form; what it reads back must act the same.
        const auto predicate = Predicate::withFormat(stored->predicateFormat())
                                   ->predicateWithSubstitutionVariables(
                                       {{QStringLiteral("TWODAYSAGO"), utc("2024-03-13T00:00:00Z")},
                                        {QStringLiteral("DATE"), utc("2024-03-15T12:00:00Z")}});
        // Filtering keeps insertion order, n1 to n6, so any other order in the result comes from
        // the sorting below.
        QVariantList matched;
        for (const QVariant &n : notes)
            if (predicate->evaluate(n))
                matched.append(n);
        const auto order = SortDescriptor::listFromString(QString::fromLatin1(sortOrder));
        EXPECT_TRUE(order.has_value());
        QStringList ids;
        for (const QVariant &n : SortDescriptor::sorted(matched, *order))
            ids.append(lk::objectFromVariant(n)->valueForKey(QStringLiteral("id")).toString());
        // Without descriptors there is no order to check, so the ids are sorted as text and the
        // expected lists are written that way.
        if (order->isEmpty())
            ids.sort();
        return ids;
    }

    TestGraph g;
    QVariantList notes;
};

} // namespace

TEST_F(SmartCasePredicates, TheNineStandardCases)
{
    using L = QStringList;
    EXPECT_EQ(run("isTrash = NO", "creationDate ASC"), (L{"n6", "n1", "n4", "n5", "n2"}));
    EXPECT_EQ(run("isTrash = NO AND noteOccurrences.@count = 0", "lastModifiedDate DESC"),
              (L{"n5", "n2", "n6"}));
    EXPECT_EQ(run("isTrash = YES", "lastModifiedDate DESC"), (L{"n3"}));
    // n2 is due on the 12th and n1 on the 14th; n6 is due but has no date, so it follows them.
    EXPECT_EQ(run("isTrash = NO AND ANY facetPermutations.scheduleProgress.isDueForStudy = YES",
                  "nextDueForStudyDate ASC NILSLAST"),
              (L{"n2", "n1", "n6"}));
    EXPECT_EQ(run("isTrash = NO AND ANY facetPermutations.mostRecentlyStudiedDate > $TWODAYSAGO",
                  "lastStudiedDate DESC"),
              (L{"n1", "n5"}));
    EXPECT_EQ(run("isTrash = NO AND numberOfConsecutiveIncorrectResponses > 0", ""), (L{"n2"}));
    EXPECT_EQ(run("isTrash = NO AND creationDate > $TWODAYSAGO", ""), (L{"n2", "n5"}));
    EXPECT_EQ(run("isTrash = NO AND wasInLastImport = YES", ""), (L{"n2"}));
    EXPECT_EQ(run("isTrash = NO AND isFlagged = YES", ""), (L{"n1"}));
}

TEST_F(SmartCasePredicates, DueCountConjunctionAndUnsubstitutedVariables)
{
    // The due count of a case is its predicate and the due test together.
    const auto due =
        Predicate::withFormat(QStringLiteral("ANY facetPermutations.scheduleProgress.isDueForStudy = TRUE"));
    const auto all = Predicate::andPredicate({Predicate::withFormat(QStringLiteral("isTrash = NO")), due});
    int count = 0;
    for (const QVariant &n : notes)
        count += all->evaluate(n) ? 1 : 0;
    // n1, n2 and n6 count. n3 is due but in the trash, n4 has no pairs and n5's pair has no
    // progress.
    EXPECT_EQ(count, 3);
    // Fetching with the variables left in raises, which the case turns into its fallback.
    const auto raw = Predicate::withFormat(QStringLiteral("creationDate > $TWODAYSAGO"));
    // Parsing accepts the unbound variable; the exception comes only on evaluation.
    EXPECT_THROW(raw->evaluate(notes.first()), lk::InvalidArgumentException);
}
