/*
 * Checks the layout arithmetic of the main window and of the detail pane with plain numbers,
 * without opening a window or a library. Longer sets of cases run as tables whose failure messages
 * name the row. The tests share no state and can run in any order. Coordinates grow downwards, so
 * a smaller y lies higher up.
 */
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKMainWindowGeometry.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

namespace G = LKMainWindowGeometry;

struct ContentCase
{
    const char *name;
    double toolbarHeight;
    QRectF base;
    QRectF expected;
};

TEST(MainWindowGeometry, ContentRectReachesHalfAToolbarUp)
{
    // The top rises by half the toolbar height, rounded to a whole point, and the height grows by
    // the same amount. For 25 the half is 12.5, rounded to 13: the top goes from 25 to 12 and the
    // height from 200 to 213. For 24.8 the half is 12.4, rounded to 12: 30 becomes 18 and 100
    // becomes 112.
    const ContentCase cases[] = {
        {"40-point toolbar", 40, QRectF(0, 40, 800, 560), QRectF(0, 20, 800, 580)},
        {"no toolbar", 0, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600)},
        {"odd half rounds up", 25, QRectF(10, 25, 300, 200), QRectF(10, 12, 300, 213)},
        {"fraction below half rounds down", 24.8, QRectF(0, 30, 100, 100), QRectF(0, 18, 100, 112)},
    };
    for (const ContentCase &c : cases) {
        const QRectF content = G::contentRectForFrameRect(c.base, c.toolbarHeight);
        EXPECT_EQ(content, c.expected) << c.name;
        // The bottom edge never moves.
        EXPECT_DOUBLE_EQ(content.bottom(), c.base.bottom()) << c.name;
    }
}

TEST(MainWindowGeometry, FrameRectLosesHalfAToolbarUnrounded)
{
    EXPECT_EQ(G::frameRectForContentRect(QRectF(0, 0, 800, 600), 40), QRectF(0, 20, 800, 580));
    // Here the half stays 12.5, whereas the content rectangle above moves by 13 for the same
    // toolbar, so the two functions do not undo each other exactly at odd heights.
    EXPECT_EQ(G::frameRectForContentRect(QRectF(0, 0, 800, 600), 25), QRectF(0, 12.5, 800, 587.5));
    EXPECT_EQ(G::frameRectForContentRect(QRectF(5, 5, 80, 60), 0), QRectF(5, 5, 80, 60));
}

TEST(MainWindowGeometry, ToolbarAndWindowButtonsWithA40PointToolbar)
{
    // The y of 200 is not kept: the default second argument puts the toolbar at 6, while x, width
    // and height pass through.
    EXPECT_EQ(G::toolbarFrame(QRectF(0, 200, 800, 40)), QRectF(0, 6, 800, 40));
    EXPECT_EQ(G::toolbarFrame(QRectF(3, 0, 800, 40), 0), QRectF(3, 0, 800, 40));

    const QSizeF window(800, 600), button(14, 16);
    // The first three buttons stand 20 points apart, which leaves 6 between buttons 14 wide. The
    // last is placed from the right edge: 800 - 16 - 14 = 770.
    struct
    {
        G::WindowButton button;
        double x;
    } rows[] = {{G::WindowButton::Close, 15},
                {G::WindowButton::Miniaturize, 35},
                {G::WindowButton::Zoom, 55},
                {G::WindowButton::FullScreen, 770}};
    for (const auto &row : rows) {
        const QRectF frame = G::windowButtonFrame(row.button, window, button, 40);
        EXPECT_DOUBLE_EQ(frame.x(), row.x) << int(row.button);
        // Bottom edge 30 points below the window's top edge.
        EXPECT_DOUBLE_EQ(frame.bottom(), 30) << int(row.button);
        EXPECT_EQ(frame.size(), button);
    }
    // Without a toolbar the line is 10 points down.
    EXPECT_DOUBLE_EQ(G::windowButtonFrame(G::WindowButton::Close, window, button, 0).bottom(), 10);
}

TEST(MainWindowGeometry, SheetsFullScreenAndSplitPanes)
{
    // The sheet starts one point below the given top, 20 + 1 = 21, with no height; x and width are
    // kept.
    EXPECT_EQ(G::sheetRect(QRectF(120, 0, 400, 300), 20), QRectF(120, 21, 400, 0));
    EXPECT_EQ(G::fullScreenPresentationOptions(0, true), 2048u);
    EXPECT_EQ(G::fullScreenPresentationOptions(5, true), 2053u);
    EXPECT_EQ(G::fullScreenPresentationOptions(5, false), 5u);
    // The 2048 is merged in as a bit, not added, so options that already hold it stay the same.
    EXPECT_EQ(G::fullScreenPresentationOptions(2048, true), 2048u);
    // First pane and divider are taken off the total: 1000 - 220 - 1 = 779.
    EXPECT_EQ(G::secondPaneWidth(1000, 220, 1), 779);
}

TEST(MainWindowGeometry, DetailPaneViewOverlapsThePaneEdgeByOnePoint)
{
    EXPECT_EQ(LKDetailViewController::shownViewFrame(QRect(0, 0, 400, 300)), QRect(-1, -1, 402, 302));
    EXPECT_EQ(LKDetailViewController::shownViewFrame(QRect(0, 0, 0, 0)), QRect(-1, -1, 2, 2));
}

TEST(MainWindowGeometry, ASavedFrameIsFittedToTheScreensPresent)
{
    const QRect primary(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const QSize minimum(640, 420);
    // A frame that fits is kept. Otherwise it is grown to the minimum, cut to the screen, or moved
    // in by the least needed: 1280 - 800 = 480 across and 800 - 500 = 300 down. When its screen is
    // gone it is centred: (1280 - 1000) / 2 = 140 and (800 - 700) / 2 = 50. A frame from x 1100 to
    // 1900 has 180 points on the primary and 620 on the second screen, so it goes to the second.
    // The screen's size wins over the minimum.
    const struct
    {
        const char *name;
        QRect saved;
        QList<QRect> screens;
        // An empty QRect means there is no frame to restore, either because none was saved or
        // because no screen is present.
        QRect expected;
    } rows[] = {
        {"kept as it was", QRect(100, 80, 900, 600), {primary, right}, QRect(100, 80, 900, 600)},
        {"on the second screen", QRect(1400, 100, 1000, 700), {primary, right}, QRect(1400, 100, 1000, 700)},
        {"second screen gone: centred on the primary", QRect(1400, 100, 1000, 700), {primary},
         QRect(140, 50, 1000, 700)},
        {"too small: grown to the minimum", QRect(10, 10, 150, 80), {primary}, QRect(10, 10, 640, 420)},
        {"larger than the screen: the screen", QRect(0, 0, 3000, 2000), {primary}, primary},
        {"hanging off the right and bottom: moved in", QRect(1000, 600, 800, 500), {primary},
         QRect(480, 300, 800, 500)},
        {"above and left of the screen: moved in", QRect(-300, -50, 800, 500), {primary}, QRect(0, 0, 800, 500)},
        {"mostly on the second screen: goes there", QRect(1100, 100, 800, 500), {primary, right},
         QRect(1280, 100, 800, 500)},
        {"a screen smaller than the minimum: the screen", QRect(0, 0, 900, 700), {QRect(0, 0, 600, 400)},
         QRect(0, 0, 600, 400)},
        {"nothing saved", QRect(), {primary}, QRect()},
        {"no screen", QRect(0, 0, 800, 600), {}, QRect()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(G::restoredFrame(row.saved, row.screens, minimum), row.expected) << row.name;
}

} // namespace
} // namespace lk
