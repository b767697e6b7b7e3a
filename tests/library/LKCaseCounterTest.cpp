#include "support/library/LibraryFixture.h"

#include "library/LKCaseCounter.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKTag.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"

#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFile>

namespace lk::librarytest {
namespace {

// Notes 0-8, 1, 3 and 4 due, the even ones tagged "cell", 7 in the trash,
// 8 loose. Stacks A (0-3) and B (3-5, sharing 3 with A), a collection
// holding stack C (6) and an empty stack D, a smart case of the "cell" tag;
// all saved.
class CaseCounterTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        if (HasFatalFailure())
            return;
        stackA = stack(QStringLiteral("A"));
        stackB = stack(QStringLiteral("B"));
        stackC = stack(QStringLiteral("C"));
        stackD = stack(QStringLiteral("D"));
        folder = insert<LKCollectionCase>();
        folder->setTitle(QStringLiteral("Folder"));
        folder->setUserCreated(true);
        folder->setOrderedCases({stackC, stackD});
        cells = insert<LKSmartCase>();
        cells->setTitle(QStringLiteral("Cells"));
        cells->setUserCreated(true);
        cells->setBindablePredicate(Predicate::withFormat(QStringLiteral("ANY tags.label == 'cell'")));

        QList<LKNote *> &n = notes;
        for (int i = 0; i < 9; ++i)
            n.append(note(i, false, i % 2 == 0));
        stackA->insertNotes({n[0], n[1], n[2], n[3]}, 0);
        stackB->insertNotes({n[3], n[4], n[5]}, 0);
        stackC->insertNotes({n[6]}, 0);
        // Marked after the stacks took them: a note's first stack restarts
        // its schedule.
        for (int i : {1, 3, 4})
            markDue(n[i], true);
        n[7]->setIsTrash(true);
        library->saveAndSync(false);
        ASSERT_FALSE(context()->hasChanges());
        counter = std::make_unique<LKCaseCounter>(*library);
    }
    void TearDown() override
    {
        counter.reset();
        LibraryFixture::TearDown();
    }

    // Every pair of the note marked due or not (one pair at least).
    void markDue(LKNote *note, bool due)
    {
        if (note->facetPermutations().isEmpty())
            insert<LKFacetPermutation>()->setNote(note);
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            if (!pair->scheduleProgress())
                pair->setScheduleProgress(
                    context()->insert<LKScheduleProgress>(QStringLiteral("LKLongTermScheduleProgress")));
            pair->scheduleProgress()->setIsDueForStudy(due);
        }
    }
    // A note with one pair, marked due or not, tagged "cell" or not.
    LKNote *note(int i, bool due, bool cell)
    {
        LKNote *made = noteWithFacets(1, QStringLiteral("note %1").arg(i));
        markDue(made, due);
        if (cell) {
            auto *tag = static_cast<LKTag *>(findTag(QStringLiteral("cell")));
            if (!tag) {
                tag = insert<LKTag>();
                tag->setLabel(QStringLiteral("cell"));
            }
            made->addTag(tag);
        }
        return made;
    }
    QList<LKCase *> everyCase() const
    {
        QList<LKCase *> all = LKCase::allCasesInManagedObjectContext(context());
        for (LKSmartCase *standard : LKSmartCase::createStandardSmartCasesInManagedObjectContext(context()))
            if (!all.contains(standard))
                all.append(standard);
        return all;
    }
    // What each case answers when it counts itself in the main context.
    QHash<LKCase *, std::pair<quint64, quint64>> countedOneByOne(const QList<LKCase *> &cases)
    {
        QHash<LKCase *, std::pair<quint64, quint64>> result;
        for (LKCase *aCase : cases) {
            aCase->clearCounts();
            result.insert(aCase, {aCase->countOfNotes(), aCase->countOfNotesDueForStudy()});
        }
        for (LKCase *aCase : cases)
            aCase->clearCounts();
        return result;
    }

    std::unique_ptr<LKCaseCounter> counter;
    QList<LKNote *> notes;
    LKManualCase *stackA = nullptr;
    LKManualCase *stackB = nullptr;
    LKManualCase *stackC = nullptr;
    LKManualCase *stackD = nullptr;
    LKCollectionCase *folder = nullptr;
    LKSmartCase *cells = nullptr;
};

TEST_F(CaseCounterTest, CountsEveryKindTogetherAsEachCaseCountsItself)
{
    const QList<LKCase *> cases = everyCase();
    const auto expected = countedOneByOne(cases);
    // The fixture is what it says, so that the comparison means something.
    ASSERT_EQ(expected.value(stackA), std::make_pair(quint64(4), quint64(2)));
    ASSERT_EQ(expected.value(stackB), std::make_pair(quint64(3), quint64(2)));
    ASSERT_EQ(expected.value(stackD), std::make_pair(quint64(0), quint64(0)));
    ASSERT_EQ(expected.value(cells), std::make_pair(quint64(5), quint64(1)));

    int arrivals = 0;
    QObject::connect(counter.get(), &LKCaseCounter::countsDidArrive, [&] { ++arrivals; });
    for (LKCase *aCase : cases) {
        EXPECT_FALSE(aCase->knownCounts()) << aCase->title().toStdString();
        counter->requestCounts(aCase);
    }
    EXPECT_TRUE(counter->isCounting());
    counter->waitUntilIdle();
    EXPECT_EQ(arrivals, 1) << "one count for every request of the pass";
    for (LKCase *aCase : cases) {
        ASSERT_TRUE(aCase->knownCounts()) << aCase->title().toStdString();
        EXPECT_EQ(*aCase->knownCounts(), expected.value(aCase)) << aCase->title().toStdString();
    }
    // A collection sums what its cases know.
    EXPECT_EQ(folder->knownCounts(), std::make_optional(std::make_pair(quint64(1), quint64(0))));
}

TEST_F(CaseCounterTest, GroupedCountsOfTheStoresAndTheirErrors)
{
    ManagedObjectContext *context = library->managedObjectContext();
    PersistentStore *store = stackA->objectID().persistentStore();
    Error error;
    const auto counts = LKCaseCounter::countManualCasesInStores(*context, &error);
    ASSERT_TRUE(counts) << error.toString().toStdString();
    const LKCaseCounter::CountsByKey ofStore = counts->value(store);
    EXPECT_EQ(ofStore.value(stackA->objectID().key()), std::make_pair(quint64(4), quint64(2)));
    EXPECT_EQ(ofStore.value(stackB->objectID().key()), std::make_pair(quint64(3), quint64(2)));
    EXPECT_FALSE(ofStore.contains(stackD->objectID().key())) << "an empty stack has no group";

    // Asked to stop (a quit, a reset), the count ends where it stands and
    // answers nothing rather than a part; left to run, it answers in full.
    // Enough rows that the count is asked more than once.
    QList<LKNote *> many;
    for (int i = 0; i < 300; ++i)
        many.append(note(100 + i, false, false));
    stackD->insertNotes(many, 0);
    library->saveAndSync(false);
    int asked = 0;
    Error stopped;
    EXPECT_FALSE(
        LKCaseCounter::countManualCasesInStores(*context, &stopped, [&asked] { return ++asked > 1; }));
    EXPECT_EQ(asked, 2) << "stopped at the first answer that said so";
    EXPECT_FALSE(stopped.isNull());
    asked = 0;
    const auto unstopped =
        LKCaseCounter::countManualCasesInStores(*context, &error, [&asked] { return ++asked < 0; });
    ASSERT_TRUE(unstopped) << error.toString().toStdString();
    EXPECT_GT(asked, 1);
    EXPECT_EQ(unstopped->value(store).value(stackD->objectID().key()),
              std::make_pair(quint64(300), quint64(0)));
    EXPECT_EQ(unstopped->value(store).value(stackA->objectID().key()),
              ofStore.value(stackA->objectID().key()));

    // A file that went away cannot be counted: an error, no numbers.
    ASSERT_TRUE(QFile::remove(QDir(rootPath).filePath(LKLibrary::DataFileName)));
    Error failure;
    EXPECT_FALSE(LKCaseCounter::countManualCasesInStores(*context, &failure));
    EXPECT_FALSE(failure.isNull());
}

TEST_F(CaseCounterTest, UnsavedChangesAreCountedAsTheyStand)
{
    // A due note put in A and B's note 5 marked due, neither saved: the
    // store does not know them yet, the badges must.
    LKNote *added = note(20, false, false);
    stackA->insertNotes({added}, 0);
    markDue(added, true);
    markDue(notes[5], true);
    ASSERT_TRUE(context()->hasChanges());
    for (LKCase *aCase : QList<LKCase *>{stackA, stackB, cells})
        aCase->clearCounts();
    for (LKCase *aCase : QList<LKCase *>{stackA, stackB, cells})
        counter->requestCounts(aCase);
    counter->waitUntilIdle();
    EXPECT_EQ(stackA->knownCounts(), std::make_optional(std::make_pair(quint64(5), quint64(3))));
    EXPECT_EQ(stackB->knownCounts(), std::make_optional(std::make_pair(quint64(3), quint64(3))));
    EXPECT_EQ(cells->knownCounts(), std::make_optional(std::make_pair(quint64(5), quint64(1))));
}

TEST_F(CaseCounterTest, ACaseChangedWhileItIsCountedKeepsNothingOld)
{
    QList<QList<LKCase *>> arrivals;
    QObject::connect(counter.get(), &LKCaseCounter::countsDidArrive,
                     [&](const QList<LKCase *> &cases) { arrivals.append(cases); });
    counter->requestCounts(stackA);
    counter->requestCounts(stackB);
    // The count starts at the end of the pass; its result waits for the
    // main thread, which changes A (and saves) before it lands.
    environment->virtualClock()->advance(0);
    ASSERT_TRUE(counter->isCounting());
    stackA->insertNotes({note(30, false, false), note(31, false, false)}, 4);
    library->saveAndSync(false);
    ASSERT_FALSE(context()->hasChanges());
    ASSERT_FALSE(stackA->knownCounts());
    // Asked again meanwhile (as a redraw would): counted after the first.
    counter->requestCounts(stackA);
    counter->waitUntilIdle();

    EXPECT_EQ(stackA->knownCounts(), std::make_optional(std::make_pair(quint64(6), quint64(2))));
    EXPECT_EQ(stackB->knownCounts(), std::make_optional(std::make_pair(quint64(3), quint64(2))));
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_EQ(arrivals.first(), QList<LKCase *>{stackB}) << "the old count of A is dropped";
    EXPECT_EQ(arrivals.last(), QList<LKCase *>{stackA});
}

TEST_F(CaseCounterTest, AResetOrAnEndDuringTheCountLeavesNothingBehind)
{
    int arrivals = 0;
    QObject::connect(counter.get(), &LKCaseCounter::countsDidArrive, [&] { ++arrivals; });
    counter->requestCounts(stackA);
    environment->virtualClock()->advance(0);
    ASSERT_TRUE(counter->isCounting());
    // The reset waits for the count to end (it reads the stores the reset
    // takes away) and keeps none of it.
    environment->notificationCenter().post(LKLibrary::WillResetNotification, library.get());
    EXPECT_FALSE(counter->isCounting());
    runMainQueue();
    EXPECT_EQ(arrivals, 0);
    EXPECT_FALSE(stackA->knownCounts());

    // Destroyed with a count under way: nothing lands, nothing breaks.
    counter->requestCounts(stackB);
    environment->virtualClock()->advance(0);
    ASSERT_TRUE(counter->isCounting());
    counter.reset();
    runMainQueue();
    EXPECT_FALSE(stackB->knownCounts());
}

TEST_F(CaseCounterTest, AFailingSmartCaseIsNotAskedAgainUntilItChanges)
{
    // A query the stores refuse (no such key): logged, no number, and a
    // redraw asking again starts no count.
    cells->setBindablePredicate(Predicate::withFormat(QStringLiteral("noSuchKey == 3")));
    library->saveAndSync(false);
    ASSERT_FALSE(context()->hasChanges());
    cells->clearCounts();
    counter->requestCounts(cells);
    counter->waitUntilIdle();
    EXPECT_FALSE(cells->knownCounts());
    counter->requestCounts(cells);
    EXPECT_FALSE(counter->isCounting());

    cells->setBindablePredicate(Predicate::withFormat(QStringLiteral("ANY tags.label == 'cell'")));
    library->saveAndSync(false);
    ASSERT_FALSE(context()->hasChanges());
    cells->clearCounts();
    counter->requestCounts(cells);
    counter->waitUntilIdle();
    EXPECT_EQ(cells->knownCounts(), std::make_optional(std::make_pair(quint64(5), quint64(1))));
}

} // namespace
} // namespace lk::librarytest
