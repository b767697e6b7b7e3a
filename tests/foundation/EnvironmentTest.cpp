/*
 * Tests that virtual environments have separate clocks, schedulers and notification centers, and
 * that Environment::current() follows the innermost live scope. When a scope ends, the environment
 * that was current before it returns.
 */
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(EnvironmentTest, TwoVirtualEnvironmentsKeepTimeAndWorkApart)
{
    auto one = Environment::makeVirtual();
    auto two = Environment::makeVirtual();
    // Stops the test here, since the pointer is dereferenced further down.
    ASSERT_NE(one->virtualClock(), nullptr);
    int ranOne = 0, ranTwo = 0;
    one->scheduler().schedule(1, [&] { ++ranOne; });
    two->scheduler().schedule(1, [&] { ++ranTwo; });
    int heardOnTwo = 0;
    two->notificationCenter().addObserver("N", nullptr, [&](const Notification &) { ++heardOnTwo; });

    // Both blocks are due at 1, but moving this clock may run only the first; the other clock
    // stays at 0.
    one->virtualClock()->advance(1);
    EXPECT_EQ(ranOne, 1);
    EXPECT_EQ(ranTwo, 0);
    EXPECT_EQ(two->clock().seconds(), 0);
    one->notificationCenter().post("N");
    EXPECT_EQ(heardOnTwo, 0);
}

TEST(EnvironmentTest, CurrentIsTheProcessDefaultUnlessAScopeInstallsAnother)
{
    Environment &processDefault = Environment::current();
    EXPECT_EQ(processDefault.virtualClock(), nullptr);
    EXPECT_EQ(&Environment::current(), &processDefault);
    auto test = Environment::makeVirtual();
    {
        // The environment is declared before the scope that installs it, so it is still alive when
        // the scope ends and current() never refers to a destroyed one.
        Environment::ScopedCurrent scope(*test);
        EXPECT_EQ(&Environment::current(), test.get());
        auto inner = Environment::makeVirtual();
        {
            Environment::ScopedCurrent nested(*inner);
            EXPECT_EQ(&Environment::current(), inner.get());
        }
        EXPECT_EQ(&Environment::current(), test.get());
    }
    EXPECT_EQ(&Environment::current(), &processDefault);
    EXPECT_TRUE(processDefault.mainExecutor().isMainThread());
}

} // namespace
} // namespace lk
