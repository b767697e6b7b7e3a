/*
 * Checks that a media file's duration is taken from the probe and becomes 0 when there is no
 * usable answer.
 */
#include "model/graphics/FakeMediaProbe.h"
#include "model/graphics/URLExtensions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lk;

TEST(URLExtensions, DurationOfMediaAsset)
{
    FakeMediaProbe probe;
    // The https address below has this same path, so the 0 it gives comes from its scheme.
    probe.addMedium(QStringLiteral("/media/clip.mov"), 12.5);
    // A known file without a valid duration: the NaN must not reach the caller.
    probe.addMedium(QStringLiteral("/media/broken.mov"), std::numeric_limits<double>::quiet_NaN());

    EXPECT_DOUBLE_EQ(URLExtensions::durationOfMediaAsset(QUrl::fromLocalFile("/media/clip.mov"), probe), 12.5);
    EXPECT_DOUBLE_EQ(URLExtensions::durationOfMediaAsset(QUrl::fromLocalFile("/media/none.mov"), probe), 0.0);
    EXPECT_DOUBLE_EQ(URLExtensions::durationOfMediaAsset(QUrl::fromLocalFile("/media/broken.mov"), probe), 0.0);
    // Only local files are read.
    EXPECT_DOUBLE_EQ(URLExtensions::durationOfMediaAsset(QUrl("https://example.com/media/clip.mov"), probe), 0.0);
    EXPECT_DOUBLE_EQ(URLExtensions::durationOfMediaAsset(QUrl(), probe), 0.0);
}
