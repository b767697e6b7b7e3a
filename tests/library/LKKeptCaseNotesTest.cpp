/*
 * Checks when the notes that a case keeps after a read are dropped, and when they are brought up
 * to date without another read. The fixture saves two stacks through the main context; the tests
 * read them, move the clock, clear or reset, and ask the keeper what it still holds. The merge
 * tests change the same cases in a second context on the same coordinator and save it. Running the
 * main queue lets an observer collect the merged save, which is then handed to the keeper. The
 * result is compared with what a new context reads from the store.
 */
#include "support/library/LibraryFixture.h"

#include "library/LKKeptCaseNotes.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/MergedSave.h"

#include <functional>

namespace lk::librarytest {
namespace {

// A library with a stack of four notes and one of two, saved, read through
// the main context's keeper.
class KeptCaseNotesTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        // A failed ASSERT in openLibrary() returns from that helper alone, so SetUp has to stop by
        // itself before it uses the library.
        if (HasFatalFailure())
            return;
        shown = stack(QStringLiteral("Shown"));
        beside = stack(QStringLiteral("Beside"));
        // The notes are appended in the order the stack is to show them, so s and b double as the
        // expected result of orderedNotes().
        for (int i = 0; i < 4; ++i)
            s.append(noteWithFacets(1, QStringLiteral("shown %1").arg(i)));
        for (int i = 0; i < 2; ++i)
            b.append(noteWithFacets(1, QStringLiteral("beside %1").arg(i)));
        shown->insertNotes(s, 0);
        beside->insertNotes(b, 0);
        // Other contexts look these cases up by object ID through the store, so the stacks must be
        // saved before a test opens one.
        library->save();
    }

    LKKeptCaseNotes &kept() const { return context()->keptCaseNotes(); }

    // Keeps the order of the list, so comparing two results compares the order too. IDs are needed
    // because each context has its own LKNote objects for the same notes.
    static QList<ObjectID> ids(const QList<LKNote *> &notes)
    {
        QList<ObjectID> result;
        for (LKNote *note : notes)
            result.append(note->objectID());
        return result;
    }
    // The case's notes as a context that kept nothing reads them.
    QList<ObjectID> freshRead(LKManualCase *c) const
    {
        // This context lives for one call, so it has nothing kept and sees saved data alone. Its
        // notes go with it, which is why IDs are returned and not pointers.
        LKManagedObjectContext fresh(ManagedObjectContext::ConcurrencyType::Confinement,
                                     library->persistentStoreCoordinator(), *environment);
        auto *there = dynamic_cast<LKManualCase *>(fresh.objectWithID(c->objectID()));
        // A case that cannot be found gives an empty list, which fails the comparison with a stack
        // that has notes.
        return there ? ids(there->orderedNotes()) : QList<ObjectID>();
    }

    // These objects belong to the main context and do not outlive its reset. A test that resets
    // must take the object IDs it needs beforehand.
    LKManualCase *shown = nullptr;
    LKManualCase *beside = nullptr;
    QList<LKNote *> s;
    QList<LKNote *> b;
};

// Reads from the store happen at 0, 60 and 90 s. The first list goes at 60 s; the list read at 60
// s is cleared by hand at 90 s, and the one read then lasts until 150 s.
TEST_F(KeptCaseNotesTest, ACaseKeepsWhatItReadSixtySecondsAfterItsLastRead)
{
    shown->clearCache();
    // Adds an occurrence by hand and not through insertNotes(), so the kept list does not learn of
    // it. The size then tells the two sources apart: 4 is the kept list, 5 a new read.
    auto sneakIn = [&] {
        auto *o = insert<LKNoteOccurrence>();
        o->setNote(noteWithFacets(1, QStringLiteral("sneaked in")));
        o->setManualCase(shown);
        o->setOrderIndex(int(shown->noteOccurrences().size()));
    };

    EXPECT_EQ(shown->orderedNoteOccurrences().size(), 4);
    EXPECT_TRUE(kept().hasCachedNoteOccurrences(*shown));
    sneakIn();
    advance(59);
    // This read at 59 s is answered from the kept list and does not prolong it: one second later
    // the list is gone.
    EXPECT_EQ(shown->orderedNoteOccurrences().size(), 4) << "still the kept list";
    advance(1);
    EXPECT_FALSE(kept().hasCachedNotes(*shown));
    // Reads again at 60 s and so starts a period that would end at 120 s.
    EXPECT_EQ(shown->orderedNoteOccurrences().size(), 5);

    // A fresh read restarts the timer; the earlier clear no longer fires.
    advance(30);
    shown->clearCache();
    EXPECT_EQ(shown->orderedNoteOccurrences().size(), 5); // read at 90 s
    // Now at 130 s, past the 120 s at which the clear belonging to the read at 60 s was due.
    advance(40);
    EXPECT_TRUE(kept().hasCachedNoteOccurrences(*shown));
    // Now at 150 s, 60 s after the read at 90 s.
    advance(20);
    EXPECT_FALSE(kept().hasCachedNoteOccurrences(*shown));
}

TEST_F(KeptCaseNotesTest, ClearingDropsOneCaseOrEveryCaseAndAResetDropsAll)
{
    // Fills the kept notes of both cases and proves it, so that a later "not cached" can come only
    // from the clear or reset in between.
    auto readBoth = [&] {
        EXPECT_EQ(shown->orderedNotes(), s);
        EXPECT_EQ(beside->orderedNotes(), b);
        EXPECT_TRUE(kept().hasCachedNoteKeys(*shown));
        EXPECT_TRUE(kept().hasCachedNoteKeys(*beside));
    };
    readBoth();
    shown->clearCache();
    EXPECT_FALSE(kept().hasCachedNotes(*shown));
    EXPECT_TRUE(kept().hasCachedNotes(*beside));

    readBoth();
    LKManualCase::clearAllCachesInManagedObjectContext(context());
    EXPECT_FALSE(kept().hasCachedNotes(*shown));
    EXPECT_FALSE(kept().hasCachedNotes(*beside));
    LKManualCase::clearAllCachesInManagedObjectContext(nullptr); // nothing to do

    // The objects of a reset context are gone: a case made again (maybe at
    // the same address) keeps nothing of the old one's notes, and the old
    // one's timed clear does not fire on it.
    readBoth();
    // Taken before the reset, since shown cannot be asked afterwards.
    const ObjectID id = shown->objectID();
    // The notes themselves go with the reset; only their ids can be compared.
    const QList<ObjectID> shownIds = ids(s);
    context()->reset();
    EXPECT_TRUE(kept().isEmpty());
    // The same context makes a new object for the same stored case, so anything kept under the old
    // object would show up here.
    auto *again = dynamic_cast<LKManualCase *>(context()->objectWithID(id));
    ASSERT_TRUE(again);
    EXPECT_FALSE(kept().hasCachedNotes(*again));
    EXPECT_EQ(ids(again->orderedNotes()), shownIds);
    // Twice the 60 s period, so both the old object's clear and the one started by the read just
    // above are past due.
    advance(120);
    EXPECT_FALSE(kept().hasCachedNotes(*again));
}

// Saves of another context merged into the main one, taken into the kept
// notes of both stacks: afterwards each keeps what a fresh read shows, with
// no read of its own, except where the order rests on equal indexes.
TEST_F(KeptCaseNotesTest, MergedSavesReachTheKeptStacksWithoutARead)
{
    // A second context on the same coordinator plays the part of the other writer. Its objects are
    // its own, so the three helpers below translate a case, note or occurrence of the main context
    // by object ID.
    LKManagedObjectContext writer(ManagedObjectContext::ConcurrencyType::Confinement,
                                  library->persistentStoreCoordinator(), *environment);
    auto there = [&](LKManualCase *c) {
        return dynamic_cast<LKManualCase *>(writer.objectWithID(c->objectID()));
    };
    auto noteThere = [&](LKNote *n) { return dynamic_cast<LKNote *>(writer.objectWithID(n->objectID())); };
    auto occurrenceThere = [&](LKManualCase *c, LKNote *n) {
        return there(c)->noteOccurrenceForNote(noteThere(n));
    };

    LKKeptCaseNotes::MergedOccurrences merged;
    NotificationCenter &center = environment->notificationCenter();
    const ObserverToken token = center.addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context(), [&](const Notification &notification) {
            // Ordinary changes of the main context post the same notification. They yield no
            // MergedSave and are passed over, so merged holds saves from elsewhere alone.
            if (std::shared_ptr<const MergedSave> save = MergedSave::fromNotification(notification))
                merged.add(context(), *save);
        });

    struct Step
    {
        const char *name;
        std::function<void()> change;
        // What the shown stack keeps afterwards: its notes, or nothing.
        bool shownKeeps;
    };
    // The steps build on each other. Shown goes from s0 s1 s2 s3 to new s0 s1 s2 s3, then loses
    // s1, gains b0 at the end, and after the fourth step reads new s2 s3 b0 s0.
    const Step steps[] = {
        {"a note inserted on top of the shown stack",
         [&] { there(shown)->insertNotes({noteWithFacets(1, QStringLiteral("new"), &writer)}, 0); }, true},
        {"a note's occurrence deleted from the shown stack",
         [&] { writer.deleteObject(occurrenceThere(shown, s[1])); }, true},
        {"a note moved from the stack beside into the shown one, at its end",
         [&] {
             LKNoteOccurrence *moved = occurrenceThere(beside, b[0]);
             moved->setManualCase(there(shown));
             moved->setOrderIndex(100);
         },
         true},
        {"the shown stack reordered: its first note last",
         [&] { occurrenceThere(shown, s[0])->setOrderIndex(200); }, true},
        {"equal order indexes in the shown stack",
         [&] {
             const QList<LKNoteOccurrence *> inShown = there(shown)->orderedNoteOccurrences();
             // Gives the second occurrence the index of the first. The indexes no longer decide
             // which comes first, so the keeper drops the list of this stack.
             inShown.at(1)->setOrderIndex(inShown.at(0)->orderIndex());
         },
         false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Each step starts from lists read just before its change, so a step does not depend on
        // what the previous merge left behind.
        for (LKManualCase *c : {shown, beside}) {
            c->clearCache();
            c->orderedNotes();
            ASSERT_TRUE(kept().hasCachedNoteKeys(*c));
        }
        // The last step moved the contents out, and this step must see its own save alone.
        merged = {};
        step.change();
        Error error;
        ASSERT_TRUE(writer.save(&error)) << error.toString().toStdString();
        // The merge reaches the main context through its queue; until that has run, the observer
        // has collected nothing.
        runMainQueue();
        ASSERT_FALSE(merged.isEmpty());

        const LKKeptCaseNotes::MergedNotes result =
            kept().keepNotesUpToDateWithMergedOccurrences(std::move(merged));
        // Holds for the step with equal indexes too: the save is dealt with, although the shown
        // stack loses its kept notes.
        EXPECT_TRUE(result.settled);
        EXPECT_TRUE(result.touchedOccurrences);
        EXPECT_TRUE(result.changedCases.contains(shown->objectID()));
        // Has to come before the loop below, whose orderedNotes() would read a dropped list again
        // and keep it.
        EXPECT_EQ(kept().hasCachedNotes(*shown), step.shownKeeps);
        for (LKManualCase *c : {shown, beside})
            EXPECT_EQ(ids(c->orderedNotes()), freshRead(c)) << qPrintable(c->title());
    }
    // The observer writes into the local merged, so it is removed before merged goes out of scope.
    center.removeObserver(token);
}

// Merges one after another, the stacks never read in between: each merge
// finds the occurrences the one before placed, in whichever stack holds them
// now (a note added to one stack, moved to the other, then taken out).
TEST_F(KeptCaseNotesTest, SuccessiveMergesFindWhatEarlierMergesPlaced)
{
    LKManagedObjectContext writer(ManagedObjectContext::ConcurrencyType::Confinement,
                                  library->persistentStoreCoordinator(), *environment);
    auto there = [&](LKManualCase *c) {
        return dynamic_cast<LKManualCase *>(writer.objectWithID(c->objectID()));
    };
    LKKeptCaseNotes::MergedOccurrences merged;
    NotificationCenter &center = environment->notificationCenter();
    const ObserverToken token = center.addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context(), [&](const Notification &notification) {
            if (std::shared_ptr<const MergedSave> save = MergedSave::fromNotification(notification))
                merged.add(context(), *save);
        });
    // The one read from the store in this test. Later lists have to come from this one plus the
    // merges.
    for (LKManualCase *c : {shown, beside}) {
        c->orderedNotes();
        ASSERT_TRUE(kept().hasCachedNoteKeys(*c));
    }
    // Set by the first step and used by the other two, so the steps cannot be reordered. It is an
    // object of the writer context.
    LKNote *added = nullptr;
    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a note added to the stack beside",
         [&] {
             added = noteWithFacets(1, QStringLiteral("added"), &writer);
             // Index 1 lies between the two notes of the stack, which becomes b0, added, b1.
             there(beside)->insertNotes({added}, 1);
         }},
        {"the added note moved to the shown stack",
         [&] {
             LKNoteOccurrence *moved = there(beside)->noteOccurrenceForNote(added);
             moved->setManualCase(there(shown));
             moved->setOrderIndex(-5);
         }},
        {"the added note taken out of the shown stack",
         [&] { writer.deleteObject(there(shown)->noteOccurrenceForNote(added)); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        merged = {};
        step.change();
        Error error;
        ASSERT_TRUE(writer.save(&error)) << error.toString().toStdString();
        runMainQueue();
        const LKKeptCaseNotes::MergedNotes result =
            kept().keepNotesUpToDateWithMergedOccurrences(std::move(merged));
        EXPECT_TRUE(result.settled);
        for (LKManualCase *c : {shown, beside}) {
            // Asked before orderedNotes(), since reading a dropped list would fill it again and
            // hide the loss.
            EXPECT_TRUE(kept().hasCachedNoteKeys(*c)) << qPrintable(c->title());
            EXPECT_EQ(ids(c->orderedNotes()), freshRead(c)) << qPrintable(c->title());
        }
    }
    center.removeObserver(token);
}

// Unsaved changes of occurrences here decide against the saves: nothing is
// placed and every case must be read again.
TEST_F(KeptCaseNotesTest, MergedSavesAreNotPlacedOverUnsavedOccurrences)
{
    LKManagedObjectContext writer(ManagedObjectContext::ConcurrencyType::Confinement,
                                  library->persistentStoreCoordinator(), *environment);
    LKKeptCaseNotes::MergedOccurrences merged;
    NotificationCenter &center = environment->notificationCenter();
    const ObserverToken token = center.addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context(), [&](const Notification &notification) {
            if (std::shared_ptr<const MergedSave> save = MergedSave::fromNotification(notification))
                merged.add(context(), *save);
        });
    EXPECT_EQ(shown->orderedNotes(), s);
    dynamic_cast<LKManualCase *>(writer.objectWithID(shown->objectID()))
        ->insertNotes({noteWithFacets(1, QStringLiteral("there"), &writer)}, 0);
    ASSERT_TRUE(writer.save());
    runMainQueue();
    // The unsaved occurrence is in the other stack and arises after the save was collected, yet it
    // keeps the whole batch from being placed, shown included.
    beside->insertNotes({noteWithFacets(1, QStringLiteral("unsaved here"))}, 0);

    // Taken after the merge arrived but before the keeper is asked, so that a difference below
    // could come only from the keeper.
    const QList<LKNote *> before = shown->orderedNotes();
    const LKKeptCaseNotes::MergedNotes result =
        kept().keepNotesUpToDateWithMergedOccurrences(std::move(merged));
    EXPECT_FALSE(result.settled);
    EXPECT_EQ(shown->orderedNotes(), before) << "nothing changed: the caller reads again";
    center.removeObserver(token);
}

} // namespace
} // namespace lk::librarytest
