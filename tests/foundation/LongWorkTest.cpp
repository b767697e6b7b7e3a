/*
 * Checks how LongWork follows running pieces of work through the tickets that begin() hands out:
 * busy while a ticket is held, idle once the last one is reset, with cancelAll() only asking the
 * pieces to stop.
 */
#include "foundation/LongWork.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(LongWork, IsIdleOnceTheLastTicketGoesAndCancelsWhatCanBeStopped)
{
    auto environment = Environment::makeVirtual();
    LongWork &work = LongWork::of(*environment);
    int idle = 0;
    QObject::connect(&work, &LongWork::idle, [&] { ++idle; });
    int cancels = 0;
    LongWork::Ticket import = work.begin(QStringLiteral("import"), [&] { ++cancels; });
    LongWork::Ticket exporting = work.begin(QStringLiteral("export")); // cannot be stopped
    EXPECT_TRUE(work.isBusy());
    EXPECT_EQ(work.descriptions(), (QStringList{QStringLiteral("import"), QStringLiteral("export")}));

    work.cancelAll();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(work.isBusy()) << "a cancelled piece ends in its own time";

    import.reset();
    // The export ticket is still held, so idle has not fired; it fires once when that one goes as
    // well.
    EXPECT_EQ(idle, 0);
    exporting.reset();
    EXPECT_EQ(idle, 1);
    EXPECT_FALSE(work.isBusy());
}

TEST(LongWork, ACancelThatEndsItsWorkAtOnceAndATicketOutlivingItsEnvironmentAreSafe)
{
    auto environment = Environment::makeVirtual();
    LongWork &work = LongWork::of(*environment);
    LongWork::Ticket first;
    LongWork::Ticket second;
    // Each callback drops its own ticket, so the set of work changes while cancelAll() is still
    // going through it.
    first = work.begin(QStringLiteral("a"), [&] { first.reset(); });
    second = work.begin(QStringLiteral("b"), [&] { second.reset(); });
    work.cancelAll();
    EXPECT_FALSE(work.isBusy());

    LongWork::Ticket late = work.begin(QStringLiteral("late"));
    environment.reset();
    late.reset(); // nothing left to tell
}

} // namespace
} // namespace lk
