// A derived key with a stored order (EntityClassRegistry::registerStoredOrder)
// is ordered by the SQLite store, which works its value out per row in SQL:
// the answer must be the one the same fetch gives when the objects are
// ordered in memory by the key itself, in every direction, with missing
// values first or last, ties, owners without members, members without a
// value and values kept in different columns by different entities.

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/internal/FetchPlan.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"

#include "foundation/Environment.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lk::test {

namespace {

// Boxes hold slots, a slot may hold a mark; dated marks of two kinds keep
// their date in columns of their own, plain marks have none.
const char *OrderModelJson = R"({
  "name": "StoredOrderModel", "versionIdentifier": "1",
  "entities": [
    {"name": "OrderBox", "attributes": [{"name": "label", "type": "string"}, {"name": "open", "type": "bool"}],
     "relationships": [{"name": "slots", "destination": "OrderSlot", "toMany": true, "inverse": "box",
                        "deleteRule": "cascade"}]},
    {"name": "OrderSlot", "attributes": [{"name": "position", "type": "int32"}],
     "relationships": [{"name": "box", "destination": "OrderBox", "inverse": "slots"},
                       {"name": "mark", "destination": "OrderMark", "inverse": "slot", "deleteRule": "cascade"}]},
    {"name": "OrderMark", "abstract": true, "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "slot", "destination": "OrderSlot", "inverse": "mark"}]},
    {"name": "DatedMark", "parent": "OrderMark", "attributes": [{"name": "at", "type": "date"}]},
    {"name": "LateMark", "parent": "OrderMark", "attributes": [{"name": "at", "type": "date"}]},
    {"name": "PlainMark", "parent": "OrderMark", "attributes": []}
  ]})";

std::shared_ptr<const ManagedObjectModel> orderModel()
{
    static std::shared_ptr<const ManagedObjectModel> model = ManagedObjectModel::fromJson(OrderModelJson);
    return model;
}

const QString EarliestKey = QStringLiteral("earliestAt");
const QString LatestKey = QStringLiteral("latestAt");

// Works the keys out from the objects, as a model class does.
class OrderBox : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;

    QVariant valueForKey(const QString &key) const override
    {
        if (key != EarliestKey && key != LatestKey)
            return ManagedObject::valueForKey(key);
        std::optional<QDateTime> best;
        for (ManagedObject *slot : toMany(QStringLiteral("slots"))) {
            ManagedObject *mark = slot->toOne(QStringLiteral("mark"));
            if (!mark || !mark->entity()->attributeNamed(QStringLiteral("at")))
                continue;
            const QDateTime at = mark->valueForKey(QStringLiteral("at")).toDateTime();
            if (at.isValid() && (!best || (key == EarliestKey ? at < *best : at > *best)))
                best = at;
        }
        return best ? QVariant(*best) : QVariant();
    }
};

void registerOrderBox()
{
    static const bool registered = [] {
        EntityClassRegistry &registry = EntityClassRegistry::shared();
        registry.registerClass<OrderBox>(QStringLiteral("OrderBox"), {}, {EarliestKey, LatestKey});
        registry.registerStoredOrder(QStringLiteral("OrderBox"), EarliestKey,
                                     QStringLiteral("slots.@min.mark.at"));
        registry.registerStoredOrder(QStringLiteral("OrderBox"), LatestKey,
                                     QStringLiteral("slots.@max.mark.at"));
        return true;
    }();
    (void)registered;
}

QDateTime day(int n)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + qint64(n) * 86400, Qt::UTC);
}

class StoredOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerOrderBox();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(orderModel());
        open();
    }

    void open()
    {
        context.reset();
        coordinator = std::make_shared<PersistentStoreCoordinator>(orderModel());
        Error error;
        ASSERT_NE(coordinator->addSqliteStore(dir.filePath(QStringLiteral("Data.sqlite")), &error), nullptr)
            << error.toString().toStdString();
        context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    }

    void save()
    {
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
    }

    // A box whose slots hold marks of the given kinds and dates (no date: a
    // dated mark without one; an empty kind: a slot without a mark).
    ManagedObject *box(const char *label, bool open,
                       const QList<std::pair<const char *, std::optional<int>>> &marks)
    {
        ManagedObject *b = context->insertNewObject(QStringLiteral("OrderBox"));
        b->setValue(QString::fromLatin1(label), QStringLiteral("label"));
        b->setValue(open, QStringLiteral("open"));
        int position = 0;
        for (const auto &[kind, at] : marks) {
            ManagedObject *slot = context->insertNewObject(QStringLiteral("OrderSlot"));
            slot->setValue(position++, QStringLiteral("position"));
            slot->setToOne(QStringLiteral("box"), b);
            if (!*kind)
                continue;
            ManagedObject *mark = context->insertNewObject(QString::fromLatin1(kind));
            if (at)
                mark->setValue(day(*at), QStringLiteral("at"));
            mark->setToOne(QStringLiteral("slot"), slot);
        }
        return b;
    }

    // The labels in order, as one text that a failure prints readably.
    static std::string labelsOf(const QList<ManagedObject *> &objects)
    {
        QStringList labels;
        for (ManagedObject *o : objects)
            labels.append(o->valueForKey(QStringLiteral("label")).toString());
        return labels.join(QLatin1Char(' ')).toStdString();
    }

    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

} // namespace

TEST_F(StoredOrderTest, TheStoreOrdersADerivedKeyAsMemoryDoes)
{
    using D = SortDescriptor;
    using C = SortDescriptor::Comparator;
    // Ties on purpose (b, c, d share their earliest date; e, f, g, h have
    // none), a late date in the second kind's column, and every way of
    // having no value.
    box("a", true, {{"DatedMark", 5}, {"DatedMark", 1}});
    box("b", true, {{"LateMark", 2}});
    box("c", false, {{"DatedMark", 2}, {"LateMark", 9}});
    box("d", true, {{"", std::nullopt}, {"DatedMark", 2}});
    box("e", true, {});
    box("f", false, {{"PlainMark", std::nullopt}});
    box("g", true, {{"DatedMark", std::nullopt}, {"", std::nullopt}});
    box("h", true, {{"LateMark", std::nullopt}});
    box("i", true, {{"LateMark", -3}, {"PlainMark", std::nullopt}});
    box("j", false, {{"DatedMark", 7}, {"DatedMark", 8}});
    save();

    const PredicatePtr openOnes = Predicate::withFormat(QStringLiteral("open = YES"));
    const struct
    {
        const char *name;
        QList<SortDescriptor> order;
        PredicatePtr predicate;
        QStringList expected;
        // Above 0: the store leaves the order to memory, which then cuts.
        int limit = 0;
    } cases[] = {
        {"earliest first, missing first",
         {D(EarliestKey, true)},
         nullptr,
         {"e", "f", "g", "h", "i", "a", "b", "c", "d", "j"}},
        {"earliest first, missing last",
         {D(EarliestKey, true, C::Compare, true)},
         nullptr,
         {"i", "a", "b", "c", "d", "j", "e", "f", "g", "h"}},
        {"earliest last, missing last",
         {D(EarliestKey, false)},
         nullptr,
         {"j", "b", "c", "d", "a", "i", "e", "f", "g", "h"}},
        {"earliest last, missing last as asked",
         {D(EarliestKey, false, C::Compare, true)},
         nullptr,
         {"j", "b", "c", "d", "a", "i", "e", "f", "g", "h"}},
        {"latest, then the earliest",
         {D(LatestKey, false), D(EarliestKey, true)},
         nullptr,
         {"c", "j", "a", "b", "d", "i", "e", "f", "g", "h"}},
        {"a plain attribute first",
         {D(QStringLiteral("open"), true), D(EarliestKey, true, C::Compare, true)},
         nullptr,
         {"c", "j", "f", "i", "a", "b", "d", "e", "g", "h"}},
        {"with a predicate the store judges",
         {D(EarliestKey, true, C::Compare, true)},
         openOnes,
         {"i", "a", "b", "d", "e", "g", "h"}},
        {"the first two, missing last", {D(EarliestKey, true, C::Compare, true)}, nullptr, {"i", "a"}, 2},
        {"the three latest", {D(LatestKey, false)}, nullptr, {"c", "j", "a"}, 3},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        FetchRequest request(QStringLiteral("OrderBox"), c.predicate, c.order, c.limit);
        request.fetchBatchSize = 100;
        Error error;
        const QList<ManagedObject *> stored = context->executeFetchRequest(request, &error);
        ASSERT_FALSE(error) << error.toString().toStdString();
        // Without a limit the store ordered them: only their keys were read.
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.first()->isFault(), c.limit == 0);
        EXPECT_EQ(labelsOf(stored), c.expected.join(QLatin1Char(' ')).toStdString());

        // The same request answered in memory, on a fresh context whose
        // unsaved mark (in no box) keeps the order from the store.
        open();
        context->insertNewObject(QStringLiteral("PlainMark"));
        const QList<ManagedObject *> inMemory = context->executeFetchRequest(request, &error);
        ASSERT_FALSE(error) << error.toString().toStdString();
        ASSERT_FALSE(inMemory.isEmpty());
        EXPECT_FALSE(inMemory.first()->isFault());
        EXPECT_EQ(labelsOf(inMemory), c.expected.join(QLatin1Char(' ')).toStdString());
    }
}

// A change that the stored value does not show yet is read from the
// objects: a moved mark, a removed slot and a new one.
TEST_F(StoredOrderTest, UnsavedChangesOfTheMembersAreOrderedInMemory)
{
    box("a", true, {{"DatedMark", 3}});
    box("b", true, {{"DatedMark", 4}});
    box("c", true, {{"DatedMark", 5}});
    save();
    open();
    const FetchRequest request(
        QStringLiteral("OrderBox"), nullptr,
        {SortDescriptor(EarliestKey, true, SortDescriptor::Comparator::Compare, true)});
    const QList<ManagedObject *> boxes = context->executeFetchRequest(request);
    ASSERT_EQ(labelsOf(boxes), "a b c");

    // c's mark moves before a's.
    ManagedObject *cSlot = *boxes.at(2)->toMany(QStringLiteral("slots")).begin();
    cSlot->toOne(QStringLiteral("mark"))->setValue(day(1), QStringLiteral("at"));
    EXPECT_EQ(labelsOf(context->executeFetchRequest(request)), "c a b");
    // a loses its slot: no date, last.
    context->deleteObject(*boxes.at(0)->toMany(QStringLiteral("slots")).begin());
    context->processPendingChanges();
    EXPECT_EQ(labelsOf(context->executeFetchRequest(request)), "c b a");

    // The plan says why.
    FetchState state;
    state.changesReachOrder = true;
    const EntityDescription *boxEntity = orderModel()->entityNamed(QStringLiteral("OrderBox"));
    const StoredOrders orders = StoredOrder::ofEach(request, boxEntity);
    EXPECT_FALSE(FetchPlan::forFetch(request, boxEntity, state, orders).storeOrders);
    EXPECT_TRUE(FetchPlan::forFetch(request, boxEntity, FetchState(), orders).storeOrders);
    const std::optional<StoredOrder> order = StoredOrder::of(request.sortDescriptors.first(), boxEntity);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->roots,
              (QSet<const EntityDescription *>{orderModel()->entityNamed(QStringLiteral("OrderSlot")),
                                               orderModel()->entityNamed(QStringLiteral("OrderMark"))}));
    // Compared otherwise than by its own order, the key is memory's.
    EXPECT_FALSE(StoredOrder::of(
        SortDescriptor(EarliestKey, true, SortDescriptor::Comparator::CaseInsensitiveCompare), boxEntity));
}

} // namespace lk::test
