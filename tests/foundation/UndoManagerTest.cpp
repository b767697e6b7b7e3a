/*
 * Checks how an UndoManager collects inverse actions into steps and moves them between its undo
 * and redo stacks. Value objects register their own inverses, and a pass of the scheduler stands
 * for the end of an event, which closes the group that the first registration opened. Tests then
 * undo or redo and compare the values, stack counts and grouping level. Others group by hand,
 * remove actions or observe the manager's notifications, where the order of calls is what is being
 * tested.
 */
#include "foundation/UndoManager.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace lk {
namespace {

// A value whose setter registers its own inverse, as model objects do.
struct Value
{
    // A reference, so the manager must outlive the value and the actions the value registers.
    UndoManager &undo;
    int value = 0;
    // The inverse calls set() again, so running it registers the opposite change. That is how an
    // undo produces its own redo.
    void set(int v)
    {
        const int old = value;
        // Registering comes before the assignment because it can throw, and the value must then
        // stay as it was. If 1 were stored first, a failed set(1) on 0 would make the next set(1)
        // record 1 as the old value.
        undo.registerUndo(this, [this, old] { set(old); });
        value = v;
    }
};

class UndoManagerTest : public ::testing::Test
{
protected:
    // Each member is built from ones above it, so the order of declaration matters. The values are
    // destroyed before the manager they refer to.
    VirtualClock clock;
    Scheduler scheduler{clock};
    NotificationCenter center;
    UndoManager undo{center, &scheduler};
    Value a{undo};
    Value b{undo};

    void endOfEvent() { scheduler.runPass(); }
};

TEST_F(UndoManagerTest, OneEventIsOneUndoStepAndRedoReappliesIt)
{
    a.set(1);
    b.set(2);
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_TRUE(undo.canUndo());
    endOfEvent();
    EXPECT_EQ(undo.groupingLevel(), 0);
    a.set(3);
    endOfEvent();
    EXPECT_EQ(undo.undoCount(), 2);

    // Steps come back newest first: this one takes a from 3 to 1, and the next restores both a and
    // b to 0 because they were set in one event.
    undo.undo();
    EXPECT_EQ(a.value, 1);
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    undo.redo();
    EXPECT_EQ(a.value, 3);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(a.value, 1);
}

TEST_F(UndoManagerTest, UndoClosesTheOpenEventGroupFirst)
{
    a.set(1);
    endOfEvent();
    a.set(2);
    a.set(3);
    // The inverses must run in reverse order, 3 to 2 and then 2 to 1. Run in the order they were
    // registered, they would leave a at 2.
    undo.undo(); // same event: the open group is the step undone
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST_F(UndoManagerTest, NewRegistrationClearsRedoButUndoingAndRedoingDoNot)
{
    a.set(1);
    endOfEvent();
    a.set(2);
    endOfEvent();
    undo.undo();
    undo.undo();
    EXPECT_EQ(undo.redoCount(), 2);
    undo.redo(); // registers onto the undo stack, redo keeps its other step
    EXPECT_EQ(undo.redoCount(), 1);
    // An ordinary edit, made outside undo and redo, so the redo step that survived the line above
    // is dropped.
    b.set(5);
    endOfEvent();
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTest, NestedGroupsMakeOneStepAndUnbalancedUseThrows)
{
    undo.setGroupsByEvent(false);
    EXPECT_THROW(a.set(1), Exception); // no group open and no event grouping
    undo.beginUndoGrouping();
    a.set(1);
    undo.beginUndoGrouping();
    b.set(2);
    // Two groups are open here. Undoing now would split a step that is still being built, so it is
    // refused.
    EXPECT_THROW(undo.undo(), Exception);
    undo.endUndoGrouping();
    a.set(3);
    undo.setActionName("Typing");
    undo.endUndoGrouping();
    EXPECT_THROW(undo.endUndoGrouping(), Exception);
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.undoActionName(), "Typing");
    // The outer group holds the changes made before, inside and after the nested one, so a single
    // undo reverts all three and carries the action name over to redo.
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(undo.redoActionName(), "Typing");
}

TEST_F(UndoManagerTest, EmptyGroupMakesNoStep)
{
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoManagerTest, LevelsDropTheOldestSteps)
{
    undo.setLevelsOfUndo(3);
    for (int v = 1; v <= 5; ++v) {
        a.set(v);
        endOfEvent();
    }
    EXPECT_EQ(undo.undoCount(), 3);
    // The five steps restore 0, 1, 2, 3 and 4. Only the last three are kept, so undoing everything
    // stops at 2.
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(a.value, 2); // steps 1 and 2 were dropped
    // All three steps are on the redo stack by now, so a lower limit has to trim that stack too,
    // from 3 to 1.
    undo.setLevelsOfUndo(1);
    EXPECT_EQ(undo.redoCount(), 1);
}

TEST_F(UndoManagerTest, DisabledRegistrationNests)
{
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    a.set(1);
    undo.enableUndoRegistration();
    // Disabling is counted: two calls need two matching enables, and one enable too many throws.
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    a.set(2);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_THROW(undo.enableUndoRegistration(), Exception);
    a.set(3);
    endOfEvent();
    // The changes to 1 and 2 left no inverses, so the step for 3 goes back to 2, the value it
    // found.
    undo.undo();
    EXPECT_EQ(a.value, 2);
}

TEST_F(UndoManagerTest, RemovesActionsOfOneTarget)
{
    a.set(1);
    b.set(1);
    endOfEvent();
    b.set(2);
    endOfEvent();
    // The first group loses b's action but keeps a's, so it remains a step. Since b has no
    // inverses left, it stays at 2.
    undo.removeAllActionsWithTarget(&b);
    EXPECT_EQ(undo.undoCount(), 1); // the group with only b's action is gone
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 2);

    a.set(5);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.groupingLevel(), 0);
    endOfEvent(); // no stale group closing
    a.set(6);
    EXPECT_EQ(undo.groupingLevel(), 1);
}

TEST_F(UndoManagerTest, PostsItsNotificationsInOrder)
{
    std::vector<QString> names;
    center.addObserver("", &undo, [&](const Notification &n) { names.push_back(n.name); });
    a.set(1);
    endOfEvent();
    undo.undo();
    undo.redo();
    // The first four come from the edit and the end of its event, the next two from undo and the
    // last two from redo. Undo and redo each checkpoint before they report their change, and post
    // no group notifications of their own.
    const std::vector<QString> expected = {
        UndoManager::DidOpenUndoGroupNotification,   UndoManager::CheckpointNotification,
        UndoManager::WillCloseUndoGroupNotification, UndoManager::DidCloseUndoGroupNotification,
        UndoManager::CheckpointNotification,         UndoManager::DidUndoChangeNotification,
        UndoManager::CheckpointNotification,         UndoManager::DidRedoChangeNotification,
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(UndoManager::DidUndoChangeNotification, "NSUndoManagerDidUndoChangeNotification");
}

TEST_F(UndoManagerTest, ReportsUndoingAndRedoingWhileActionsRun)
{
    std::vector<std::pair<bool, bool>> seen;
    undo.setGroupsByEvent(false);
    undo.beginUndoGrouping();
    undo.registerUndo(this, [&] {
        seen.emplace_back(undo.isUndoing(), undo.isRedoing());
        // Registered while undoing, so it becomes the redo action and sees the flags the other way
        // round. It needs no explicit group, although grouping by event is off.
        undo.registerUndo(this, [&] { seen.emplace_back(undo.isUndoing(), undo.isRedoing()); });
    });
    undo.endUndoGrouping();
    undo.undo();
    undo.redo();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

TEST_F(UndoManagerTest, EventGroupWaitsForANestedGroupLeftOpenAcrossPasses)
{
    a.set(1); // opens the event group
    undo.beginUndoGrouping();
    b.set(2);
    endOfEvent();
    // The pass may not close the event group while a group inside it is open. It stays at level 2
    // until the nested group is ended by hand, and the pass after that closes the outer one.
    EXPECT_EQ(undo.groupingLevel(), 2);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 1);
    endOfEvent();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 1);
}

TEST_F(UndoManagerTest, ChangesProcessedOnCheckpointJoinTheClosingGroup)
{
    // A context processes its pending changes when the manager checkpoints,
    // registering their inverses late; they must land in the step that is
    // closing, not in a step of their own.
    bool pending = false;
    center.addObserver(UndoManager::CheckpointNotification, &undo, [&](const Notification &) {
        if (pending) {
            // Cleared before the change is made, so a checkpoint posted during b.set() cannot
            // apply it a second time.
            pending = false;
            b.set(b.value + 10);
        }
    });
    a.set(1);
    pending = true;
    endOfEvent();
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(b.value, 10);
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);

    // Changes still pending when redo is asked for are a new edit: they
    // make a step of their own and, like any new edit, end the redo chain.
    pending = true;
    // The checkpoint posted by redo applies the pending change first, taking b from 0 to 10. That
    // ends the redo chain, so there is nothing left to redo and a stays 0.
    undo.redo();
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 10);
}

} // namespace
} // namespace lk
