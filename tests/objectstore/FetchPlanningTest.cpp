// What a fetch or count leaves to the stores (filtering, ordering, loading
// relationships in bulk) must not change its answer: unsaved changes of
// related objects, rows in several stores and prefetched relationships all
// give what judging every object in memory gives.

#include "ObjectStoreFixture.h"

#include "objectstore/DestinationPairs.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/internal/FetchPlan.h"
#include "objectstore/internal/PredicateKeys.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QDateTime>

#include <functional>

namespace lk::test {

namespace {

QStringList titlesOf(const QList<ManagedObject *> &objects, bool sortTitles = true)
{
    QStringList titles;
    for (ManagedObject *o : objects)
        titles.append(o->valueForKey(key("title")).toString());
    if (sortTitles)
        titles.sort();
    return titles;
}

QDateTime day(int n)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + qint64(n) * 86400, Qt::UTC);
}

class FetchPlanning : public StoreFixture
{
protected:
    ManagedObject *note(const QString &title, const QList<int> &facetOrders = {})
    {
        ManagedObject *n = insert("Note");
        n->setValue(title, key("title"));
        for (int order : facetOrders) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(order, key("orderIndex"));
            facet->setToOne(key("note"), n);
        }
        return n;
    }
    ManagedObject *fetchTitled(const QString &title)
    {
        const QList<ManagedObject *> found = context->executeFetchRequest(
            FetchRequest(key("Note"), Predicate::withFormat(QStringLiteral("title = %@"), {title})));
        return found.value(0);
    }
    ManagedObject *facetOf(ManagedObject *n)
    {
        const QSet<ManagedObject *> facets = n->toMany(key("facets"));
        return facets.isEmpty() ? nullptr : *facets.begin();
    }
};

// The plan of a fetch from the request and the context's state: what the
// stores may do by themselves, and what is left to memory.
TEST(FetchPlanTable, WhatTheStoresMayDoFollowsFromTheRequestAndTheState)
{
    const EntityDescription *note = testModel()->entityNamed(key("Note"));
    const EntityDescription *base = testModel()->entityNamed(key("Base"));
    ASSERT_TRUE(note && base);
    const PredicatePtr notFlagged = Predicate::withFormat(QStringLiteral("flag = NO"));
    // Unless a case says otherwise: the first three notes by date, as faults.
    auto request = [&] {
        FetchRequest r(key("Note"), nullptr, {SortDescriptor(key("creationDate"), true)}, 3);
        r.returnsObjectsAsFaults = true;
        return r;
    };
    struct Expected
    {
        size_t tables = 1;
        bool storePredicate = false;
        bool storeOrders = false;
        int storeLimit = 0;
        bool keysOnly = false;
        bool mergeDuplicates = false;
        bool fromParent = false;
        bool prefetch = false;
    };
    struct Case
    {
        const char *name;
        std::function<void(FetchRequest &, FetchState &)> change;
        const EntityDescription *entity;
        Expected expected;
    };
    const QList<Case> cases = {
        {"the store orders, limits and hands over keys", [](FetchRequest &, FetchState &) {}, note,
         {.storeOrders = true, .storeLimit = 3, .keysOnly = true}},
        {"a predicate is judged by the store, the limit after it",
         [&](FetchRequest &r, FetchState &) { r.predicate = notFlagged; }, note,
         {.storePredicate = true, .storeOrders = true, .keysOnly = true}},
        {"two stores each order, the limit applies to the merged rows",
         [](FetchRequest &, FetchState &s) { s.storeCount = 2; }, note, {.storeOrders = true, .keysOnly = true}},
        {"descending numbers are the store's to order",
         [](FetchRequest &r, FetchState &) { r.sortDescriptors = {SortDescriptor(key("big"), false)}; }, note,
         {.storeOrders = true, .storeLimit = 3, .keysOnly = true}},
        {"unsaved changes of the fetched entity: everything in memory",
         [&](FetchRequest &r, FetchState &s) {
             r.predicate = notFlagged;
             s.changesInFetchedEntities = true;
         },
         note, {.storePredicate = true, .mergeDuplicates = true}},
        {"unsaved changes the predicate reaches: the store hands over every row",
         [&](FetchRequest &r, FetchState &s) {
             r.predicate = notFlagged;
             s.changesReachPredicate = true;
         },
         note, {.storeOrders = true}},
        {"a child context asks its parent and prefetches nothing",
         [](FetchRequest &r, FetchState &s) {
             s.childContext = true;
             r.relationshipKeyPathsForPrefetching = {key("facets")};
         },
         note, {.mergeDuplicates = true, .fromParent = true}},
        {"strings are ordered in memory",
         [](FetchRequest &r, FetchState &) { r.sortDescriptors = {SortDescriptor(key("title"), true)}; }, note,
         {}},
        {"a key path is ordered in memory",
         [](FetchRequest &r, FetchState &) { r.sortDescriptors = {SortDescriptor(key("title.length"), true)}; },
         note, {}},
        {"nils last is ordered in memory",
         [](FetchRequest &r, FetchState &) {
             r.sortDescriptors = {
                 SortDescriptor(key("big"), true, SortDescriptor::Comparator::Compare, /*nilsLast=*/true)};
         },
         note, {}},
        {"no order: keys only without a limit of the store's",
         [](FetchRequest &r, FetchState &) { r.sortDescriptors.clear(); }, note,
         {.storeOrders = true, .storeLimit = 3, .keysOnly = true}},
        {"prefetching needs the objects",
         [](FetchRequest &r, FetchState &) { r.relationshipKeyPathsForPrefetching = {key("facets")}; }, note,
         {.storeOrders = true, .storeLimit = 3, .prefetch = true}},
        {"a batch size hands over keys and prefetches batch by batch",
         [](FetchRequest &r, FetchState &) {
             r.returnsObjectsAsFaults = false;
             r.fetchBatchSize = 100;
             r.relationshipKeyPathsForPrefetching = {key("facets")};
         },
         note, {.storeOrders = true, .storeLimit = 3, .keysOnly = true}},
        {"a batch size where the store cannot order: objects whole, prefetched at once",
         [](FetchRequest &r, FetchState &) {
             r.fetchBatchSize = 100;
             r.sortDescriptors = {SortDescriptor(key("title"), true)};
             r.relationshipKeyPathsForPrefetching = {key("facets")};
         },
         note, {.prefetch = true}},
        {"a shared base reads every table below it, merged in memory", [](FetchRequest &, FetchState &) {}, base,
         {.tables = 3}},
        {"a shared base without its sub-entities has no table",
         [](FetchRequest &r, FetchState &) { r.includesSubentities = false; }, base, {.tables = 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FetchRequest r = request();
        FetchState state;
        c.change(r, state);
        const FetchPlan plan = FetchPlan::forFetch(r, c.entity, state, StoredOrder::ofEach(r, c.entity));
        EXPECT_EQ(plan.tables.size(), c.expected.tables);
        EXPECT_EQ(plan.storePredicate != nullptr, c.expected.storePredicate);
        EXPECT_EQ(plan.storeOrders, c.expected.storeOrders);
        EXPECT_EQ(plan.storeLimit, c.expected.storeLimit);
        EXPECT_EQ(plan.keysOnly, c.expected.keysOnly);
        EXPECT_EQ(plan.mergeDuplicates, c.expected.mergeDuplicates);
        EXPECT_EQ(plan.fromParent, c.expected.fromParent);
        EXPECT_EQ(plan.prefetch, c.expected.prefetch);
        EXPECT_EQ(plan.batchSize, plan.keysOnly ? r.fetchBatchSize : 0);
        // The store is handed only keys it can order by.
        EXPECT_EQ(plan.storeSortKeys.size(), plan.storeOrders ? size_t(r.sortDescriptors.size()) : 0u);
        if (!plan.tables.empty()) {
            const StoreFetchRequest storeRequest = plan.storeRequest(r, plan.tables.front());
            EXPECT_EQ(storeRequest.storeMayOrderAndLimit, plan.storeOrders);
            EXPECT_EQ(storeRequest.limit, plan.storeLimit);
            EXPECT_EQ(storeRequest.keysOnly, plan.keysOnly);
        }
    }
}

// The hierarchies a predicate reads, and those it only compares by identity
// (whose new or updated objects cannot change the stored answer).
TEST(PredicateKeysTable, ObjectsAtTheEndOfAPathAreComparedByIdentityAlone)
{
    const EntityDescription *note = testModel()->entityNamed(key("Note"));
    const EntityDescription *tag = testModel()->entityNamed(key("Tag"))->rootEntity();
    const EntityDescription *text = testModel()->entityNamed(key("Text"))->rootEntity();
    const EntityDescription *facet = testModel()->entityNamed(key("Facet"))->rootEntity();
    using Roots = QSet<const EntityDescription *>;
    const struct
    {
        const char *format;
        Roots reached;
        Roots identity;
    } cases[] = {
        {"text != nil", {}, {text}},
        {"ANY tags != nil AND tags.@count > 1", {}, {tag}},
        {"text.content = 'x'", {text}, {}},
        {"text != nil AND text.content = 'x'", {text}, {}},
        {"ANY facets.note != nil", {facet}, {note->rootEntity()}},
        {"flag = NO", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const PredicateKeys keys = PredicateKeys::of(*Predicate::withFormat(QString::fromLatin1(c.format)), note,
                                                     EntityClassRegistry::shared());
        EXPECT_EQ(keys.reachedRoots, c.reached);
        EXPECT_EQ(keys.identityRoots, c.identity);
        EXPECT_FALSE(keys.readsAnything);
    }
}

// The plan of a count: the stores count by themselves whatever no unsaved
// change can alter; anything else is fetched and counted.
TEST(FetchPlanTable, CountsAreLeftToTheStoresOnlyWhereTheRowsAreTheAnswer)
{
    const EntityDescription *note = testModel()->entityNamed(key("Note"));
    const EntityDescription *base = testModel()->entityNamed(key("Base"));
    ASSERT_TRUE(note && base);
    const PredicatePtr notFlagged = Predicate::withFormat(QStringLiteral("flag = NO"));
    using M = CountPlan::Method;
    struct Case
    {
        const char *name;
        const EntityDescription *entity;
        PredicatePtr predicate;
        FetchState state;
        M expected;
        size_t tables;
    };
    const QList<Case> cases = {
        {"rows", note, nullptr, {}, M::StoresCountRows, 1},
        {"rows of every table below a shared base", base, nullptr, {}, M::StoresCountRows, 3},
        {"matches", note, notFlagged, {}, M::StoresCountMatches, 1},
        {"matches in every table below a shared base", base, notFlagged, {}, M::StoresCountMatches, 3},
        {"changes the predicate reaches", note, notFlagged, {.changesReachPredicate = true}, M::FetchAndCount, 0},
        {"changes of the counted entity", note, nullptr, {.changesInFetchedEntities = true}, M::FetchAndCount, 0},
        {"a child context", note, notFlagged, {.childContext = true}, M::FetchAndCount, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CountPlan plan =
            CountPlan::forCount(FetchRequest(c.entity->name(), c.predicate), c.entity, c.state);
        EXPECT_EQ(plan.method, c.expected);
        EXPECT_EQ(plan.tables.size(), c.tables);
    }
}

// Unsaved changes of the objects a predicate reaches are seen by both the
// fetch and the count; changes elsewhere leave the stores' answer standing.
TEST_F(FetchPlanning, UnsavedChangesOfRelatedObjectsAreJudgedInMemory)
{
    struct Case
    {
        const char *name;
        const char *predicate;
        std::function<void()> change;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"unrelated insert", "ANY facets.orderIndex = 7",
         [this] { insert("Media")->setValue(QStringLiteral("m"), key("name")); },
         {QStringLiteral("a")}},
        {"unrelated update", "ANY facets.orderIndex = 7",
         [this] { fetchAll("Tag").value(0)->setValue(QStringLiteral("blue"), key("name")); },
         {QStringLiteral("a")}},
        {"member updated into the answer", "ANY facets.orderIndex = 7",
         [this] { facetOf(fetchTitled(QStringLiteral("b")))->setValue(7, key("orderIndex")); },
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"member deleted out of the answer", "ANY facets.orderIndex = 7",
         [this] { context->deleteObject(facetOf(fetchTitled(QStringLiteral("a")))); },
         {}},
        {"member inserted", "ANY facets.orderIndex = 7",
         [this] {
             ManagedObject *facet = insert("Facet");
             facet->setValue(7, key("orderIndex"));
             facet->setToOne(key("note"), fetchTitled(QStringLiteral("c")));
         },
         {QStringLiteral("a"), QStringLiteral("c")}},
        {"member counted", "facets.@count = 0",
         [this] { context->deleteObject(facetOf(fetchTitled(QStringLiteral("b")))); },
         {QStringLiteral("b"), QStringLiteral("c")}},
        {"many-to-many member renamed", "ANY tags.name = 'red'",
         [this] { fetchAll("Tag").value(0)->setValue(QStringLiteral("green"), key("name")); },
         {}},
        {"to-one target updated, compared by identity alone", "text != nil",
         [this] { fetchAll("Text").value(0)->setValue(QStringLiteral("y"), key("content")); },
         {QStringLiteral("a")}},
        {"to-one target deleted, compared by identity alone", "text != nil",
         [this] { context->deleteObject(fetchAll("Text").value(0)); },
         {}},
        {"many-to-many member deleted, compared by identity alone", "tags.@count > 0",
         [this] { context->deleteObject(fetchAll("Tag").value(0)); },
         {}},
        {"to-one target changed", "text.content = 'x'",
         [this] {
             ManagedObject *text = insert("Text");
             text->setValue(QStringLiteral("x"), key("content"));
             text->setToOne(key("note"), fetchTitled(QStringLiteral("b")));
         },
         {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        open();
        ManagedObject *a = note(QStringLiteral("a"), {7});
        note(QStringLiteral("b"), {1});
        note(QStringLiteral("c"));
        ManagedObject *tag = insert("Tag");
        tag->setValue(QStringLiteral("red"), key("name"));
        a->addToMany(key("tags"), tag);
        ManagedObject *text = insert("Text");
        text->setValue(QStringLiteral("x"), key("content"));
        text->setToOne(key("note"), a);
        save();
        reopen();

        c.change();
        ASSERT_TRUE(context->hasChanges());
        const FetchRequest request(key("Note"), Predicate::withFormat(QString::fromLatin1(c.predicate)));
        Error error;
        EXPECT_EQ(titlesOf(context->executeFetchRequest(request, &error)), c.expected);
        EXPECT_FALSE(error);
        EXPECT_EQ(context->countForFetchRequest(request, &error), c.expected.size());
    }
}

// Each store orders its own rows; with rows in two stores the merged list is
// still in order, limits count across both, and a count adds both stores.
TEST_F(FetchPlanning, OrderLimitAndCountSpanTheStores)
{
    PersistentStore *memory = coordinator->addInMemoryStore();
    ASSERT_NE(memory, nullptr);
    const QList<std::pair<int, bool>> days = {{5, false}, {1, true}, {4, false}, {2, true}, {6, false}, {3, true}};
    for (const auto &[n, inMemory] : days) {
        ManagedObject *o = context->insertNewObject(key("Note"), inMemory ? memory : store);
        o->setValue(QStringLiteral("d%1").arg(n), key("title"));
        o->setValue(day(n), key("creationDate"));
        o->setValue(n == 4, key("flag"));
    }
    save();
    // A second context sees both stores' rows without unsaved changes.
    ManagedObjectContext fresh(coordinator, env.get());

    const PredicatePtr notFlagged = Predicate::withFormat(QStringLiteral("flag = NO"));
    const QList<SortDescriptor> byDate = {SortDescriptor(key("creationDate"), true)};
    const QList<SortDescriptor> byDateDescending = {SortDescriptor(key("creationDate"), false)};
    struct Case
    {
        PredicatePtr predicate;
        QList<SortDescriptor> order;
        int limit;
        QStringList expected;
    };
    const QList<Case> cases = {
        {nullptr, byDate, 0, {"d1", "d2", "d3", "d4", "d5", "d6"}},
        {nullptr, byDateDescending, 4, {"d6", "d5", "d4", "d3"}},
        {notFlagged, byDate, 0, {"d1", "d2", "d3", "d5", "d6"}},
        {notFlagged, byDate, 3, {"d1", "d2", "d3"}},
        {notFlagged, byDateDescending, 2, {"d6", "d5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.join(QLatin1Char(',')).toStdString());
        FetchRequest request(key("Note"), c.predicate, c.order, c.limit);
        EXPECT_EQ(titlesOf(fresh.executeFetchRequest(request), false), c.expected);
        EXPECT_EQ(fresh.countForFetchRequest(request), c.expected.size());
    }
    // The SQLite store alone still orders and limits with a predicate.
    FetchRequest onlyFile(key("Note"), notFlagged, byDate, 1);
    onlyFile.affectedStores = {store};
    EXPECT_EQ(titlesOf(fresh.executeFetchRequest(onlyFile), false), QStringList{QStringLiteral("d5")});
}

// A count of an abstract entity, with or without a predicate, is the size of
// its fetch, whether the stores count (a shared base has no table of its own,
// so each hierarchy below it is counted in its table) or memory does.
TEST_F(FetchPlanning, CountsOfAbstractEntitiesMatchTheirFetches)
{
    struct Case
    {
        const char *entity;
        const char *predicate; // null: none
        bool includesSubentities;
        int expected;
    };
    const QList<Case> cases = {
        {"Base", nullptr, true, 5},
        {"Base", "uid = 'u'", true, 3},
        {"Base", "uid BEGINSWITH 'u' OR uid = nil", true, 4},
        {"Base", "uid = 'u'", false, 0},
        {"Base", nullptr, false, 0},
        {"Item", nullptr, true, 2},
        {"Item", "uid = 'u' AND name = 'i'", true, 1},
        {"Item", "uid = 'u'", false, 0},
    };
    auto fill = [&](ManagedObjectContext &c, PersistentStore *target) {
        auto make = [&](const char *entity, const char *uid) {
            ManagedObject *o = c.insertNewObject(key(entity), target);
            if (uid)
                o->setValue(key(uid), key("uid"));
            return o;
        };
        make("Note", "u");
        make("Note", nullptr);
        make("Tag", "u");
        make("SmartItem", "u")->setValue(key("i"), key("name"));
        make("ManualItem", "v");
    };
    auto check = [&](ManagedObjectContext &c, const char *where) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(where) + ": " + k.entity + " " + (k.predicate ? k.predicate : "(all)") +
                         (k.includesSubentities ? "" : " without sub-entities"));
            FetchRequest request(key(k.entity), k.predicate ? Predicate::withFormat(key(k.predicate)) : nullptr);
            request.includesSubentities = k.includesSubentities;
            Error fetchError, countError;
            const qsizetype fetched = c.executeFetchRequest(request, &fetchError).size();
            EXPECT_FALSE(fetchError) << fetchError.toString().toStdString();
            EXPECT_EQ(fetched, k.expected);
            EXPECT_EQ(c.countForFetchRequest(request, &countError), k.expected);
            EXPECT_FALSE(countError) << countError.toString().toStdString();
        }
    };

    fill(*context, store);
    check(*context, "unsaved");
    save();
    ManagedObjectContext fromFile(coordinator, env.get());
    check(fromFile, "SQLite store");

    auto memoryCoordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    PersistentStore *memory = memoryCoordinator->addInMemoryStore();
    ManagedObjectContext inMemory(memoryCoordinator, env.get());
    fill(inMemory, memory);
    Error error;
    ASSERT_TRUE(inMemory.save(&error)) << error.toString().toStdString();
    ManagedObjectContext fromMemory(memoryCoordinator, env.get());
    check(fromMemory, "in-memory store");
}

// Prefetched relationships hold what loading them one object at a time
// holds, and are loaded by the time the fetch returns.
TEST_F(FetchPlanning, PrefetchedRelationshipsMatchLazyLoading)
{
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in-memory store" : "SQLite store");
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        open();
        PersistentStore *target = store;
        if (inMemory) {
            coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
            target = coordinator->addInMemoryStore();
            context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
        }
        ManagedObject *media = context->insertNewObject(key("Media"), target);
        for (int i = 0; i < 5; ++i) {
            ManagedObject *n = context->insertNewObject(key("Note"), target);
            n->setValue(QStringLiteral("n%1").arg(i), key("title"));
            for (int f = 0; f < i; ++f) {
                ManagedObject *facet = context->insertNewObject(key("Facet"), target);
                facet->setValue(i * 10 + f, key("orderIndex"));
                facet->setToOne(key("note"), n);
                if (f == 0)
                    facet->addToMany(key("media"), media);
            }
            if (i % 2 == 0) {
                ManagedObject *text = context->insertNewObject(key("Text"), target);
                text->setValue(QStringLiteral("t%1").arg(i), key("content"));
                text->setToOne(key("note"), n);
            }
        }
        save();

        auto describe = [](ManagedObject *n) {
            QStringList parts;
            for (ManagedObject *facet : n->toMany(key("facets"))) {
                parts.append(QString::number(facet->valueForKey(key("orderIndex")).toInt()));
                parts.last() += QStringLiteral("/%1").arg(facet->toMany(key("media")).size());
            }
            parts.sort();
            ManagedObject *text = n->toOne(key("text"));
            parts.append(text ? text->valueForKey(key("content")).toString() : QStringLiteral("-"));
            return n->valueForKey(key("title")).toString() + QLatin1Char(':') + parts.join(QLatin1Char(','));
        };
        const QList<SortDescriptor> byTitle = {SortDescriptor(key("title"), true)};

        ManagedObjectContext lazy(coordinator, env.get());
        QStringList expected;
        for (ManagedObject *n : lazy.executeFetchRequest(FetchRequest(key("Note"), nullptr, byTitle)))
            expected.append(describe(n));

        ManagedObjectContext eager(coordinator, env.get());
        FetchRequest request(key("Note"), nullptr, byTitle);
        // "facets.media" has no inverse: the walk stops there, and the
        // media load on first touch.
        request.relationshipKeyPathsForPrefetching = {key("facets.media"), key("text.note")};
        const QList<ManagedObject *> notes = eager.executeFetchRequest(request);
        ASSERT_EQ(notes.size(), 5);
        const RelationshipDescription *facets = notes.first()->entity()->relationshipNamed(key("facets"));
        for (ManagedObject *n : notes)
            EXPECT_TRUE(n->isToManyLoaded(facets)) << n->valueForKey(key("title")).toString().toStdString();
        QStringList actual;
        for (ManagedObject *n : notes)
            actual.append(describe(n));
        EXPECT_EQ(actual, expected);
    }
}

// A fetch that asks for faults gets them where the store filters and orders
// by itself; the first touch loads a batch after it, the values and the
// order are those of a full fetch, and anything the store cannot decide
// alone comes back loaded.
TEST_F(FetchPlanning, FaultsFromTheStoreLoadInBatchesOnFirstTouch)
{
    for (int i = 0; i < 250; ++i) {
        ManagedObject *n = note(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')));
        n->setValue(day((i * 37) % 250), key("creationDate"));
        n->setValue(i % 5 == 0, key("flag"));
    }
    save();
    reopen();

    FetchRequest request(key("Note"), Predicate::withFormat(QStringLiteral("flag = NO")),
                         {SortDescriptor(key("creationDate"), true)});
    ManagedObjectContext full(coordinator, env.get());
    QStringList expected;
    for (ManagedObject *n : full.executeFetchRequest(request))
        expected.append(n->valueForKey(key("title")).toString());
    ASSERT_EQ(expected.size(), 200);

    request.returnsObjectsAsFaults = true;
    const QList<ManagedObject *> faults = context->executeFetchRequest(request);
    ASSERT_EQ(faults.size(), 200);
    for (ManagedObject *n : faults)
        ASSERT_TRUE(n->isFault());
    // Touching the 11th loads it and the 99 results after it.
    EXPECT_EQ(faults.at(10)->valueForKey(key("title")).toString(), expected.at(10));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(faults.at(i)->isFault(), i < 10 || i >= 110) << i;
    QStringList titles;
    for (ManagedObject *n : faults)
        titles.append(n->valueForKey(key("title")).toString());
    EXPECT_EQ(titles, expected);

    // What the store cannot decide alone: a derived order, unsaved changes
    // of the fetched entity, a predicate it cannot translate.
    struct Case
    {
        const char *name;
        FetchRequest request;
        std::function<void(ManagedObjectContext &)> prepare;
        int expectedCount;
    };
    FetchRequest byTitleLength(key("Note"), nullptr, {SortDescriptor(key("title.length"), true)});
    FetchRequest untranslatable(key("Note"), Predicate::withFormat(QStringLiteral("scratch = nil")));
    const QList<Case> cases = {
        {"order the store cannot apply", byTitleLength, [](ManagedObjectContext &) {}, 250},
        {"unsaved insert", request,
         [](ManagedObjectContext &c) { c.insertNewObject(key("Note"))->setValue(day(0), key("creationDate")); },
         201},
        {"predicate the store cannot translate", untranslatable, [](ManagedObjectContext &) {}, 250},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        ManagedObjectContext other(coordinator, env.get());
        c.prepare(other);
        c.request.returnsObjectsAsFaults = true;
        const QList<ManagedObject *> objects = other.executeFetchRequest(c.request);
        EXPECT_EQ(objects.size(), c.expectedCount);
        for (ManagedObject *n : objects)
            EXPECT_FALSE(n->isFault());
    }

    // A reset forgets the batches with the objects.
    context->reset();
    const QList<ManagedObject *> again = context->executeFetchRequest(request);
    ASSERT_EQ(again.size(), 200);
    EXPECT_EQ(again.last()->valueForKey(key("title")).toString(), expected.last());
}


// With a batch size the results are faults; the first touch of one loads it
// and the unloaded results after it, that many in all, with their
// relationships to prefetch; where the store cannot decide alone the
// objects come loaded and prefetched whole.
TEST_F(FetchPlanning, ABatchSizeLoadsFaultsAndTheirPrefetchedRelationshipsABatchAtATime)
{
    for (int i = 0; i < 250; ++i) {
        ManagedObject *n = note(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), {i, i + 1000});
        n->setValue(day((i * 37) % 250), key("creationDate"));
    }
    save();
    reopen();
    const RelationshipDescription *facets = testModel()->entityNamed(key("Note"))->relationshipNamed(key("facets"));
    auto describe = [](ManagedObject *n) {
        QStringList orders;
        for (ManagedObject *facet : n->toMany(key("facets")))
            orders.append(QString::number(facet->valueForKey(key("orderIndex")).toInt()));
        orders.sort();
        return n->valueForKey(key("title")).toString() + QLatin1Char(':') + orders.join(QLatin1Char(','));
    };

    FetchRequest request(key("Note"), nullptr, {SortDescriptor(key("creationDate"), true)});
    ManagedObjectContext full(coordinator, env.get());
    QStringList expected;
    for (ManagedObject *n : full.executeFetchRequest(request))
        expected.append(describe(n));
    ASSERT_EQ(expected.size(), 250);

    request.fetchBatchSize = 40;
    request.relationshipKeyPathsForPrefetching = {key("facets")};
    const QList<ManagedObject *> faults = context->executeFetchRequest(request);
    ASSERT_EQ(faults.size(), 250);
    for (ManagedObject *n : faults)
        ASSERT_TRUE(n->isFault());
    // Touching the 6th loads it and the 39 after it, with their facets.
    EXPECT_EQ(describe(faults.at(5)), expected.at(5));
    for (int i = 0; i < 250; ++i) {
        const bool inBatch = i >= 5 && i < 45;
        EXPECT_EQ(faults.at(i)->isFault(), !inBatch) << i;
        if (inBatch) {
            EXPECT_TRUE(faults.at(i)->isToManyLoaded(facets)) << i;
        }
    }
    QStringList described;
    for (ManagedObject *n : faults)
        described.append(describe(n));
    EXPECT_EQ(described, expected);

    // An unsaved note of the fetched entity: the store cannot decide alone,
    // so everything comes loaded, prefetched at once.
    ManagedObjectContext changed(coordinator, env.get());
    changed.insertNewObject(key("Note"))->setValue(day(0), key("creationDate"));
    const QList<ManagedObject *> loaded = changed.executeFetchRequest(request);
    ASSERT_EQ(loaded.size(), 251);
    for (ManagedObject *n : loaded) {
        EXPECT_FALSE(n->isFault());
        if (!n->isInserted()) {
            EXPECT_TRUE(n->isToManyLoaded(facets));
        }
    }
}


// Faults a caller lists itself load as a fetch's do: the first touch loads
// the unloaded ones after it in the list, that many in all, with their
// relationships to prefetch; loaded objects, foreign ones and gaps are
// passed over; a child context keeps loading one at a time.
TEST_F(FetchPlanning, FaultsListedByTheCallerLoadInBatchesInTheListsOrder)
{
    QList<qint64> keys;
    for (int i = 0; i < 120; ++i)
        note(QStringLiteral("n%1").arg(i), {i});
    save();
    for (ManagedObject *o : fetchAll("Note"))
        keys.append(o->objectID().key());
    std::sort(keys.begin(), keys.end(), std::greater<>());
    reopen();
    const EntityDescription *noteEntity = testModel()->entityNamed(key("Note"));
    const RelationshipDescription *facets = noteEntity->relationshipNamed(key("facets"));
    QList<ManagedObject *> list;
    for (qint64 k : std::as_const(keys))
        list.append(context->objectWithID(ObjectID(noteEntity, store, k, false)));
    list.insert(3, nullptr);
    list[10]->valueForKey(key("title")); // already loaded: skipped, not counted
    context->loadFaultsInBatches(list, 30, {key("facets")});

    list[2]->valueForKey(key("title"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i] || i == 10)
            continue;
        const bool inBatch = i >= 2 && i <= 33; // 30 faults: the gap and the loaded one do not count
        EXPECT_EQ(list[i]->isFault(), !inBatch) << i;
        if (inBatch) {
            EXPECT_TRUE(list[i]->isToManyLoaded(facets)) << i;
        }
    }
    EXPECT_EQ(list[2]->toMany(key("facets")).size(), 1);

    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context.get());
    QList<ManagedObject *> childList;
    for (qsizetype i = 40; i < 50; ++i)
        childList.append(child.objectWithID(list[i]->objectID()));
    child.loadFaultsInBatches(childList, 30);
    childList[0]->valueForKey(key("title"));
    EXPECT_TRUE(childList[1]->isFault());
}


// Long lists ordered by numbers and dates are ordered by the store outside
// SQL; the order must stay the one judged in memory: NULLs first when
// ascending and last when descending, integers beyond a double's precision
// told apart, later keys deciding ties, equal keys in the same order.
TEST_F(FetchPlanning, StoreOrderOfNumbersAndDatesMatchesTheOrderInMemory)
{
    const qint64 huge = (qint64(1) << 53) + 1; // no double holds it exactly
    struct Row
    {
        QVariant big, ratio, date;
        bool flag;
    };
    const QList<Row> rows = {
        {huge, 2.5, day(3), false},          {huge - 1, -1.0, QVariant(), true},
        {QVariant(), 2.5, day(1), true},     {-7, QVariant(), day(2), false},
        {huge + 2, 0.0, day(1), false},      {0, 2.5, QVariant(), true},
        {QVariant(), -0.5, day(5), false},   {-7, 1e300, day(4), true},
        {42, -1e-300, day(2), false},        {huge - 1, 0.0, day(0), true},
    };
    int n = 0;
    for (const Row &r : rows) {
        ManagedObject *o = note(QStringLiteral("n%1").arg(n++));
        o->setValue(r.big, key("big"));
        o->setValue(r.ratio, key("ratio"));
        o->setValue(r.date, key("creationDate"));
        o->setValue(r.flag, key("flag"));
    }
    save();

    using S = SortDescriptor;
    const QList<QList<SortDescriptor>> orders = {
        {S(key("big"), true)},
        {S(key("big"), false)},
        {S(key("ratio"), false)},
        {S(key("creationDate"), true)},
        {S(key("flag"), true), S(key("ratio"), true)},
        {S(key("ratio"), true), S(key("big"), false)},
        {S(key("flag"), false), S(key("creationDate"), false), S(key("big"), true)},
    };
    for (const QList<SortDescriptor> &order : orders) {
        QStringList described;
        for (const SortDescriptor &d : order)
            described.append(d.key() + (d.ascending() ? QStringLiteral(" asc") : QStringLiteral(" desc")));
        SCOPED_TRACE(described.join(QStringLiteral(", ")).toStdString());

        ManagedObjectContext memory(coordinator, env.get());
        QVariantList all;
        for (ManagedObject *o : memory.executeFetchRequest(FetchRequest(key("Note"))))
            all.append(objectVariant(o));
        QStringList expected;
        for (const QVariant &v : SortDescriptor::sorted(all, order))
            expected.append(static_cast<ManagedObject *>(objectFromVariant(v))->valueForKey(key("title")).toString());

        ManagedObjectContext faults(coordinator, env.get());
        FetchRequest request(key("Note"), nullptr, order);
        request.returnsObjectsAsFaults = true;
        const QList<ManagedObject *> found = faults.executeFetchRequest(request);
        ASSERT_FALSE(found.isEmpty());
        EXPECT_TRUE(found.first()->isFault()) << "the store did not order these itself";
        EXPECT_EQ(titlesOf(found, false), expected);
    }

    // A file written by something else may hold text where a number
    // belongs: SQLite orders such rows (after every number), nothing is lost.
    auto *sqlite = dynamic_cast<SqliteStore *>(store);
    ASSERT_NE(sqlite, nullptr);
    const QString table = SqliteSchema::quoted(
        sqlite->schema().tableName(context->model().entityNamed(key("Note"))));
    const QString column = SqliteSchema::quoted(
        sqlite->schema().columnName(context->model().entityNamed(key("Note"))->attributeNamed(key("ratio"))));
    SqliteStatement damage(sqlite->database(),
                           QStringLiteral("UPDATE %1 SET %2 = 'text' WHERE %2 = 1e300").arg(table, column));
    ASSERT_TRUE(damage.isValid());
    damage.step();
    ASSERT_TRUE(damage.ok());
    ManagedObjectContext faults(coordinator, env.get());
    FetchRequest request(key("Note"), nullptr, {SortDescriptor(key("ratio"), true)});
    request.returnsObjectsAsFaults = true;
    Error error;
    const QList<ManagedObject *> found = faults.executeFetchRequest(request, &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(found.size(), rows.size());
    EXPECT_EQ(found.first()->valueForKey(key("title")).toString(), QStringLiteral("n3")); // ratio NULL
    EXPECT_EQ(found.last()->valueForKey(key("title")).toString(), QStringLiteral("n7")); // the text
}


// Fetching the same faults again and again files them again each time; the
// places they leave behind are dropped along the way, and a fault still
// loads with the results that follow it in the latest fetch.
TEST_F(FetchPlanning, FaultBatchesStayInOrderAcrossManyRefetches)
{
    for (int i = 0; i < 300; ++i)
        note(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')))->setValue(day(300 - i), key("creationDate"));
    save();
    reopen();

    QList<ManagedObject *> faults;
    for (int round = 0; round < 40; ++round) {
        // Alternate the order, so each fetch files the faults differently.
        FetchRequest request(key("Note"), nullptr, {SortDescriptor(key("creationDate"), round % 2 == 1)});
        request.returnsObjectsAsFaults = true;
        faults = context->executeFetchRequest(request);
        ASSERT_EQ(faults.size(), 300);
        // Descending, n150 is 150th: it loads with n151 ... n249.
        if (round == 20)
            faults.at(150)->valueForKey(key("title"));
    }
    // The last fetch was ascending (n299 first), so n150 ... n249 stand at
    // 50 ... 149. Touching the 6th result loads the next hundred faults,
    // passing over the notes already loaded: 5 ... 49 and 150 ... 204.
    EXPECT_EQ(faults.at(5)->valueForKey(key("title")).toString(), QStringLiteral("n294"));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(faults.at(i)->isFault(), i < 5 || i >= 205) << i;
}

// A predicate naming a key the model does not have fails its fetch and its
// count with an error naming the key, whichever store or context answers;
// known keys, a sub-entity's keys and paths through a nil relationship
// still answer.
TEST_F(FetchPlanning, PredicatesNamingUnknownKeysFailTheFetchAndTheCount)
{
    struct Case
    {
        const char *entity;
        const char *predicate;
        const char *unknownKey; // null: the predicate is sound
        int expected;
    };
    const QList<Case> cases = {
        {"Note", "titel = 'a'", "titel", 0},
        {"Note", "title = 'a' OR NOT (flagg = YES)", "flagg", 0},
        {"Note", "ANY facets.orderIndx = 7", "orderIndx", 0},
        {"Note", "text.note.text.contnt = 'x'", "contnt", 0},
        {"Note", "title IN {'a', bogus}", "bogus", 0},
        {"Note", "ANY facets.orderIndex = 7", nullptr, 1},
        {"Note", "facets.@max.orderIndex = 7", nullptr, 1},
        // b has no text: the path gives nil, not an error.
        {"Note", "text.content = nil", nullptr, 1},
        // A key of a sub-entity, and one below a relationship to an abstract entity.
        {"Item", "query = 'q'", nullptr, 1},
        {"Base", "uid = 'u'", nullptr, 1},
    };
    auto check = [&](ManagedObjectContext &c, const char *where) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(where) + ": " + k.predicate);
            const FetchRequest request(key(k.entity), Predicate::withFormat(QString::fromLatin1(k.predicate)));
            Error fetchError;
            const QList<ManagedObject *> found = c.executeFetchRequest(request, &fetchError);
            Error countError;
            const qint64 count = c.countForFetchRequest(request, &countError);
            if (!k.unknownKey) {
                EXPECT_FALSE(fetchError) << fetchError.toString().toStdString();
                EXPECT_EQ(found.size(), k.expected);
                EXPECT_EQ(count, k.expected);
                continue;
            }
            EXPECT_TRUE(found.isEmpty());
            EXPECT_EQ(count, -1);
            for (const Error &e : {fetchError, countError}) {
                EXPECT_EQ(e.code(), ManagedObjectContext::PersistentStoreOperationError);
                EXPECT_TRUE(e.localizedDescription().contains(QLatin1Char('"') + QLatin1String(k.unknownKey) + QLatin1Char('"')))
                    << e.localizedDescription().toStdString();
            }
        }
    };
    auto fill = [&](ManagedObjectContext &c, PersistentStore *target) {
        ManagedObject *a = c.insertNewObject(key("Note"), target);
        a->setValue(QStringLiteral("a"), key("title"));
        ManagedObject *facet = c.insertNewObject(key("Facet"), target);
        facet->setValue(7, key("orderIndex"));
        facet->setToOne(key("note"), a);
        ManagedObject *text = c.insertNewObject(key("Text"), target);
        text->setValue(QStringLiteral("x"), key("content"));
        text->setToOne(key("note"), a);
        c.insertNewObject(key("Note"), target)->setValue(QStringLiteral("b"), key("title"));
        ManagedObject *item = c.insertNewObject(key("SmartItem"), target);
        item->setValue(QStringLiteral("q"), key("query"));
        item->setValue(QStringLiteral("u"), key("uid"));
    };

    fill(*context, store);
    save();
    ManagedObjectContext fromFile(coordinator, env.get());
    check(fromFile, "SQLite store");
    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, &fromFile);
    check(child, "child context");

    auto memoryCoordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    PersistentStore *memory = memoryCoordinator->addInMemoryStore();
    ManagedObjectContext inMemory(memoryCoordinator, env.get());
    fill(inMemory, memory);
    check(inMemory, "unsaved, in memory");
    Error error;
    ASSERT_TRUE(inMemory.save(&error)) << error.toString().toStdString();
    check(inMemory, "in-memory store");
}


// The destinations of a to-one, read from the fetched rows' foreign keys:
// the order of the fetch of faults (equal sort keys included), objects
// without one skipped, a destination named twice coming twice, as faults
// that load on first touch, and no fetched object made. Whatever the rows
// cannot answer alone (unsaved changes, a child) is left to the caller.
TEST_F(FetchPlanning, DestinationsOfAToOneComeFromTheRowsInTheFetchsOrder)
{
    QList<ManagedObject *> notes;
    for (int i = 0; i < 6; ++i)
        notes.append(note(QStringLiteral("n%1").arg(i)));
    const QList<std::pair<int, int>> facets{{2, 0}, {1, 3}, {2, 4}, {0, -1}, {1, 1}, {2, 2}, {1, 3}, {0, 5}};
    for (const auto &[order, noteIndex] : facets) {
        ManagedObject *facet = insert("Facet");
        facet->setValue(order, key("orderIndex"));
        if (noteIndex >= 0)
            facet->setToOne(key("note"), notes.at(noteIndex));
    }
    save();
    reopen();

    FetchRequest request(key("Facet"), Predicate::withFormat(QStringLiteral("orderIndex < 9")),
                         {SortDescriptor(key("orderIndex"), true)});
    // What the fetch of the facets themselves gives, as a list of thousands
    // would fetch them (keys, in the store's order).
    FetchRequest faultsRequest = request;
    faultsRequest.fetchBatchSize = 3;
    ManagedObjectContext other(coordinator, env.get());
    QStringList expected;
    for (ManagedObject *facet : other.executeFetchRequest(faultsRequest))
        if (ManagedObject *n = facet->toOne(key("note")))
            expected.append(n->valueForKey(key("title")).toString());
    // Ties in the order the facets were saved.
    ASSERT_EQ(expected, (QStringList{"n5", "n3", "n1", "n3", "n0", "n4", "n2"}));

    Error error;
    const std::optional<QList<ManagedObject *>> found =
        context->destinationsOfToOneForFetchRequest(request, key("note"), &error);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(error);
    ASSERT_EQ(found->size(), 7);
    for (ManagedObject *n : *found)
        EXPECT_TRUE(n->isFault());
    for (ManagedObject *o : context->registeredObjects())
        EXPECT_EQ(o->entity()->name(), key("Note"));
    EXPECT_EQ(found->at(1), found->at(3)) << "the same note is one object";
    EXPECT_EQ(titlesOf(*found, false), expected);

    // With a limit, an already loaded destination is that object.
    FetchRequest limited = request;
    limited.fetchLimit = 2;
    const auto firstTwo = context->destinationsOfToOneForFetchRequest(limited, key("note"));
    ASSERT_TRUE(firstTwo.has_value());
    EXPECT_EQ(titlesOf(*firstTwo, false), expected.mid(0, 1)); // the first facet has none
    EXPECT_EQ(firstTwo->value(0), found->at(0));
    EXPECT_FALSE(firstTwo->value(0)->isFault());

    // A note saved as deleted leaves its facets (nullified) pointing nowhere.
    ManagedObjectContext writer(coordinator, env.get());
    ManagedObject *gone = nullptr;
    for (ManagedObject *n : writer.executeFetchRequest(FetchRequest(key("Note"))))
        if (n->valueForKey(key("title")).toString() == QStringLiteral("n3"))
            gone = n;
    ASSERT_TRUE(gone);
    for (ManagedObject *facet : gone->toMany(key("facets")))
        facet->setToOne(key("note"), nullptr);
    writer.deleteObject(gone);
    Error saveError;
    ASSERT_TRUE(writer.save(&saveError)) << saveError.toString().toStdString();
    ManagedObjectContext afterDelete(coordinator, env.get());
    const auto remaining = afterDelete.destinationsOfToOneForFetchRequest(request, key("note"));
    ASSERT_TRUE(remaining.has_value());
    QStringList withoutGone = expected;
    withoutGone.removeAll(QStringLiteral("n3"));
    EXPECT_EQ(titlesOf(*remaining, false), withoutGone);

    // An unsaved new note changes nothing the rows say; an unsaved change of
    // a facet, a deleted note not yet saved, or a child context does.
    ManagedObjectContext changing(coordinator, env.get());
    changing.insertNewObject(key("Note"));
    EXPECT_TRUE(changing.destinationsOfToOneForFetchRequest(request, key("note")).has_value());
    ManagedObject *firstFacet = changing.executeFetchRequest(request).value(0);
    ASSERT_TRUE(firstFacet);
    firstFacet->setValue(7, key("orderIndex"));
    EXPECT_FALSE(changing.destinationsOfToOneForFetchRequest(request, key("note"), &error).has_value());
    EXPECT_FALSE(error);
    ManagedObjectContext deleting(coordinator, env.get());
    deleting.deleteObject(deleting.executeFetchRequest(FetchRequest(key("Note"))).value(0));
    EXPECT_FALSE(deleting.destinationsOfToOneForFetchRequest(request, key("note")).has_value());
    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, &afterDelete);
    EXPECT_FALSE(child.destinationsOfToOneForFetchRequest(request, key("note")).has_value());

    EXPECT_THROW(context->destinationsOfToOneForFetchRequest(FetchRequest(key("Note")), key("facets")),
                 InvalidArgumentException);
}

// Two to-ones read together from the rows, without making the fetched
// objects: each row's pair of destinations, in the fetch's order, must be
// what the fetched objects themselves answer, whatever the request and the
// context's unsaved state; where the rows cannot tell, no answer at all.
TEST_F(FetchPlanning, DestinationPairsOfTwoToOnesAreWhatTheFetchedObjectsAnswer)
{
    struct Made
    {
        const char *title;
        int big; // 0: none
        bool flag;
        bool pinned;
        bool text;
    };
    // Ties in `big` (n1, n4, n6) come in the order they were saved.
    const Made made[] = {{"n0", 30, false, true, true}, {"n1", 10, true, true, true},
                         {"n2", 0, false, true, true},  {"n3", 20, false, false, true},
                         {"n4", 10, false, true, true}, {"n5", 40, true, true, false},
                         {"n6", 10, false, true, true}, {"n7", 5, false, true, true}};
    for (const Made &m : made) {
        ManagedObject *n = note(QString::fromLatin1(m.title));
        if (m.big)
            n->setValue(qint64(m.big), key("big"));
        n->setValue(m.flag, key("flag"));
        if (m.pinned) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(QStringLiteral("pin ") + QString::fromLatin1(m.title), key("content"));
            n->setToOne(key("pinned"), facet);
        }
        if (m.text) {
            ManagedObject *text = insert("Text");
            text->setValue(QStringLiteral("text ") + QString::fromLatin1(m.title), key("content"));
            text->setToOne(key("note"), n);
        }
    }
    save();

    using Pairs = QList<std::pair<ManagedObject *, ManagedObject *>>;
    // What the fetched objects answer: the yardstick.
    auto fetchedPairs = [](ManagedObjectContext &c, const FetchRequest &request) {
        Pairs pairs;
        for (ManagedObject *n : c.executeFetchRequest(request)) {
            ManagedObject *pinned = n->toOne(key("pinned"));
            ManagedObject *text = n->toOne(key("text"));
            if (pinned && text)
                pairs.emplaceBack(pinned, text);
        }
        return pairs;
    };
    auto names = [](const Pairs &pairs) {
        QStringList read;
        for (const auto &[pinned, text] : pairs)
            read.append(pinned->valueForKey(key("content")).toString().mid(4) + QLatin1Char('/') +
                        text->valueForKey(key("content")).toString().mid(5));
        return read;
    };
    auto fetchNotTitled = [](ManagedObjectContext &c, const char *title) {
        for (ManagedObject *n : c.executeFetchRequest(FetchRequest(key("Note"))))
            if (n->valueForKey(key("title")).toString() == QString::fromLatin1(title))
                return n;
        return static_cast<ManagedObject *>(nullptr);
    };
    const SortDescriptor byBig(key("big"), true);
    const SortDescriptor byBigDescending(key("big"), false);
    const PredicatePtr notFlagged = Predicate::withFormat(QStringLiteral("flag = NO"));

    struct Case
    {
        const char *name;
        FetchRequest request;
        std::function<void(ManagedObjectContext &)> change; // unsaved, before the reads
        bool answers;
        QStringList expected; // when answered (empty: only the yardstick)
    };
    QVariantList someTexts;
    for (ManagedObject *text : context->executeFetchRequest(FetchRequest(key("Text"))))
        if (someTexts.size() < 4)
            someTexts.append(objectVariant(text));
    const QList<Case> cases = {
        {"among objects of an indexed to-one",
         FetchRequest(key("Note"), Predicate::withFormat(QStringLiteral("text IN %@"), {QVariant(someTexts)}),
                      {byBig}),
         [](ManagedObjectContext &) {},
         true,
         {}},
        {"sorted: ties in saved order, no value first",
         FetchRequest(key("Note"), nullptr, {byBig}),
         [](ManagedObjectContext &) {},
         true,
         {"n2/n2", "n7/n7", "n1/n1", "n4/n4", "n6/n6", "n0/n0"}},
        {"a predicate and a descending order",
         FetchRequest(key("Note"), notFlagged, {byBigDescending}),
         [](ManagedObjectContext &) {},
         true,
         {"n0/n0", "n4/n4", "n6/n6", "n7/n7", "n2/n2"}},
        {"a limit counts the rows, those lacking a destination too",
         FetchRequest(key("Note"), nullptr, {byBigDescending}, 3),
         [](ManagedObjectContext &) {},
         true,
         {"n0/n0"}},
        {"no order", FetchRequest(key("Note")), [](ManagedObjectContext &) {}, true, {}},
        {"an unsaved object of another entity changes nothing the rows say",
         FetchRequest(key("Note"), notFlagged, {byBig}),
         [](ManagedObjectContext &c) { c.insertNewObject(key("Media")); },
         true,
         {"n2/n2", "n7/n7", "n4/n4", "n6/n6", "n0/n0"}},
        {"an unsaved new note with both destinations",
         FetchRequest(key("Note"), nullptr, {byBig}),
         [](ManagedObjectContext &c) {
             ManagedObject *n = c.insertNewObject(key("Note"));
             n->setValue(qint64(1), key("big"));
             ManagedObject *facet = c.insertNewObject(key("Facet"));
             facet->setValue(QStringLiteral("pin new"), key("content"));
             n->setToOne(key("pinned"), facet);
             ManagedObject *text = c.insertNewObject(key("Text"));
             text->setValue(QStringLiteral("text new"), key("content"));
             text->setToOne(key("note"), n);
         },
         false,
         {}},
        {"an unsaved change of a destination key",
         FetchRequest(key("Note"), nullptr, {byBig}),
         [&](ManagedObjectContext &c) { fetchNotTitled(c, "n0")->setToOne(key("pinned"), nullptr); },
         false,
         {}},
        {"a deleted note not yet saved",
         FetchRequest(key("Note"), notFlagged, {byBig}),
         [&](ManagedObjectContext &c) { c.deleteObject(fetchNotTitled(c, "n4")); },
         false,
         {}},
        {"a deleted destination not yet saved",
         FetchRequest(key("Note"), nullptr, {byBig}),
         [&](ManagedObjectContext &c) { c.deleteObject(fetchNotTitled(c, "n7")->toOne(key("pinned"))); },
         false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManagedObjectContext reading(coordinator, env.get());
        c.change(reading);
        Error error;
        const std::optional<Pairs> pairs =
            destinationPairsOfToOnesForFetchRequest(reading, c.request, key("pinned"), key("text"), &error);
        EXPECT_FALSE(error);
        ASSERT_EQ(pairs.has_value(), c.answers);
        // Read through the whole table rather than an index: the same answer.
        FetchRequest wholeTable = c.request;
        wholeTable.readsWholeTable = true;
        EXPECT_EQ(destinationPairsOfToOnesForFetchRequest(reading, wholeTable, key("pinned"), key("text")), pairs);
        if (!pairs)
            continue;
        if (!reading.hasChanges()) {
            for (ManagedObject *o : reading.registeredObjects()) {
                EXPECT_NE(o->entity()->name(), key("Note")) << "a fetched note was made";
            }
        }
        for (const auto &[pinned, text] : *pairs) {
            EXPECT_TRUE(pinned->isFault() && text->isFault());
        }
        EXPECT_EQ(*pairs, fetchedPairs(reading, c.request));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(names(*pairs), c.expected);
        }
        // With each note's key and value of the first sort key, when sorted
        // whole.
        const std::optional<QList<KeyedDestinationPair>> keyed =
            keyedDestinationPairsOfToOnesForFetchRequest(reading, c.request, key("pinned"), key("text"), &error);
        EXPECT_FALSE(error);
        ASSERT_EQ(keyed.has_value(), !c.request.sortDescriptors.isEmpty() && c.request.fetchLimit == 0);
        if (!keyed)
            continue;
        QList<KeyedDestinationPair> expectedKeyed;
        for (ManagedObject *n : reading.executeFetchRequest(c.request)) {
            ManagedObject *pinned = n->toOne(key("pinned"));
            ManagedObject *text = n->toOne(key("text"));
            const QVariant big = n->valueForKey(key("big"));
            if (pinned && text)
                expectedKeyed.append({n->objectID().key(),
                                      big.isNull() ? std::nullopt : std::optional<qint64>(big.toLongLong()),
                                      pinned, text});
        }
        ASSERT_EQ(keyed->size(), expectedKeyed.size());
        for (qsizetype i = 0; i < keyed->size(); ++i) {
            const KeyedDestinationPair &got = keyed->at(i), &want = expectedKeyed.at(i);
            EXPECT_EQ(got.key, want.key) << i;
            EXPECT_EQ(got.firstSortValue, want.firstSortValue) << i;
            EXPECT_EQ(got.first, want.first) << i;
            EXPECT_EQ(got.second, want.second) << i;
        }
        EXPECT_EQ(reading.executeFetchRequest(wholeTable), reading.executeFetchRequest(c.request));
    }

    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context.get());
    EXPECT_FALSE(
        destinationPairsOfToOnesForFetchRequest(child, FetchRequest(key("Note")), key("pinned"), key("text"))
            .has_value());
    EXPECT_THROW(destinationPairsOfToOnesForFetchRequest(*context, FetchRequest(key("Note")), key("pinned"),
                                                         key("facets")),
                 InvalidArgumentException);

    // A second store without a note adds nothing to the answer (a library
    // keeps its standard cases in one beside its file); one with a note
    // leaves the answer to the objects.
    PersistentStore *memory = coordinator->addInMemoryStore();
    ASSERT_NE(memory, nullptr);
    const FetchRequest sorted(key("Note"), nullptr, {byBig});
    {
        ManagedObjectContext reading(coordinator, env.get());
        const auto pairs =
            destinationPairsOfToOnesForFetchRequest(reading, sorted, key("pinned"), key("text"));
        ASSERT_TRUE(pairs.has_value());
        EXPECT_EQ(names(*pairs), (QStringList{"n2/n2", "n7/n7", "n1/n1", "n4/n4", "n6/n6", "n0/n0"}));
    }
    context->insertNewObject(key("Note"), memory)->setValue(qint64(15), key("big"));
    save();
    ManagedObjectContext reading(coordinator, env.get());
    EXPECT_FALSE(
        destinationPairsOfToOnesForFetchRequest(reading, sorted, key("pinned"), key("text")).has_value());
}

} // namespace

// A window of an ordered answer (fetchOffset, fetchLimit), cut by the store
// in one query or in memory after the whole answer, is the same slice of
// the whole answer, ties and missing values included; the store cuts it
// only while nothing in memory could change it.
TEST_F(FetchPlanning, AWindowIsTheSameSliceOfTheWholeAnswer)
{
    // Dates in pairs (ties), two without one, every third flagged.
    for (int i = 0; i < 12; ++i) {
        ManagedObject *n = note(QStringLiteral("n%1").arg(i));
        n->setValue(i % 6 == 5 ? QVariant() : QVariant(day((i * 7) % 12 / 2)), key("creationDate"));
        n->setValue(i % 3 == 0, key("flag"));
    }
    save();
    struct Case
    {
        const char *name;
        PredicatePtr predicate;
        bool ascending;
    };
    const QList<Case> cases = {
        {"by date", nullptr, true},
        {"unflagged, latest first", Predicate::withFormat(QStringLiteral("flag = NO")), false},
    };
    const QList<std::pair<int, int>> windows = {{0, 3}, {1, 4}, {5, 2}, {6, 20}, {11, 1}, {12, 3}, {40, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        FetchRequest request(key("Note"), c.predicate, {SortDescriptor(key("creationDate"), c.ascending)});
        request.returnsObjectsAsFaults = true;
        const QStringList whole = titlesOf(context->executeFetchRequest(request), false);
        ASSERT_GE(whole.size(), 8);
        for (const auto &[offset, limit] : windows) {
            SCOPED_TRACE(offset);
            FetchRequest window = request;
            window.fetchOffset = offset;
            window.fetchLimit = limit;
            const QStringList expected = whole.mid(offset, limit);
            Error error;
            const std::optional<QList<ManagedObject *>> cut = context->executeWindowedFetchRequest(window, &error);
            ASSERT_TRUE(cut.has_value());
            EXPECT_FALSE(error);
            EXPECT_EQ(titlesOf(*cut, false), expected);
            EXPECT_EQ(titlesOf(context->executeFetchRequest(window), false), expected);
            EXPECT_EQ(context->countForFetchRequest(window), expected.size());
        }
    }

    // An unsaved note, a predicate judged in memory, an order by strings or
    // a child context: the store cannot cut the window alone, and the
    // ordinary fetch cuts it after the whole answer.
    reopen();
    FetchRequest byDate(key("Note"), nullptr, {SortDescriptor(key("creationDate"), true)});
    byDate.fetchOffset = 1;
    byDate.fetchLimit = 2;
    note(QStringLiteral("unsaved"))->setValue(day(-1), key("creationDate"));
    EXPECT_FALSE(context->executeWindowedFetchRequest(byDate).has_value());
    FetchRequest wholeByDate = byDate;
    wholeByDate.fetchOffset = 0;
    wholeByDate.fetchLimit = 0;
    const QStringList withUnsaved = titlesOf(context->executeFetchRequest(wholeByDate), false);
    ASSERT_EQ(withUnsaved.size(), 13);
    EXPECT_EQ(titlesOf(context->executeFetchRequest(byDate), false), withUnsaved.mid(1, 2));
    reopen();
    FetchRequest inMemory = byDate;
    inMemory.predicate = Predicate::withFormat(QStringLiteral("scratch = nil"));
    EXPECT_FALSE(context->executeWindowedFetchRequest(inMemory).has_value());
    FetchRequest byTitle = byDate;
    byTitle.sortDescriptors = {SortDescriptor(key("title"), true)};
    EXPECT_FALSE(context->executeWindowedFetchRequest(byTitle).has_value());
    EXPECT_EQ(titlesOf(context->executeFetchRequest(byTitle), false), (QStringList{"n1", "n10"}));
    ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context.get());
    EXPECT_FALSE(child.executeWindowedFetchRequest(byDate).has_value());
}

} // namespace lk::test
