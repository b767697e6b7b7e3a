/*
 * Checks storedCountsGroupedByToOne against counts made by walking the fetched objects. The
 * fixture saves a small set of notes and facets, and the tests ask for facets per note, keyed
 * first by store and then by the note's object key. The function's outcome has three forms that
 * the tests keep apart: counts, an empty optional with no error when the count can't be made this
 * way, and an empty optional with an error when it failed. Counts reflect the last save, so tests
 * that change objects must save before they expect new numbers.
 */
#include "ObjectStoreFixture.h"

#include "objectstore/GroupedCounts.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/predicate/Predicate.h"

#include <QFile>

namespace lk::test {
namespace {

class GroupedCounts : public StoreFixture
{
protected:
    // Four notes holding 3, 0, 2 and 1 facets, the second note flagged
    // facets' contents "a" or "b"; one facet of no note.
    void SetUp() override
    {
        StoreFixture::SetUp();
        const int facets[] = {3, 0, 2, 1};
        for (int n = 0; n < 4; ++n) {
            ManagedObject *note = insert("Note");
            note->setValue(QStringLiteral("n%1").arg(n), key("title"));
            notes.append(note);
            for (int f = 0; f < facets[n]; ++f) {
                ManagedObject *facet = insert("Facet");
                facet->setValue(f == 0 ? QStringLiteral("a") : QStringLiteral("b"), key("content"));
                facet->setToOne(key("note"), note);
            }
        }
        // Matches both the unfiltered request and the one for "a", yet must appear in no group
        // because its note is null.
        insert("Facet")->setValue(QStringLiteral("a"), key("content"));
        // Without this save the stored counts would have nothing to read, since pending inserts
        // are not counted.
        save();
    }

    // What the objects answer: the facets matching `request` of each note.
    QHash<qint64, quint64> countedByObjects(const FetchRequest &request)
    {
        QHash<qint64, quint64> counts;
        // Facets with no note are skipped and a note's entry starts at zero on its first facet, so
        // a note without facets has no entry, just like the stored result.
        for (ManagedObject *facet : context->executeFetchRequest(request))
            if (ManagedObject *note = facet->toOne(key("note")))
                ++counts[note->objectID().key()];
        return counts;
    }

    // In insertion order: notes[n] has the title "n" followed by n, and the tests index it by
    // that.
    QList<ManagedObject *> notes;
};

TEST_F(GroupedCounts, CountByDestinationAsTheObjectsDoWithOrWithoutAPredicate)
{
    const FetchRequest all(key("Facet"));
    // Expected groups are one each for n0, n2 and n3, as only the first facet of a note holds "a".
    const FetchRequest onlyA(key("Facet"),
                             Predicate::withFormat(QStringLiteral("content = %@"), {QStringLiteral("a")}));
    // Filters through the relationship, leaving the single group n0 with 3.
    const FetchRequest ofFirstNote(key("Facet"), Predicate::withFormat(QStringLiteral("note.title = 'n0'")));
    for (const FetchRequest &request : {all, onlyA, ofFirstNote}) {
        Error error;
        // The lk:: is needed because the fixture's own name hides the type inside a test body.
        const std::optional<lk::GroupedCounts> counts =
            storedCountsGroupedByToOne(*context, request, key("note"), &error);
        ASSERT_TRUE(counts) << error.toString().toStdString();
        EXPECT_FALSE(error);
        ASSERT_EQ(counts->size(), 1) << "one store holds every facet";
        EXPECT_EQ(counts->value(store), countedByObjects(request));
    }
    const auto counts = storedCountsGroupedByToOne(*context, all, key("note"));
    // A fixed number, so a mistake shared by both ways of counting would still show.
    EXPECT_EQ(counts->value(store).value(notes[0]->objectID().key()), 3u);
    EXPECT_FALSE(counts->value(store).contains(notes[1]->objectID().key()))
        << "a note with no facet has no group";

    EXPECT_THROW(storedCountsGroupedByToOne(*context, FetchRequest(key("Note")), key("facets")),
                 InvalidArgumentException);
    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context.get());
    Error error;
    // Declining is not failing: the result is empty but the error stays unset.
    EXPECT_FALSE(storedCountsGroupedByToOne(child, all, key("note"), &error));
    EXPECT_FALSE(error) << "a child context counts otherwise";
}

TEST_F(GroupedCounts, CountWhatTheLastSaveLeftBesideAnotherStore)
{
    // Unsaved: a facet added to the second note, one taken from the first.
    ManagedObject *added = insert("Facet");
    added->setToOne(key("note"), notes[1]);
    const QList<ManagedObject *> ofFirst = context->executeFetchRequest(FetchRequest(
        key("Facet"), Predicate::withFormat(QStringLiteral("note = %@"), {objectVariant(notes[0])})));
    ASSERT_EQ(ofFirst.size(), 3);
    // Any of the three will do, as only the number left matters.
    context->deleteObject(ofFirst.front());
    std::optional<lk::GroupedCounts> counts =
        storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"));
    ASSERT_TRUE(counts);
    // The pending insert and delete are both ignored: still 3 for the first note and no group for
    // the second.
    EXPECT_EQ(counts->value(store).value(notes[0]->objectID().key()), 3u);
    EXPECT_FALSE(counts->value(store).contains(notes[1]->objectID().key()));
    save();
    counts = storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"));
    // After the save the first note drops from 3 to 2 and the second gains its first group, with
    // 1.
    EXPECT_EQ(counts->value(store).value(notes[0]->objectID().key()), 2u);
    EXPECT_EQ(counts->value(store).value(notes[1]->objectID().key()), 1u);

    // A store beside it that holds no facet adds nothing; one that holds
    // some and cannot count so leaves the answer to the objects.
    PersistentStore *memory = coordinator->addInMemoryStore();
    ASSERT_NE(memory, nullptr);
    // Equality also means the empty store gets no entry of its own.
    EXPECT_EQ(storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note")), counts);
    ManagedObject *elsewhere = insert("Facet");
    // Assigned before the save so that the facet lands in the second store. It has no note and
    // would join no group, yet its presence alone makes the function decline.
    context->assignObjectToPersistentStore(elsewhere, memory);
    save();
    Error error;
    EXPECT_FALSE(storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"), &error));
    EXPECT_FALSE(error);
}

TEST_F(GroupedCounts, AStoppedCountOrAFileThatWentAwayFailsWithAnError)
{
    // Enough rows that the count is asked more than once whether to stop.
    for (int i = 0; i < 500; ++i)
        insert("Facet")->setToOne(key("note"), notes[i % 4]);
    save();
    int asked = 0;
    Error stopped;
    // The callback says no on the first call and yes on the second, so the count is cut off after
    // it has begun.
    EXPECT_FALSE(storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"), &stopped,
                                            [&asked] { return ++asked > 1; }));
    EXPECT_EQ(asked, 2) << "stopped at the first answer that said so";
    EXPECT_TRUE(stopped) << "a count cut short is no count";
    // Both callbacks capture this counter by reference, so it starts again from zero.
    asked = 0;
    Error error;
    const auto unstopped = storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"),
                                                      &error, [&asked] { return ++asked < 0; });
    ASSERT_TRUE(unstopped) << error.toString().toStdString();
    // Shows that this many rows do lead to repeated asking, which the stopped case above relies
    // on.
    EXPECT_GT(asked, 1);
    // 500 facets dealt over 4 notes give 125 each, and the second note had none before.
    EXPECT_EQ(unstopped->value(store).value(notes[1]->objectID().key()), 125u);

    ASSERT_TRUE(QFile::remove(storePath()));
    Error gone;
    // With the file gone the result is empty as when declining, but here the error must be set,
    // which is how a caller tells the two apart.
    EXPECT_FALSE(storedCountsGroupedByToOne(*context, FetchRequest(key("Facet")), key("note"), &gone));
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace lk::test
