/*
 * Ticks cases in a small tree and checks what setSyncState and syncState make of the parents and
 * children. The tree is one collection with two stacks and a nested collection holding a third, so
 * a tick can be followed down two levels and back up. A separate table covers the state that
 * follows a click.
 */
#include "SyncHarness.h"

#include "devicesync/session/LKCaseSyncState.h"

namespace lk::devicesynctest {
namespace {

using namespace LKCaseSyncState;

class CaseSyncState : public DeviceSyncFixture
{
protected:
    void SetUp() override
    {
        DeviceSyncFixture::SetUp();
        top = insert<LKCollectionCase>();
        sub = insert<LKCollectionCase>();
        empty = insert<LKCollectionCase>();
        m1 = stack("m1");
        m2 = stack("m2");
        m3 = stack("m3");
        top->addCase(m1);
        top->addCase(m2);
        top->addCase(sub);
        sub->addCase(m3);
    }
    LKCollectionCase *top, *sub, *empty;
    LKManualCase *m1, *m2, *m3;
};

TEST_F(CaseSyncState, TickingFollowsTheTree)
{
    setSyncState(top, On);
    EXPECT_EQ((QList<int>{syncState(top), syncState(sub), syncState(m1), syncState(m3)}),
              (QList<int>{1, 1, 1, 1}));

    // One child off: its collection is mixed and still counted in.
    setSyncState(m3, Off);
    EXPECT_EQ(syncState(sub), Off);
    EXPECT_EQ(syncState(top), Mixed);
    EXPECT_TRUE(top->includeInWiFiSync());

    setSyncState(m3, On);
    setSyncState(m1, Off);
    EXPECT_EQ(syncState(sub), On);
    EXPECT_EQ(syncState(top), Mixed);

    // Mixed set from above turns everything below off.
    setSyncState(top, Mixed);
    EXPECT_EQ((QList<int>{syncState(top), syncState(m2), syncState(m3)}), (QList<int>{0, 0, 0}));
    EXPECT_FALSE(top->includeInWiFiSync());

    // An empty collection cannot stay ticked: it has no child to take a state from, so it reads as
    // Off and its flag reads false.
    empty->setIncludeInWiFiSync(true);
    EXPECT_EQ(syncState(empty), Off);
    EXPECT_FALSE(empty->includeInWiFiSync());
    EXPECT_FALSE(isLeaf(top));
    EXPECT_TRUE(isLeaf(m1));
}

TEST_F(CaseSyncState, AClickNeverMakesMixed)
{
    // Each pair is the state before and after a click. Mixed goes to On, so only the children can
    // bring a collection to Mixed.
    const QList<std::pair<int, int>> clicks{{On, Off}, {Off, On}, {Mixed, On}};
    for (const auto &[before, after] : clicks)
        EXPECT_EQ(stateAfterClick(before), after) << before;
}

} // namespace
} // namespace lk::devicesynctest
