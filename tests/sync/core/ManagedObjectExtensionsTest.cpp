/*
 * Tests the shortcuts that insert, fetch and count managed objects by class name, against a
 * context on an in-memory store. The fixture builds that context from the QSXSyncChange model
 * before each test, and addChange puts records into it without saving. The tests tell three
 * outcomes apart: a failed fetch, a fetch that finds nothing, and one that returns objects in the
 * requested order.
 */
#include "sync/core/ManagedObjectExtensions.h"

#include "foundation/Environment.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/core/QSCoreDataFactory.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

using namespace ManagedObjectExtensions;

class ManagedObjectExtensionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store type has to be set before the context is asked for, since that first request
        // builds the store.
        factory.setPersistentStoreType(QSCoreDataFactory::InMemoryStoreType);
        context = factory.managedObjectContext();
        ASSERT_TRUE(context);
    }

    // Inserts a change with the two attributes that the tests filter and sort by. It is not saved,
    // so a fetch has to see pending inserts to find it.
    ManagedObject *addChange(int type, const QString &syncID)
    {
        ManagedObject *change = objectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context);
        change->setValue(type, QStringLiteral("changeType"));
        change->setValue(syncID, QStringLiteral("objectSyncID"));
        return change;
    }

    // Declared before the factory, which is given a bare pointer to it: members are made in this
    // order and destroyed in reverse, so the environment outlives the factory.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    QSCoreDataFactory factory{QStringLiteral("QSXSyncChange"), environment.get()};
    std::shared_ptr<ManagedObjectContext> context;
};

TEST_F(ManagedObjectExtensionsTest, UnknownClassGivesNoObjectAndAFailedFetch)
{
    // LKNote is not an entity of the model loaded here, so there is nothing to describe or to
    // insert.
    EXPECT_EQ(entityForClassName(QStringLiteral("LKNote"), *context), nullptr);
    EXPECT_EQ(objectInManagedObjectContext(QStringLiteral("LKNote"), *context), nullptr);
    Error error;
    EXPECT_FALSE(
        allObjectsInManagedObjectContext(QStringLiteral("LKNote"), *context, {}, &error).has_value());
    EXPECT_FALSE(error.isNull());
    // A failed count is -1, which keeps it apart from 0, the count of a class that has no objects.
    EXPECT_EQ(numberOfObjectsInManagedObjectContext(QStringLiteral("LKNote"), *context, &error), -1);
}

TEST_F(ManagedObjectExtensionsTest, FirstObjectOfAnEmptyResultIsNoneWithoutError)
{
    // Starts with an old error in place, so the check below shows that a successful fetch clears
    // it and does not just leave it untouched.
    Error error = Error(QStringLiteral("stale"), 1);
    EXPECT_EQ(firstObjectMatchingPredicate(QStringLiteral("QSXSyncChange"), nullptr, *context, &error),
              nullptr);
    EXPECT_TRUE(error.isNull());
    addChange(2, QStringLiteral("A"));
    // The store now holds A, so the empty result comes from the predicate and no longer from an
    // empty store.
    EXPECT_EQ(firstObjectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context, &error,
                                                QStringLiteral("objectSyncID == %@"), {QStringLiteral("B")}),
              nullptr);
    EXPECT_TRUE(error.isNull());
}

TEST_F(ManagedObjectExtensionsTest, FetchesIncludeUnsavedObjectsInTheAskedOrder)
{
    addChange(10, QStringLiteral("A"));
    addChange(1, QStringLiteral("B"));
    addChange(2, QStringLiteral("C"));
    Error error;
    EXPECT_EQ(numberOfObjectsInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context, &error), 3);

    // Of the types 10, 1 and 2, the predicate drops 10 because the bound is exclusive; ascending
    // order then gives 1 (B) before 2 (C), although A was inserted first.
    const auto ascending = objectsMatchingPredicate(QStringLiteral("QSXSyncChange"),
                                                    Predicate::withFormat(QStringLiteral("changeType < 10")),
                                                    *context, QStringLiteral("changeType"), true, &error);
    ASSERT_TRUE(ascending.has_value());
    ASSERT_EQ(ascending->size(), 2);
    EXPECT_EQ(ascending->at(0)->valueForKey(QStringLiteral("objectSyncID")).toString(), QStringLiteral("B"));
    EXPECT_EQ(ascending->at(1)->valueForKey(QStringLiteral("objectSyncID")).toString(), QStringLiteral("C"));

    const auto all =
        allObjectsInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context,
                                         {SortDescriptor(QStringLiteral("changeType"), false)}, &error);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3);
    // Descending by number puts 10 (A) first; compared as text, "2" would come before "10" and C
    // would be first.
    EXPECT_EQ(all->first()->valueForKey(QStringLiteral("objectSyncID")).toString(), QStringLiteral("A"));

    // A format argument is a value, never part of the format.
    EXPECT_EQ(firstObjectInManagedObjectContext(
                  QStringLiteral("QSXSyncChange"), *context, &error, QStringLiteral("objectSyncID == %@"),
                  {QStringLiteral("A\" OR changeType > 0 OR objectSyncID == \"")}),
              nullptr);
    // The same format with a plain value does match, so the empty result above is due to the value
    // and not to the format.
    ManagedObject *c =
        firstObjectInManagedObjectContext(QStringLiteral("QSXSyncChange"), *context, &error,
                                          QStringLiteral("objectSyncID == %@"), {QStringLiteral("C")});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->valueForKey(QStringLiteral("changeType")).toInt(), 2);
}

} // namespace
} // namespace lk
