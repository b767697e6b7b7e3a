/*
 * Checks how collections take in, number and list their children. Adding a case that is already
 * elsewhere moves it, which touches the order indexes of the collection it leaves, and a
 * collection may not end up inside itself. The tests build small trees, change them through
 * addCase() or setOrderedCases(), and then check parents, indexes and the order of titles.
 */
#include "CaseFixture.h"

#include "foundation/Error.h"

namespace lk::modeltest {
namespace {

class LKCollectionCaseTest : public CaseFixture
{
};

TEST_F(LKCollectionCaseTest, CyclesAreRefusedAndLeaveTheTreeAlone)
{
    LKCollectionCase *top = collection(QStringLiteral("top"));
    LKCollectionCase *middle = collection(QStringLiteral("middle"), top);
    LKCollectionCase *bottom = collection(QStringLiteral("bottom"), middle);

    struct Row
    {
        const char *what;
        LKCollectionCase *into;
        LKCollectionCase *moved;
    };
    // The rows share one tree, top over middle over bottom, and cover a distance of zero, one and
    // two levels, plus a start below the root.
    const Row rows[] = {
        {"into itself", top, top},
        {"into its child", middle, top},
        {"into its grandchild", bottom, top},
        {"middle into its child", bottom, middle},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        try {
            row.into->addCase(row.moved);
            // Reached only if addCase() returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Attempt to create case hierarchy cycle"));
        }
        // Checked after every row, because a move that was half done before the exception would
        // also spoil the rows that follow.
        EXPECT_EQ(top->collection(), nullptr);
        EXPECT_EQ(middle->collection(), top);
        EXPECT_EQ(bottom->collection(), middle);
    }
}

TEST_F(LKCollectionCaseTest, AddingIntoTheSameParentChangesNothing)
{
    LKCollectionCase *folder = collection(QStringLiteral("folder"));
    LKManualCase *a = manual(QStringLiteral("a"), folder);
    manual(QStringLiteral("b"), folder);
    // An index that neither a count nor a renumbering of two children would give, so it survives
    // only if addCase() leaves the case alone.
    a->setOrderIndex(5);
    folder->addCase(a);
    EXPECT_EQ(a->orderIndex(), 5);
    EXPECT_EQ(a->collection(), folder);
}

TEST_F(LKCollectionCaseTest, MovingAMiddleChildRenumbersTheOldSiblingsOnly)
{
    LKCollectionCase *a = collection(QStringLiteral("A"));
    LKManualCase *a0 = manual(QStringLiteral("a0"), a);
    LKManualCase *a1 = manual(QStringLiteral("a1"), a);
    LKManualCase *a2 = manual(QStringLiteral("a2"), a);
    LKCollectionCase *b = collection(QStringLiteral("B"));
    LKManualCase *b0 = manual(QStringLiteral("b0"), b);
    b0->setOrderIndex(4); // the new collection is not renumbered

    // A's children start at 0, 1 and 2. Taking out a1 closes the gap, so a2 drops to 1, while a1
    // gets index 1 in B because B held one child. That puts it ahead of b0 at 4.
    b->addCase(a1);
    EXPECT_EQ(a1->collection(), b);
    EXPECT_EQ(a1->orderIndex(), 1); // B's former child count
    EXPECT_EQ(a0->orderIndex(), 0);
    EXPECT_EQ(a2->orderIndex(), 1);
    EXPECT_EQ(b0->orderIndex(), 4);
    EXPECT_EQ(titles(a->orderedCases()), (QStringList{"a0", "a2"}));

    // A non-collection is moved without a cycle check.
    LKCollectionCase *c = collection(QStringLiteral("C"), b);
    c->addCase(a0);
    EXPECT_EQ(a0->collection(), c);
    // With a0 gone too, a2 is the only child left in A and moves from 1 to 0.
    EXPECT_EQ(a2->orderIndex(), 0);
}

TEST_F(LKCollectionCaseTest, DescendentsInPreOrderAndUniqueLeaves)
{
    LKCollectionCase *root = collection(QStringLiteral("root"));
    LKCollectionCase *sub = collection(QStringLiteral("sub"), root);
    manual(QStringLiteral("s1"), sub);
    manual(QStringLiteral("s2"), sub);
    LKManualCase *r2 = manual(QStringLiteral("r2"), root);
    // A collection without children is listed as a descendant but does not count as a leaf.
    collection(QStringLiteral("empty"), root);

    EXPECT_EQ(titles(root->orderedDescendentCases()),
              (QStringList{"root", "sub", "s1", "s2", "r2", "empty"}));
    EXPECT_EQ(root->descendentCases().size(), 6);
    // A case that cannot hold others is its own only descendant.
    EXPECT_EQ(titles(r2->orderedDescendentCases()), QStringList{"r2"});

    // A collection and one of its own children: each leaf once, in the
    // collection's pre-order.
    EXPECT_EQ(titles(LKCase::uniqueLeafCasesDescendentFromCases({root, sub})),
              (QStringList{"s1", "s2", "r2"}));
    // Leaves keep the place where they are first met: r2 is named first, so it leads and is not
    // repeated when root is expanded.
    EXPECT_EQ(titles(LKCase::uniqueLeafCasesDescendentFromCases({r2, root})),
              (QStringList{"r2", "s1", "s2"}));
    EXPECT_TRUE(LKCase::uniqueLeafCasesDescendentFromCases({}).isEmpty());
}

TEST_F(LKCollectionCaseTest, SetOrderedCasesNumbersAndAdopts)
{
    LKCollectionCase *folder = collection(QStringLiteral("folder"));
    LKManualCase *x = manual(QStringLiteral("x"));
    LKManualCase *y = manual(QStringLiteral("y"));
    LKCollectionCase *z = collection(QStringLiteral("z"));
    // The three cases start without a parent; the call makes folder their parent and numbers them
    // 0, 1 and 2 by their place in the list.
    folder->setOrderedCases({z, x, y});
    EXPECT_EQ(titles(folder->orderedCases()), (QStringList{"z", "x", "y"}));
    EXPECT_EQ(y->collection(), folder);
    EXPECT_EQ(y->orderIndex(), 2);
    EXPECT_TRUE(folder->canContainDescendentCases());
    EXPECT_FALSE(x->canContainDescendentCases());
    EXPECT_EQ(titles(folder->casesForWiFiSyncing()), (QStringList{"z", "x", "y"}));
}

} // namespace
} // namespace lk::modeltest
