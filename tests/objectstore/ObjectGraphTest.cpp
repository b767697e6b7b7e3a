/*
 * Works on live objects in a context over a real SQLite file, and checks that both sides of a
 * relationship stay in step, what counts as a change, and which committed values are remembered
 * until the next save or rollback. The usual path is to insert objects, save to set a baseline,
 * change them, and then compare current with committed state. Where data must come from the file
 * and not from memory, a test reopens the store; object pointers from before that are dead and
 * have to be fetched again.
 */
#include "ObjectStoreFixture.h"

using namespace lk;
using lk::test::key;

namespace {
// Adds nothing to the store fixture; it gives these tests a suite name of their own, and every
// test still gets a fresh temporary store.
class ObjectGraph : public test::StoreFixture
{
};

// Lets a set be written inside EXPECT_EQ: the commas of a bare braced list would be taken by the
// preprocessor as separators between macro arguments, while the parentheses of this call shield
// them.
QSet<ManagedObject *> set(std::initializer_list<ManagedObject *> list)
{
    return QSet<ManagedObject *>(list);
}
} // namespace

// A text can belong to one note at a time, so each assignment may touch three objects: the two
// being joined and the partner that loses its place.
TEST_F(ObjectGraph, OneToOneKeepsBothSidesAndClearsThePreviousPartner)
{
    ManagedObject *a = insert("Note"), *b = insert("Note"), *t = insert("Text");
    a->setToOne(key("text"), t);
    EXPECT_EQ(t->toOne(key("note")), a);
    // Giving the text to b takes it from a.
    b->setToOne(key("text"), t);
    EXPECT_EQ(t->toOne(key("note")), b);
    EXPECT_EQ(a->toOne(key("text")), nullptr);
    // And from the other side.
    t->setToOne(key("note"), a);
    EXPECT_EQ(a->toOne(key("text")), t);
    EXPECT_EQ(b->toOne(key("text")), nullptr);
    // An invalid QVariant clears a to-one relationship when set by key, and the other side is
    // cleared with it.
    t->setValue(QVariant(), key("note"));
    EXPECT_EQ(a->toOne(key("text")), nullptr);
}

TEST_F(ObjectGraph, OneToManyKeepsBothSidesFromEitherEnd)
{
    ManagedObject *n1 = insert("Note"), *n2 = insert("Note"), *f = insert("Facet"), *g = insert("Facet");
    f->setToOne(key("note"), n1);
    n1->addToMany(key("facets"), g);
    EXPECT_EQ(n1->toMany(key("facets")), set({f, g}));
    EXPECT_EQ(g->toOne(key("note")), n1);
    // Moving f to n2 takes it out of n1.
    n2->addToMany(key("facets"), f);
    EXPECT_EQ(n1->toMany(key("facets")), set({g}));
    EXPECT_EQ(f->toOne(key("note")), n2);
    n1->removeFromToMany(key("facets"), g);
    EXPECT_EQ(g->toOne(key("note")), nullptr);
    // Replaces the whole set: n2 held f and now holds g, so f is left without a note while g gains
    // one.
    n2->setToMany(key("facets"), set({g}));
    EXPECT_EQ(f->toOne(key("note")), nullptr);
    EXPECT_EQ(g->toOne(key("note")), n2);
    // By key with variants.
    n1->setValue(QVariantList{objectVariant(f), objectVariant(g)}, key("facets"));
    EXPECT_EQ(n1->toMany(key("facets")), set({f, g}));
    // Both facets can have only one note, so giving them to n1 by key also takes g away from n2.
    EXPECT_TRUE(n2->toMany(key("facets")).isEmpty());
    EXPECT_EQ(n1->valueForKey(key("facets")).toList().size(), 2);
}

// Unlike the to-one cases, adding here takes nothing away from anyone: t1 ends up with both notes.
// Removing one pair leaves the other pairs of the same objects alone.
TEST_F(ObjectGraph, ManyToManyKeepsBothSides)
{
    ManagedObject *n1 = insert("Note"), *n2 = insert("Note"), *t1 = insert("Tag"), *t2 = insert("Tag");
    n1->addToMany(key("tags"), t1);
    n1->addToMany(key("tags"), t2);
    t1->addToMany(key("notes"), n2);
    EXPECT_EQ(t1->toMany(key("notes")), set({n1, n2}));
    EXPECT_EQ(t2->toMany(key("notes")), set({n1}));
    EXPECT_EQ(n2->toMany(key("tags")), set({t1}));
    t1->removeFromToMany(key("notes"), n1);
    EXPECT_EQ(n1->toMany(key("tags")), set({t2}));
}

TEST_F(ObjectGraph, RelationshipChangesMarkBothSidesChangedButNoInverseOnlyTheHolder)
{
    ManagedObject *note = insert("Note"), *other = insert("Note"), *facet = insert("Facet"), *tag = insert("Tag");
    // Sets the baseline: once saved, the objects no longer count as inserted, so the updated list
    // shows just what each case changes.
    save();
    struct Case
    {
        const char *what;
        std::function<void()> change;
        QList<ManagedObject *> changed;
    };
    // The lambdas run in the loop below, not here. The save that ends each round keeps one case's
    // changes out of the next one's list.
    const Case cases[] = {
        {"1:n", [&] { facet->setToOne(key("note"), note); }, {note, facet}},
        {"n:m", [&] { tag->addToMany(key("notes"), other); }, {other, tag}},
        {"no inverse", [&] { other->setToOne(key("pinned"), facet); }, {other}},
    };
    for (const Case &c : cases) {
        c.change();
        QList<ManagedObject *> updated = context->updatedObjects();
        // Both lists are sorted by address, so the test does not depend on the order in which the
        // context reports its objects.
        std::sort(updated.begin(), updated.end());
        QList<ManagedObject *> expected = c.changed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(updated, expected) << c.what;
        save();
    }
    EXPECT_EQ(other->toOne(key("pinned")), facet);
    EXPECT_FALSE(facet->hasChanges());
}

TEST_F(ObjectGraph, ChangedAndCommittedValuesAcrossTwoSaves)
{
    ManagedObject *note = insert("Note");
    ManagedObject *tag = insert("Tag");
    note->setValue(key("first"), key("title"));
    EXPECT_TRUE(note->committedValues().isEmpty()); // inserted: nothing committed yet
    EXPECT_EQ(note->changedValues().value(key("title")), QVariant(key("first")));
    save();
    EXPECT_TRUE(note->changedValues().isEmpty());
    EXPECT_EQ(note->committedValues({key("title")}).value(key("title")), QVariant(key("first")));

    note->setValue(key("second"), key("title"));
    note->addToMany(key("tags"), tag);
    // Two keys are listed, the attribute before the relationship.
    EXPECT_EQ(note->changedKeys(), (QStringList{key("title"), key("tags")}));
    // The committed value stays "first" for as long as the new one is unsaved; the save below
    // moves it on to "second".
    EXPECT_EQ(note->committedValues({key("title")}).value(key("title")), QVariant(key("first")));
    EXPECT_TRUE(note->committedToMany(note->entity()->relationshipNamed(key("tags"))).isEmpty());
    // The tag was never set directly; adding it to the note changed its inverse side.
    EXPECT_EQ(tag->changedKeys(), QStringList{key("notes")});
    save();
    EXPECT_EQ(note->committedValues({key("title")}).value(key("title")), QVariant(key("second")));
    EXPECT_EQ(note->committedToMany(note->entity()->relationshipNamed(key("tags"))), set({tag}));

    // Setting a value back to the committed one leaves nothing changed.
    note->setValue(key("third"), key("title"));
    note->setValue(key("second"), key("title"));
    // What counts is the difference from the committed value, not the number of sets: "second" to
    // "third" and back leaves none.
    EXPECT_TRUE(note->changedValues().isEmpty());
    // Setting an equal value is not a change at all.
    ManagedObject *fresh = fetchAll("Tag").first();
    fresh->setValue(fresh->valueForKey(key("name")), key("name"));
    // Stricter than the check above: the tag must not even be listed as updated.
    EXPECT_FALSE(fresh->isUpdated());
}

// Changes in no particular order of the entity's properties, one slot
// changed twice and one changed back: what the object held at its save is
// known for every property, changed or not, and a rollback brings back
// each changed one.
TEST_F(ObjectGraph, WhatAnObjectHeldAtItsSaveIsKnownForEveryProperty)
{
    ManagedObject *note = insert("Note");
    ManagedObject *first = insert("Facet"), *second = insert("Facet"), *text = insert("Text");
    ManagedObject *tag = insert("Tag");
    note->setValue(key("t0"), key("title"));
    note->setValue(1, key("big"));
    note->setValue(2.5, key("ratio"));
    first->setToOne(key("note"), note);
    note->setToOne(key("text"), text);
    note->setToOne(key("pinned"), first);
    save();

    // From here the changes go against the order of the model on purpose. "big" goes 1, 2, 3 and
    // "medium" goes 5, 6, 5, starting from its model default.
    note->setToOne(key("pinned"), second);
    note->addToMany(key("tags"), tag);
    note->setValue(2, key("big"));
    note->setValue(3, key("big"));
    note->setValue(key("t1"), key("title"));
    note->setValue(key("t2"), key("title"));
    note->setValue(6, key("medium"));
    note->setValue(5, key("medium"));
    // Keys come in the order the model declares them, attributes before relationships, whatever
    // the order of the changes. "medium" is missing because it is back at 5.
    EXPECT_EQ(note->changedKeys(), (QStringList{key("title"), key("big"), key("tags"), key("pinned")}));

    // Asked without keys, the map also covers properties that were not changed, such as "ratio".
    // For "big" it must give 1 and not 2: the value at the save counts, not the one before the
    // latest set.
    const QVariantMap then = note->committedValues();
    EXPECT_EQ(then.value(key("title")), QVariant(key("t0")));
    EXPECT_EQ(then.value(key("big")).toLongLong(), 1);
    EXPECT_EQ(then.value(key("medium")).toInt(), 5);
    EXPECT_EQ(then.value(key("ratio")).toDouble(), 2.5);
    EXPECT_EQ(objectFromVariant(then.value(key("pinned"))), first);
    EXPECT_EQ(objectFromVariant(then.value(key("text"))), text);
    EXPECT_TRUE(then.value(key("tags")).toList().isEmpty());
    ASSERT_EQ(then.value(key("facets")).toList().size(), 1);
    EXPECT_EQ(objectFromVariant(then.value(key("facets")).toList().first()), first);

    const EntityDescription *entity = note->entity();
    for (const char *name : {"title", "big", "pinned"})
        EXPECT_TRUE(note->storedValueMayDifferFromRead(entity->propertyNamed(key(name)))) << name;
    // "medium" belongs here although it was set twice, since it ended where it began; the other
    // two were never touched.
    for (const char *name : {"medium", "ratio", "text"})
        EXPECT_FALSE(note->storedValueMayDifferFromRead(entity->propertyNamed(key(name)))) << name;

    context->rollback();
    EXPECT_FALSE(note->hasChanges());
    EXPECT_EQ(note->valueForKey(key("title")), QVariant(key("t0")));
    EXPECT_EQ(note->valueForKey(key("big")).toLongLong(), 1);
    EXPECT_EQ(note->toOne(key("pinned")), first);
    EXPECT_TRUE(note->toMany(key("tags")).isEmpty());
    // Rollback must undo the tag's side as well, or the two objects would disagree about being
    // linked.
    EXPECT_TRUE(tag->toMany(key("notes")).isEmpty());
    EXPECT_EQ(note->toOne(key("text")), text);

    // The next change starts from what the object holds now, not from
    // anything kept before the rollback.
    note->setValue(9, key("big"));
    EXPECT_EQ(note->changedKeys(), QStringList{key("big")});
    // Neither 2 nor 3, which were never saved: the rollback brought "big" back to 1, and that is
    // the value the new change is measured against.
    EXPECT_EQ(note->committedValues({key("big")}).value(key("big")).toLongLong(), 1);
    save();
    EXPECT_EQ(note->committedValues({key("big")}).value(key("big")).toLongLong(), 9);
}

// Reading data kept in a file beside the store, after the object's first
// change, is no change of its own: the save does not write it again.
TEST_F(ObjectGraph, ReadingDataKeptBesideTheStoreIsNoChange)
{
    const QByteArray picture(200 * 1024, 'p'); // above the store's threshold for a file of its own
    ManagedObject *note = insert("Note");
    note->setValue(picture, key("picture"));
    save();
    // Drops the object that still holds the bytes in memory, so the picture has to come from disk.
    reopen();
    ManagedObject *read = fetchAll("Note").value(0);
    ASSERT_NE(read, nullptr);
    // The order matters: the title is changed first, so the picture is loaded into an object that
    // already tracks changes and could mistake the load for one.
    read->setValue(key("retitled"), key("title"));
    EXPECT_EQ(read->valueForKey(key("picture")).toByteArray(), picture);
    EXPECT_EQ(read->changedKeys(), QStringList{key("title")});
    EXPECT_FALSE(read->storedValueMayDifferFromRead(read->entity()->propertyNamed(key("picture"))));
    save();
    reopen();
    read = fetchAll("Note").value(0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->valueForKey(key("title")).toString(), key("retitled"));
    // The picture must survive a save that had no reason to write it.
    EXPECT_EQ(read->valueForKey(key("picture")).toByteArray(), picture);
}

TEST_F(ObjectGraph, SettersConvertValuesAndRejectWrongTypes)
{
    ManagedObject *note = insert("Note");
    EXPECT_EQ(note->valueForKey(key("medium")), QVariant(5)); // model default
    // A 64-bit value goes into an int16 attribute and comes back as Int; below, an Int put into an
    // int64 attribute comes back as LongLong. The attribute decides the type held, not the caller.
    note->setValue(QVariant(qlonglong(7)), key("small"));
    EXPECT_EQ(note->valueForKey(key("small")).metaType().id(), QMetaType::Int);
    note->setValue(QVariant(3), key("big"));
    EXPECT_EQ(note->valueForKey(key("big")).metaType().id(), QMetaType::LongLong);
    // An int16 ends at 32767, so 100000 is refused and not cut down.
    EXPECT_THROW(note->setValue(QVariant(100000), key("small")), InvalidArgumentException);
    EXPECT_THROW(note->setValue(QVariant(key("x")), key("creationDate")), InvalidArgumentException);
    EXPECT_THROW(note->setValue(QVariant(1), key("nope")), InvalidArgumentException);
    // A real object, but a Tag where the relationship's destination is Text.
    EXPECT_THROW(note->setValue(objectVariant(insert("Tag")), key("text")), InvalidArgumentException);
    // Reading an unknown key gives an invalid variant, whereas setting one throws.
    EXPECT_FALSE(note->valueForKey(key("nope")).isValid());
}

TEST_F(ObjectGraph, ObserversHearChangesAndDeclaredDependents)
{
    // Declares a chain: "badge" depends on "displayName", which depends on "name". Neither of the
    // first two is in the model; they exist just as keys to observe.
    EntityClassRegistry::shared().registerClass(
        key("Tag"), [](const EntityDescription *e) { return new ManagedObject(e); },
        {{key("displayName"), {key("name")}}, {key("badge"), {key("displayName")}}});
    ManagedObject *tag = insert("Tag");
    QStringList heard;
    auto token = tag->addObserver(key("badge"), [&](ManagedObject *, const QString &k) { heard.append(k); });
    tag->addObserver(key("name"), [&](ManagedObject *, const QString &k) { heard.append(k); });
    tag->setValue(key("x"), key("name"));
    // Setting "name" reaches "badge" through two steps. The key that was set is heard before its
    // dependent, although the observer of "badge" was added first; "displayName" has no observer
    // and so does not appear.
    EXPECT_EQ(heard, (QStringList{key("name"), key("badge")}));
    tag->removeObserver(token);
    heard.clear();
    tag->setValue(key("y"), key("name"));
    EXPECT_EQ(heard, QStringList{key("name")});
    // Manual brackets for derived values.
    tag->willChangeValueForKey(key("name"));
    tag->didChangeValueForKey(key("name"));
    // One entry from setting "y" and one from the brackets, which notify even though the value did
    // not change between them.
    EXPECT_EQ(heard.size(), 2);
    // The registry is shared by the whole process, so Tag is registered again without dependents
    // to keep the chain out of later tests.
    EntityClassRegistry::shared().registerClass(key("Tag"), [](const EntityDescription *e) { return new ManagedObject(e); });
}
