/*
 * Runs the fetch helpers on a handful of objects, identified mostly by uid, and checks filtering
 * by entity, attribute value and store, the sort order and the outcome of a failed fetch. The
 * helpers return an optional list: no value means that the fetch failed, an empty list that
 * nothing matched. One test repeats its fetches after a save, so pending and stored objects have
 * to give the same answer.
 */
#include "../ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/predicate/FetchHelpers.h"

#include <algorithm>

namespace lk::test {

namespace {

// A failed fetch and an empty result both come out as an empty list here, so tests that must tell
// them apart look at the optional itself.
QStringList values(const std::optional<QList<ManagedObject *>> &objects, const char *attribute)
{
    QStringList result;
    if (objects) {
        for (ManagedObject *object : *objects)
            result.append(object->valueForKey(key(attribute)).toString());
    }
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class FetchHelpers : public StoreFixture
{
protected:
    ManagedObject *make(const char *entity, const char *uid, PersistentStore *in = nullptr)
    {
        ManagedObject *object = context->insertNewObject(key(entity), in);
        object->setValue(key(uid), key("uid"));
        return object;
    }
};

TEST_F(FetchHelpers, ByAttributeValueIncludesSubentitiesAndMatchesNil)
{
    make("SmartItem", "u1");
    make("ManualItem", "u1");
    make("SmartItem", "u2");
    make("Tag", "u1"); // shares the attribute, not the entity
    ManagedObject *titled = make("Note", "titled");
    titled->setValue(key("T"), key("title"));
    make("Note", "untitled");

    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "pending");
        if (saved)
            save();
        // The SmartItem and the ManualItem with u1 are expected. No order was asked for, so the
        // entity names are sorted before they are compared.
        auto items = fetchObjectsForEntityWithName(*context, key("Item"), key("uid"), key("u1"));
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 2);
        QStringList entities;
        for (ManagedObject *item : *items)
            entities.append(item->entity()->name());
        EXPECT_EQ(sorted(entities), (QStringList{key("ManualItem"), key("SmartItem")}));

        // A null QVariant asks for objects whose title is unset, which leaves the second note
        // alone.
        EXPECT_EQ(
            values(fetchObjectsForEntityWithName(*context, key("Note"), key("title"), QVariant()), "uid"),
            QStringList{key("untitled")});
        // The value is a value, whatever it looks like.
        auto none =
            fetchObjectsForEntityWithName(*context, key("Base"), key("uid"), key("u1' OR TRUEPREDICATE"));
        // Compared as plain text, the string equals no uid. The optional must still hold a list,
        // since a fetch that failed on the quote would also yield no objects.
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->isEmpty());
    }
}

TEST_F(FetchHelpers, SortedByKeyInEitherDirection)
{
    // The uids go in as b, c, a, so insertion order matches neither expected result. z has another
    // name and must be filtered out.
    make("SmartItem", "b")->setValue(key("x"), key("name"));
    make("ManualItem", "c")->setValue(key("x"), key("name"));
    make("SmartItem", "a")->setValue(key("x"), key("name"));
    make("SmartItem", "z")->setValue(key("y"), key("name"));
    save();
    EXPECT_EQ(
        values(fetchObjectsForEntityWithName(*context, key("Item"), key("name"), key("x"), key("uid"), true),
               "uid"),
        (QStringList{key("a"), key("b"), key("c")}));
    EXPECT_EQ(
        values(fetchObjectsForEntityWithName(*context, key("Item"), key("name"), key("x"), key("uid"), false),
               "uid"),
        (QStringList{key("c"), key("b"), key("a")}));
}

TEST_F(FetchHelpers, ByStoreAndForEveryEntity)
{
    PersistentStore *memory = coordinator->addInMemoryStore();
    ASSERT_NE(memory, nullptr);
    make("Note", "disk", store);
    make("SmartItem", "disk-item", store);
    make("Note", "memory", memory);
    save();

    EXPECT_EQ(values(fetchObjectsForEntityWithName(*context, key("Note")), "uid").size(), 2);
    EXPECT_EQ(values(fetchObjectsForEntityWithName(*context, key("Note"), memory), "uid"),
              QStringList{key("memory")});
    // The result follows the order of the names asked for: the smart item comes first although the
    // note was inserted before it.
    EXPECT_EQ(
        values(fetchObjectsForEntitiesWithNames(*context, {key("SmartItem"), key("Note")}, store), "uid"),
        (QStringList{key("disk-item"), key("disk")}));

    // A smart item is listed for SmartItem, Item and Base; a note for Note and Base.
    const QStringList all = values(fetchAllObjectsFromStore(*context, store), "uid");
    EXPECT_EQ(all.count(key("disk-item")), 3);
    EXPECT_EQ(all.count(key("disk")), 2);
    EXPECT_EQ(all.size(), 5);
    EXPECT_EQ(values(fetchAllObjectsFromStore(*context, memory), "uid"),
              (QStringList{key("memory"), key("memory")}));
}

TEST_F(FetchHelpers, FailedFetchesGiveNothing)
{
    EXPECT_FALSE(fetchObjectsForEntityWithName(*context, key("Nope")));
    EXPECT_FALSE(fetchObjectsForEntityWithName(*context, key("Nope"), key("uid"), key("x")));
    // One unknown name fails the whole fetch; there is no partial result for Note.
    EXPECT_FALSE(fetchObjectsForEntitiesWithNames(*context, {key("Note"), key("Nope")}, store));
    EXPECT_FALSE(fetchObjectsForEntityWithName(*context, key("Note"), nullptr));
    auto empty = fetchObjectsForEntityWithName(*context, key("Note"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

} // namespace lk::test
