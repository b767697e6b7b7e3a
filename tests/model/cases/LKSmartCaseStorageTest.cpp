/*
 * Saves smart cases, reopens the library and checks what comes back. The nine standard cases live
 * in the in-memory store and are gone afterwards, while a user's case returns from the file with
 * its query and order. Both tests also check that reading a case, or asking one whose query fails,
 * leaves the context without changes.
 */
#include "model/cases/LKSmartCaseFixture.h"

#include "objectstore/PersistentStore.h"
#include "objectstore/predicate/LKRelativeDate.h"

using namespace lk;
using lk::modeltest::LKSmartCaseFixture;

namespace {

// A library's layout: the file's SQLite store first, the in-memory store
// beside it.
class LKSmartCaseStorageTest : public LKSmartCaseFixture
{
protected:
    OpenOptions options() const override { return {.stores = Stores::SqliteAndInMemory}; }
    QList<ManagedObject *> smartCases()
    {
        return context->executeFetchRequest(FetchRequest(LKSmartCase::EntityName));
    }
};

} // namespace

TEST_F(LKSmartCaseStorageTest, TheUsersQueryAndOrderSurviveTheLibraryFileButStandardCasesDoNot)
{
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    // The query mixes a relative date, a non-ASCII letter, a string option and a list, each of
    // which has to come back equal from the file.
    const PredicatePtr query = Predicate::withFormat(
        QStringLiteral("creationDate > %@ AND title CONTAINS[c] 'ça' AND ANY tags.label IN {'a', 'b'}"),
        {QVariant::fromValue(
            LKRelativeDate::withTimeDifference(2, LKRelativeDate::Weeks, now()))});
    const QList<SortDescriptor> order = {SortDescriptor(QStringLiteral("lastModifiedDate"), false),
                                         SortDescriptor(QStringLiteral("creationDate"), true)};
    auto *mine = dynamic_cast<LKSmartCase *>(context->insertNewObject(LKSmartCase::EntityName));
    mine->setBindablePredicate(query);
    mine->setStoredSortDescriptors(order);
    mine->setTitle(QStringLiteral("Mine"));
    save();
    // Nine standard cases and the user's own, fetched across both stores; after reopening only 1
    // is left.
    ASSERT_EQ(smartCases().size(), 10);

    reopen();
    const QList<ManagedObject *> stored = smartCases();
    ASSERT_EQ(stored.size(), 1);
    auto *back = dynamic_cast<LKSmartCase *>(stored.first());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->objectID().persistentStore(), coordinator->firstPersistentStore());
    EXPECT_EQ(back->title(), QStringLiteral("Mine"));
    ASSERT_TRUE(back->bindablePredicate());
    EXPECT_EQ(*back->bindablePredicate(), *query);
    EXPECT_EQ(back->storedSortDescriptors(), order);
    // Reading it back is no change of the user's.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(LKSmartCaseStorageTest, AFailingSavedCaseLeavesNothingToSaveOrSync)
{
    userCase(QStringLiteral("isFlagged = $UNDEFINED"));
    save();
    reopen();
    // value(0) gives null for an empty list, so a missing case fails the assertion below instead
    // of crashing here.
    auto *broken = dynamic_cast<LKSmartCase *>(smartCases().value(0));
    ASSERT_NE(broken, nullptr);
    const QString format = broken->bindablePredicate()->predicateFormat();

    EXPECT_TRUE(broken->orderedNotes().isEmpty());
    EXPECT_EQ(broken->countOfNotes(), 0u);
    EXPECT_EQ(broken->countOfNotesDueForStudy(), 0u);
    // Pending changes are processed first, so that a write made while answering would show up in
    // hasChanges.
    context->processPendingChanges();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(broken->bindablePredicate()->predicateFormat(), format);
}
