/*
 * Checks a manual case's note handling against object contexts: where inserted notes land, how
 * they are counted and read back, and how study mode, scheduler and post-merge updates act on
 * them. The fixture gives notes letter names, so an order can be compared as a list of strings,
 * and raw order indexes are read separately to show gaps. Several tests swap entries of the shared
 * collaborators for recording lambdas, which teardown undoes. The two batch-loading tests write
 * through one context and read the same store file through another, so stale or fresh values tell
 * when a row was loaded.
 */
#include "CaseFixture.h"

#include "model/entities/LKNoteTemplate.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Paths.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "support/objectstore/StoreFakes.h"

#include <QDir>
#include <QJsonDocument>
#include <stdexcept>

namespace lk::modeltest {
namespace {

class LKManualCaseTest : public CaseFixture
{
protected:
    void SetUp() override
    {
        CaseFixture::SetUp();
        // The collaborators are reached through a static call and outlive a single test, so they
        // are copied here before a test body can replace any of them.
        saved = LKManualCase::collaborators();
    }
    void TearDown() override
    {
        // Replacement lambdas capture locals of the test body by reference, and those locals are
        // gone by now. Putting the originals back before the base teardown keeps anything it
        // triggers from calling into them.
        LKManualCase::collaborators() = saved;
        CaseFixture::TearDown();
    }

    // A case holding fresh notes in order, named by their position letters.
    LKManualCase *caseWith(const QStringList &names)
    {
        LKManualCase *c = manual(QStringLiteral("case"));
        QList<LKNote *> notes;
        for (const QString &name : names)
            notes << named(name);
        c->insertNotes(notes, 0);
        return c;
    }
    // The name lives only in the fixture's table, keyed by the note's pointer. A note made without
    // this helper shows up in order() as an empty string.
    LKNote *named(const QString &name)
    {
        LKNote *n = note();
        names.insert(n, name);
        return n;
    }
    QStringList order(LKManualCase *c)
    {
        QStringList result;
        for (LKNote *n : c->orderedNotes())
            result << names.value(n);
        return result;
    }
    // Gives the stored index values in occurrence order, not positions. For indexes 0, 1, 3, 4 it
    // returns just that, so it exposes gaps that order() can't show.
    QList<int> indexes(LKManualCase *c)
    {
        QList<int> result;
        for (LKNoteOccurrence *o : c->orderedNoteOccurrences())
            result << o->orderIndex();
        return result;
    }
    // Searches only the notes of the given case, so letters reused by other cases in the same test
    // don't interfere. Answers null when the case holds no note of that name, which callers use to
    // decide whether to make one.
    LKNote *noteNamed(LKManualCase *c, const QString &name)
    {
        for (LKNote *n : c->notes())
            if (names.value(n) == name)
                return n;
        return nullptr;
    }
    // Makes a new pair on each call and doesn't look for an existing one, so two calls for one
    // note give it two pairs. No schedule progress is attached here.
    LKFacetPermutation *pairOf(LKNote *n)
    {
        auto *pair = context->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
        pair->setNote(n);
        return pair;
    }

    LKManualCase::Collaborators saved;
    QHash<LKNote *, QString> names;
};

TEST_F(LKManualCaseTest, InsertingPlacesNotesAndRenumbersTheRest)
{
    struct Row
    {
        const char *what;
        QStringList inserted;
        quint64 at;
        QStringList order;
        QList<int> indexes;
    };
    // Each row starts from x, y, z at 0, 1, 2. In the first, a and b take 1 and 2 while y and z
    // move up by two to 3 and 4. In the last, x, y, z move up by two for the two requested
    // entries, but a is placed once at 0, so index 1 stays free.
    const Row rows[] = {
        {"two in the middle", {"a", "b"}, 1, {"x", "a", "b", "y", "z"}, {0, 1, 2, 3, 4}},
        {"at the front", {"a"}, 0, {"a", "x", "y", "z"}, {0, 1, 2, 3}},
        {"at the end", {"a"}, 3, {"x", "y", "z", "a"}, {0, 1, 2, 3}},
        {"past the end appends", {"a", "b"}, 99, {"x", "y", "z", "a", "b"}, {0, 1, 2, 3, 4}},
        // y is skipped; the shift still counts it, leaving a gap until the
        // next reindexNotes.
        {"a duplicate is skipped", {"y", "a"}, 1, {"x", "a", "y", "z"}, {0, 1, 3, 4}},
        {"the same note twice", {"a", "a"}, 0, {"a", "x", "y", "z"}, {0, 2, 3, 4}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LKManualCase *c = caseWith({"x", "y", "z"});
        QList<LKNote *> notes;
        QHash<QString, LKNote *> fresh;
        for (const QString &name : row.inserted) {
            // A name already in the case resolves to the note held there, which is what makes "y"
            // a real duplicate. Other names go through the fresh table, so "a" given twice is one
            // note object listed twice.
            LKNote *n = noteNamed(c, name);
            if (!n)
                n = fresh.value(name);
            if (!n)
                n = fresh[name] = named(name);
            notes << n;
        }
        c->insertNotes(notes, row.at);
        EXPECT_EQ(order(c), row.order);
        EXPECT_EQ(indexes(c), row.indexes);
        // Counts the notes that ended up in the case, not the entries asked for: inserting y and a
        // into three notes gives four.
        EXPECT_EQ(c->countOfNotes(), quint64(row.order.size()));
        // Renumbering must close gaps without moving anything: 0, 1, 3, 4 becomes 0, 1, 2, 3 with
        // the same order of names.
        c->reindexNotes();
        EXPECT_EQ(order(c), row.order);
        QList<int> dense;
        for (int i = 0; i < row.order.size(); ++i)
            dense << i;
        EXPECT_EQ(indexes(c), dense);
    }
}

TEST_F(LKManualCaseTest, ANewCaseOrdersItsInsertsAsASavedOneDoes)
{
    // The same inserts into a case never saved (its occurrences are all in
    // memory) and into a saved one (read from the store) give one order.
    struct Step
    {
        QStringList inserted;
        quint64 at;
    };
    // The list grows as a b c, then a d b c, then a d b c e f, then g a d b c e f. In the last
    // step b is already present and is skipped, so only h goes in at 2, giving g a h d b c e f.
    const QList<Step> steps = {
        {{"a", "b", "c"}, 0}, {{"d"}, 1}, {{"e", "f"}, 99}, {{"g"}, 0}, {{"b", "h"}, 2}};
    const QStringList wanted = {"g", "a", "h", "d", "b", "c", "e", "f"};
    for (const bool savedFirst : {false, true}) {
        SCOPED_TRACE(savedFirst ? "a saved case" : "a new case");
        LKManualCase *c = manual(QStringLiteral("case"));
        if (savedFirst) {
            // Saving while the case is still empty makes it a stored object before the first
            // insert. The inserts themselves stay unsaved in both passes until the end.
            save();
            ASSERT_FALSE(c->isInserted());
        } else {
            ASSERT_TRUE(c->isInserted());
        }
        // Started anew for each pass, and kept across the steps of one pass, so that the b of the
        // last step is the same note as the b of the first.
        QHash<QString, LKNote *> made;
        for (const Step &step : steps) {
            QList<LKNote *> notes;
            for (const QString &name : step.inserted) {
                if (!made.contains(name))
                    made.insert(name, named(name));
                notes << made.value(name);
            }
            c->insertNotes(notes, step.at);
        }
        EXPECT_EQ(order(c), wanted);
        c->reindexNotes();
        EXPECT_EQ(order(c), wanted);
        // Once saved and with the cache dropped, the order has to be read again and must match
        // what the unsaved inserts gave.
        save();
        c->clearCache();
        EXPECT_EQ(order(c), wanted);
    }
}

TEST_F(LKManualCaseTest, FirstCaseOfANoteIsItsPrimaryAndRestartsItsSchedule)
{
    QList<LKNote *> reset;
    // Records the notes whose schedule would be restarted instead of restarting them, so the test
    // can count the calls.
    LKManualCase::collaborators().resetScheduleProgresses = [&](LKNote *n) { reset << n; };

    LKManualCase *first = manual(QStringLiteral("first"));
    LKManualCase *second = manual(QStringLiteral("second"));
    LKNote *n = note();
    first->insertNotes({n}, 0);
    second->insertNotes({n}, 0);

    ASSERT_NE(first->noteOccurrenceForNote(n), nullptr);
    ASSERT_NE(second->noteOccurrenceForNote(n), nullptr);
    EXPECT_TRUE(first->noteOccurrenceForNote(n)->manualCaseIsPrimary());
    EXPECT_FALSE(second->noteOccurrenceForNote(n)->manualCaseIsPrimary());
    // One entry for two inserts: joining the first case restarts the note, joining the second
    // doesn't. The note still gets an occurrence in both.
    EXPECT_EQ(reset, QList<LKNote *>{n});
    EXPECT_EQ(n->noteOccurrences().size(), 2);
}

// With the notes' own behaviour in place of test doubles.
TEST_F(LKManualCaseTest, AFirstCaseRestartsTheNotesScheduleAndASecondLeavesIt)
{
    LKManualCase *first = manual(QStringLiteral("first"));
    first->setStudyMode(1);
    LKManualCase *second = manual(QStringLiteral("second"));
    // The second case has a different mode from the first, so a restart caused by joining it would
    // replace the progress objects and show in the comparison below.
    second->setStudyMode(3);
    LKNote *n = note();
    // Adds a facet with its own text at index 1, then has the note rebuild its pairs so that they
    // take the new facet into account.
    ManagedObject *facet = context->insertNewObject(LKNoteFacet::EntityName);
    facet->setToOne(LKNoteFacet::NoteKey, n);
    facet->setToOne(LKNoteFacet::ScalableTextKey, context->insertNewObject(QStringLiteral("LKScalableText")));
    facet->setValue(1, LKNoteFacet::OrderIndexKey);
    n->updateFacetPermutations();

    // Collects progress objects by pointer from the pairs that can be scheduled. A schedulable
    // pair without progress puts a null into the set, which the checks in the loops catch.
    auto progresses = [&] {
        QSet<LKScheduleProgress *> result;
        for (LKFacetPermutation *pair : n->facetPermutations())
            if (pair->canBeScheduled())
                result.insert(pair->scheduleProgress());
        return result;
    };
    first->insertNotes({n}, 0);
    const QSet<LKScheduleProgress *> underFirst = progresses();
    // The loop below would pass without checking anything if no pair could be scheduled, so an
    // empty set stops the test here.
    ASSERT_FALSE(underFirst.isEmpty());
    for (LKScheduleProgress *progress : underFirst) {
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->entity()->name(), QStringLiteral("LKLongTermScheduleProgress"));
    }

    second->insertNotes({n}, 0);
    // Compares identities, not values: the same progress objects must still be there, so replacing
    // them with equal ones would fail as well.
    EXPECT_EQ(progresses(), underFirst);

    // A new mode in the primary case restarts the schedule under it.
    first->setStudyMode(4);
    for (LKScheduleProgress *progress : progresses()) {
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->entity()->name(), QStringLiteral("LKRegularScheduleProgress"));
    }
}

TEST_F(LKManualCaseTest, CountsIncludeUnsavedInsertsAndStayUntilCleared)
{
    LKManualCase *c = caseWith({"x", "y"});
    save();
    EXPECT_EQ(c->countOfNotes(), 2u);
    c->insertNotes({named("z")}, 0); // unsaved, and clears the counts
    EXPECT_EQ(c->countOfNotes(), 3u);
    EXPECT_EQ(c->cachedNoteCount(), std::optional<quint64>(3));

    // An occurrence made behind the case's back is not seen until the
    // counts are cleared.
    auto *o = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
    o->setNote(named("w"));
    o->setManualCase(c);
    EXPECT_EQ(c->countOfNotes(), 3u);
    c->clearCounts();
    EXPECT_EQ(c->countOfNotes(), 4u);

    // Due notes: a note counts once however many of its pairs are due.
    EXPECT_EQ(c->countOfNotesDueForStudy(), 0u);
    LKNote *x = noteNamed(c, "x");
    // Gives x two pairs, each with a due progress. Counting pairs would answer 2 below; counting
    // notes answers 1.
    for (int i = 0; i < 2; ++i) {
        auto *progress = context->insert<LKScheduleProgress>(QStringLiteral("LKLongTermScheduleProgress"));
        progress->setIsDueForStudy(true);
        pairOf(x)->setScheduleProgress(progress);
    }
    EXPECT_EQ(c->countOfNotesDueForStudy(), 0u); // cached
    c->clearCounts();
    EXPECT_EQ(c->countOfNotesDueForStudy(), 1u);

    // A collection sums its children: a note in two cases counts twice
    // there, and its notes hold it once.
    LKCollectionCase *folder = collection(QStringLiteral("folder"));
    folder->addCase(c);
    LKManualCase *other = manual(QStringLiteral("other"), folder);
    other->insertNotes({x}, 0);
    // The first case holds x, y, z, w and the other holds x, so the sum is 4 + 1 = 5. The due
    // count is 1 + 1 = 2 because x is due in both, while the distinct notes are four.
    EXPECT_EQ(folder->countOfNotes(), 5u);
    EXPECT_EQ(folder->countOfNotesDueForStudy(), 2u);
    EXPECT_EQ(folder->notes().size(), 4);
    EXPECT_EQ(folder->orderedNotes().size(), 4);
    // Here it is the leaf cases that are unique, not their notes: x is listed once for each of the
    // two cases, which gives five.
    EXPECT_EQ(LKCase::notesInUniqueLeafCasesDescendentFromCases({folder}).size(), 5);

    LKCase::clearCountsOfAllCasesInManagedObjectContext(context.get());
    EXPECT_FALSE(c->cachedNoteCount().has_value());
    EXPECT_FALSE(c->cachedDueNoteCount().has_value());
}

TEST_F(LKManualCaseTest, AFailedCountAnswersZeroAndIsNotKept)
{
    auto failingStore = std::make_unique<test::FailingStore>(model);
    // The raw pointer is taken before ownership moves to the coordinator, and is used later to
    // switch failures on and off. It stays usable only as long as that store lives, so the context
    // below has to outlast its use.
    test::FailingStore *store = failingStore.get();
    const std::unique_ptr<test::DatedContext> failing = newContext(coordinatorWith(std::move(failingStore)));
    ManagedObjectContext &failingContext = *failing;
    auto *c = failingContext.insert<LKManualCase>(LKManualCase::EntityName);
    c->insertNotes({note(&failingContext)}, 0);
    Error saveError;
    // The occurrence has to be in the store before reads start failing; as an unsaved insert it
    // could be found in memory and the failure would go unnoticed.
    ASSERT_TRUE(failingContext.save(&saveError))
        << saveError.toString().toStdString() << " "
        << QString::fromUtf8(QJsonDocument::fromVariant(saveError.userInfo()).toJson()).toStdString();
    // Drops both the kept numbers and the kept lists, so that the questions below have to go to
    // the store.
    c->clearCounts();
    c->clearCache();

    store->failReads = true;
    EXPECT_EQ(c->countOfNotes(), 0u);
    // An empty cache after a failure is what lets the count recover. Had the zero been kept, the
    // count after reads work again would still be 0 instead of 1.
    EXPECT_FALSE(c->cachedNoteCount().has_value());
    EXPECT_EQ(c->countOfNotesDueForStudy(), 0u);
    EXPECT_FALSE(c->cachedDueNoteCount().has_value());
    EXPECT_TRUE(c->orderedNoteOccurrences().isEmpty());
    EXPECT_TRUE(c->orderedNotes().isEmpty());

    store->failReads = false;
    EXPECT_EQ(c->countOfNotes(), 1u);
    EXPECT_EQ(c->orderedNoteOccurrences().size(), 1);
}

// A context that keeps nothing (the library's contexts keep the notes of
// their stacks) reads a case's notes afresh every time.
TEST_F(LKManualCaseTest, WithoutAKeeperEveryReadFetches)
{
    LKManualCase *c = caseWith({"x"});
    EXPECT_EQ(order(c), QStringList{"x"});
    // The occurrence is made without the case's help and nothing is cleared afterwards, yet the
    // next read must include it. Index 1 puts y after x, which the insert placed at 0.
    auto *o = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
    o->setNote(named("y"));
    o->setManualCase(c);
    o->setOrderIndex(1);
    EXPECT_EQ(order(c), (QStringList{"x", "y"}));
    EXPECT_EQ(indexes(c), (QList<int>{0, 1}));
    // Clearing what nothing keeps is harmless.
    c->clearCache();
    LKManualCase::clearAllCachesInManagedObjectContext(context.get());
    EXPECT_EQ(order(c), (QStringList{"x", "y"}));
}

// A case on a store file, read by a second context while the first writes
// new values into the same rows: what the second shows after its first
// touch tells whether that touch loaded what the cards show (old values) or
// later touches did, one by one.
TEST_F(LKManualCaseTest, TheFirstTouchOfACaseLoadsWhatItsCardsShowABatchAtATime)
{
    const QString path = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Cases.sqlite"));
    auto writerCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_NE(writerCoordinator->addSqliteStore(path), nullptr);
    ManagedObjectContext writer(writerCoordinator, environment.get());
    auto *written = writer.insert<LKManualCase>(LKManualCase::EntityName);
    QList<LKNote *> notes;
    for (int i = 0; i < 3; ++i)
        notes << note(&writer);
    written->insertNotes(notes, 0);
    for (int i = 0; i < 3; ++i) {
        notes.at(i)->noteFacets().first()->scalableText()->setPlainString(QStringLiteral("old %1").arg(i));
        // Removes whatever pairs the note has and leaves it exactly one with one progress. The
        // reader's checks rely on that when they take the first pair of each note.
        for (LKFacetPermutation *pair : notes.at(i)->facetPermutations())
            writer.deleteObject(pair);
        auto *pair = writer.insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
        pair->setNote(notes.at(i));
        auto *progress = writer.insert<LKScheduleProgress>(QStringLiteral("LKLongTermScheduleProgress"));
        progress->setFacetPermutation(pair);
    }
    ASSERT_TRUE(writer.save());

    // The reader gets its own coordinator on the same file, so it doesn't share the writer's, and
    // saved values reach it by way of the store.
    auto readerCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_NE(readerCoordinator->addSqliteStore(path), nullptr);
    ManagedObjectContext reader(readerCoordinator, environment.get());
    auto *read = dynamic_cast<LKManualCase *>(
        reader.executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
    ASSERT_TRUE(read);
    const QList<LKNoteOccurrence *> occurrences = read->orderedNoteOccurrences();
    ASSERT_EQ(occurrences.size(), 3);
    // The case opens with the keys of its occurrences alone; the first
    // touch of one loads its batch (here the whole case) with what the
    // cards show.
    for (LKNoteOccurrence *occurrence : occurrences)
        EXPECT_TRUE(occurrence->isFault());
    // This touch has to come before the writer's second save. It should pull in the old values for
    // the three occurrences, though only the first is asked for.
    ASSERT_TRUE(occurrences.first()->note());

    for (LKNote *n : notes) {
        n->noteFacets().first()->scalableText()->setPlainString(QStringLiteral("new"));
        n->facetPermutations().first()->scheduleProgress()->setIsDueForStudy(true);
    }
    ASSERT_TRUE(writer.save());

    for (int i = 0; i < 3; ++i) {
        LKNote *n = occurrences.at(i)->note();
        ASSERT_TRUE(n);
        // For i = 1 and 2 the note was not touched before the save, so "old 1" and "old 2" can
        // only come from the batch loaded with the first. A later load would show "new".
        EXPECT_EQ(n->orderedNoteFacets().first()->scalableText()->plainString(),
                  QStringLiteral("old %1").arg(i));
        ASSERT_EQ(n->facetPermutations().size(), 1);
        // The writer has since stored true, so false here means the progress was loaded along with
        // the batch too.
        EXPECT_FALSE(n->facetPermutations().first()->scheduleProgress()->isDueForStudy()) << i;
    }
}

// A case's notes in order, read by a second context from the occurrences'
// rows: the order the case's own fetch of occurrences gives (equal order
// indexes included), as faults that load on first touch with the next ones
// and what their cards show; a note deleted and saved is gone; unsaved
// changes of occurrences are followed as the occurrences fetch follows them.
TEST_F(LKManualCaseTest, OrderedNotesComeAsFaultsInTheOccurrencesOrder)
{
    const QString path = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Notes.sqlite"));
    auto writerCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_NE(writerCoordinator->addSqliteStore(path), nullptr);
    ManagedObjectContext writer(writerCoordinator, environment.get());
    auto *written = writer.insert<LKManualCase>(LKManualCase::EntityName);
    QList<LKNote *> notes;
    for (int i = 0; i < 6; ++i)
        notes << note(&writer);
    written->insertNotes(notes, 0);
    // By index, notes 1 and 3 share 0, notes 2 and 5 share 1, and notes 0 and 4 share 2. With ties
    // in saved order that reads 1, 3, 2, 5, 0, 4.
    const QList<int> indexes{2, 0, 1, 0, 2, 1};
    // The index is looked up through the occurrence's note, so the assignment doesn't depend on
    // the order in which noteOccurrences() hands them out.
    for (LKNoteOccurrence *occurrence : written->noteOccurrences())
        occurrence->setOrderIndex(indexes.at(notes.indexOf(occurrence->note())));
    for (int i = 0; i < 6; ++i)
        notes.at(i)->noteFacets().first()->scalableText()->setPlainString(QStringLiteral("old %1").arg(i));
    ASSERT_TRUE(writer.save());

    auto readerCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_NE(readerCoordinator->addSqliteStore(path), nullptr);
    // Fetches the single case of a store into the given context. The result is null when the fetch
    // finds none or the object is of another type.
    auto caseIn = [](ManagedObjectContext &c) {
        return dynamic_cast<LKManualCase *>(
            c.executeFetchRequest(FetchRequest(LKManualCase::EntityName)).value(0));
    };
    auto texts = [](const QList<LKNote *> &list) {
        QStringList result;
        for (LKNote *n : list)
            result << n->orderedNoteFacets().first()->scalableText()->plainString();
        return result;
    };
    // The order of the occurrences themselves, ties as they were saved.
    ManagedObjectContext byOccurrences(readerCoordinator, environment.get());
    // This order is worked out in a context of its own. Reading the texts loads the notes, and in
    // the context checked below they have to be still unloaded.
    QList<LKNote *> throughOccurrences;
    for (LKNoteOccurrence *occurrence : caseIn(byOccurrences)->orderedNoteOccurrences())
        throughOccurrences << occurrence->note();
    const QStringList expected = texts(throughOccurrences);
    EXPECT_EQ(expected, (QStringList{"old 1", "old 3", "old 2", "old 5", "old 0", "old 4"}));

    ManagedObjectContext reader(readerCoordinator, environment.get());
    LKManualCase *read = caseIn(reader);
    ASSERT_TRUE(read);
    const QList<LKNote *> ordered = read->orderedNotes();
    ASSERT_EQ(ordered.size(), 6);
    for (LKNote *n : ordered)
        EXPECT_TRUE(n->isFault());
    // The order must come from the occurrences' rows without turning them into objects, so none
    // may be registered in the context after the read.
    for (ManagedObject *o : reader.registeredObjects())
        EXPECT_EQ(dynamic_cast<LKNoteOccurrence *>(o), nullptr) << "no occurrence is made";
    EXPECT_EQ(read->orderedNotes(), ordered) << "read again alike";

    // The first touch loads the batch with the texts the cards show: what
    // the writer changes afterwards is not seen.
    EXPECT_EQ(texts({ordered.first()}), QStringList{expected.first()});
    for (LKNote *n : notes)
        n->noteFacets().first()->scalableText()->setPlainString(QStringLiteral("new"));
    ASSERT_TRUE(writer.save());
    EXPECT_EQ(texts(ordered), expected);

    // A note deleted and saved is gone from a fresh read.
    writer.deleteObject(notes.at(2));
    ASSERT_TRUE(writer.save());
    ManagedObjectContext afterDelete(readerCoordinator, environment.get());
    EXPECT_EQ(caseIn(afterDelete)->orderedNotes().size(), 5);

    // Unsaved order indexes: the notes follow them, ties as the case's own
    // fetch of occurrences leaves them.
    ManagedObjectContext editing(readerCoordinator, environment.get());
    LKManualCase *edited = caseIn(editing);
    const QList<LKNoteOccurrence *> occurrences = edited->orderedNoteOccurrences();
    ASSERT_EQ(occurrences.size(), 5);
    // After the deletion the order is 1, 3, 5, 0, 4, so the last occurrence belongs to note 4.
    // Index -1, left unsaved, sorts it ahead of the zeros and gives 4, 1, 3, 5, 0.
    occurrences.last()->setOrderIndex(-1);
    edited->clearCache();
    const QList<LKNote *> editedOrder = edited->orderedNotes();
    ASSERT_EQ(editedOrder.size(), 5);
    EXPECT_EQ(editedOrder.first(), occurrences.last()->note());
    // Builds the same list by way of the occurrences; both routes must agree on the unsaved change
    // and on the ties.
    QList<LKNote *> fetchedOrder;
    for (LKNoteOccurrence *occurrence : edited->orderedNoteOccurrences())
        fetchedOrder << occurrence->note();
    EXPECT_EQ(editedOrder, fetchedOrder);
}

TEST_F(LKManualCaseTest, StudyModeReplacesTheSchedulerOnlyWhenItChanges)
{
    int dueUpdates = 0;
    // Counts the due updates in place of running them, so a repeated mode can be seen to cause
    // none.
    LKManualCase::collaborators().updateDueStatusOfNotesInManualCase = [&](LKManualCase *) { ++dueUpdates; };
    LKManualCase *c = manual(QStringLiteral("c"));
    EXPECT_EQ(c->studyMode(), 0);

    c->setStudyMode(1);
    LKStudyScheduler *longTerm = c->studyScheduler();
    ASSERT_NE(longTerm, nullptr);
    EXPECT_EQ(longTerm->entity()->name(), QStringLiteral("LKLongTermStudyScheduler"));
    EXPECT_EQ(c->studyMode(), 1);
    EXPECT_EQ(dueUpdates, 1);

    c->setStudyMode(1); // no-op
    EXPECT_EQ(c->studyScheduler(), longTerm);
    EXPECT_EQ(all(QStringLiteral("LKStudyScheduler")).size(), 1);
    EXPECT_EQ(dueUpdates, 1);

    for (int mode : {2, 3, 4}) {
        c->setStudyMode(mode);
        EXPECT_EQ(c->studyMode(), mode);
        EXPECT_EQ(c->studyScheduler()->entity()->name(), LKManualCase::schedulerEntityNameForStudyMode(mode));
        // The replaced scheduler's deletion has to be processed before the fetch, which must then
        // find one scheduler, not one per mode tried.
        context->processPendingChanges();
        EXPECT_EQ(all(QStringLiteral("LKStudyScheduler")).size(), 1);
    }
    // A replaced scheduler may still be marked deleted or may already have left its context, and
    // either state counts as gone.
    EXPECT_TRUE(longTerm->isDeleted() || !longTerm->managedObjectContext());

    // A mode outside 1..4 would leave the case without a schedule: refused.
    LKStudyScheduler *regular = c->studyScheduler();
    for (int mode : {0, 5, -1}) {
        c->setStudyMode(mode);
        EXPECT_EQ(c->studyScheduler(), regular);
    }
}

TEST_F(LKManualCaseTest, ChangingTheSchedulerRestartsOnlyThePrimaryNotes)
{
    QList<LKFacetPermutation *> restarted;
    LKStudyScheduler *restartedWith = nullptr;
    // Notes which pair is restarted and with which scheduler, without touching any progress.
    LKManualCase::collaborators().resetScheduleProgressForStudyScheduler = [&](LKFacetPermutation *p,
                                                                               LKStudyScheduler *s) {
        restarted << p;
        restartedWith = s;
    };
    QList<LKManualCase *> dueUpdated;
    LKManualCase::collaborators().updateDueStatusOfNotesInManualCase = [&](LKManualCase *m) {
        dueUpdated << m;
    };

    LKManualCase *home = manual(QStringLiteral("home"));
    LKManualCase *elsewhere = manual(QStringLiteral("elsewhere"));
    LKNote *own = note();
    LKNote *guest = note();
    // The order of these two inserts decides the outcome: guest joins the other case first, so
    // that one is its primary case and home holds it only as a visitor.
    elsewhere->insertNotes({guest}, 0);
    home->insertNotes({own, guest}, 0);
    LKFacetPermutation *ownPair1 = pairOf(own);
    LKFacetPermutation *ownPair2 = pairOf(own);
    pairOf(guest);

    auto *scheduler = context->insert<LKStudyScheduler>(QStringLiteral("LKCyclicStudyScheduler"));
    home->changeStudyScheduler(scheduler);
    EXPECT_EQ(home->studyScheduler(), scheduler);
    // The mode follows from the kind of scheduler: handing over a cyclic one makes the case answer
    // 3 without setStudyMode being called.
    EXPECT_EQ(home->studyMode(), 3);
    // Compared as sets because the order of restarts doesn't matter. The size check after it
    // catches a pair restarted twice, which a set would hide.
    EXPECT_EQ(QSet<LKFacetPermutation *>(restarted.cbegin(), restarted.cend()),
              (QSet<LKFacetPermutation *>{ownPair1, ownPair2}));
    EXPECT_EQ(restarted.size(), 2);
    EXPECT_EQ(restartedWith, scheduler);
    EXPECT_EQ(dueUpdated, QList<LKManualCase *>{home});

    restarted.clear();
    home->changeStudyScheduler(scheduler); // the same one: nothing
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(dueUpdated.size(), 1);
}

TEST_F(LKManualCaseTest, PostMergeUpdateRebuildsPairsAndSurvivesAFailingScheduler)
{
    QList<LKNote *> rebuilt;
    int selections = 0;
    LKManualCase::collaborators().updateFacetPermutations = [&](LKNote *n) { rebuilt << n; };
    // Counts the call before throwing, so the test can tell an exception that was contained from a
    // selection that never ran.
    LKManualCase::collaborators().updateNotes = [&](LKStudyScheduler *) {
        ++selections;
        throw std::runtime_error("due selection failed");
    };
    LKManualCase *c = caseWith({"x", "y"});
    c->performPostMergeUpdate(); // no scheduler: pairs only
    EXPECT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(selections, 0);

    c->setStudyMode(4);
    EXPECT_NO_THROW(c->performPostMergeUpdate());
    // Two notes rebuilt in each of two updates make four; the failing selection doesn't cost the
    // second update its pairs.
    EXPECT_EQ(rebuilt.size(), 4);
    EXPECT_EQ(selections, 1);
}

TEST_F(LKManualCaseTest, SetNotesReplacesTheContent)
{
    LKManualCase *c = caseWith({"x", "y"});
    LKNote *y = noteNamed(c, "y");
    c->setNotes({named("a"), y});
    // Lets pending deletions take effect before the order and the number of occurrences are read.
    context->processPendingChanges();
    EXPECT_EQ(order(c), (QStringList{"a", "y"}));
    EXPECT_EQ(indexes(c), (QList<int>{0, 1}));
    // Counts occurrences in the whole context: the one that tied x to the case must be deleted,
    // not merely detached from it.
    EXPECT_EQ(all(LKNoteOccurrence::EntityName).size(), 2);
}

TEST_F(LKManualCaseTest, ClassQueriesAndTheTemplateFallback)
{
    LKCollectionCase *folder = collection(QStringLiteral("folder"));
    LKManualCase *inner = manual(QStringLiteral("inner"), folder);
    LKManualCase *outer = manual(QStringLiteral("outer"));
    // Index 1 places this case after the inner one, which keeps its default index. Sitting inside
    // a folder doesn't keep a case out of the list.
    outer->setOrderIndex(1);
    EXPECT_EQ(LKManualCase::allManualCasesInManagedObjectContext(context.get()),
              (QList<LKManualCase *>{inner, outer}));
    EXPECT_TRUE(LKManualCase::createStandardManualCasesInManagedObjectContext(context.get()).isEmpty());
    EXPECT_TRUE(inner->ownsContainedNotes());
    EXPECT_FALSE(folder->ownsContainedNotes());

    // Without a template of its own the case answers the default one and
    // stores nothing.
    EXPECT_EQ(inner->noteTemplate(), nullptr);
    auto *qa = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    qa->setUniqueId(QStringLiteral("Question and Answer"));
    EXPECT_EQ(inner->noteTemplate(), qa);
    // storedNoteTemplate() reports only what was set on the case, while noteTemplate() also tries
    // the default. Reading the fallback must not write it into the case.
    EXPECT_EQ(inner->storedNoteTemplate(), nullptr);
    auto *own = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    inner->setNoteTemplate(own);
    EXPECT_EQ(inner->noteTemplate(), own);
}

} // namespace
} // namespace lk::modeltest
