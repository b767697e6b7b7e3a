#include "ObjectStoreFixture.h"

#include "objectstore/internal/IdentityMap.h"

#include <QHash>
#include <QSet>

#include <random>

using namespace lk;
using lk::test::key;

namespace {

class IdentityMapTest : public test::StoreFixture
{
protected:
    // Objects that only carry ids: unloaded faults of the fixture's context.
    ManagedObject *objectFor(const char *entity, qint64 rowKey)
    {
        return context->objectWithID(ObjectID(context->model().entityNamed(key(entity)), store, rowKey, false));
    }

    // The map answers exactly what a plain hash of the same entries answers,
    // for filed ids, removed ids and ids never filed, and lists each object once.
    static void expectSameAs(const IdentityMap &map, const QHash<ObjectID, ManagedObject *> &reference,
                             const std::vector<ManagedObject *> &all)
    {
        ASSERT_EQ(map.size(), reference.size());
        for (ManagedObject *o : all)
            ASSERT_EQ(map.value(o->objectID()), reference.value(o->objectID())) << o->objectID().uriPath().toStdString();
        QList<ManagedObject *> listed;
        for (ManagedObject *o : map)
            listed.append(o);
        ASSERT_EQ(listed.size(), reference.size());
        const QSet<ManagedObject *> listedSet(listed.begin(), listed.end());
        const QList<ManagedObject *> expected = reference.values();
        EXPECT_EQ(listedSet, QSet<ManagedObject *>(expected.begin(), expected.end()));
        const QList<ManagedObject *> values = map.values();
        EXPECT_EQ(QSet<ManagedObject *>(values.begin(), values.end()), listedSet);
    }
};

} // namespace

// Growth, removals that leave marked slots behind, reuse of those slots and
// rehashes in place, against a plain hash doing the same.
TEST_F(IdentityMapTest, AgreesWithAPlainHashThroughGrowthRemovalsAndReinsertions)
{
    std::vector<ManagedObject *> all;
    for (qint64 k = 1; k <= 1500; ++k) {
        all.push_back(objectFor("Note", k));
        all.push_back(objectFor("Facet", k)); // the same keys in another table
    }
    IdentityMap map;
    QHash<ObjectID, ManagedObject *> reference;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.value(all.front()->objectID()), nullptr);
    expectSameAs(map, reference, all);

    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(all.begin(), all.end(), random);
        // File two thirds, then take out half of what is filed. Odd rounds
        // file through valueOrInsert, which makes an object only for an id
        // not filed yet; one round reserves room first.
        if (round == 3)
            map.reserve(all.size());
        for (size_t i = 0; i < all.size() * 2 / 3; ++i) {
            if (round % 2 == 0) {
                map.insert(all[i]);
            } else {
                bool made = false;
                ManagedObject *filed = map.valueOrInsert(all[i]->objectID(), [&] {
                    made = true;
                    return all[i];
                });
                ASSERT_EQ(filed, all[i]);
                ASSERT_EQ(made, !reference.contains(all[i]->objectID()));
            }
            reference.insert(all[i]->objectID(), all[i]);
        }
        expectSameAs(map, reference, all);
        std::shuffle(all.begin(), all.end(), random);
        for (size_t i = 0; i < all.size() / 2; ++i) {
            map.remove(all[i]->objectID());
            reference.remove(all[i]->objectID());
        }
        expectSameAs(map, reference, all);
    }
    map.clear();
    reference.clear();
    expectSameAs(map, reference, all);
    map.insert(all.front());
    EXPECT_EQ(map.value(all.front()->objectID()), all.front());
}

// Ids are equal across an entity hierarchy: an id read from a foreign key
// names the root entity and must find the object of the sub-entity.
TEST_F(IdentityMapTest, FindsObjectsOfSubEntitiesByTheirRootsIdAndReplacesOnEqualIds)
{
    ManagedObject *smart = objectFor("SmartItem", 5);
    ManagedObject *manual = objectFor("ManualItem", 6);
    IdentityMap map;
    map.insert(smart);
    map.insert(manual);
    const EntityDescription *item = context->model().entityNamed(key("Item"));
    EXPECT_EQ(map.value(ObjectID(item, store, 5, false)), smart);
    EXPECT_EQ(map.value(ObjectID(item, store, 6, false)), manual);
    EXPECT_EQ(map.value(ObjectID(item, store, 5, true)), nullptr);  // a temporary id with the same number
    EXPECT_EQ(map.value(ObjectID(item, nullptr, 5, false)), nullptr); // another store
    // Another object under an equal id (here: of another context) takes
    // the entry's place.
    ManagedObjectContext other(coordinator, env.get());
    ManagedObject *twin = other.objectWithID(smart->objectID());
    ASSERT_NE(twin, smart);
    map.insert(twin);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(ObjectID(item, store, 5, false)), twin);
    map.remove(ObjectID(item, store, 5, false));
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(smart->objectID()), nullptr);
    EXPECT_EQ(map.value(manual->objectID()), manual);
}

// The context's own map through a save: one entry per object, each found by
// its permanent id and by the same pointer when fetched again; deleted ones
// leave it.
TEST_F(IdentityMapTest, ContextKeepsOneEntryPerObjectAcrossTheSaveThatMakesIdsPermanent)
{
    // A child makes the parent remember former temporary ids.
    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context.get());
    std::vector<ManagedObject *> tags;
    std::vector<ObjectID> temporary;
    for (int i = 0; i < 300; ++i) {
        tags.push_back(insert("Tag"));
        tags.back()->setValue(QString::number(i), key("name"));
        temporary.push_back(tags.back()->objectID());
    }
    EXPECT_EQ(context->registeredObjects().size(), 300);
    save();
    EXPECT_EQ(context->registeredObjects().size(), 300);
    for (size_t i = 0; i < tags.size(); ++i) {
        ASSERT_FALSE(tags[i]->objectID().isTemporary());
        EXPECT_EQ(context->objectRegisteredForID(tags[i]->objectID()), tags[i]);
        EXPECT_EQ(context->objectRegisteredForID(temporary[i]), tags[i]);
    }
    const QList<ManagedObject *> fetched = fetchAll("Tag");
    EXPECT_EQ(QSet<ManagedObject *>(fetched.begin(), fetched.end()),
              QSet<ManagedObject *>(tags.begin(), tags.end()));
    for (size_t i = 0; i < tags.size(); i += 2)
        context->deleteObject(tags[i]);
    const ObjectID deletedID = tags[0]->objectID();
    save();
    EXPECT_EQ(context->registeredObjects().size(), 150);
    EXPECT_EQ(context->objectRegisteredForID(deletedID), nullptr);
    EXPECT_EQ(context->objectRegisteredForID(tags[1]->objectID()), tags[1]);
    EXPECT_EQ(fetchAll("Tag").size(), 150);
}

// A window that took an object's id before the first save keeps finding the
// object by that id afterwards, by every way of looking up, whether or not
// the context has children; a deleted object or a reset context answers
// nothing for it.
TEST_F(IdentityMapTest, ASavedObjectIsFoundByItsTemporaryIdWithAndWithoutChildren)
{
    for (const bool withChild : {false, true}) {
        SCOPED_TRACE(withChild ? "with a child context" : "without children");
        open();
        std::unique_ptr<ManagedObjectContext> child;
        if (withChild)
            child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                           context.get());
        ManagedObject *note = insert("Note");
        ManagedObject *facet = insert("Facet");
        ManagedObject *gone = insert("Tag");
        facet->setToOne(key("note"), note);
        const ObjectID noteID = note->objectID();
        const ObjectID facetID = facet->objectID();
        const ObjectID goneID = gone->objectID();
        const QString noteURI = noteID.uriRepresentation();
        ASSERT_TRUE(noteID.isTemporary());
        save();
        ASSERT_FALSE(note->objectID().isTemporary());

        EXPECT_EQ(context->objectRegisteredForID(noteID), note);
        EXPECT_EQ(context->objectWithID(noteID), note);
        EXPECT_EQ(context->existingObjectWithID(facetID), facet);
        EXPECT_EQ(context->objectIDForURIRepresentation(noteURI), note->objectID());
        const QList<ManagedObject *> batch = context->existingObjectsWithIDs({facetID, noteID});
        EXPECT_EQ(batch, (QList<ManagedObject *>{facet, note}));
        // Turned into a fault, it is loaded again through the old id.
        context->refreshObject(note, false);
        ManagedObject *loaded = context->existingObjectWithID(noteID);
        EXPECT_EQ(loaded, note);
        EXPECT_FALSE(note->isFault());

        context->deleteObject(gone);
        save();
        Error error;
        EXPECT_EQ(context->existingObjectWithID(goneID, &error), nullptr);
        EXPECT_EQ(error.code(), ManagedObjectContext::ObjectInaccessibleError);
        EXPECT_EQ(context->objectRegisteredForID(goneID), nullptr);

        // A second save of other objects keeps the first ones' old ids.
        ManagedObject *later = insert("Tag");
        const ObjectID laterID = later->objectID();
        save();
        EXPECT_EQ(context->objectRegisteredForID(laterID), later);
        EXPECT_EQ(context->objectRegisteredForID(noteID), note);

        // A reset forgets every object, and with them the old ids.
        child.reset();
        context->reset();
        EXPECT_EQ(context->objectRegisteredForID(noteID), nullptr);
        EXPECT_EQ(context->existingObjectWithID(noteID), nullptr);
        EXPECT_TRUE(context->objectIDForURIRepresentation(noteURI).isNull());
    }
}
