/*
 * Exercises the tree nodes of the source list against a real library context: how nodes take
 * children, keep order numbers and hold on to their cases. The fixture inserts cases, wraps them
 * in nodes through a counting factory and compares titles and order indexes after each change.
 * Adding, moving or removing a node writes through to the case it represents, so the checks read
 * both the node tree and the entities. The timing tests depend on when save() runs, because an
 * unsaved case has a temporary ID and is held differently.
 */
#include "support/library/LibraryFixture.h"
#include "mainwindow/sourcelist/LKCasesSourceListNode.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKSmartCase.h"

#include <QHash>

namespace lk {
namespace {

// A node factory that makes a new node per case (no reuse), counting calls.
class PlainCache : public LKCasesSourceListNodeCache
{
public:
    // Passing this gives the node the same factory for its own children, so children built later
    // are counted in made as well.
    LKCasesSourceListNodePtr makeCasesSourceListNodeForCase(LKCase *aCase) override
    {
        ++made;
        return LKCasesSourceListNode::makeForCase(aCase, this);
    }
    int made = 0;
};

class SourceListNodes : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
    }
    // The case is inserted but not saved, so it keeps a temporary object ID until save() runs. A
    // null collection means the top level.
    LKManualCase *stack(const QString &title, int order, LKCollectionCase *in = nullptr)
    {
        auto *c = insert<LKManualCase>();
        c->setTitle(title);
        c->setUserCreated(true);
        c->setOrderIndex(order);
        c->setCollection(in);
        return c;
    }
    // ASSERT_TRUE returns from this helper alone; after a failed save the calling test is marked
    // failed but carries on.
    void save()
    {
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    }
    static QStringList titles(const QList<LKCasesSourceListNodePtr> &nodes)
    {
        QStringList out;
        for (const auto &n : nodes)
            out.append(n->title());
        return out;
    }
    // Reads the number stored on each case, not the position in the list, so a missed renumbering
    // shows up. Every node passed in must still have its case.
    static QList<int> orders(const QList<LKCasesSourceListNodePtr> &nodes)
    {
        QList<int> out;
        for (const auto &n : nodes)
            out.append(n->representedCase()->orderIndex());
        return out;
    }
    PlainCache cache;
};

TEST_F(SourceListNodes, MovingWithinOneContainerLandsBeforeTheProposedIndex)
{
    auto group = LKCasesSourceListGroupNode::make(QStringLiteral("STACKS"), 3, &cache);
    // All four stacks start with order 9, so the 0 to 3 expected below can come from addChild
    // alone.
    for (int i = 0; i < 4; ++i)
        group->addChild(cache.makeCasesSourceListNodeForCase(stack(QStringLiteral("S%1").arg(i), 9)));
    EXPECT_EQ(orders(group->children()), (QList<int>{0, 1, 2, 3}));

    // Index 3 was proposed with the node still at 0.
    group->insertChild(group->children().at(0), 3);
    // Taking S0 out of place 0 moves the others up by one, so proposed index 3 becomes 2 and S0
    // lands before S3, the node that stood at 3.
    EXPECT_EQ(titles(group->children()), (QStringList{QStringLiteral("S1"), QStringLiteral("S2"),
                                                      QStringLiteral("S0"), QStringLiteral("S3")}));
    EXPECT_EQ(orders(group->children()), (QList<int>{0, 1, 2, 3}));
}

TEST_F(SourceListNodes, InsertingSetsTheCollectionAndRemovingClearsItAndRenumbers)
{
    auto *folder = insert<LKCollectionCase>();
    folder->setTitle(QStringLiteral("Folder"));
    folder->setUserCreated(true);
    auto group = LKCasesSourceListGroupNode::make(QStringLiteral("STACKS"), 3, &cache);
    auto folderNode = std::static_pointer_cast<LKCasesSourceListContainerNode>(
        cache.makeCasesSourceListNodeForCase(folder));
    group->addChild(folderNode);
    auto a = cache.makeCasesSourceListNodeForCase(stack(QStringLiteral("A"), 0));
    auto b = cache.makeCasesSourceListNodeForCase(stack(QStringLiteral("B"), 1));
    group->addChild(a);
    group->addChild(b);

    // No removeChild is needed first: adding a node to a new container takes it out of the old
    // one. B drops from order 2 to 1.
    folderNode->addChild(a);
    EXPECT_EQ(a->representedCase()->collection(), folder);
    EXPECT_EQ(a->parent(), folderNode.get());
    // The group closed the gap a left.
    EXPECT_EQ(titles(group->children()), (QStringList{QStringLiteral("Folder"), QStringLiteral("B")}));
    EXPECT_EQ(orders(group->children()), (QList<int>{0, 1}));

    // Back under the group: to the top level.
    group->insertChild(a, 0);
    EXPECT_EQ(a->representedCase()->collection(), nullptr);
    EXPECT_EQ(orders(group->children()), (QList<int>{0, 1, 2}));

    // The group now holds A and Folder. Removing Folder leaves A at 0, while b stays below the
    // detached folder.
    folderNode->addChild(b);
    group->removeChild(folderNode);
    EXPECT_EQ(folderNode->parent(), nullptr);
    EXPECT_EQ(orders(group->children()), (QList<int>{0}));
    EXPECT_TRUE(b->descendsFromContainerNode(folderNode.get()));
    // A node counts as its own descendant, which lets one test refuse a drop onto the dragged row
    // itself as well as below it.
    EXPECT_TRUE(b->descendsFromContainerNode(b.get()));
    EXPECT_FALSE(folderNode->descendsFromContainerNode(b.get()));
}

TEST_F(SourceListNodes, CollectionChildrenAreBuiltWhenFirstAskedAndAgainAfterRefresh)
{
    auto *folder = insert<LKCollectionCase>();
    folder->setUserCreated(true);
    stack(QStringLiteral("Second"), 1, folder);
    stack(QStringLiteral("First"), 0, folder);
    auto node = std::static_pointer_cast<LKCasesSourceListCollectionCaseNode>(
        cache.makeCasesSourceListNodeForCase(folder));
    // One node for the folder, then two for its stacks makes 3. Asking again makes none, and after
    // refresh() the two children are made anew, giving 5.
    EXPECT_EQ(cache.made, 1);
    EXPECT_FALSE(node->childrenAreBuilt());
    EXPECT_EQ(titles(node->children()), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(cache.made, 3);
    EXPECT_EQ(node->children().at(0)->parent(), node.get());
    node->children();
    EXPECT_EQ(cache.made, 3);
    node->refresh();
    EXPECT_FALSE(node->childrenAreBuilt());
    node->children();
    EXPECT_EQ(cache.made, 5);
}

TEST_F(SourceListNodes, ADeletedCaseReadsAsNone)
{
    auto *gone = stack(QStringLiteral("Gone"), 0);
    save();
    auto node = cache.makeCasesSourceListNodeForCase(gone);
    EXPECT_EQ(node->title(), QStringLiteral("Gone"));
    context()->deleteObject(gone);
    // The deletion must read as none once it has been processed, before any save; the later checks
    // repeat this after the save and past the holding time.
    context()->processPendingChanges();
    EXPECT_EQ(node->representedCase(), nullptr);
    EXPECT_TRUE(node->title().isNull());
    save();
    EXPECT_EQ(node->representedCase(), nullptr);
    advance(11);
    EXPECT_EQ(node->representedCase(), nullptr);
}

TEST_F(SourceListNodes, ACaseIsHeldTenSecondsAfterItsLastUse)
{
    auto *saved = stack(QStringLiteral("Saved"), 0);
    save();
    auto *unsaved = stack(QStringLiteral("Unsaved"), 1);
    LKSmartCase *smart = LKSmartCase::allNotesCaseInManagedObjectContext(context());
    ASSERT_NE(smart, nullptr);
    auto savedNode = cache.makeCasesSourceListNodeForCase(saved);
    auto unsavedNode = cache.makeCasesSourceListNodeForCase(unsaved);
    auto smartNode = cache.makeCasesSourceListNodeForCase(smart);
    ASSERT_EQ(smartNode->kind(), LKCasesSourceListNode::Kind::Smart);

    // A saved case is known by its ID alone until used.
    EXPECT_FALSE(savedNode->holdsObject());
    EXPECT_TRUE(unsavedNode->holdsObject());
    EXPECT_EQ(savedNode->representedCase(), saved);
    smartNode->representedCase();
    unsavedNode->representedCase();
    EXPECT_TRUE(savedNode->holdsObject());

    advance(6);
    EXPECT_EQ(savedNode->title(), QStringLiteral("Saved")); // a use restarts the period
    advance(6);
    EXPECT_TRUE(savedNode->holdsObject());
    // 12 seconds have passed since the first use but 6 since title() was read; 4.1 more makes 10.1
    // and the case is let go.
    advance(4.1);
    EXPECT_FALSE(savedNode->holdsObject());
    EXPECT_EQ(savedNode->representedObjectID(), saved->objectID());
    EXPECT_TRUE(smartNode->holdsObject());
    EXPECT_TRUE(unsavedNode->holdsObject()); // a temporary ID finds nothing
    // The next use finds the same object of the context again.
    EXPECT_EQ(savedNode->representedCase(), saved);
    EXPECT_TRUE(savedNode->holdsObject());
}

TEST_F(SourceListNodes, OnlyCasesOfTheThreeKindsGetNodes)
{
    EXPECT_EQ(cache.makeCasesSourceListNodeForCase(nullptr), nullptr);
    // A device node stands for a network service, so it has a title but no case, and it is built
    // without the factory.
    LKCasesSourceListDeviceNode device(LKNetService{QStringLiteral("Phone"), {}, {}});
    EXPECT_EQ(device.title(), QStringLiteral("Phone"));
    EXPECT_EQ(device.representedCase(), nullptr);
    EXPECT_TRUE(device.isLeaf());
    auto group = LKCasesSourceListGroupNode::make(QStringLiteral("LIBRARY"), 0, &cache);
    EXPECT_TRUE(group->isGroup());
    EXPECT_EQ(group->rowKey(), QStringLiteral("group:0"));
}

} // namespace
} // namespace lk
