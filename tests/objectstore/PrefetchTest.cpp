#include "ObjectStoreFixture.h"

#include "foundation/Error.h"

#include <algorithm>
#include <map>
#include <vector>

using namespace lk;
using lk::test::key;

namespace {
using Type = ManagedObjectContext::ConcurrencyType;

// Saved notes "a" (facets 1, 2; text "ta"), "b" (facet 3; text "tb") and
// "c" (nothing).
class Prefetch : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        test::StoreFixture::SetUp();
        for (const char *title : {"a", "b", "c"}) {
            ManagedObject *note = insert("Note");
            note->setValue(key(title), key("title"));
            if (title[0] != 'c') {
                ManagedObject *text = insert("Text");
                text->setValue(QStringLiteral("t") + key(title), key("content"));
                note->setToOne(key("text"), text);
            }
        }
        for (int order : {1, 2, 3}) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(order, key("orderIndex"));
            facet->setToOne(key("note"), noteTitled(order < 3 ? "a" : "b"));
        }
        save();
        reopen();
    }

    ManagedObject *noteTitled(const char *title)
    {
        for (ManagedObject *note : fetchAll("Note")) {
            if (note->valueForKey(key("title")).toString() == key(title))
                return note;
        }
        return nullptr;
    }
    ManagedObject *facetOrdered(int order)
    {
        for (ManagedObject *facet : fetchAll("Facet")) {
            if (facet->valueForKey(key("orderIndex")).toInt() == order)
                return facet;
        }
        return nullptr;
    }

    // The object that `object`'s to-one names, if the context has it.
    static ManagedObject *registeredTarget(ManagedObjectContext &in, ManagedObject *object, const char *name)
    {
        const RelationshipDescription *r = object->entity()->relationshipNamed(key(name));
        const qint64 target = object->toOneStoreKey(r);
        return target
                   ? in.objectRegisteredForID(ObjectID(r->destinationEntity()->rootEntity(),
                                                       object->objectID().persistentStore(), target, false))
                   : nullptr;
    }

    using Facets = std::map<QString, std::vector<int>>;
    // Title -> sorted order indexes of its facets as loaded, or {-1} when
    // its facets are not loaded; nothing more is read.
    static Facets loadedFacets(const QList<ManagedObject *> &notes)
    {
        Facets answer;
        for (ManagedObject *note : notes) {
            const RelationshipDescription *facets = note->entity()->relationshipNamed(key("facets"));
            std::vector<int> orders;
            if (!note->isToManyLoaded(facets)) {
                orders.push_back(-1);
            } else {
                for (ManagedObject *facet : note->toMany(facets))
                    orders.push_back(facet->valueForKey(key("orderIndex")).toInt());
            }
            std::sort(orders.begin(), orders.end());
            answer[note->valueForKey(key("title")).toString()] = orders;
        }
        return answer;
    }
    static std::vector<int> ordersOf(const QList<ManagedObject *> &facets)
    {
        std::vector<int> orders;
        for (ManagedObject *facet : facets)
            orders.push_back(facet->valueForKey(key("orderIndex")).toInt());
        std::sort(orders.begin(), orders.end());
        return orders;
    }

    // Unsaved state that every reader must see: facet 2 moved to "c",
    // facet 3 deleted, a new facet 4 on "b", note "a" retitled "a2".
    void editContext()
    {
        facetOrdered(2)->setToOne(key("note"), noteTitled("c"));
        context->deleteObject(facetOrdered(3));
        ManagedObject *fresh = insert("Facet");
        fresh->setValue(4, key("orderIndex"));
        fresh->setToOne(key("note"), noteTitled("b"));
        noteTitled("a")->setValue(key("a2"), key("title"));
        context->processPendingChanges();
    }
};
} // namespace

TEST_F(Prefetch, LoadsTheToManyOfTheGivenObjectsFromTheirCurrentMembers)
{
    struct Case
    {
        const char *name;
        bool edit;
        std::vector<const char *> owners;
        Facets expected;
        std::vector<int> answered;
    };
    const std::vector<Case> cases = {
        {"saved, all", false, {"a", "b", "c"}, {{"a", {1, 2}}, {"b", {3}}, {"c", {}}}, {1, 2, 3}},
        {"saved, some", false, {"a", "c"}, {{"a", {1, 2}}, {"b", {-1}}, {"c", {}}}, {1, 2}},
        {"unsaved, all", true, {"a2", "b", "c"}, {{"a2", {1}}, {"b", {4}}, {"c", {2}}}, {1, 2, 4}},
        // Moving facet 2 away loaded the facets of "a2" already.
        {"unsaved, some", true, {"b", "c"}, {{"a2", {1}}, {"b", {4}}, {"c", {2}}}, {2, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        if (c.edit)
            editContext();
        const QList<ManagedObject *> notes = fetchAll("Note");
        QList<ManagedObject *> owners;
        for (const char *title : c.owners) {
            for (ManagedObject *note : notes) {
                if (note->valueForKey(key("title")).toString() == key(title))
                    owners.append(note);
            }
        }
        Error error;
        const QList<ManagedObject *> facets = context->prefetchToMany(owners, key("facets"), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        EXPECT_EQ(ordersOf(facets), c.answered);
        Facets expected;
        for (const auto &[title, orders] : c.expected)
            expected[title] = orders;
        EXPECT_EQ(loadedFacets(notes), expected);
    }
}

TEST_F(Prefetch, RefusesRelationshipsOfTheWrongKind)
{
    const QList<ManagedObject *> notes = fetchAll("Note");
    EXPECT_TRUE(context->prefetchToMany({}, key("facets")).isEmpty());
    for (const char *relationship : {"tags", "text", "pinned", "nothing"}) {
        SCOPED_TRACE(relationship);
        EXPECT_THROW(context->prefetchToMany(notes, key(relationship)), InvalidArgumentException);
    }
    EXPECT_THROW(context->prefetchToMany(fetchAll("Facet"), key("media")), InvalidArgumentException);
    for (const char *relationship : {"facets", "tags", "nothing"}) {
        SCOPED_TRACE(relationship);
        EXPECT_THROW(context->prefetchToOne(notes, key(relationship)), InvalidArgumentException);
    }
}

// The child of a context on the store reads through its parent: it must see
// the parent's unsaved state, and the parent must not load the rows it only
// hands on.
TEST_F(Prefetch, AChildReadsItsParentsCurrentStateWithoutTheParentLoadingMore)
{
    editContext();
    // Saved by another context: the parent has never loaded note "d".
    {
        ManagedObjectContext other(coordinator, env.get());
        ManagedObject *note = other.insertNewObject(key("Note"));
        note->setValue(key("d"), key("title"));
        ManagedObject *facet = other.insertNewObject(key("Facet"));
        facet->setValue(5, key("orderIndex"));
        facet->setToOne(key("note"), note);
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    const qsizetype registeredBefore = context->registeredObjects().size();

    ManagedObjectContext child(Type::PrivateQueue, context.get());
    child.performAndWait([&] {
        // Facets first: their notes come from the to-one, texts from the
        // one-to-one of the notes, then the to-many of every note.
        const QList<ManagedObject *> facets = child.executeFetchRequest(FetchRequest(key("Facet")));
        EXPECT_EQ(ordersOf(facets), (std::vector<int>{1, 2, 4, 5}));
        Error error;
        EXPECT_TRUE(child.prefetchToOne(facets, key("note"), &error));
        EXPECT_FALSE(error) << error.toString().toStdString();
        QStringList titles;
        QList<ManagedObject *> notes;
        for (ManagedObject *facet : facets) {
            // Already there: asking for it reads nothing more.
            ManagedObject *note = registeredTarget(child, facet, "note");
            ASSERT_NE(note, nullptr);
            EXPECT_FALSE(note->isFault());
            if (!notes.contains(note)) {
                notes.append(note);
                titles.append(note->valueForKey(key("title")).toString());
            }
        }
        titles.sort();
        EXPECT_EQ(titles, (QStringList{key("a2"), key("b"), key("c"), key("d")}));

        EXPECT_TRUE(child.prefetchToOne(notes, key("text"), &error));
        QStringList texts;
        for (ManagedObject *note : notes) {
            if (ManagedObject *text = registeredTarget(child, note, "text"))
                texts.append(text->valueForKey(key("content")).toString());
        }
        texts.sort();
        EXPECT_EQ(texts, (QStringList{key("ta"), key("tb")}));

        EXPECT_EQ(ordersOf(child.prefetchToMany(notes, key("facets"), &error)),
                  (std::vector<int>{1, 2, 4, 5}));
        EXPECT_EQ(loadedFacets(notes), (Facets{{"a2", {1}}, {"b", {4}}, {"c", {2}}, {"d", {5}}}));
    });
    EXPECT_EQ(context->registeredObjects().size(), registeredBefore);
}

TEST_F(Prefetch, FiringFaultsTogetherGivesWhatFiringThemAloneGives)
{
    const QList<ManagedObject *> saved = fetchAll("Note");
    // By their paths: ids name the store that made them, gone on reopening.
    QStringList paths;
    for (ManagedObject *note : saved)
        paths.append(note->objectID().uriRepresentation());
    // "c" goes away behind this context's back.
    {
        ManagedObjectContext other(coordinator, env.get());
        for (ManagedObject *note : other.executeFetchRequest(FetchRequest(key("Note")))) {
            if (note->valueForKey(key("title")).toString() == key("c"))
                other.deleteObject(note);
        }
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    for (bool together : {true, false}) {
        SCOPED_TRACE(together ? "together" : "alone");
        reopen();
        QList<ManagedObject *> faults;
        for (const QString &path : std::as_const(paths))
            faults.append(context->objectWithID(context->objectIDForURIRepresentation(path)));
        for (ManagedObject *fault : faults) {
            ASSERT_NE(fault, nullptr);
            ASSERT_TRUE(fault->isFault());
        }
        if (together) {
            Error error;
            EXPECT_TRUE(context->fireFaults(faults, &error));
            EXPECT_FALSE(error) << error.toString().toStdString();
        }
        QStringList titles;
        for (ManagedObject *note : faults)
            titles.append(note->valueForKey(key("title")).toString());
        titles.sort();
        EXPECT_EQ(titles, (QStringList{QString(), key("a"), key("b")}));
    }
}

// A child on its parent's thread reads notes and their facets in batches:
// where the parent holds them all, straight from the parent's objects,
// else from the stores with the parent's unsaved state laid over. Either
// way the child sees what reading one at a time shows, and the parent
// loads nothing for it.
TEST_F(Prefetch, AChildOnItsParentsThreadReadsInBatchesWhatItWouldReadOneAtATime)
{
    struct Case
    {
        const char *name;
        bool edit;
        std::vector<const char *> parentLoadsFacetsOf; // by saved title
        Facets expected;
    };
    const std::vector<Case> cases = {
        {"the parent holds all, unsaved changes",
         true,
         {"a", "b", "c"},
         {{"a2", {1}}, {"b", {4}}, {"c", {2}}}},
        {"the parent holds all, saved", false, {"a", "b", "c"}, {{"a", {1, 2}}, {"b", {3}}, {"c", {}}}},
        {"the parent holds some", false, {"a"}, {{"a", {1, 2}}, {"b", {3}}, {"c", {}}}},
        {"the parent holds none", false, {}, {{"a", {1, 2}}, {"b", {3}}, {"c", {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        QList<ObjectID> ids;
        for (const char *title : {"a", "b", "c"})
            ids.append(noteTitled(title)->objectID());
        for (const char *title : c.parentLoadsFacetsOf)
            noteTitled(title)->toMany(key("facets"));
        if (c.edit)
            editContext();
        const qsizetype registeredBefore = context->registeredObjects().size();

        ManagedObjectContext batched(Type::Confinement, context.get());
        Error error;
        const QList<ManagedObject *> notes = batched.existingObjectsWithIDs(ids, &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        ASSERT_EQ(notes.size(), 3);
        for (ManagedObject *note : notes) {
            ASSERT_NE(note, nullptr);
            EXPECT_FALSE(note->isFault());
        }
        batched.prefetchToMany(notes, key("facets"), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        EXPECT_EQ(loadedFacets(notes), c.expected);
        EXPECT_EQ(context->registeredObjects().size(), registeredBefore);

        // (Loading one at a time may leave the parent holding more.)
        ManagedObjectContext alone(Type::Confinement, context.get());
        QList<ManagedObject *> aloneNotes;
        for (const ObjectID &id : std::as_const(ids)) {
            aloneNotes.append(alone.existingObjectWithID(id));
            aloneNotes.last()->toMany(key("facets"));
        }
        EXPECT_EQ(loadedFacets(aloneNotes), c.expected);

        // The child's objects are its own: a change there leaves the
        // parent's as they are until the child saves.
        notes.first()->setValue(key("changed"), key("title"));
        const ManagedObject *inParent = context->objectRegisteredForID(ids.first());
        ASSERT_NE(inParent, nullptr);
        EXPECT_EQ(inParent->valueForKey(key("title")).toString(), c.edit ? key("a2") : key("a"));
    }
}

// Many ids at once answer what each asked alone answers, in the order of
// the ids: unsaved changes of the context and of a child's parent, an id
// given twice, a row gone behind the context's back and a deleted object
// (none, and nothing is left registered for the row that is gone).
TEST_F(Prefetch, ManyIdsAtOnceAnswerWhatEachAloneAnswers)
{
    QList<ObjectID> ids;
    for (const char *title : {"a", "b", "c"})
        ids.append(noteTitled(title)->objectID());
    ManagedObject *unsaved = insert("Note");
    unsaved->setValue(key("new"), key("title"));
    noteTitled("a")->setValue(key("a2"), key("title"));
    context->deleteObject(noteTitled("b"));
    context->processPendingChanges();
    ids = {ids[0], ids[1], ids[2], ObjectID(), unsaved->objectID(), ids[0]};
    // "c" goes away behind the context's back.
    {
        ManagedObjectContext other(coordinator, env.get());
        other.deleteObject(other.existingObjectWithID(ids[2]));
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    auto titles = [](const QList<ManagedObject *> &objects) {
        QStringList answer;
        for (ManagedObject *o : objects)
            answer.append(o ? o->valueForKey(key("title")).toString() : QStringLiteral("-"));
        return answer;
    };
    auto eachAlone = [&](ManagedObjectContext &in) {
        QList<ManagedObject *> answer;
        for (const ObjectID &id : std::as_const(ids))
            answer.append(in.existingObjectWithID(id));
        return answer;
    };

    Error error;
    {
        // The parent has "c" registered only as what it loaded before.
        ManagedObjectContext child(Type::Confinement, context.get());
        const QList<ManagedObject *> inChild = child.existingObjectsWithIDs(ids, &error);
        EXPECT_TRUE(error);
        ManagedObjectContext other(Type::Confinement, context.get());
        EXPECT_EQ(titles(inChild), titles(eachAlone(other)));
        EXPECT_EQ(titles(inChild), (QStringList{key("a2"), key("-"), key("c"), key("-"), key("new"), key("a2")}));
        EXPECT_EQ(inChild[0], inChild[5]);
    }

    // On the stores: the row of "c" is gone, and nothing stays for it.
    reopen();
    ManagedObjectContext fresh(coordinator, env.get());
    const QList<ObjectID> stored{fresh.objectIDForURIRepresentation(ids[0].uriPath()),
                                 fresh.objectIDForURIRepresentation(ids[1].uriPath()),
                                 ObjectID(ids[2].entity(), store, ids[2].key(), false)};
    const QList<ManagedObject *> loaded = context->existingObjectsWithIDs(stored, &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(titles(loaded), (QStringList{key("a"), key("b"), key("-")}));
    EXPECT_FALSE(loaded[0]->isFault());
    EXPECT_EQ(context->objectRegisteredForID(stored[2]), nullptr);
    EXPECT_EQ(context->existingObjectsWithIDs({}).size(), 0);
}

// More owners than one store statement takes, handed over in descending key
// order: the read goes over the keys in its own order and in pieces, and
// every owner must still get exactly its own members, none lost at a piece's
// edge.
TEST_F(Prefetch, ManyOwnersInAnyOrderEachGetTheirOwnMembers)
{
    constexpr int extraNotes = 1200;
    qsizetype facetCount = 3;
    for (int i = 0; i < extraNotes; ++i) {
        ManagedObject *note = insert("Note");
        note->setValue(QString::number(i), key("title"));
        // Every third note has no facet, every other one two.
        for (int f = 0; f < (i % 3 == 0 ? 0 : 1 + i % 2); ++f) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(1000 + i * 2 + f, key("orderIndex"));
            facet->setToOne(key("note"), note);
            ++facetCount;
        }
    }
    save();
    reopen();
    QList<ManagedObject *> notes = fetchAll("Note");
    std::sort(notes.begin(), notes.end(), [](ManagedObject *a, ManagedObject *b) {
        return a->objectID().key() > b->objectID().key();
    });
    Error error;
    const QList<ManagedObject *> facets = context->prefetchToMany(notes, key("facets"), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
    EXPECT_EQ(facets.size(), facetCount);
    int checked = 0;
    for (ManagedObject *note : std::as_const(notes)) {
        bool isNumber = false;
        const int i = note->valueForKey(key("title")).toString().toInt(&isNumber);
        if (!isNumber)
            continue;
        std::vector<int> expected;
        for (int f = 0; f < (i % 3 == 0 ? 0 : 1 + i % 2); ++f)
            expected.push_back(1000 + i * 2 + f);
        ASSERT_EQ(loadedFacets({note}).begin()->second, expected) << "note " << i;
        ++checked;
    }
    EXPECT_EQ(checked, extraNotes);
}

// Members the context has loaded already are placed as they are here, with
// their unsaved values; only the others are read, in the same batch.
TEST_F(Prefetch, MembersLoadedAlreadyKeepTheirStateBesideThoseRead)
{
    constexpr int extraNotes = 1200;
    for (int i = 0; i < extraNotes; ++i) {
        ManagedObject *note = insert("Note");
        note->setValue(QString::number(i), key("title"));
        for (int f = 0; f < 2; ++f) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(1000 + i * 2 + f, key("orderIndex"));
            facet->setToOne(key("note"), note);
        }
    }
    save();
    reopen();
    const QList<ManagedObject *> notes = fetchAll("Note");
    // Every other facet back to a fault: it is read again, the rest not.
    // Loaded facets of note 7 carry unsaved values, one of note 8 moves to
    // note 9, and another context changes a loaded facet on disk, which we
    // keep seeing as we loaded it.
    int refaulted = 0;
    for (ManagedObject *facet : fetchAll("Facet")) {
        const int order = facet->valueForKey(key("orderIndex")).toInt();
        if (order >= 1000 && order % 2 == 1) {
            context->refreshObject(facet, false);
            ++refaulted;
        }
    }
    ASSERT_EQ(refaulted, extraNotes);
    auto numbered = [&](int i) {
        for (ManagedObject *note : notes)
            if (note->valueForKey(key("title")).toString() == QString::number(i))
                return note;
        return static_cast<ManagedObject *>(nullptr);
    };
    facetOrdered(1014)->setValue(-14, key("orderIndex"));
    facetOrdered(1016)->setToOne(key("note"), numbered(9));
    {
        ManagedObjectContext other(coordinator, env.get());
        for (ManagedObject *facet : other.executeFetchRequest(FetchRequest(key("Facet"))))
            if (facet->valueForKey(key("orderIndex")).toInt() == 1020)
                facet->setValue(-20, key("orderIndex"));
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
    }
    context->processPendingChanges();

    Error error;
    const QList<ManagedObject *> facets = context->prefetchToMany(notes, key("facets"), &error);
    EXPECT_FALSE(error) << error.toString().toStdString();
    EXPECT_EQ(facets.size(), 2 * extraNotes + 3);
    for (int i = 0; i < extraNotes; ++i) {
        std::vector<int> expected{1000 + i * 2, 1000 + i * 2 + 1};
        if (i == 7)
            expected = {-14, 1015};
        else if (i == 8)
            expected = {1017};
        else if (i == 9)
            expected = {1016, 1018, 1019};
        const Facets loaded = loadedFacets({numbered(i)});
        ASSERT_EQ(loaded.size(), 1u);
        ASSERT_EQ(loaded.begin()->second, expected) << "note " << i;
    }
}
