/*
 * Attaches a block to a note's title and checks that it runs for title changes until the observer
 * is stopped or destroyed. One note and one counter serve both observers, so a total that stays at
 * 1 shows that each of them has let go.
 */
#include "../ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/predicate/LKKeyValueObserver.h"

namespace lk::test {

using KeyValueObserver = StoreFixture;

TEST_F(KeyValueObserver, RunsTheBlockUntilStoppedOrDestroyed)
{
    ManagedObject *note = insert("Note");
    int calls = 0;
    auto observer = LKKeyValueObserver::keyValueObserverForObject(note, key("title"), [&] { ++calls; });
    EXPECT_EQ(observer->object(), note);
    note->setValue(QStringLiteral("a"), key("title"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(observer->changes().value(LKKeyValueObserver::ChangeKindKey).toInt(), 1);
    note->setValue(3, key("medium"));
    EXPECT_EQ(calls, 1);

    observer->stopObserving();
    EXPECT_EQ(observer->object(), nullptr);
    note->setValue(QStringLiteral("b"), key("title"));
    EXPECT_EQ(calls, 1);
    observer->stopObserving(); // a second stop does nothing
    observer.reset();          // nor does the destruction after it

    auto second = LKKeyValueObserver::keyValueObserverForObject(note, key("title"), [&] { ++calls; });
    // No stop comes before this, so the destructor alone has to detach the block.
    second.reset();
    note->setValue(QStringLiteral("c"), key("title"));
    EXPECT_EQ(calls, 1);
}

} // namespace lk::test
