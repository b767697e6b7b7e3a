#include "ObjectStoreFixture.h"

#include "foundation/MainExecutor.h"
#include "foundation/UndoManager.h"

#include "objectstore/InMemoryStore.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace lk;
using lk::test::key;

namespace {
using Type = ManagedObjectContext::ConcurrencyType;

class ChildContext : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        test::StoreFixture::SetUp();
        // A saved note with a tag; the parent is the fixture's context.
        note = insert("Note");
        note->setValue(QStringLiteral("saved"), key("title"));
        tag = insert("Tag");
        tag->setValue(QStringLiteral("t"), key("name"));
        note->addToMany(key("tags"), tag);
        save();
        noteID = note->objectID();
        tagID = tag->objectID();
    }

    // The title of the note as a fresh context on the same store reads it.
    QString titleOnDisk(const ObjectID &id)
    {
        ManagedObjectContext reader(coordinator, env.get());
        ManagedObject *o = reader.existingObjectWithID(id);
        return o ? o->valueForKey(key("title")).toString() : QStringLiteral("<none>");
    }

    ManagedObject *note = nullptr;
    ManagedObject *tag = nullptr;
    ObjectID noteID, tagID;
};
} // namespace

TEST_F(ChildContext, ReadsTheParentsUnsavedState)
{
    note->setValue(QStringLiteral("edited"), key("title"));
    ManagedObject *fresh = insert("Note");
    fresh->setValue(QStringLiteral("unsaved"), key("title"));
    fresh->addToMany(key("tags"), tag);
    const ObjectID freshID = fresh->objectID();
    ASSERT_TRUE(freshID.isTemporary());

    // A private child on its own thread; the confined parent answers inline.
    ManagedObjectContext child(Type::PrivateQueue, context.get());
    EXPECT_EQ(child.parentContext(), context.get());
    child.performAndWait([&] {
        QStringList titles;
        for (ManagedObject *o : child.executeFetchRequest(FetchRequest(key("Note"))))
            titles.append(o->valueForKey(key("title")).toString());
        titles.sort();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("edited"), QStringLiteral("unsaved")}));
        EXPECT_EQ(child.countForFetchRequest(FetchRequest(key("Note"))), 2);

        // The parent's unsaved object is found by its temporary id, with
        // its relationships.
        ManagedObject *inChild = child.existingObjectWithID(freshID);
        ASSERT_NE(inChild, nullptr);
        EXPECT_FALSE(inChild->isInserted());
        EXPECT_EQ(inChild->valueForKey(key("title")).toString(), QStringLiteral("unsaved"));
        ManagedObject *childTag = child.existingObjectWithID(tagID);
        ASSERT_NE(childTag, nullptr);
        EXPECT_EQ(childTag->toMany(key("notes")).size(), 2);
    });
}

TEST_F(ChildContext, SaveBecomesTheParentsPendingChangesAndReachesDiskWithTheParentsSave)
{
    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    int parentChanges = 0;
    env->notificationCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context.get(),
        [&](const Notification &) { ++parentChanges; }, this);

    ObjectID facetID;
    auto child = std::make_unique<ManagedObjectContext>(Type::PrivateQueue, context.get());
    child->performAndWait([&, c = child.get()] {
        ManagedObject *n = c->existingObjectWithID(noteID);
        n->setValue(QStringLiteral("from child"), key("title"));
        ManagedObject *facet = c->insertNewObject(key("Facet"));
        facet->setValue(7, key("orderIndex"));
        facet->setToOne(key("note"), n);
        c->deleteObject(c->existingObjectWithID(tagID));
        Error error;
        ASSERT_TRUE(c->save(&error)) << error.toString().toStdString();
        facetID = facet->objectID();
        EXPECT_FALSE(c->hasChanges());
    });
    ASSERT_TRUE(facetID.isTemporary());

    // Pending in the parent, not yet on disk, and not undoable there.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(note->isUpdated());
    EXPECT_EQ(note->valueForKey(key("title")).toString(), QStringLiteral("from child"));
    ManagedObject *facet = context->objectRegisteredForID(facetID);
    ASSERT_NE(facet, nullptr);
    EXPECT_TRUE(facet->isInserted());
    EXPECT_EQ(facet->valueForKey(key("orderIndex")).toInt(), 7);
    EXPECT_EQ(facet->toOne(key("note")), note);
    EXPECT_TRUE(note->toMany(key("facets")).contains(facet));
    EXPECT_TRUE(tag->isDeleted());
    EXPECT_TRUE(note->toMany(key("tags")).isEmpty());
    EXPECT_GE(parentChanges, 1);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(titleOnDisk(noteID), QStringLiteral("saved"));
    EXPECT_EQ(titleOnDisk(tagID), QStringLiteral("")); // the tag row is still there

    save();
    EXPECT_EQ(titleOnDisk(noteID), QStringLiteral("from child"));
    EXPECT_EQ(titleOnDisk(tagID), QStringLiteral("<none>"));
    env->notificationCenter().removeObserversOwnedBy(this);
    context->setUndoManager(nullptr);
    child.reset();
    reopen();
    ManagedObject *reread =
        context->existingObjectWithID(ObjectID(noteID.entity(), store, noteID.key(), false));
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->toMany(key("facets")).size(), 1);
    EXPECT_EQ((*reread->toMany(key("facets")).begin())->valueForKey(key("orderIndex")).toInt(), 7);
}

TEST_F(ChildContext, TemporaryIdsOfTheChildStillResolveAfterTheParentSaved)
{
    ManagedObjectContext child(Type::PrivateQueue, context.get());
    ManagedObject *childFacet = nullptr;
    ObjectID temporaryID;
    child.performAndWait([&] {
        childFacet = child.insertNewObject(key("Facet"));
        childFacet->setValue(1, key("orderIndex"));
        ASSERT_TRUE(child.save());
        temporaryID = childFacet->objectID();
    });
    save(); // the parent's object gets its permanent id
    ManagedObject *parentFacet = context->objectRegisteredForID(temporaryID);
    ASSERT_NE(parentFacet, nullptr);
    EXPECT_FALSE(parentFacet->objectID().isTemporary());

    child.performAndWait([&] {
        childFacet->setValue(2, key("orderIndex"));
        Error error;
        ASSERT_TRUE(child.save(&error)) << error.toString().toStdString();
    });
    EXPECT_EQ(parentFacet->valueForKey(key("orderIndex")).toInt(), 2);
    EXPECT_TRUE(parentFacet->isUpdated());
}

TEST_F(ChildContext, ChildOfAMainQueueParentSavesFromItsWorkerThread)
{
    ManagedObjectContext parent(Type::MainQueue, coordinator, env.get());
    ManagedObjectContext child(Type::PrivateQueue, &parent);
    std::atomic<bool> done{false};
    child.perform([&] {
        child.existingObjectWithID(noteID)->setValue(QStringLiteral("daily"), key("title"));
        EXPECT_TRUE(child.save());
        child.reset();
        done = true;
    });
    // The child waits on the main thread for every read and for the push.
    ASSERT_TRUE(pumpEventsUntil([&] { return done.load(); }, 60000));
    ManagedObject *inParent = parent.existingObjectWithID(noteID);
    EXPECT_EQ(inParent->valueForKey(key("title")).toString(), QStringLiteral("daily"));
    EXPECT_TRUE(inParent->isUpdated());
}

namespace {
// An in-memory store that notes the threads that read it.
class ThreadNotingStore : public InMemoryStore
{
public:
    using InMemoryStore::InMemoryStore;

    StoreFetchResult fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *error) override
    {
        note();
        return InMemoryStore::fetchRows(request, sink, error);
    }
    bool fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                           const std::vector<qint64> &keys, const RowSink &sink, Error *error) override
    {
        note();
        ++batchReads;
        return InMemoryStore::fetchRowsWithKeys(entity, toOne, keys, sink, error);
    }
    bool loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error) override
    {
        ++rowReads;
        return InMemoryStore::loadRow(root, key, row, error);
    }
    bool loadToMany(const EntityDescription *entity, qint64 key, const RelationshipDescription *relationship,
                    const RowSink &sink, Error *error) override
    {
        ++toManyReads;
        return InMemoryStore::loadToMany(entity, key, relationship, sink, error);
    }
    std::atomic<int> batchReads{0};
    std::atomic<int> rowReads{0};
    std::atomic<int> toManyReads{0};
    std::set<std::thread::id> readers()
    {
        std::lock_guard lock(m_mutex);
        return m_readers;
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_readers.clear();
    }

private:
    void note()
    {
        std::lock_guard lock(m_mutex);
        m_readers.insert(std::this_thread::get_id());
    }
    std::mutex m_mutex;
    std::set<std::thread::id> m_readers;
};
} // namespace

// A background child's batch reads go to the stores from its own thread;
// the main thread only lays the parent's unsaved state over the rows, which
// the child must still see: a changed facet as the parent has it, a deleted
// one gone, an inserted one present.
TEST_F(ChildContext, ABackgroundChildReadsTheStoresOnItsOwnThreadAndSeesTheParentsChanges)
{
    auto owned = std::make_unique<ThreadNotingStore>(test::testModel());
    ThreadNotingStore *noting = owned.get();
    auto shared = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    ASSERT_NE(shared->addPersistentStore(std::move(owned)), nullptr);
    {
        ManagedObjectContext writer(shared, env.get());
        for (const char *title : {"a", "b"}) {
            ManagedObject *n = writer.insertNewObject(key("Note"));
            n->setValue(key(title), key("title"));
            for (int order : {1, 2}) {
                ManagedObject *facet = writer.insertNewObject(key("Facet"));
                facet->setValue(order + (title[0] == 'b' ? 2 : 0), key("orderIndex"));
                facet->setToOne(key("note"), n);
            }
        }
        ASSERT_TRUE(writer.save());
    }

    ManagedObjectContext parent(Type::MainQueue, shared, env.get());
    std::map<int, ManagedObject *> facetByOrder;
    ManagedObject *noteA = nullptr;
    for (ManagedObject *facet : parent.executeFetchRequest(FetchRequest(key("Facet"))))
        facetByOrder[facet->valueForKey(key("orderIndex")).toInt()] = facet;
    noteA = facetByOrder.at(1)->toOne(key("note"));
    facetByOrder.at(1)->setValue(10, key("orderIndex"));
    parent.deleteObject(facetByOrder.at(3));
    ManagedObject *fresh = parent.insertNewObject(key("Facet"));
    fresh->setValue(5, key("orderIndex"));
    fresh->setToOne(key("note"), noteA);
    parent.processPendingChanges();
    noting->forget();

    ManagedObjectContext child(Type::PrivateQueue, &parent);
    std::map<QString, std::multiset<int>> facetsOfNote;
    std::thread::id childThread;
    std::atomic<bool> done{false};
    child.perform([&] {
        childThread = std::this_thread::get_id();
        Error error;
        const QList<ManagedObject *> notes = child.executeFetchRequest(FetchRequest(key("Note")), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        child.prefetchToMany(notes, key("facets"), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        for (ManagedObject *n : notes) {
            std::multiset<int> &orders = facetsOfNote[n->valueForKey(key("title")).toString()];
            // Loaded by the batch read: reading them reads nothing more.
            EXPECT_TRUE(n->isToManyLoaded(n->entity()->relationshipNamed(key("facets"))));
            for (ManagedObject *facet : n->toMany(key("facets")))
                orders.insert(facet->valueForKey(key("orderIndex")).toInt());
        }
        done = true;
    });
    ASSERT_TRUE(pumpEventsUntil([&] { return done.load(); }, 60000));

    EXPECT_EQ(facetsOfNote[key("a")], (std::multiset<int>{2, 5, 10}));
    EXPECT_EQ(facetsOfNote[key("b")], (std::multiset<int>{4}));
    EXPECT_EQ(noting->readers(), (std::set<std::thread::id>{childThread}));
}

// A child's save of many objects that its parent holds only as faults
// reads them into the parent in one batch, not a row at a time, and the
// parent still knows their stored values as the committed ones.
TEST_F(ChildContext, APushOfObjectsTheParentHoldsAsFaultsReadsThemInOneBatch)
{
    auto owned = std::make_unique<ThreadNotingStore>(test::testModel());
    ThreadNotingStore *noting = owned.get();
    auto shared = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    ASSERT_NE(shared->addPersistentStore(std::move(owned)), nullptr);
    QList<ObjectID> ids;
    {
        ManagedObjectContext writer(shared, env.get());
        QList<ManagedObject *> made;
        for (int i = 0; i < 20; ++i) {
            ManagedObject *n = writer.insertNewObject(key("Note"));
            n->setValue(QStringLiteral("old %1").arg(i), key("title"));
            made.append(n);
        }
        ASSERT_TRUE(writer.save());
        for (ManagedObject *n : made)
            ids.append(n->objectID());
    }

    ManagedObjectContext parent(Type::MainQueue, shared, env.get());
    ManagedObjectContext child(Type::MainQueue, &parent);
    Error error;
    const QList<ManagedObject *> notes = child.existingObjectsWithIDs(ids, &error);
    ASSERT_EQ(notes.size(), ids.size()) << error.toString().toStdString();
    for (ManagedObject *n : notes)
        n->setValue(n->valueForKey(key("title")).toString().replace(QStringLiteral("old"), QStringLiteral("new")),
                    key("title"));
    noting->batchReads = 0;
    noting->rowReads = 0;
    ASSERT_TRUE(child.save(&error)) << error.toString().toStdString();

    EXPECT_EQ(noting->rowReads.load(), 0);
    EXPECT_EQ(noting->batchReads.load(), 1);
    for (int i = 0; i < ids.size(); ++i) {
        ManagedObject *n = parent.objectRegisteredForID(ids.at(i));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->valueForKey(key("title")).toString(), QStringLiteral("new %1").arg(i));
        EXPECT_EQ(n->committedValues({key("title")}).value(key("title")).toString(), QStringLiteral("old %1").arg(i));
    }
    ASSERT_TRUE(parent.save(&error)) << error.toString().toStdString();
    ManagedObjectContext reader(shared, env.get());
    EXPECT_EQ(reader.existingObjectWithID(ids.at(7))->valueForKey(key("title")).toString(), QStringLiteral("new 7"));
}

// Validating a save of many objects reads their required targets and their
// counted members together, not once per object, and still refuses what
// breaks a rule.
TEST_F(ChildContext, ValidatingASaveReadsWhatItChecksInBatches)
{
    auto owned = std::make_unique<ThreadNotingStore>(test::testModel());
    ThreadNotingStore *noting = owned.get();
    auto shared = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    ASSERT_NE(shared->addPersistentStore(std::move(owned)), nullptr);
    constexpr int deckCount = 20;
    {
        ManagedObjectContext writer(shared, env.get());
        for (int i = 0; i < deckCount; ++i) {
            ManagedObject *deck = writer.insertNewObject(key("Deck"));
            deck->setValue(QStringLiteral("deck %1").arg(i), key("name"));
            for (int j = 0; j < 2; ++j)
                writer.insertNewObject(key("Card"))->setToOne(key("deck"), deck);
        }
        Error error;
        ASSERT_TRUE(writer.save(&error)) << error.toString().toStdString();
    }
    struct Case
    {
        const char *name;
        const char *entity;
    };
    // Changed cards need their decks (a required to-one), changed decks the
    // count of their cards (a required to-many).
    for (const Case &c : {Case{"cards", "Card"}, Case{"decks", "Deck"}}) {
        SCOPED_TRACE(c.name);
        ManagedObjectContext context(shared, env.get());
        const QList<ManagedObject *> changed = context.executeFetchRequest(FetchRequest(key(c.entity)));
        ASSERT_EQ(changed.size(), c.entity == QLatin1String("Card") ? 2 * deckCount : deckCount);
        for (ManagedObject *o : changed)
            o->setValue(o->valueForKey(key("name")).toString() + QStringLiteral("!"), key("name"));
        noting->rowReads = 0;
        noting->toManyReads = 0;
        Error error;
        ASSERT_TRUE(context.save(&error)) << error.toString().toStdString();
        EXPECT_EQ(noting->rowReads.load(), 0);
        EXPECT_EQ(noting->toManyReads.load(), 0);
    }
    // The rules still hold: a changed card without a deck and a changed
    // deck without cards are refused beside the many that pass.
    ManagedObjectContext context(shared, env.get());
    const QList<ManagedObject *> cards = context.executeFetchRequest(FetchRequest(key("Card")));
    for (ManagedObject *card : cards)
        card->setValue(QStringLiteral("again"), key("name"));
    ManagedObject *orphan = cards.first();
    ManagedObject *deck = orphan->toOne(orphan->entity()->relationshipNamed(key("deck")));
    orphan->setToOne(key("deck"), nullptr);
    for (ManagedObject *card : cards)
        if (card != orphan && card->toOne(card->entity()->relationshipNamed(key("deck"))) == deck)
            context.deleteObject(card);
    Error error;
    EXPECT_FALSE(context.save(&error));
    EXPECT_EQ(error.code(), ManagedObjectContext::ValidationMultipleErrorsError) << error.toString().toStdString();
}

// A parent that already holds the objects and relationships a child's batch
// read asks for answers from memory: the store is not read at all, and the
// child sees the parent's unsaved state just the same.
TEST_F(ChildContext, ABatchReadOfWhatTheParentHoldsReadsNoStore)
{
    auto owned = std::make_unique<ThreadNotingStore>(test::testModel());
    ThreadNotingStore *noting = owned.get();
    auto shared = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    ASSERT_NE(shared->addPersistentStore(std::move(owned)), nullptr);
    {
        ManagedObjectContext writer(shared, env.get());
        ManagedObject *n = writer.insertNewObject(key("Note"));
        n->setValue(key("a"), key("title"));
        for (int order : {1, 2}) {
            ManagedObject *facet = writer.insertNewObject(key("Facet"));
            facet->setValue(order, key("orderIndex"));
            facet->setToOne(key("note"), n);
        }
        ASSERT_TRUE(writer.save());
    }

    ManagedObjectContext parent(Type::MainQueue, shared, env.get());
    const QList<ManagedObject *> notes = parent.executeFetchRequest(FetchRequest(key("Note")));
    ASSERT_EQ(notes.size(), 1);
    ManagedObject *note = notes.first();
    std::map<int, ManagedObject *> facetByOrder;
    for (ManagedObject *facet : note->toMany(key("facets")))
        facetByOrder[facet->valueForKey(key("orderIndex")).toInt()] = facet;
    ASSERT_EQ(facetByOrder.size(), 2u);
    facetByOrder.at(1)->setValue(10, key("orderIndex"));
    parent.deleteObject(facetByOrder.at(2));
    ManagedObject *fresh = parent.insertNewObject(key("Facet"));
    fresh->setValue(5, key("orderIndex"));
    fresh->setToOne(key("note"), note);
    note->setValue(key("changed"), key("title"));
    parent.processPendingChanges();
    noting->forget();

    ManagedObjectContext child(Type::MainQueue, &parent);
    Error error;
    const QList<ManagedObject *> inChild = child.existingObjectsWithIDs({note->objectID()}, &error);
    ASSERT_EQ(inChild.size(), 1);
    ASSERT_NE(inChild.first(), nullptr) << error.toString().toStdString();
    EXPECT_EQ(inChild.first()->valueForKey(key("title")).toString(), key("changed"));
    child.prefetchToMany(inChild, key("facets"), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
    EXPECT_TRUE(inChild.first()->isToManyLoaded(inChild.first()->entity()->relationshipNamed(key("facets"))));
    std::multiset<int> orders;
    for (ManagedObject *facet : inChild.first()->toMany(key("facets")))
        orders.insert(facet->valueForKey(key("orderIndex")).toInt());
    EXPECT_EQ(orders, (std::multiset<int>{5, 10}));
    EXPECT_TRUE(noting->readers().empty());
}

// A child on its parent's thread takes its objects' values straight from
// the parent's objects; each side keeps its own: a change on either side,
// the end of the child, or a reset of the parent leaves the other's values
// as they were.
TEST_F(ChildContext, ValuesTakenFromTheParentStayEachSidesOwn)
{
    note->setValue(1, key("big"));
    note->setValue(QByteArray("picture bytes"), key("picture"));
    ManagedObject *facet = insert("Facet");
    facet->setValue(key("f"), key("content"));
    facet->setToOne(key("note"), note);
    save();

    ManagedObjectContext parent(Type::MainQueue, coordinator, env.get());
    ManagedObject *theirs = parent.existingObjectWithID(noteID);
    ASSERT_NE(theirs, nullptr);
    const QSet<ManagedObject *> theirFacets = theirs->toMany(key("facets"));
    ASSERT_EQ(theirFacets.size(), 1);
    ManagedObject *theirFacet = *theirFacets.begin();

    auto child = std::make_unique<ManagedObjectContext>(Type::MainQueue, &parent);
    Error error;
    const QList<ManagedObject *> read = child->existingObjectsWithIDs({noteID}, &error);
    ASSERT_EQ(read.size(), 1);
    ManagedObject *mine = read.first();
    ASSERT_NE(mine, nullptr) << error.toString().toStdString();
    child->prefetchToMany(read, key("facets"), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
    const QSet<ManagedObject *> myFacets = mine->toMany(key("facets"));
    ASSERT_EQ(myFacets.size(), 1);
    ManagedObject *myFacet = *myFacets.begin();

    mine->setValue(key("child's"), key("title"));
    theirs->setValue(2, key("big"));
    theirFacet->setValue(key("parent's"), key("content"));
    EXPECT_EQ(theirs->valueForKey(key("title")).toString(), key("saved"));
    EXPECT_EQ(mine->valueForKey(key("title")).toString(), key("child's"));
    EXPECT_EQ(mine->valueForKey(key("big")).toLongLong(), 1);
    EXPECT_EQ(theirs->valueForKey(key("big")).toLongLong(), 2);
    EXPECT_EQ(myFacet->valueForKey(key("content")).toString(), key("f"));
    EXPECT_EQ(theirFacet->valueForKey(key("content")).toString(), key("parent's"));
    // Data kept outside the row reads the same on both sides.
    EXPECT_EQ(mine->valueForKey(key("picture")).toByteArray(), QByteArray("picture bytes"));
    EXPECT_EQ(theirs->valueForKey(key("picture")).toByteArray(), QByteArray("picture bytes"));

    child.reset();
    theirs->setValue(3, key("big"));
    EXPECT_EQ(theirs->valueForKey(key("big")).toLongLong(), 3);
    EXPECT_EQ(theirs->valueForKey(key("title")).toString(), key("saved"));

    // A child's values outlive the parent's objects, and its memory's reuse.
    ManagedObjectContext second(Type::MainQueue, &parent);
    const QList<ManagedObject *> again = second.existingObjectsWithIDs({noteID}, &error);
    ASSERT_EQ(again.size(), 1);
    ASSERT_NE(again.first(), nullptr);
    parent.reset();
    for (int i = 0; i < 3; ++i)
        parent.executeFetchRequest(FetchRequest(key("Note")));
    EXPECT_EQ(again.first()->valueForKey(key("big")).toLongLong(), 3);
    EXPECT_EQ(again.first()->valueForKey(key("title")).toString(), key("saved"));
    again.first()->setValue(4, key("big"));
    EXPECT_EQ(again.first()->valueForKey(key("big")).toLongLong(), 4);
    EXPECT_EQ(again.first()->valueForKey(key("picture")).toByteArray(), QByteArray("picture bytes"));
}

// A relationship the parent holds loaded and empty comes to the child loaded
// and empty with the object's row; every other one, even an empty-looking
// one, is still asked for when read, and the child's additions to an empty
// one reach the parent and the disk.
TEST_F(ChildContext, RelationshipsTheParentHoldsEmptyArriveLoadedAndEverythingElseStillLoads)
{
    // The fixture's note has a tag and no facets; a second note has two
    // facets, read below only by the child; a third loses its one facet in
    // the parent, unsaved.
    ManagedObject *full = insert("Note");
    for (int order : {1, 2}) {
        ManagedObject *facet = insert("Facet");
        facet->setValue(order, key("orderIndex"));
        facet->setToOne(key("note"), full);
    }
    ManagedObject *emptied = insert("Note");
    ManagedObject *doomed = insert("Facet");
    doomed->setToOne(key("note"), emptied);
    save();
    const ObjectID fullID = full->objectID();
    const ObjectID emptiedID = emptied->objectID();
    // A parent that has read nothing yet.
    ManagedObjectContext parent(coordinator, env.get());
    ManagedObject *parentNote = parent.existingObjectWithID(noteID);
    ASSERT_NE(parentNote, nullptr);
    ASSERT_EQ(parentNote->toMany(key("facets")).size(), 0);
    ASSERT_EQ(parentNote->toMany(key("tags")).size(), 1);
    ManagedObject *parentEmptied = parent.existingObjectWithID(emptiedID);
    ASSERT_EQ(parentEmptied->toMany(key("facets")).size(), 1);
    parent.deleteObject(*parentEmptied->toMany(key("facets")).begin());
    parent.processPendingChanges();

    ManagedObjectContext child(Type::MainQueue, &parent);
    Error error;
    const QList<ManagedObject *> notes = child.existingObjectsWithIDs({noteID, fullID, emptiedID}, &error);
    ASSERT_EQ(notes.size(), 3);
    for (ManagedObject *n : notes)
        ASSERT_NE(n, nullptr) << error.toString().toStdString();
    auto loaded = [](ManagedObject *o, const char *name) {
        return o->isToManyLoaded(o->entity()->relationshipNamed(key(name)));
    };
    EXPECT_TRUE(loaded(notes[0], "facets"));
    EXPECT_FALSE(loaded(notes[0], "tags"));
    EXPECT_FALSE(loaded(notes[1], "facets"));
    EXPECT_EQ(notes[0]->toMany(key("facets")).size(), 0);
    EXPECT_EQ(notes[0]->toMany(key("tags")).size(), 1);
    std::multiset<int> orders;
    for (ManagedObject *facet : notes[1]->toMany(key("facets"))) {
        orders.insert(facet->valueForKey(key("orderIndex")).toInt());
        // The facet's own to-many without inverse was never loaded in the
        // parent either.
        EXPECT_FALSE(loaded(facet, "media"));
    }
    EXPECT_EQ(orders, (std::multiset<int>{1, 2}));
    EXPECT_EQ(notes[2]->toMany(key("facets")).size(), 0);

    ManagedObject *added = child.insertNewObject(key("Facet"));
    added->setValue(7, key("orderIndex"));
    added->setToOne(key("note"), notes[0]);
    ASSERT_TRUE(child.save(&error)) << error.toString().toStdString();
    ASSERT_EQ(parentNote->toMany(key("facets")).size(), 1);
    ASSERT_TRUE(parent.save(&error)) << error.toString().toStdString();
    ManagedObjectContext reader(coordinator, env.get());
    const QSet<ManagedObject *> onDisk = reader.existingObjectWithID(noteID)->toMany(key("facets"));
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ((*onDisk.begin())->valueForKey(key("orderIndex")).toInt(), 7);
}

// The members of a to-many a child reads from its parent come with the
// parent's current state, whether the parent runs on the child's thread
// (and hands its objects over directly) or on another one (and sends rows):
// unsaved values, to-ones that resolve to the child's own objects, and
// to-manys the parent holds loaded and empty arriving loaded. A member the
// child holds as a fault is filled; one it holds loaded keeps its state.
TEST_F(ChildContext, ToManyMembersComeWithTheParentsStateOnEitherThread)
{
    std::vector<ManagedObject *> facets;
    for (int order : {1, 2, 3}) {
        facets.push_back(insert("Facet"));
        facets.back()->setValue(order, key("orderIndex"));
        facets.back()->setToOne(key("note"), note);
    }
    save();
    std::vector<ObjectID> facetIDs;
    for (ManagedObject *f : facets)
        facetIDs.push_back(f->objectID());
    auto facet = [&](ManagedObjectContext &c, int i) { return c.existingObjectWithID(facetIDs[size_t(i)]); };
    auto loaded = [](ManagedObject *o, const char *name) {
        return o->isToManyLoaded(o->entity()->relationshipNamed(key(name)));
    };
    for (const Type type : {Type::MainQueue, Type::PrivateQueue}) {
        SCOPED_TRACE(type == Type::MainQueue ? "same thread" : "another thread");
        // The parent: facet 0 changed and its media read (none), unsaved.
        ManagedObjectContext parent(Type::MainQueue, coordinator, env.get());
        facet(parent, 0)->setValue(10, key("orderIndex"));
        ASSERT_TRUE(facet(parent, 0)->toMany(key("media")).isEmpty());
        ASSERT_EQ(parent.existingObjectWithID(noteID)->toMany(key("facets")).size(), 3);
        parent.processPendingChanges();

        ManagedObjectContext child(type, &parent);
        std::atomic<bool> done{false};
        child.perform([&] {
            ManagedObject *fault = child.objectWithID(facetIDs[1]);
            EXPECT_TRUE(fault->isFault());
            ManagedObject *edited = facet(child, 2);
            edited->setValue(30, key("orderIndex"));

            ManagedObject *childNote = child.existingObjectWithID(noteID);
            const QSet<ManagedObject *> members = childNote->toMany(key("facets"));
            EXPECT_EQ(members.size(), 3);
            EXPECT_TRUE(members.contains(fault));
            EXPECT_TRUE(members.contains(edited));
            std::map<int, ManagedObject *> byOrder;
            for (ManagedObject *m : members) {
                EXPECT_EQ(m->managedObjectContext(), &child);
                EXPECT_FALSE(m->isFault());
                EXPECT_EQ(m->toOne(key("note")), childNote);
                byOrder[m->valueForKey(key("orderIndex")).toInt()] = m;
            }
            if (byOrder.count(10) && byOrder.count(2) && byOrder.count(30)) {
                EXPECT_EQ(byOrder[2], fault);
                EXPECT_TRUE(loaded(byOrder[10], "media"));
                EXPECT_FALSE(loaded(byOrder[2], "media"));
                EXPECT_TRUE(byOrder[30]->hasChanges());
            } else {
                ADD_FAILURE() << "orders read: " << byOrder.size();
            }
            done = true;
        });
        // A child on its own thread waits on the main thread for each read.
        ASSERT_TRUE(pumpEventsUntil([&] { return done.load(); }, 60000));
    }
}

// A child's did-save names each updated object's changed keys by its URI,
// whichever way the map is read, and an object the parent has not saved yet
// goes by its temporary URI.
TEST_F(ChildContext, DidSaveOfAChildMapsChangedKeysByUri)
{
    ManagedObject *unsaved = insert("Note");
    context->processPendingChanges();
    ManagedObjectContext child(Type::MainQueue, context.get());
    std::vector<Notification> saves;
    env->notificationCenter().addObserver(ManagedObjectContext::DidSaveNotification, &child,
                                          [&](const Notification &n) { saves.push_back(n); });
    ManagedObject *childNote = child.existingObjectWithID(noteID);
    ManagedObject *childUnsaved = child.existingObjectWithID(unsaved->objectID());
    ASSERT_TRUE(childNote && childUnsaved);
    childNote->setValue(key("new"), key("title"));
    childNote->setValue(3, key("small"));
    childUnsaved->setValue(key("x"), key("title"));
    Error error;
    ASSERT_TRUE(child.save(&error)) << error.toString().toStdString();
    ASSERT_EQ(saves.size(), 1u);

    const QVariant held = saves[0].userInfo.value(ManagedObjectContext::ChangedKeysKey);
    ASSERT_TRUE(held.canConvert<QVariantMap>());
    for (const QVariantMap &map : {held.toMap(), held.value<QVariantMap>()}) {
        ASSERT_EQ(map.size(), 2);
        QStringList noteKeys = map.value(noteID.uriRepresentation()).toStringList();
        noteKeys.sort();
        EXPECT_EQ(noteKeys, (QStringList{key("small"), key("title")}));
        EXPECT_TRUE(unsaved->objectID().isTemporary());
        EXPECT_EQ(map.value(unsaved->objectID().uriRepresentation()).toStringList(), QStringList{key("title")});
    }
}

// A child made for one edit of the user's brings its save into the
// parent's undo history: one undo takes the whole save back (new objects,
// changed values, relationships, deletions), one redo puts it back.
TEST_F(ChildContext, ASaveOfAChildMadeForAnEditIsOneUndoStepOfTheParent)
{
    UndoManager undo(env->notificationCenter());
    context->setUndoManager(&undo);
    ManagedObjectContext child(Type::Confinement, context.get());
    child.setParentRegistersUndo(true);
    ManagedObject *n = child.existingObjectWithID(noteID);
    n->setValue(QStringLiteral("from child"), key("title"));
    ManagedObject *facet = child.insertNewObject(key("Facet"));
    facet->setToOne(key("note"), n);
    child.deleteObject(child.existingObjectWithID(tagID));
    undo.beginUndoGrouping();
    Error error;
    ASSERT_TRUE(child.save(&error)) << error.toString().toStdString();
    context->processPendingChanges();
    undo.endUndoGrouping();
    ManagedObject *pushed = context->objectRegisteredForID(facet->objectID());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(undo.undoCount(), 1);

    context->undo();
    EXPECT_EQ(note->valueForKey(key("title")).toString(), QStringLiteral("saved"));
    EXPECT_TRUE(note->toMany(key("facets")).isEmpty());
    EXPECT_FALSE(tag->isDeleted());
    EXPECT_EQ(note->toMany(key("tags")), QSet<ManagedObject *>{tag});
    EXPECT_TRUE(context->insertedObjects().isEmpty());
    EXPECT_TRUE(context->deletedObjects().isEmpty());

    context->redo();
    EXPECT_EQ(note->valueForKey(key("title")).toString(), QStringLiteral("from child"));
    EXPECT_EQ(note->toMany(key("facets")), QSet<ManagedObject *>{pushed});
    EXPECT_TRUE(tag->isDeleted());
    save();
    EXPECT_EQ(titleOnDisk(noteID), QStringLiteral("from child"));
    context->setUndoManager(nullptr);
}
