/*
 * Exercises LKDetailViewController with two logging screens and checks which detail is shown, who
 * holds the library and which appearance hooks run. The fixture opens a library, builds a pane
 * around both screens, hands it the library, shows its view and drains the main queue. A test then
 * switches the pane and compares the shared log, the library pointers and the view parents. The
 * log is emptied at the end of setup, so its entries come from the test body.
 */
#include "MainWindowTestSupport.h"

#include "foundation/MainExecutor.h"

namespace lk {
namespace {

using namespace mainwindowtest;

class DetailPane : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        pane = makePane();
    }
    void TearDown() override
    {
        // The pane goes before the queue is drained, so work it left queued runs while the library
        // fixture still stands.
        pane.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    std::unique_ptr<LKDetailViewController> makePane()
    {
        // The screens are handed to the pane through Parts and never deleted here. Each call
        // overwrites both members, so they name the screens of the newest pane.
        notes = new LoggingScreen(QStringLiteral("notes"), &log);
        devices = new LoggingScreen(QStringLiteral("devices"), &log);
        // With the state off, entries are bare hook names such as "devices.didAppear", without the
        // "attached shown" endings that the window controller tests expect.
        notes->m_withState = devices->m_withState = false;
        auto made = std::make_unique<LKDetailViewController>(*environment,
                                                             LKDetailViewController::Parts{notes, devices});
        made->setLibrary(library.get());
        // The frame checks rest on this size: one point more on each side of 400 by 300 gives (-1,
        // -1, 402, 302).
        made->view()->resize(400, 300);
        // A hidden widget hears of its new size only when it is shown.
        made->view()->show();
        // Draining comes before clearing, or hooks still queued by setup would show up in a test's
        // log.
        runMainQueue();
        log.clear();
        return made;
    }

    QStringList log;
    LoggingScreen *notes = nullptr;
    LoggingScreen *devices = nullptr;
    std::unique_ptr<LKDetailViewController> pane;
};

TEST_F(DetailPane, StartsWithTheStackShownAndTheNotesBrowserAtItsRoot)
{
    EXPECT_EQ(pane->displayedDetailType(), LKDetailViewController::NavigationDetail);
    LKNavigationViewController *navigation = pane->hostedNavigationViewController();
    EXPECT_EQ(pane->displayedViewController(), navigation);
    EXPECT_EQ(pane->respondingViewControllers(), QList<ZQViewController *>{navigation});
    EXPECT_EQ(pane->dataSharingViewControllers(), QList<LKViewController *>{navigation});
    EXPECT_EQ(navigation->viewControllers(), QList<LKViewController *>{notes});
    EXPECT_EQ(notes->library(), library.get());
    // Only the shown detail holds the library; the hidden device list has none until it is
    // switched in.
    EXPECT_EQ(devices->library(), nullptr);
    EXPECT_EQ(navigation->view()->parentWidget(), pane->view());
    EXPECT_EQ(navigation->view()->geometry(), QRect(-1, -1, 402, 302));
}

TEST_F(DetailPane, EachPaneSetsItselfUp)
{
    // A second pane in the same process is as complete as the first.
    std::unique_ptr<LKDetailViewController> second = makePane();
    // The fixture's screen pointers now belong to the second pane, so both panes are asked through
    // their own accessors.
    for (LKDetailViewController *each : {pane.get(), second.get()}) {
        EXPECT_EQ(each->displayedDetailType(), LKDetailViewController::NavigationDetail);
        EXPECT_EQ(each->respondingViewControllers(),
                  QList<ZQViewController *>{each->hostedNavigationViewController()});
        EXPECT_EQ(each->hostedNavigationViewController()->viewControllers().size(), 1);
    }
}

TEST_F(DetailPane, SwitchingMovesOneControllerOutOfBothTreesAndOneIn)
{
    LKNavigationViewController *navigation = pane->hostedNavigationViewController();
    pane->setDisplayedDetailType(LKDetailViewController::TouchDevicesDetail);
    // Both "will" hooks run before both "did" hooks, the leaving screen first in each pair. The
    // notes screen is logged although the pane shows its navigation stack, so the stack passes the
    // hooks on.
    EXPECT_EQ(log, QStringList({"notes.willDisappear", "devices.willAppear", "notes.didDisappear",
                                "devices.didAppear"}));
    EXPECT_EQ(pane->displayedDetailType(), LKDetailViewController::TouchDevicesDetail);
    EXPECT_EQ(pane->displayedViewController(), devices);
    EXPECT_EQ(pane->respondingViewControllers(), QList<ZQViewController *>{devices});
    EXPECT_EQ(pane->dataSharingViewControllers(), QList<LKViewController *>{devices});
    EXPECT_EQ(devices->library(), library.get());
    EXPECT_EQ(navigation->library(), nullptr);
    EXPECT_EQ(notes->library(), nullptr);
    EXPECT_EQ(devices->view()->parentWidget(), pane->view());
    EXPECT_EQ(devices->view()->geometry(), QRect(-1, -1, 402, 302));
    // The hidden view loses its parent widget, but the stack lives on and returns below with the
    // notes browser still its root.
    EXPECT_EQ(navigation->view()->parentWidget(), nullptr);

    log.clear();
    pane->setDisplayedDetailType(LKDetailViewController::NavigationDetail);
    EXPECT_EQ(log, QStringList({"devices.willDisappear", "notes.willAppear", "devices.didDisappear",
                                "notes.didAppear"}));
    EXPECT_EQ(navigation->library(), library.get());
    EXPECT_EQ(notes->library(), library.get());
    EXPECT_EQ(devices->library(), nullptr);
    EXPECT_EQ(navigation->viewControllers(), QList<LKViewController *>{notes});
    EXPECT_EQ(navigation->view()->parentWidget(), pane->view());
    EXPECT_EQ(pane->respondingViewControllers(), QList<ZQViewController *>{navigation});
}

TEST_F(DetailPane, TheSameTypeAgainDoesNothing)
{
    pane->setDisplayedDetailType(LKDetailViewController::NavigationDetail);
    EXPECT_TRUE(log.isEmpty());
    pane->setDisplayedDetailType(LKDetailViewController::TouchDevicesDetail);
    log.clear();
    pane->setDisplayedDetailType(LKDetailViewController::TouchDevicesDetail);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(DetailPane, HooksReachTheStackWhicheverTypeIsShown)
{
    // The types run 2, then 1, so the hooks are tried with each detail on screen. Clearing after
    // the switch drops the hooks of the switch itself; the notes screen must answer both times and
    // the devices screen never.
    for (unsigned type : {2u, 1u}) {
        pane->setDisplayedDetailType(type);
        log.clear();
        pane->viewWillAppear();
        pane->viewDidAppear();
        pane->viewWillDisappear();
        pane->viewDidDisappear();
        EXPECT_EQ(log, QStringList({"notes.willAppear", "notes.didAppear", "notes.willDisappear",
                                    "notes.didDisappear"}))
            << "type " << type;
    }
}

TEST_F(DetailPane, BadTypeRaisesAndLeavesThePaneAsItWas)
{
    for (unsigned type : {0u, 3u, 100u}) {
        try {
            pane->setDisplayedDetailType(type);
            ADD_FAILURE() << "no exception for type " << type;
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Bad detail type"));
        }
    }
    // Checked once after all three refusals: the exception has to come before any hook runs or any
    // child is exchanged.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(pane->displayedDetailType(), LKDetailViewController::NavigationDetail);
    EXPECT_EQ(pane->respondingViewControllers(),
              QList<ZQViewController *>{pane->hostedNavigationViewController()});
    EXPECT_EQ(notes->library(), library.get());
}

TEST_F(DetailPane, APaneWithoutItsScreensShowsEmptyOnes)
{
    LKDetailViewController plain(*environment);
    // Without Parts the pane has to supply both screens itself. The two asserts stop the test
    // before a null screen would be dereferenced.
    ASSERT_NE(plain.notesCollectionViewController(), nullptr);
    ASSERT_NE(plain.touchDevicesViewController(), nullptr);
    EXPECT_EQ(plain.notesCollectionViewController()->parent(), &plain);
    EXPECT_TRUE(plain.touchDevicesViewController()->view()->children().isEmpty());
}

} // namespace
} // namespace lk
