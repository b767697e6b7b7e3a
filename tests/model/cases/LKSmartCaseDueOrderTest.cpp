// The Due for Study case on a library file: the store orders the notes by
// their earliest due date and hands them over as faults. The list must be
// the one the case gives when its notes are ordered in memory by
// nextDueForStudyDate: ties, notes without a due date (last), trashed
// notes, notes without pairs and pairs without progress records included.

#include "model/cases/LKSmartCaseFixture.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"

#include <optional>
#include <string>

using namespace lk;
using lk::modeltest::LKSmartCaseFixture;

namespace {

class LKSmartCaseDueOrderTest : public LKSmartCaseFixture
{
protected:
    OpenOptions options() const override { return {.stores = Stores::SqliteAndInMemory}; }

    struct Pair
    {
        // Empty: a pair without a progress record.
        const char *progress;
        std::optional<int> dueInDays; // none: the record has no due date
        bool markedDue;
    };

    LKNote *noteWith(const QString &title, const QList<Pair> &pairs, bool trash = false)
    {
        LKNote *n = note(dayStart(30), trash);
        n->setValue(title, QStringLiteral("uniqueId"));
        for (const Pair &p : pairs) {
            ManagedObject *pair = context->insertNewObject(QStringLiteral("LKFacetPermutation"));
            pair->setToOne(QStringLiteral("note"), n);
            if (!*p.progress)
                continue;
            ManagedObject *progress = context->insertNewObject(QString::fromLatin1(p.progress));
            if (progress->entity()->attributeNamed(QStringLiteral("dueDate")))
                progress->setValue(p.dueInDays ? QVariant(dayStart(-*p.dueInDays, 3600)) : QVariant(),
                                   QStringLiteral("dueDate"));
            progress->setValue(p.markedDue, QStringLiteral("isDueForStudy"));
            progress->setToOne(QStringLiteral("facetPermutation"), pair);
        }
        return n;
    }

    // The notes' names in order, as one text that a failure prints readably.
    static std::string titlesOf(const QList<LKNote *> &notes)
    {
        QStringList titles;
        for (LKNote *n : notes)
            titles.append(n->uniqueId());
        return titles.join(QLatin1Char(' ')).toStdString();
    }
};

} // namespace

TEST_F(LKSmartCaseDueOrderTest, TheStoreOrdersTheDueNotesAsMemoryDoes)
{
    const char *longTerm = "LKLongTermScheduleProgress";
    const char *targeted = "LKTargetedScheduleProgress";
    const char *regular = "LKRegularScheduleProgress";
    const char *cyclic = "LKCyclicScheduleProgress";
    // Due dates in days from today.
    noteWith(QStringLiteral("nil-cyclic"), {{cyclic, std::nullopt, true}});
    noteWith(QStringLiteral("minus5-a"), {{longTerm, -3, true}, {longTerm, -5, false}});
    noteWith(QStringLiteral("minus5-targeted"), {{targeted, -5, true}});
    noteWith(QStringLiteral("minus1-regular"), {{regular, -1, true}, {longTerm, std::nullopt, false}});
    noteWith(QStringLiteral("trashed"), {{longTerm, -20, true}}, /*trash=*/true);
    noteWith(QStringLiteral("no-pairs"), {});
    noteWith(QStringLiteral("not-due"), {{longTerm, -30, false}});
    noteWith(QStringLiteral("nil-long-term"), {{longTerm, std::nullopt, true}});
    noteWith(QStringLiteral("plus3"), {{"", std::nullopt, false}, {longTerm, 3, true}});
    noteWith(QStringLiteral("minus5-b"), {{longTerm, -5, true}});
    // Its earliest date is that of a pair not marked due.
    noteWith(QStringLiteral("minus10"), {{longTerm, -10, false}, {longTerm, 1, true}});
    noteWith(QStringLiteral("nil-no-record"), {{"", std::nullopt, false}, {cyclic, std::nullopt, true}});
    save();
    const QStringList expected = {"minus10",    "minus5-a",       "minus5-targeted",
                                  "minus5-b",   "minus1-regular", "plus3",
                                  "nil-cyclic", "nil-long-term",  "nil-no-record"};

    reopen();
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    LKSmartCase *due = LKSmartCase::dueForStudyCaseInManagedObjectContext(context.get());
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->countOfNotes(), quint64(expected.size()));
    const QList<LKNote *> stored = due->orderedNotes();
    ASSERT_EQ(stored.size(), expected.size());
    // The store ordered them: only their keys were read.
    EXPECT_TRUE(stored.first()->isFault());
    EXPECT_EQ(titlesOf(stored), expected.join(QLatin1Char(' ')).toStdString());
    QList<QDateTime> dates;
    for (LKNote *n : stored)
        dates.append(n->nextDueForStudyDate());
    EXPECT_EQ(dates.first(), dayStart(10, 3600));
    EXPECT_FALSE(dates.last().isValid());

    // An unsaved progress record (of no pair) keeps the store from ordering:
    // the notes are ordered in memory by nextDueForStudyDate itself.
    reopen();
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    due = LKSmartCase::dueForStudyCaseInManagedObjectContext(context.get());
    context->insertNewObject(QString::fromLatin1(longTerm));
    const QList<LKNote *> inMemory = due->orderedNotes();
    ASSERT_FALSE(inMemory.isEmpty());
    EXPECT_FALSE(inMemory.first()->isFault());
    EXPECT_EQ(titlesOf(inMemory), expected.join(QLatin1Char(' ')).toStdString());
}
