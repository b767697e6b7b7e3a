/*
 * Checks which change records a save writes for inserted, updated and deleted objects. The tests
 * edit objects in the fixture's context; save() hands back the records added by that save, while
 * storedRecords() shows what has accumulated. A first save therefore gets insertions out of the
 * way before updates are tested. Inverse relationships are recorded from one side, so an edit made
 * on a note can turn up under a tag's sync ID. Excluded objects, deletions already applied and
 * contexts without a manager leave no records.
 */
#include "support/sync/RecordingTestModel.h"

#include "sync/core/QSXChangeIntegrityStoreManager.h"

#include <algorithm>

namespace lk::recordingtest {
namespace {

const QString kNote = QStringLiteral("RecNote");
const QString kTag = QStringLiteral("RecTag");
const QString kFolder = QStringLiteral("RecFolder");

// Keeps the order of the records, so the result can still be compared by position.
QList<Record> ofType(const QList<Record> &records, int type)
{
    QList<Record> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [&](const Record &r) { return r.type == type; });
    return found;
}

QList<int> types(const QList<Record> &records)
{
    QList<int> list;
    for (const Record &r : records)
        list.append(r.type);
    return list;
}

using RecordingTest = RecordingFixture;

TEST_F(RecordingTest, InsertionRecordsAttributesThenRelationshipsAndNoAttributeChanges)
{
    QSXSynchronizedManagedObject *note = insert(kNote);
    EXPECT_EQ(note->qsxSyncID().size() > 10, true);
    note->setValue(QStringLiteral("Hello"), QStringLiteral("title"));
    note->setValue(QStringLiteral("red"), QStringLiteral("colour"));
    note->setValue(QStringLiteral("dark"), QStringLiteral("shade"));
    note->setValue(QStringLiteral("not stored"), QStringLiteral("scratch"));
    QSXSynchronizedManagedObject *tag = insert(kTag);
    // The edit is made from the note's side although the tag's "notes" is the side that gets
    // recorded, which the checks at the end rely on.
    note->addToMany(QStringLiteral("tags"), tag);
    note->setToOne(QStringLiteral("pinned"), tag);

    const QList<Record> records = save();
    // Narrows the records to the note's sync ID in saved order, so first() also checks that the
    // insertion comes before the relationship records.
    const QList<Record> noteRecords = [&] {
        QList<Record> list;
        for (const Record &r : records)
            if (r.syncID == note->qsxSyncID())
                list.append(r);
        return list;
    }();
    ASSERT_FALSE(noteRecords.isEmpty());
    EXPECT_EQ(noteRecords.first().type, QSXSyncChange::InsertionChange);
    EXPECT_EQ(noteRecords.first().entity, kNote);
    // Every stored attribute with a value, through its transformer when one
    // of that name is registered; transient ones and empty ones left out.
    EXPECT_EQ(noteRecords.first().attributes.toMap(),
              (QVariantMap{{QStringLiteral("qsxSyncID"), note->qsxSyncID()},
                           {QStringLiteral("title"), QStringLiteral("Hello")},
                           {QStringLiteral("colour"), QStringLiteral("RED")},
                           {QStringLiteral("shade"), QStringLiteral("dark")}}));
    EXPECT_TRUE(ofType(records, QSXSyncChange::AttributeChange).isEmpty());

    // The note records its to-ones (the empty folder too) and not the tags,
    // which the tag's side "notes" records.
    QList<Record> toOnes = ofType(noteRecords, QSXSyncChange::ToOneRelationshipChange);
    // Sorted by key, so the test does not depend on the order among the to-one records.
    std::sort(toOnes.begin(), toOnes.end(), [](const Record &a, const Record &b) { return a.key < b.key; });
    ASSERT_EQ(toOnes.size(), 2);
    EXPECT_EQ(toOnes[0].key, QStringLiteral("folder"));
    EXPECT_FALSE(toOnes[0].relationships.isValid());
    EXPECT_EQ(toOnes[0].relatedEntity, kFolder);
    EXPECT_EQ(toOnes[1].key, QStringLiteral("pinned"));
    EXPECT_EQ(toOnes[1].relationships.toString(), tag->qsxSyncID());
    // Three is one insertion plus two to-ones, so nothing was recorded for "tags" under the note's
    // ID.
    EXPECT_EQ(noteRecords.size(), 3);

    const QList<Record> added = ofType(records, QSXSyncChange::ToManyRelationshipAddedChange);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].syncID, tag->qsxSyncID());
    EXPECT_EQ(added[0].key, QStringLiteral("notes"));
    EXPECT_EQ(added[0].relatedEntity, kNote);
    EXPECT_EQ(added[0].relationships.toString(), note->qsxSyncID());
}

TEST_F(RecordingTest, UpdatesRecordChangedAttributesAndClearedValuesWithoutAValue)
{
    QSXSynchronizedManagedObject *note = insert(kNote);
    QSXSynchronizedManagedObject *folder = insert(kFolder);
    folder->setValue(QStringLiteral("Inbox"), QStringLiteral("name"));
    note->setValue(QStringLiteral("old"), QStringLiteral("title"));
    note->setValue(QStringLiteral("blue"), QStringLiteral("colour"));
    note->setToOne(QStringLiteral("folder"), folder);
    // Without this save the edits below would become part of the insertion, and no attribute
    // changes would be recorded.
    save();

    // An invalid QVariant clears the attribute. The record still appears, with its key but no
    // value, which tells a cleared attribute from an untouched one.
    note->setValue(QVariant(), QStringLiteral("title"));
    note->setValue(QStringLiteral("green"), QStringLiteral("colour"));
    note->setToOne(QStringLiteral("folder"), nullptr);
    note->setValue(QStringLiteral("transient only"), QStringLiteral("scratch"));
    const QList<Record> records = save();

    QList<Record> attributes = ofType(records, QSXSyncChange::AttributeChange);
    std::sort(attributes.begin(), attributes.end(),
              [](const Record &a, const Record &b) { return a.key < b.key; });
    // Two and not three, since "scratch" is transient and leaves no record.
    ASSERT_EQ(attributes.size(), 2);
    EXPECT_EQ(attributes[0].key, QStringLiteral("colour"));
    EXPECT_EQ(attributes[0].attributes, QVariant(QStringLiteral("GREEN")));
    EXPECT_EQ(attributes[1].key, QStringLiteral("title"));
    EXPECT_FALSE(attributes[1].attributes.isValid());

    const QList<Record> toOnes = ofType(records, QSXSyncChange::ToOneRelationshipChange);
    ASSERT_EQ(toOnes.size(), 1);
    EXPECT_EQ(toOnes[0].syncID, note->qsxSyncID());
    EXPECT_EQ(toOnes[0].key, QStringLiteral("folder"));
    EXPECT_FALSE(toOnes[0].relationships.isValid());
    // The folder's side of the pair records nothing.
    EXPECT_EQ(records.size(), 3);
}

TEST_F(RecordingTest, ToManyRecordsAddedMembersThenRemovedOnesFromTheNotesSideOnly)
{
    QSXSynchronizedManagedObject *tag = insert(kTag);
    QSXSynchronizedManagedObject *first = insert(kNote);
    QSXSynchronizedManagedObject *second = insert(kNote);
    QSXSynchronizedManagedObject *third = insert(kNote);
    tag->addToMany(QStringLiteral("notes"), first);
    // The first note is a stored member from here on, so removing it later counts as a change.
    save();

    // Changed from the note side: still recorded by the tag ("notes").
    second->addToMany(QStringLiteral("tags"), tag);
    tag->addToMany(QStringLiteral("notes"), third);
    tag->removeFromToMany(QStringLiteral("notes"), first);
    const QList<Record> records = save();

    // Type 4 is an added member and 5 a removed one: the second and third notes were added, the
    // first was removed.
    EXPECT_EQ(types(records), (QList<int>{4, 4, 5}));
    for (const Record &r : records) {
        EXPECT_EQ(r.syncID, tag->qsxSyncID());
        EXPECT_EQ(r.key, QStringLiteral("notes"));
    }
    // Compared as a set because the order of the two additions is left open.
    const QSet<QString> added{records[0].relationships.toString(), records[1].relationships.toString()};
    EXPECT_EQ(added, (QSet<QString>{second->qsxSyncID(), third->qsxSyncID()}));
    EXPECT_EQ(records[2].relationships.toString(), first->qsxSyncID());
}

TEST_F(RecordingTest, DeletionRecordsOnceUnlessTheRunAppliedIt)
{
    QSXSynchronizedManagedObject *kept = insert(kTag);
    QSXSynchronizedManagedObject *applied = insert(kTag);
    save();
    // The IDs are copied before the deletion, so the checks need not read the objects after the
    // save has removed them.
    const QString keptID = kept->qsxSyncID();
    const ObjectID appliedID = applied->objectID();
    QSXChangeIntegrityStoreManager &integrity =
        QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(*environment);
    // Marks this deletion as already applied by a run. The save then writes no record for it, and
    // the entry is gone afterwards, as the last check shows.
    integrity.addObjectIDToDeletionIntegrityStore(appliedID);

    context->deleteObject(kept);
    context->deleteObject(applied);
    const QList<Record> records = save();

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].type, QSXSyncChange::DeletionChange);
    EXPECT_EQ(records[0].syncID, keptID);
    EXPECT_EQ(records[0].entity, kTag);
    // A deletion record carries the sync ID and entity alone, without a key or values.
    EXPECT_TRUE(records[0].key.isEmpty());
    EXPECT_FALSE(records[0].attributes.isValid());
    EXPECT_FALSE(records[0].relationships.isValid());
    EXPECT_FALSE(integrity.containsDeletionRecordForObjectID(appliedID));
}

TEST_F(RecordingTest, ExcludedObjectsRecordNothing)
{
    QSXSynchronizedManagedObject *tag = insert(kTag);
    // Set before the first save, so that the insertion is left out as well as the later rename and
    // deletion.
    tag->setExcludeFromSync(true);
    save();
    tag->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
    save();
    context->deleteObject(tag);
    save();
    // The manager still hears of the three saves, so the empty record list is due to the exclusion
    // and not to a save that did not happen.
    EXPECT_EQ(manager->didSaveCount, 3);
    EXPECT_TRUE(storedRecords().isEmpty());
}

TEST_F(RecordingTest, ContextsWithoutManagerSaveAndRecordNothing)
{
    // A recording context class without a manager, and a plain context.
    QSXSynchronizedManagedObjectContext detached(coordinator, environment.get());
    ManagedObjectContext plain(coordinator, environment.get());
    for (ManagedObjectContext *c : {static_cast<ManagedObjectContext *>(&detached), &plain}) {
        auto *tag = static_cast<QSXSynchronizedManagedObject *>(c->insertNewObject(kTag));
        // The sync ID is assigned even without a manager, although there is then no context to
        // write changes to.
        EXPECT_FALSE(tag->qsxSyncID().isEmpty());
        EXPECT_EQ(tag->syncChangesMOC(), nullptr);
        Error error;
        EXPECT_TRUE(c->save(&error)) << error.toString().toStdString();
    }
    EXPECT_EQ(manager->didSaveCount, 0);
    EXPECT_TRUE(storedRecords().isEmpty());
}

// A tag that names itself while it saves, as entities that stamp dates do.
class SelfNamingTag : public QSXSynchronizedManagedObject
{
public:
    using QSXSynchronizedManagedObject::QSXSynchronizedManagedObject;

protected:
    // Changes the object after the base class has had its turn, so recording has to cope with a
    // late edit. The name is compared before it is set, as an unconditional set would change the
    // object again at each call; deleted objects are left alone.
    void willSave() override
    {
        QSXSynchronizedManagedObject::willSave();
        if (!isDeleted() && valueForKey(QStringLiteral("name")) != QVariant(QStringLiteral("stamped")))
            setValue(QStringLiteral("stamped"), QStringLiteral("name"));
    }
};

TEST_F(RecordingTest, AnObjectThatChangesWhileSavingRecordsItsFinalStateOnce)
{
    EntityClassRegistry::shared().registerClass<SelfNamingTag>(kTag);
    QSXSynchronizedManagedObject *tag = insert(kTag);
    const QList<Record> inserted = save();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0].type, QSXSyncChange::InsertionChange);
    // The test set no name itself. The value comes from willSave, so the record has to reflect the
    // state after that call.
    EXPECT_EQ(inserted[0].attributes.toMap().value(QStringLiteral("name")),
              QVariant(QStringLiteral("stamped")));

    // Renamed and stamped back in the same save: no net change.
    tag->setValue(QStringLiteral("other"), QStringLiteral("name"));
    // The stored name is "stamped", the edit makes it "other" and willSave makes it "stamped"
    // again, so there is no difference from the stored value to record.
    EXPECT_TRUE(save().isEmpty());
    EXPECT_EQ(storedRecords().size(), 1);
    // Puts the plain class back, because the registry is shared and other tests insert this entity
    // too.
    EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(kTag);
}

TEST_F(RecordingTest, TransformersApplyBothWaysOnlyWhenRegistered)
{
    QSXSynchronizedManagedObject *note = insert(kNote);
    note->setValue(QStringLiteral("Teal"), QStringLiteral("colour"));
    note->setValue(QStringLiteral("Pale"), QStringLiteral("shade"));
    EXPECT_EQ(note->transformedValueOfAttribute(QStringLiteral("colour")), QVariant(QStringLiteral("TEAL")));
    EXPECT_EQ(note->transformedValueOfAttribute(QStringLiteral("shade")), QVariant(QStringLiteral("Pale")));
    // The round trip is not exact: "Teal" becomes "TEAL" and comes back as "teal". "shade" has no
    // registered transformer and passes unchanged both ways.
    EXPECT_EQ(note->reverseTransformedValueOfAttribute(QStringLiteral("colour"), QStringLiteral("TEAL")),
              QVariant(QStringLiteral("teal")));
    EXPECT_EQ(note->reverseTransformedValueOfAttribute(QStringLiteral("shade"), QStringLiteral("Pale")),
              QVariant(QStringLiteral("Pale")));
}

} // namespace
} // namespace lk::recordingtest
