/*
 * Saves notes, pairs, progress and events through a sync manager attached to the test's context,
 * then checks that the change store on disk holds an insertion record for each of them with
 * matching values. SetUp attaches the manager before a test creates objects, the test saves, and
 * storedInsertions() reads the records back for expectRecorded() to compare with the live objects.
 * The sync ID links an object to its record.
 */
#include "NotesFixture.h"

#include "foundation/Dates.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"
#include "sync/core/QSXSyncChange.h"

#include <QTemporaryDir>

namespace lk::notestest {
namespace {

// The library's own entities saved through recording into the real store of
// unsynchronised changes on disk.
class RecordingLibraryTest : public NotesFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because the manager needs its environment and context. A failed
        // ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without a working
        // manager.
        NotesFixture::SetUp();
        ASSERT_TRUE(helper.isValid());
        manager = std::make_unique<QSXDocumentSyncManagerBase>(helper.path(), environment.get());
        ASSERT_TRUE(manager->addSyncChangesMocForDocumentMoc(context.get()));
    }

    // One record's entity name and its attribute values by name, copied out so that they outlive
    // the context they were read from.
    struct Insertion
    {
        QString entity;
        QVariantMap attributes;
    };
    // The insertion records of the store, read back through a fresh stack.
    QHash<QString, Insertion> storedInsertions()
    {
        // A separate model, coordinator and context make the values come from the file, not from
        // objects still in memory. Failures are reported with EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        Error error;
        auto syncModel =
            ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/QSXSyncChange.json"), &error);
        EXPECT_TRUE(syncModel) << error.toString().toStdString();
        auto reader = std::make_shared<PersistentStoreCoordinator>(syncModel);
        EXPECT_TRUE(reader->addSqliteStore(manager->unsynchronizedSyncChangesStorePath(), &error))
            << error.toString().toStdString();
        ManagedObjectContext readContext(reader, environment.get());
        QHash<QString, Insertion> insertions;
        for (ManagedObject *object :
             readContext.executeFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")), &error)) {
            auto *change = static_cast<QSXSyncChange *>(object);
            // Other change types are passed over. Records are keyed by sync ID, so a second
            // insertion record for the same object would replace the first.
            if (change->changeType() == QSXSyncChange::InsertionChange)
                insertions.insert(change->objectSyncID(),
                                  {change->objectEntityName(), change->changedAttributes().toMap()});
        }
        EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
        return insertions;
    }

    // Every plain attribute the object holds came back with its value.
    void expectRecorded(const QHash<QString, Insertion> &insertions, LKManagedObject *object)
    {
        const std::string name = object->entity()->name().toStdString();
        const auto found = insertions.constFind(object->qsxSyncID());
        // On failure this leaves just this helper; the calling test carries on with its next
        // object.
        ASSERT_NE(found, insertions.cend()) << name << " has no insertion record";
        EXPECT_EQ(found->entity, object->entity()->name());
        for (const AttributeDescription *attribute : object->entity()->attributes()) {
            const QVariant value = object->valueForKey(attribute->name());
            // Transient and transformable attributes are not compared, nor are those without a
            // value. For the rest, an attribute absent from the record reads as an invalid
            // QVariant and shows up as a mismatch.
            if (attribute->isTransient() || attribute->type() == AttributeType::Transformable ||
                !value.isValid())
                continue;
            EXPECT_EQ(found->attributes.value(attribute->name()), value)
                << name << "." << attribute->name().toStdString();
        }
    }

    // Declared before the manager so that it is destroyed after it: the directory is removed once
    // the manager is gone.
    QTemporaryDir helper;
    std::unique_ptr<QSXDocumentSyncManagerBase> manager;
};

TEST_F(RecordingLibraryTest, NewNotesPairsProgressAndEventsReachTheChangeStoreWithTheirValues)
{
    LKManualCase *longTerm = caseWithScheduler(QStringLiteral("LKLongTermStudyScheduler"));
    // Each empty brace pair is a facet with the default flags, all true, so this note has two
    // facets.
    LKNote *note = noteWithFacets({{}, {}});
    note->addToManualCase(longTerm);
    LKFacetPermutation *scheduled = nullptr;
    // Looks for a pair that received progress once the note joined the case; if several did, the
    // last one is used.
    for (LKFacetPermutation *pair : note->facetPermutations())
        if (pair->scheduleProgress())
            scheduled = pair;
    ASSERT_NE(scheduled, nullptr);
    LKStudyEvent *event = addEvent(scheduled, true, 0);
    save();

    // A second save must find the first one's records stored, not stuck.
    LKNote *second = noteWithFacets({{}});
    save();

    // Read after both saves, so the records of the first note must also have survived the second
    // save.
    const QHash<QString, Insertion> insertions = storedInsertions();
    for (LKNote *each : {note, second}) {
        expectRecorded(insertions, each);
        for (LKNoteFacet *facet : each->orderedNoteFacets())
            expectRecorded(insertions, facet);
        for (LKFacetPermutation *pair : each->facetPermutations()) {
            expectRecorded(insertions, pair);
            // A new pair has never been studied: the distant past, exactly.
            EXPECT_EQ(insertions.value(pair->qsxSyncID())
                          .attributes.value(QStringLiteral("mostRecentlyStudiedDate")),
                      QVariant(Dates::distantPast()));
        }
    }
    expectRecorded(insertions, scheduled->scheduleProgress());
    expectRecorded(insertions, event);
    // Compared directly as well, because expectRecorded() would silently skip the date if the
    // event held none.
    EXPECT_EQ(insertions.value(event->qsxSyncID()).attributes.value(QStringLiteral("date")),
              QVariant(event->date()));
}

} // namespace
} // namespace lk::notestest
