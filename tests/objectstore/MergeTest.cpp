#include "ObjectStoreFixture.h"

#include "foundation/UndoManager.h"
#include "objectstore/MergedSave.h"
#include "objectstore/PersistentStore.h"

#include <QFile>

#include <sqlite3.h>

using namespace lk;
using lk::test::key;

namespace {
using Policy = ManagedObjectContext::MergePolicy;

// Two contexts of one coordinator read the same note; the other one saves
// a new title and a new "medium", then ours, with its own unsaved title and
// "ratio", saves or merges.
class Merge : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        test::StoreFixture::SetUp();
        ManagedObject *note = insert("Note");
        note->setValue(QStringLiteral("first"), key("title"));
        note->setValue(1, key("medium"));
        note->setValue(1.0, key("ratio"));
        save();
        noteID = note->objectID();
        ours = std::make_unique<ManagedObjectContext>(coordinator, env.get());
        theirs = std::make_unique<ManagedObjectContext>(coordinator, env.get());
        ourNote = ours->existingObjectWithID(noteID);
        theirNote = theirs->existingObjectWithID(noteID);
        ASSERT_TRUE(ourNote && theirNote);
        env->notificationCenter().addObserver(
            ManagedObjectContext::DidSaveNotification, theirs.get(),
            [this](const Notification &n) { theirSave = n; }, this);
    }
    void TearDown() override
    {
        env->notificationCenter().removeObserversOwnedBy(this);
        // The next case of a table opens the file on a coordinator of its own.
        ours.reset();
        theirs.reset();
    }

    void theyChangeTitleAndMedium()
    {
        theirNote->setValue(QStringLiteral("theirs"), key("title"));
        theirNote->setValue(9, key("medium"));
        Error error;
        ASSERT_TRUE(theirs->save(&error)) << error.toString().toStdString();
    }
    void weChangeTitleAndRatio()
    {
        ourNote->setValue(QStringLiteral("ours"), key("title"));
        ourNote->setValue(2.5, key("ratio"));
    }
    QVariantMap onDisk()
    {
        ManagedObjectContext reader(coordinator, env.get());
        return reader.existingObjectWithID(noteID)->committedValues(
            {key("title"), key("medium"), key("ratio")});
    }

    ObjectID noteID;
    std::unique_ptr<ManagedObjectContext> ours, theirs;
    ManagedObject *ourNote = nullptr, *theirNote = nullptr;
    Notification theirSave;
};

struct ConflictCase
{
    const char *name;
    Policy policy;
    bool saves;
    const char *title; // on disk afterwards
};
} // namespace

TEST_F(Merge, SaveConflictIsAnErrorUnlessThePolicyResolvesItPerProperty)
{
    const ConflictCase cases[] = {
        {"error", Policy::Error, false, "theirs"},
        {"store trumps", Policy::StoreTrumps, true, "theirs"},
        {"object trumps", Policy::ObjectTrumps, true, "ours"},
    };
    for (const ConflictCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ours->setMergePolicy(c.policy);
        theyChangeTitleAndMedium();
        weChangeTitleAndRatio();
        Error error;
        EXPECT_EQ(ours->save(&error), c.saves);
        if (!c.saves) {
            EXPECT_EQ(error.code(), ManagedObjectContext::ManagedObjectMergeError);
            EXPECT_EQ(error.domain(), ManagedObjectContext::ErrorDomain);
            EXPECT_TRUE(ourNote->hasChanges()); // kept for another try
        }
        const QVariantMap disk = onDisk();
        EXPECT_EQ(disk.value(key("title")).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(disk.value(key("medium")).toInt(), 9); // only they changed it
        EXPECT_DOUBLE_EQ(disk.value(key("ratio")).toDouble(), c.saves ? 2.5 : 1.0);
        if (c.saves) {
            EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QString::fromLatin1(c.title));
            EXPECT_EQ(ourNote->valueForKey(key("medium")).toInt(), 9);
            // The settled object saves again without a conflict.
            ourNote->setValue(3.5, key("ratio"));
            EXPECT_TRUE(ours->save(&error)) << error.toString().toStdString();
        }
        TearDown();
    }
}

TEST_F(Merge, MergeKeepsUnsavedChangesByThePolicyAndLaterSavesCleanly)
{
    const ConflictCase cases[] = {
        {"error", Policy::Error, true, "ours"},
        {"store trumps", Policy::StoreTrumps, true, "theirs"},
        {"object trumps", Policy::ObjectTrumps, true, "ours"},
    };
    for (const ConflictCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ours->setMergePolicy(c.policy);
        weChangeTitleAndRatio();
        theyChangeTitleAndMedium();
        ours->mergeChangesFromContextDidSaveNotification(theirSave);
        EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(ourNote->valueForKey(key("medium")).toInt(), 9);
        EXPECT_DOUBLE_EQ(ourNote->valueForKey(key("ratio")).toDouble(), 2.5);
        EXPECT_TRUE(ourNote->isUpdated());
        Error error;
        EXPECT_TRUE(ours->save(&error)) << error.toString().toStdString();
        const QVariantMap disk = onDisk();
        EXPECT_EQ(disk.value(key("title")).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(disk.value(key("medium")).toInt(), 9);
        EXPECT_DOUBLE_EQ(disk.value(key("ratio")).toDouble(), 2.5);
        TearDown();
    }
}

TEST_F(Merge, MergeThatOnlyRepeatsLocalChangesLeavesTheObjectUnchanged)
{
    // Store trumps and both sides made the same change: nothing is left to save.
    ours->setMergePolicy(Policy::StoreTrumps);
    ourNote->setValue(QStringLiteral("theirs"), key("title"));
    theirNote->setValue(QStringLiteral("theirs"), key("title"));
    ASSERT_TRUE(theirs->save());
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    EXPECT_FALSE(ourNote->hasChanges());
    EXPECT_FALSE(ours->hasChanges());
}

TEST_F(Merge, MergedDeleteTakesAnObjectWithUnsavedChangesOutOfTheContext)
{
    ourNote->setValue(QStringLiteral("ours"), key("title"));
    theirs->deleteObject(theirNote);
    ASSERT_TRUE(theirs->save());
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    EXPECT_TRUE(ourNote->isDeleted());
    EXPECT_EQ(ourNote->managedObjectContext(), nullptr);
    EXPECT_FALSE(ours->hasChanges());
    EXPECT_TRUE(ours->save());
    EXPECT_EQ(ours->objectRegisteredForID(noteID), nullptr);
}

// Our deletion is still pending when their save arrives: the note keeps
// what they stored (and what we changed ourselves), so that undoing the
// deletion, after it reached the disk too, brings back the latest values.
TEST_F(Merge, APendingDeleteTakesTheMergedValuesItsUndoBringsBack)
{
    UndoManager undo(env->notificationCenter());
    ours->setUndoManager(&undo);
    undo.beginUndoGrouping();
    ourNote->setValue(2.5, key("ratio"));
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    ours->deleteObject(ourNote);
    undo.endUndoGrouping();
    theyChangeTitleAndMedium();
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    EXPECT_TRUE(ourNote->isDeleted()) << "the deletion stays pending";
    Error error;
    ASSERT_TRUE(ours->save(&error)) << error.toString().toStdString();
    ASSERT_EQ(ManagedObjectContext(coordinator, env.get()).existingObjectWithID(noteID), nullptr);

    ours->undo();
    EXPECT_FALSE(ourNote->isDeleted());
    EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(ourNote->valueForKey(key("medium")).toInt(), 9);
    EXPECT_DOUBLE_EQ(ourNote->valueForKey(key("ratio")).toDouble(), 2.5);
    ASSERT_TRUE(ours->save(&error)) << error.toString().toStdString();
    const QVariantMap disk = onDisk();
    EXPECT_EQ(disk.value(key("title")).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(disk.value(key("medium")).toInt(), 9);
    EXPECT_DOUBLE_EQ(disk.value(key("ratio")).toDouble(), 2.5);
    ours->setUndoManager(nullptr);
}

TEST_F(Merge, ObserversOfAMergedObjectHearOfTheChangedKeys)
{
    QStringList heard;
    ourNote->addObserver(key("title"), [&](ManagedObject *, const QString &k) { heard.append(k); });
    ourNote->addObserver(key("ratio"), [&](ManagedObject *, const QString &k) { heard.append(k); });
    theyChangeTitleAndMedium();
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    EXPECT_EQ(heard, QStringList{key("title")});
}

// A merge takes the rows from the did-save notification when they travel
// with it and reads them from the store otherwise; either way a relationship
// that the save changed is brought up to date and one it left alone stays
// loaded.
TEST_F(Merge, MergedRelationshipsFollowTheSaveWithOrWithoutItsRows)
{
    for (const bool withRows : {true, false}) {
        SCOPED_TRACE(withRows ? "rows in the notification" : "rows from the store");
        SetUp();
        ManagedObject *text = theirs->insertNewObject(key("Text"));
        ASSERT_TRUE(theirs->save());
        const ObjectID textID = text->objectID();
        const RelationshipDescription *facets = ourNote->entity()->relationshipNamed(key("facets"));
        const RelationshipDescription *tags = ourNote->entity()->relationshipNamed(key("tags"));
        ASSERT_TRUE(facets && tags);
        EXPECT_TRUE(ourNote->toMany(facets).isEmpty());
        EXPECT_TRUE(ourNote->toMany(tags).isEmpty());

        ManagedObject *facet = theirs->insertNewObject(key("Facet"));
        facet->setToOne(key("note"), theirNote);
        theirNote->setToOne(key("text"), theirs->objectWithID(textID));
        ASSERT_TRUE(theirs->save());
        if (!withRows)
            theirSave.userInfo.remove(ManagedObjectContext::SavedRowsKey);
        ours->mergeChangesFromContextDidSaveNotification(theirSave);

        ASSERT_EQ(ourNote->toMany(facets).size(), 1);
        EXPECT_EQ((*ourNote->toMany(facets).begin())->objectID(), facet->objectID());
        ASSERT_NE(ourNote->toOne(key("text")), nullptr);
        EXPECT_EQ(ourNote->toOne(key("text"))->objectID(), textID);
        EXPECT_TRUE(ourNote->isToManyLoaded(tags)); // not part of the save
        EXPECT_FALSE(ourNote->hasChanges());
        TearDown();
    }
}

// A large save from a context beside ours (an import): its new objects
// reach us as faults that load a batch of their entity at a time, our
// object they joined lists them, and our unsaved change survives.
TEST_F(Merge, ASiblingsLargeInsertJoinsOurObjectAsBatchLoadingFaults)
{
    constexpr int Count = 250;
    weChangeTitleAndRatio();
    const RelationshipDescription *facets = ourNote->entity()->relationshipNamed(key("facets"));
    ASSERT_TRUE(ourNote->toMany(facets).isEmpty());
    for (int i = 0; i < Count; ++i) {
        ManagedObject *facet = theirs->insertNewObject(key("Facet"));
        facet->setValue(i, key("orderIndex"));
        facet->setValue(QStringLiteral("f%1").arg(i), key("content"));
        facet->setToOne(key("note"), theirNote);
    }
    ASSERT_TRUE(theirs->save());
    QVariantList announced;
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, ours.get(),
        [&announced](const Notification &n) {
            announced = n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList();
        },
        this);
    ours->mergeChangesFromContextDidSaveNotification(theirSave);

    ASSERT_EQ(announced.size(), Count);
    QList<ManagedObject *> merged;
    for (const QVariant &v : announced)
        merged.append(dynamic_cast<ManagedObject *>(objectFromVariant(v)));
    ASSERT_TRUE(merged.first() && merged.last());
    EXPECT_TRUE(merged.first()->isFault());
    EXPECT_TRUE(merged.last()->isFault());
    // Touching the first loads the ones after it with it.
    EXPECT_EQ(merged.first()->valueForKey(key("content")).toString(), QStringLiteral("f0"));
    EXPECT_FALSE(merged.at(1)->isFault());
    EXPECT_FALSE(merged.at(50)->isFault());
    EXPECT_TRUE(merged.last()->isFault());
    EXPECT_EQ(merged.last()->valueForKey(key("content")).toString(), QStringLiteral("f%1").arg(Count - 1));
    EXPECT_EQ(merged.at(7)->toOne(key("note")), ourNote);
    EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QStringLiteral("ours"));
    EXPECT_TRUE(ourNote->hasChanges());
    EXPECT_EQ(ourNote->toMany(facets).size(), Count);

    Error error;
    ASSERT_TRUE(ours->save(&error)) << error.toString().toStdString();
    ManagedObjectContext reader(coordinator, env.get());
    ManagedObject *onDiskNote = reader.existingObjectWithID(noteID);
    ASSERT_NE(onDiskNote, nullptr);
    EXPECT_EQ(onDiskNote->valueForKey(key("title")).toString(), QStringLiteral("ours"));
    EXPECT_EQ(onDiskNote->toMany(key("facets")).size(), Count);
}

// A save the store refuses halfway through its rows writes none of them,
// tells nobody, and leaves the saving context able to save once mended.
TEST_F(Merge, ASaveTheStoreRefusesWritesNothingAndTellsNoOne)
{
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        const char *trigger = "CREATE TRIGGER refuse BEFORE INSERT ON \"Facet\" WHEN NEW.content = 'refuse' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_EQ(sqlite3_exec(db, trigger, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    QList<ManagedObject *> made;
    for (int i = 0; i < 20; ++i) {
        ManagedObject *facet = theirs->insertNewObject(key("Facet"));
        facet->setValue(i == 19 ? QStringLiteral("refuse") : QStringLiteral("f%1").arg(i), key("content"));
        facet->setToOne(key("note"), theirNote);
        made.append(facet);
    }
    theirNote->setValue(QStringLiteral("theirs"), key("title"));

    Error error;
    EXPECT_FALSE(theirs->save(&error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(theirSave.name.isEmpty()) << "a failed save posts no did-save";
    EXPECT_EQ(onDisk().value(key("title")).toString(), QStringLiteral("first"));
    {
        ManagedObjectContext reader(coordinator, env.get());
        EXPECT_EQ(reader.countForFetchRequest(FetchRequest(key("Facet"))), 0);
    }
    EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QStringLiteral("first"));
    EXPECT_FALSE(ours->hasChanges());

    // Mended, the same changes save once.
    EXPECT_TRUE(theirs->hasChanges());
    made.last()->setValue(QStringLiteral("f19"), key("content"));
    ASSERT_TRUE(theirs->save(&error)) << error.toString().toStdString();
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    EXPECT_EQ(ourNote->valueForKey(key("title")).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(ourNote->toMany(key("facets")).size(), 20);
    ManagedObjectContext reader(coordinator, env.get());
    EXPECT_EQ(reader.countForFetchRequest(FetchRequest(key("Facet"))), 20);
}

// The merge's objects-did-change tells the whole save when it came with its
// rows: what it inserted, updated and deleted, registered here or not, with
// each updated row as written; a save that changed only objects we never
// read is announced too. A save without rows tells only our objects.
TEST_F(Merge, AMergeTellsTheWholeSaveWithItsRowsObjectsWeNeverReadIncluded)
{
    ManagedObject *unread = theirs->insertNewObject(key("Note"));
    unread->setValue(QStringLiteral("unread"), key("title"));
    ManagedObject *doomed = theirs->insertNewObject(key("Note"));
    ASSERT_TRUE(theirs->save());
    const ObjectID unreadID = unread->objectID(), doomedID = doomed->objectID();
    const EntityDescription *noteEntity = theirNote->entity();

    std::vector<Notification> heard;
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, ours.get(),
        [&heard](const Notification &n) { heard.push_back(n); }, this);
    struct Updated
    {
        ObjectID id;
        QString title;
        QStringList changedKeys;
    };
    auto updatedRows = [&](const MergedSave &save, const EntityDescription *entity) {
        std::vector<Updated> rows;
        const AttributeDescription *title = noteEntity->attributeNamed(key("title"));
        save.forEachUpdatedRow(entity, [&](const ObjectID &id, const StoreRow &row, const QStringList &keys) {
            rows.push_back({id, row.attributes.at(size_t(title->slot())).toString(), keys});
        });
        return rows;
    };

    // Ours never read `unread` nor `doomed`: only the save tells of them.
    ASSERT_EQ(ours->objectRegisteredForID(unreadID), nullptr);
    unread->setValue(QStringLiteral("unread, changed"), key("title"));
    theirs->deleteObject(doomed);
    ManagedObject *fresh = theirs->insertNewObject(key("Note"));
    ASSERT_TRUE(theirs->save());
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    ASSERT_EQ(heard.size(), 1u);
    std::shared_ptr<const MergedSave> save = MergedSave::fromNotification(heard.back());
    ASSERT_TRUE(save);
    EXPECT_EQ(save->insertedObjectIDs(), QList<ObjectID>{fresh->objectID()});
    EXPECT_EQ(save->deletedObjectIDs(), QList<ObjectID>{doomedID});
    std::vector<Updated> rows = updatedRows(*save, noteEntity);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, unreadID);
    EXPECT_EQ(rows[0].title, QStringLiteral("unread, changed"));
    EXPECT_EQ(rows[0].changedKeys, QStringList{key("title")});
    EXPECT_TRUE(updatedRows(*save, theirs->model().entityNamed(key("Facet"))).empty());
    // Only the new note was ours to announce.
    EXPECT_TRUE(heard.back().userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList().isEmpty());
    EXPECT_TRUE(heard.back().userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList().isEmpty());

    // A save of objects we never read alone is still announced, with the save.
    heard.clear();
    unread->setValue(QStringLiteral("again"), key("title"));
    ASSERT_TRUE(theirs->save());
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    ASSERT_EQ(heard.size(), 1u);
    save = MergedSave::fromNotification(heard.back());
    ASSERT_TRUE(save);
    rows = updatedRows(*save, noteEntity);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, QStringLiteral("again"));

    // Without its rows a merge tells only what it did to ours.
    heard.clear();
    unread->setValue(QStringLiteral("without rows"), key("title"));
    theirNote->setValue(QStringLiteral("theirs"), key("title"));
    ASSERT_TRUE(theirs->save());
    theirSave.userInfo.remove(ManagedObjectContext::SavedRowsKey);
    ours->mergeChangesFromContextDidSaveNotification(theirSave);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(MergedSave::fromNotification(heard.back()));
    EXPECT_EQ(heard.back().userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList().size(), 1);
}
