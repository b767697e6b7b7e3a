/*
 * Checks that text passed to the system log reaches a SystemLogCapture unchanged, leaving out
 * lines of other categories, and that a nested capture takes over until it is destroyed.
 */
#include "foundation/Logging.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SystemLog, LinesAreCapturedVerbatim)
{
    lk::SystemLogCapture capture;
    // The percent sign, %@ and %s would be altered if the text were treated as a format string.
    lk::systemLog(QStringLiteral("Sync error occurred: 100% %@ %s done"));
    qCWarning(lk::lcSync) << "not a system-log line";
    lk::systemLog(QStringLiteral("Replacing local store with download store"));
    EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("Sync error occurred: 100% %@ %s done"),
                                            QStringLiteral("Replacing local store with download store")}));
    capture.clear();
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(SystemLog, CapturesNestAndSeeOtherThreads)
{
    lk::SystemLogCapture outer;
    {
        lk::SystemLogCapture inner;
        // The worker's line goes to inner alone: once inner is gone, outer holds just "after".
        std::thread worker([] { lk::systemLog(QStringLiteral("from a worker")); });
        worker.join();
        EXPECT_TRUE(inner.contains(QStringLiteral("from a worker")));
    }
    lk::systemLog(QStringLiteral("after"));
    EXPECT_EQ(outer.lines(), QStringList{QStringLiteral("after")});
}

TEST(SystemLog, LayerCategoriesAreNamed)
{
    EXPECT_STREQ(lk::lcSystem().categoryName(), "larkspan.system");
    EXPECT_STREQ(lk::lcObjectStore().categoryName(), "larkspan.objectstore");
    EXPECT_TRUE(lk::lcSystem().isInfoEnabled());
}
