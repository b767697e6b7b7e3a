/*
 * Counts matches in the store and through the context. The two must agree once changes are saved,
 * the context must include unsaved changes, and it must still give a number when the store answers
 * CannotCount.
 */
#include "../ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/predicate/Predicate.h"

namespace lk::test {

using PredicateCount = StoreFixture;

TEST_F(PredicateCount, StoresCountTranslatedPredicatesAndContextsKeepPendingChanges)
{
    QList<ManagedObject *> facets;
    for (int i = 0; i < 6; ++i) {
        ManagedObject *note = insert("Note");
        // Odd notes are titled apple, even ones Birne. Note i gets facets ordered i and i + 1,
        // found at positions 2i and 2i + 1 of the list, so position 2 is the first facet of note
        // 1.
        note->setValue(i % 2 ? QStringLiteral("apple") : QStringLiteral("Birne"), key("title"));
        for (int f = 0; f < 2; ++f) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(i + f, key("orderIndex"));
            note->addToMany(key("facets"), facet);
            facets.append(facet);
        }
    }
    save();

    const auto predicate = Predicate::withFormat(QStringLiteral("ANY facets.orderIndex > 3 AND title BEGINSWITH[c] 'A'"));
    FetchRequest request(QStringLiteral("Note"), predicate);
    StoreFetchRequest storeRequest;
    storeRequest.entity = testModel()->entityNamed(QStringLiteral("Note"));
    storeRequest.predicate = predicate;
    // Notes 3 and 5 (facets 3,4 and 5,6).
    EXPECT_EQ(store->countRowsMatchingPredicate(storeRequest, nullptr), 2);
    EXPECT_EQ(context->countForFetchRequest(request), 2);
    EXPECT_EQ(context->executeFetchRequest(request).size(), 2);

    // An unsaved change of a related object counts at once.
    facets.at(2)->setValue(9, key("orderIndex")); // note 1
    EXPECT_EQ(context->countForFetchRequest(request), 3);
    context->rollback();
    EXPECT_EQ(context->countForFetchRequest(request), 2);

    // What does not translate is counted in memory.
    storeRequest.predicate = Predicate::withFormat(QStringLiteral("scratch = nil AND title = 'apple'"));
    // The store declines instead of returning a number that ignores part of the predicate. The
    // context then finds notes 1, 3 and 5, the ones titled apple.
    EXPECT_EQ(store->countRowsMatchingPredicate(storeRequest, nullptr), PersistentStore::CannotCount);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Note"), storeRequest.predicate)), 3);
}

} // namespace lk::test
