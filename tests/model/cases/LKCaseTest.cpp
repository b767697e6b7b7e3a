/*
 * Checks what all kinds of case share: their place in the tree, the queries that list them, the
 * standard cases, icons and dates. Each test builds a small tree with the fixture's builders, sets
 * order indexes or flags by hand, and compares titles or indexes with the expected result. The
 * queries are called both on LKCase and on the class object of one kind, which narrows what they
 * find. Time comes from a virtual clock, so dates can be compared exactly.
 */
#include "CaseFixture.h"

#include "foundation/VirtualClock.h"

namespace lk::modeltest {
namespace {

class LKCaseTest : public CaseFixture
{
};

// The path runs from the root down, with a space between levels. Padding makes text order agree
// with number order: unpadded, 13 would sort before 2.
TEST_F(LKCaseTest, PathOfOrderIndexesWritesEachLevelInFiveDigits)
{
    LKCollectionCase *root = collection(QStringLiteral("root"));
    root->setOrderIndex(7);
    LKManualCase *child = manual(QStringLiteral("child"), root);
    EXPECT_EQ(root->pathOfOrderIndexes(), QStringLiteral("00007"));
    EXPECT_EQ(child->pathOfOrderIndexes(), QStringLiteral("00007 00000"));

    LKCollectionCase *outer = collection(QStringLiteral("outer"));
    outer->setOrderIndex(2);
    LKManualCase *deep = manual(QStringLiteral("deep"), outer);
    // Set after the case was added to its parent, so it replaces the index that addCase() gave.
    deep->setOrderIndex(13);
    EXPECT_EQ(deep->pathOfOrderIndexes(), QStringLiteral("00002 00013"));
    EXPECT_EQ(titles(deep->ancestorCases()), QStringList{QStringLiteral("outer")});

    // The new child's index is the number of children already there, not the highest index plus
    // one: outer holds only deep, whose index is 13, so inner gets 1. Ancestors are listed from
    // the nearest outwards.
    LKCollectionCase *inner = collection(QStringLiteral("inner"), outer);
    LKManualCase *leaf = manual(QStringLiteral("leaf"), inner);
    EXPECT_EQ(titles(leaf->ancestorCases()), (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
    EXPECT_EQ(leaf->pathOfOrderIndexes(), QStringLiteral("00002 00001 00000"));
}

TEST_F(LKCaseTest, RootQueriesAndPreOrderExpansion)
{
    // B is inserted before A but has the higher index, so a query that returned insertion order
    // would fail.
    LKCollectionCase *b = collection(QStringLiteral("B"));
    b->setOrderIndex(1);
    LKManualCase *a = manual(QStringLiteral("A"));
    a->setOrderIndex(0);
    LKManualCase *standard = manual(QStringLiteral("S"));
    standard->setOrderIndex(2);
    // This flag alone keeps S out of the user queries below; it is otherwise a root manual case
    // like A.
    standard->setUserCreated(false);
    LKCollectionCase *b1 = collection(QStringLiteral("B1"), b);
    manual(QStringLiteral("B1a"), b1);
    manual(QStringLiteral("B2"), b);

    EXPECT_EQ(titles(LKCase::rootCasesInManagedObjectContext(context.get())), (QStringList{"A", "B", "S"}));
    EXPECT_EQ(titles(LKCase::rootUserCasesInManagedObjectContext(context.get())), (QStringList{"A", "B"}));
    // Each root is followed by its whole subtree before the next root, so B1a comes ahead of B2.
    EXPECT_EQ(titles(LKCase::allCasesInManagedObjectContext(context.get())),
              (QStringList{"A", "B", "B1", "B1a", "B2", "S"}));
    EXPECT_EQ(titles(LKCase::allUserCasesInManagedObjectContext(context.get())),
              (QStringList{"A", "B", "B1", "B1a", "B2"}));
    // The starting case is part of its own result.
    EXPECT_EQ(titles(LKCase::allCasesDescendentFromCase(b1, context.get())), (QStringList{"B1", "B1a"}));

    // The manual kind's class side finds only manual cases.
    const LKCaseClass *manualClass = LKCase::caseClass(LKManualCase::EntityName, context.get());
    ASSERT_NE(manualClass, nullptr);
    // B is missing because it is a collection, while S stays because this query does not ask who
    // created the case.
    EXPECT_EQ(titles(manualClass->rootCasesInManagedObjectContext(context.get())), (QStringList{"A", "S"}));

    // Nothing without a context.
    EXPECT_TRUE(LKCase::rootUserCasesInManagedObjectContext(nullptr).isEmpty());
    EXPECT_EQ(LKCase::fetchCaseWithUniqueId(a->uniqueId(), nullptr), nullptr);
    EXPECT_EQ(LKCase::fetchCaseWithUniqueId(a->uniqueId(), context.get()), a);
}

// The user roots at 4, 9 and 11 close up to 0, 1 and 2. S sits between them at 6 but is skipped
// and takes up no number, and the child keeps 3 because it has a parent.
TEST_F(LKCaseTest, ReindexingParentlessCasesRenumbersOnlyRootUserCases)
{
    LKManualCase *a = manual(QStringLiteral("A"));
    a->setOrderIndex(4);
    LKManualCase *b = manual(QStringLiteral("B"));
    b->setOrderIndex(9);
    LKManualCase *standard = manual(QStringLiteral("S"));
    standard->setUserCreated(false);
    standard->setOrderIndex(6);
    LKCollectionCase *folder = collection(QStringLiteral("F"));
    folder->setOrderIndex(11);
    LKManualCase *child = manual(QStringLiteral("child"), folder);
    child->setOrderIndex(3);

    // The local variable hides the fixture's function of the same name, hence the explicit this.
    const LKManagedObjectClass &cls = this->cls(LKManualCase::EntityName);
    EXPECT_TRUE(cls.reindexParentlessInstances());
    cls.reindexParentlessInstancesInManagedObjectContext(context.get());
    EXPECT_EQ(a->orderIndex(), 0);
    EXPECT_EQ(b->orderIndex(), 1);
    // The folder is renumbered along with the manual cases although the call went through the
    // manual kind's class, since all root user cases share one sequence.
    EXPECT_EQ(folder->orderIndex(), 2);
    EXPECT_EQ(standard->orderIndex(), 6);
    EXPECT_EQ(child->orderIndex(), 3);
}

TEST_F(LKCaseTest, StandardCaseIsMadeOnceAndKeepsItsStoredTitle)
{
    const LKCaseClass *manualClass = LKCase::caseClass(LKManualCase::EntityName, context.get());
    ASSERT_NE(manualClass, nullptr);
    // The name is built from the id: the LK prefix and the kind's own ManualCase ending come off,
    // leaving Inbox, which goes between SL and .png.
    EXPECT_EQ(manualClass->standardIconNameForUniqueId(QStringLiteral("LKInboxManualCase")),
              QStringLiteral("SLInbox.png"));
    // The same rule on the smart kind's name: SLAllNotes.png.
    LKCaseClass smartNamed(QStringLiteral("LKSmartCase"));
    EXPECT_EQ(smartNamed.standardIconNameForUniqueId(QStringLiteral("LKAllNotesSmartCase")),
              QStringLiteral("SLAllNotes.png"));
    // With nothing left after the prefix, the name is still built, around an empty middle.
    EXPECT_EQ(smartNamed.standardIconNameForUniqueId(QStringLiteral("LK")), QStringLiteral("SL.png"));

    LKCase *made = manualClass->standardCaseWithUniqueId(QStringLiteral("LKInboxManualCase"),
                                                         QStringLiteral("Inbox"), context.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->title(), QStringLiteral("Inbox"));
    EXPECT_FALSE(made->userCreated());
    EXPECT_FALSE(made->userCanEdit());
    EXPECT_FALSE(made->canRemove());
    // The case refuses editing by the user, yet code can still set its title.
    made->setTitle(QStringLiteral("Renamed"));

    // The same id finds the stored case. The title passed in serves only when the case is first
    // made, so the new title survives.
    LKCase *again = manualClass->standardCaseWithUniqueId(QStringLiteral("LKInboxManualCase"),
                                                          QStringLiteral("Inbox"), context.get());
    EXPECT_EQ(again, made);
    EXPECT_EQ(again->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(all(LKManualCase::EntityName).size(), 1);

    // The abstract entity makes no case.
    EXPECT_EQ(LKCase::caseClass(LKCase::EntityName, context.get())
                  ->standardCaseWithUniqueId(QStringLiteral("LKNewCase"), QStringLiteral("x"), context.get()),
              nullptr);
}

TEST_F(LKCaseTest, IconSetOnTheCaseWinsOverTheKindsImage)
{
    LKManualCase *c = manual(QStringLiteral("c"));
    // Without one, each kind shows its own application image.
    const QImage manualImage = c->icon();
    EXPECT_FALSE(manualImage.isNull());
    EXPECT_FALSE(collection(QStringLiteral("k"))->icon().isNull());
    EXPECT_NE(collection(QStringLiteral("l"))->icon(), manualImage);

    QImage image(4, 4, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before images can be compared.
    image.fill(Qt::red);
    c->setIcon(image);
    EXPECT_EQ(c->icon(), image);
    // The image that was set also stands in for the highlighted one.
    EXPECT_EQ(c->highlightedIcon(), image);
}

// The fixture's context dates each save with the virtual clock, as the
// library's contexts do.
TEST_F(LKCaseTest, EverySaveThatChangesTheCaseStampsItsDate)
{
    auto *c = context->insert<LKManualCase>(LKManualCase::EntityName);
    auto *other = context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
    // Insertion gives both dates the same value, which is the base for all the times below.
    const QDateTime inserted = c->creationDate();
    EXPECT_TRUE(inserted.isValid());
    EXPECT_EQ(c->lastModifiedDate(), inserted);

    advance(5);
    save();
    // Both cases are still unsaved inserts, so this save stamps both, five seconds after
    // insertion.
    EXPECT_EQ(c->lastModifiedDate(), inserted.addSecs(5));
    EXPECT_EQ(other->lastModifiedDate(), inserted.addSecs(5));
    EXPECT_EQ(c->creationDate(), inserted);

    // Only the changed case moves on.
    advance(95);
    c->setTitle(QStringLiteral("changed"));
    save();
    // 5 and 95 seconds make 100. The other case had no change to save, so it keeps the date of the
    // first save.
    EXPECT_EQ(c->lastModifiedDate(), inserted.addSecs(100));
    EXPECT_EQ(other->lastModifiedDate(), inserted.addSecs(5));
    // Stamping has to happen as part of the save; a date written afterwards would leave the
    // context changed again.
    EXPECT_FALSE(context->hasChanges());
}

} // namespace
} // namespace lk::modeltest
