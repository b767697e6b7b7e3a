/*
 * Container controllers are watched through a shared log into which their pages write each hook,
 * so both the calls and their order can be compared. For the navigation stack a push or pop
 * changes the list of pages, the library and the responder chain at once, while the new top view
 * comes in only after two turns of the main queue, which the tests run by hand. Tabs switch pages
 * immediately. Attached panels run a modal loop of their own, so their tests post the dismissal
 * before showing them.
 */
#include "KitTestSupport.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKAttachedViewController.h"
#include "ui/kit/LKAttachedWindow.h"
#include "ui/kit/LKFormViewController.h"
#include "ui/kit/LKNavigationBar.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/LKTabViewController.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/ZQWindowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace lk {
namespace {

using test::LoggingController;

LKLibrary *fakeLibrary()
{
    static char storage;
    return reinterpret_cast<LKLibrary *>(&storage);
}

// Runs the navigation controller in a virtual environment, where the main queue and the clock move
// just when a test says so.
struct NavigationFixture : ::testing::Test
{
    NavigationFixture() : environment(Environment::makeVirtual()), navigation(*environment)
    {
        navigation.view()->resize(400, 300);
        // Set before any push, which is why a page logs its library as soon as it is pushed.
        navigation.setLibrary(fakeLibrary());
    }
    // The page has no parent, so the stack adopts it when it is pushed.
    LoggingController *page(const QString &name)
    {
        auto *made = new LoggingController(name, &log);
        made->view()->resize(50, 50);
        return made;
    }
    // The two turns of the main queue that bring the top view in.
    void turns() { environment->mainExecutor().runPending(), environment->mainExecutor().runPending(); }
    // Empties the log while returning it, so each comparison covers what happened since the last
    // take().
    QStringList take() { return std::exchange(log, {}); }

    // Order matters: the navigation controller is built from the environment, and it is destroyed
    // before the log its pages write to.
    std::unique_ptr<Environment> environment;
    QStringList log;
    LKNavigationViewController navigation;
};

TEST_F(NavigationFixture, PushOnAnEmptyStackShowsThePageAfterTwoTurns)
{
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    EXPECT_EQ(take(), QStringList{"root.library"}) << "no disappear hooks on an empty stack";
    EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{root});
    EXPECT_EQ(root->navigationViewController(), &navigation);
    environment->mainExecutor().runPending();
    EXPECT_TRUE(take().isEmpty()) << "the first turn only loads the view";
    environment->mainExecutor().runPending();
    EXPECT_EQ(take(), QStringList({"root.willAppear", "root.didAppear"}));
    EXPECT_EQ(root->view()->parentWidget(), navigation.view());
    // isVisibleTo is used because the navigation view itself is never shown here, and isVisible
    // would be false for any child.
    EXPECT_FALSE(navigation.navigationBar()->backButton()->isVisibleTo(navigation.view()));
}

// Follows one editor page from its push to its deletion after the back command, and the root
// through being covered and returning.
TEST_F(NavigationFixture, PushThenBackRestoresTheRoot)
{
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    turns();
    LoggingController *editor = page(QStringLiteral("editor"));
    editor->setTitle(QStringLiteral("Note"));
    take();
    navigation.pushViewController(editor);
    // The covered page gets both disappear hooks during the push itself, before the new page
    // receives the library. The appear hooks of the new page wait for the queue.
    EXPECT_EQ(take(), QStringList({"root.willDisappear", "root.didDisappear", "editor.library"}));
    EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{editor});
    EXPECT_EQ(root->library(), fakeLibrary()) << "covered pages keep the library";
    turns();
    EXPECT_EQ(take(), QStringList({"editor.willAppear", "editor.didAppear"}));
    EXPECT_EQ(navigation.navigationBar()->titleTextField()->text(), QStringLiteral("Note"));
    QPushButton *back = navigation.navigationBar()->backButton();
    EXPECT_TRUE(back->isVisibleTo(navigation.view()));
    EXPECT_EQ(back->text(), QStringLiteral("Done"));

    // The back command, through the router: the navigation controller is
    // the responder that validates it.
    ZQWindowController window;
    window.window()->resize(400, 300);
    navigation.view()->setParent(window.window());
    window.addViewController(&navigation);
    ActionRouter router;
    // The action sits in no menu; the selector is what the router goes by.
    QAction item;
    ActionRouter::setSelector(&item, LKNavigationViewController::BackSelector);
    EXPECT_TRUE(router.validate(&item, window.window()));
    // A QPointer turns null when its object is deleted, which makes the moment of deletion
    // visible.
    QPointer<LoggingController> editorAlive(editor);
    EXPECT_TRUE(router.trigger(&item, window.window()));
    EXPECT_EQ(take(), QStringList({"editor.willDisappear", "editor.didDisappear", "editor.noLibrary"}));
    EXPECT_TRUE(editorAlive) << "a popped controller outlives the command that popped it";
    // No event loop is running, so the deferred deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editorAlive) << "and is deleted once control returns to the event loop";
    turns();
    EXPECT_EQ(take(), QStringList({"root.willAppear", "root.didAppear"}));
    EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{root});
    EXPECT_FALSE(back->isVisibleTo(navigation.view()));
    EXPECT_FALSE(router.validate(&item, window.window())) << "the root is never popped by the back command";
    // Calling the method directly gives the same result as the command: a stack with one page
    // keeps it.
    navigation.popViewControllerFromNavigationStack();
    EXPECT_EQ(navigation.viewControllers().size(), 1);
    // The navigation controller belongs to the fixture and outlives this local window. It is taken
    // out and its view unparented first, or the window would delete the view along with its other
    // children.
    window.removeViewController(&navigation);
    navigation.view()->setParent(nullptr);
}

// Pages two and three were already covered, so they lose the library without disappear hooks. The
// library is withdrawn from the lower pages first and from the top last.
TEST_F(NavigationFixture, PopToRootFromFourHooksOnlyTheTop)
{
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    for (const char *name : {"second", "third", "top"}) {
        navigation.pushViewController(page(QString::fromLatin1(name)));
        turns();
    }
    take();
    navigation.popToRootViewController();
    EXPECT_EQ(take(), QStringList({"top.willDisappear", "top.didDisappear", "second.noLibrary",
                                   "third.noLibrary", "top.noLibrary"}));
    EXPECT_EQ(navigation.viewControllers(), QList<LKViewController *>{root});
    turns();
    EXPECT_EQ(take(), QStringList({"root.willAppear", "root.didAppear"}));
    navigation.popToRootViewController();
    EXPECT_TRUE(take().isEmpty()) << "nothing with fewer than two";
}

TEST_F(NavigationFixture, TheSpinnerStartsOnlyAfterTwoSeconds)
{
    VirtualClock &clock = *environment->virtualClock();
    navigation.pushViewController(page(QStringLiteral("root")));
    // 1.9 s is just short of the delay, and the further 1.0 s after the turns passes it. A request
    // that was not cancelled would have fired by then.
    clock.advance(1.9);
    turns();
    clock.advance(1.0);
    EXPECT_FALSE(navigation.isSpinnerAnimating()) << "brought in within 2 s: cancelled";

    navigation.pushViewController(page(QStringLiteral("slow")));
    // The queue is not run this time, so the page is still waiting when the 2 s are over.
    clock.advance(2.1);
    EXPECT_TRUE(navigation.isSpinnerAnimating());
    turns();
    EXPECT_FALSE(navigation.isSpinnerAnimating());
    // No request for this controller is left behind that could start the spinner later.
    EXPECT_FALSE(environment->scheduler().hasPendingRequests(&navigation));
}

// The rectangle starts below the bar and is 400 wide. Whether the toolbar's height comes off the
// bottom depends on whether the page has an item list, not on what the list holds.
TEST_F(NavigationFixture, ContentRectLeavesTheToolbarOnlyForPagesWithItems)
{
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    const int bar = navigation.navigationBar()->height(), tools = navigation.toolbar()->height();
    EXPECT_EQ(navigation.viewContentRect(), QRect(0, bar, 400, 300 - bar)) << "no items: down to the bottom";
    root->setToolbarItems(LKToolbarItems{});
    EXPECT_EQ(navigation.viewContentRect(), QRect(0, bar, 400, 300 - bar - tools)) << "an empty list counts";
    auto *button = new QPushButton(QStringLiteral("Add"));
    button->resize(40, 20);
    root->setToolbarItems(LKToolbarItems{LKToolbarItem::withViewAndTitle(button, QString())});
    turns();
    EXPECT_EQ(root->view()->geometry(), QRect(0, bar, 400, 300 - bar - tools));
    EXPECT_EQ(button->parentWidget(), navigation.toolbar());
    EXPECT_EQ(button->x(), 14);
}

// What the stack owns and what it only shows: a page with an owner (an
// editor its browser keeps and pushes again) outlives its pops; a page
// nobody owns goes after its pop.
TEST_F(NavigationFixture, AKeptPageSurvivesItsPopsAndCanBePushedAgain)
{
    // Declared in the test so that it outlives both rounds; it is passed as the parent of the kept
    // page.
    QObject owner;
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    turns();
    auto *kept = new LoggingController(QStringLiteral("kept"), &log, &owner);
    QPointer<LoggingController> keptAlive(kept);
    // The second round repeats the first exactly, which shows that the pop left nothing behind
    // that would disturb another push.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        take();
        navigation.pushViewController(kept);
        turns();
        EXPECT_EQ(take(), QStringList({"root.willDisappear", "root.didDisappear", "kept.library",
                                       "kept.willAppear", "kept.didAppear"}));
        EXPECT_EQ(kept->parent(), &owner) << "not taken from its owner";
        EXPECT_EQ(kept->view()->parentWidget(), navigation.view());
        navigation.popViewController();
        // Delivers any deferred deletion now, so a page wrongly marked for deletion would be
        // caught by the next assertion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(keptAlive) << "popped, not deleted";
        // A pop undoes the links made by the push: the stack, the responder parent, the library
        // and the parent of the view.
        EXPECT_EQ(kept->navigationViewController(), nullptr);
        EXPECT_EQ(kept->parentRespondingViewController(), nullptr);
        EXPECT_EQ(kept->library(), nullptr);
        EXPECT_EQ(kept->view()->parentWidget(), nullptr);
        turns();
        EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{root});
    }

    // A page nobody owned is adopted and goes after its pop; pop to root
    // treats the two kinds alike.
    LoggingController *adopted = page(QStringLiteral("adopted"));
    QPointer<LoggingController> adoptedAlive(adopted);
    // Two pushes without running the queue, so neither page has come into view when the stack is
    // cut back to the root.
    navigation.pushViewController(kept);
    navigation.pushViewController(adopted);
    EXPECT_EQ(adopted->parent(), &navigation);
    navigation.popToRootViewController();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(adoptedAlive);
    ASSERT_TRUE(keptAlive);
    EXPECT_EQ(kept->navigationViewController(), nullptr);
    EXPECT_EQ(navigation.viewControllers(), QList<LKViewController *>{root});
    turns();
    EXPECT_EQ(root->view()->parentWidget(), navigation.view());
}

TEST_F(NavigationFixture, AStackedPageDeletedByItsOwnerLeavesTheStack)
{
    LoggingController *root = page(QStringLiteral("root"));
    navigation.pushViewController(root);
    // Held by a unique_ptr so that the test can choose the moment when the owner deletes its
    // pages.
    auto owner = std::make_unique<QObject>();
    auto *middle = new LoggingController(QStringLiteral("middle"), &log, owner.get());
    navigation.pushViewController(middle);
    auto *top = new LoggingController(QStringLiteral("top"), &log, owner.get());
    navigation.pushViewController(top);
    turns();

    // A covered page goes: the top stays where it is.
    delete middle;
    // The deleted page must be gone from the stack and from the list for data sharing, while the
    // responder chain still points at the top.
    EXPECT_EQ(navigation.viewControllers(), QList<LKViewController *>({root, top}));
    EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{top});
    EXPECT_EQ(navigation.dataSharingViewControllers(), QList<LKViewController *>({root, top}));

    // The top goes: the root comes back into the chain and into view.
    take();
    // Middle has already left its parent, so this deletes just the top page.
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigation.viewControllers(), QList<LKViewController *>{root});
    EXPECT_EQ(navigation.respondingViewControllers(), QList<ZQViewController *>{root});
    turns();
    // The log holds the root's hooks alone: the page that was deleted leaves no disappear entries.
    EXPECT_EQ(take(), QStringList({"root.willAppear", "root.didAppear"}));
    EXPECT_EQ(root->view()->parentWidget(), navigation.view());
    EXPECT_FALSE(navigation.navigationBar()->backButton()->isVisibleTo(navigation.view()));
    navigation.popViewControllerFromNavigationStack();
    EXPECT_EQ(navigation.viewControllers(), QList<LKViewController *>{root}) << "the root stays";
}

// A pushed page with no right view still gets its way back, where the
// bar puts it with a right view: x 14, two points below centre.
TEST_F(NavigationFixture, DoneIsPlacedWithOrWithoutARightView)
{
    navigation.pushViewController(page(QStringLiteral("root")));
    turns();
    // The same placement is expected in both rounds, so it cannot depend on a right view being
    // set.
    for (const bool withRightView : {false, true}) {
        SCOPED_TRACE(withRightView);
        LoggingController *pushed = page(QStringLiteral("pushed"));
        if (withRightView) {
            auto *right = new QWidget;
            right->resize(60, 20);
            pushed->setRightNavigationView(right);
        }
        navigation.pushViewController(pushed);
        turns();
        QPushButton *back = navigation.navigationBar()->backButton();
        ASSERT_TRUE(back->isVisibleTo(navigation.view()));
        EXPECT_EQ(back->text(), QStringLiteral("Done"));
        const int barHeight = navigation.navigationBar()->height();
        EXPECT_EQ(back->x(), 14);
        // Widget y grows downwards, so adding 2 moves the button below centre. In a 32 high bar a
        // 20 high button would get (32 - 20) / 2 + 2 = 8.
        EXPECT_EQ(back->y(), int(std::floor((barHeight - back->height()) / 2.0 + 2)));
        EXPECT_GT(back->width(), 0);
        // Back to the root, so the next round starts from the same stack.
        navigation.popViewController();
        turns();
    }
}

TEST(KitNavigationBar, RightViewBackButtonAndOverlaps)
{
    LKNavigationBar bar;
    bar.resize(300, 32);
    bar.titleTextField()->setText(QStringLiteral("A title long enough to reach the right view, surely"));
    bar.backButton()->setText(QStringLiteral("Done"));
    auto *right = new QWidget;
    right->resize(80, 20);
    bar.setRightNavigationView(right);
    // The right view keeps 10 free at the right, so x is 210, and it is centred vertically: (32 -
    // 20) / 2 = 6.
    EXPECT_EQ(right->geometry(), QRect(300 - 80 - 10, 6, 80, 20));
    EXPECT_FALSE(bar.titleTextField()->isVisibleTo(&bar)) << "a title over the right view hides";
    const QSize back = bar.backButton()->size();
    EXPECT_EQ(bar.backButton()->x(), 14);
    EXPECT_EQ(bar.backButton()->y(), int(std::floor((32 - back.height()) / 2.0 + 2)))
        << "2 points below centre";

    auto *left = new QWidget;
    left->resize(250, 20);
    bar.setLeftNavigationView(left);
    // Starting at 14 with a width of 250, the left view reaches 264 and so crosses the right
    // view's start at 210.
    EXPECT_EQ(left->pos(), QPoint(14, 6));
    EXPECT_FALSE(right->isVisibleTo(&bar)) << "a left view over the right one hides it";
}

TEST(KitTabs, SelectingAndReplacingPages)
{
    QStringList log;
    LKTabViewController tabs;
    tabs.view()->resize(300, 200);
    tabs.setLibrary(fakeLibrary());
    auto *p0 = new LoggingController(QStringLiteral("p0"), &log);
    auto *p1 = new LoggingController(QStringLiteral("p1"), &log);
    p1->setBottomPaddingInTab(20);
    tabs.setTabViewControllers({p0, p1});
    // Both pages get the library straight away, but the appear hooks go to the page at index 0
    // alone.
    EXPECT_EQ(log, QStringList({"p0.library", "p1.library", "p0.willAppear", "p0.didAppear"}));
    log.clear();

    tabs.setSelectedTabIndex(1);
    EXPECT_EQ(log, QStringList({"p0.willDisappear", "p0.didDisappear", "p1.willAppear", "p1.didAppear"}));
    // The height is 200 less the page's padding of 20.
    EXPECT_EQ(p1->view()->geometry(), QRect(0, 0, 300, 180)) << "the padding stays free at the bottom";
    EXPECT_EQ(tabs.respondingViewControllers(), QList<ZQViewController *>{p1});
    log.clear();
    // Selecting the current page again runs no hooks.
    tabs.setSelectedTabIndex(1);
    EXPECT_TRUE(log.isEmpty());

    tabs.setSelectedTabIndex(7);
    EXPECT_EQ(log, QStringList({"p1.willDisappear", "p1.didDisappear"})) << "out of range: no page";
    EXPECT_EQ(tabs.selectedTabViewController(), nullptr);
    // Selects a page again after the empty selection, so that the replacement below has a visible
    // page to remove.
    tabs.setSelectedTabIndex(1);
    log.clear();

    auto *q0 = new LoggingController(QStringLiteral("q0"), &log);
    // Index 1 was selected and the new list has one page, yet q0 appears: the selection falls on a
    // page that exists.
    tabs.setTabViewControllers({q0});
    EXPECT_EQ(log,
              QStringList({"p0.noLibrary", "p1.noLibrary", "q0.library", "q0.willAppear", "q0.didAppear"}))
        << "the old page leaves without hooks";
    EXPECT_EQ(p1->parentRespondingViewController(), nullptr);
    EXPECT_EQ(p1->view()->parentWidget(), nullptr);
    // Replaced pages are not deleted by the tab controller, so the test deletes them itself.
    delete p0;
    delete p1;
}

// Controller and delegate in one class, both writing to the same log, so the order between
// delegate calls and view hooks can be compared.
class Panel : public LKAttachedViewController, public LKAttachedViewControllerDelegate
{
public:
    Panel(Scheduler &scheduler, QString name, QStringList *log)
        : LKAttachedViewController(scheduler), m_log(log)
    {
        setObjectName(name);
    }
    void viewDidAppear() override { m_log->append(objectName() + QStringLiteral(".didAppear")); }
    void viewDidDisappear() override { m_log->append(objectName() + QStringLiteral(".didDisappear")); }
    void attachedViewControllerDidDismiss(LKAttachedViewController *c) override
    {
        // Names the controller that was dismissed, not the one being told, as one panel can be the
        // delegate of several.
        m_log->append(QStringLiteral("delegate:") + c->objectName());
    }

private:
    QStringList *m_log;
};

// Two panels share one delegate. The popover is never shown and has no loop, yet dismissing it
// gives the same two entries in the same order as for the outer panel.
TEST(KitAttached, DismissTellsTheDelegateThenDisappearsAndStopsOnlyItsOwnLoop)
{
    auto environment = Environment::makeVirtual();
    QStringList log;
    Panel outer(environment->scheduler(), QStringLiteral("outer"), &log);
    Panel popover(environment->scheduler(), QStringLiteral("popover"), &log);
    outer.setDelegate(&outer);
    popover.setDelegate(&outer);
    outer.view()->resize(120, 80);
    QWidget host;
    host.resize(200, 100);
    host.show();

    bool outerStillRunning = false;
    int depthInside = -1;
    // Connected beforehand because showViewForHostView does not return until the panel is
    // dismissed. The zero timer then runs inside that loop.
    QObject::connect(&outer, &LKAttachedViewController::attachedWindowShown, &outer, [&] {
        QTimer::singleShot(0, &outer, [&] {
            depthInside = environment->scheduler().modalDepth();
            // A popover panel (no loop of its own) ends inside outer's loop.
            popover.dismiss();
            outerStillRunning = outer.isRunningLoop();
            // Ends the outer loop from a later pass; without it the call that shows the panel
            // would not return.
            QTimer::singleShot(0, &outer, [&] { outer.dismiss(); });
        });
    });
    outer.showViewForHostView(&host);
    EXPECT_TRUE(outerStillRunning) << "another controller's dismiss left this loop running";
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(environment->scheduler().modalDepth(), 0);
    EXPECT_EQ(log, QStringList({"outer.didAppear", "delegate:popover", "popover.didDisappear",
                                "delegate:outer", "outer.didDisappear"}));
    EXPECT_EQ(outer.attachedWindow(), nullptr);
    // The window is gone, but the view was taken out of it first, so the panel still has its view.
    EXPECT_EQ(outer.view()->parentWidget(), nullptr) << "the view outlives its window";
}

TEST(KitAttached, TheAttachedWindowHangsUnderTheHostsCentre)
{
    auto environment = Environment::makeVirtual();
    QStringList log;
    Panel panel(environment->scheduler(), QStringLiteral("panel"), &log);
    panel.view()->resize(100, 60);
    QWidget host;
    host.resize(200, 100);
    host.show();
    QRect frame;
    QObject::connect(&panel, &LKAttachedViewController::attachedWindowShown, &panel, [&] {
        // Read while the window exists; after the loop the panel has no attached window to ask.
        frame = panel.attachedWindow()->frameGeometry();
        QTimer::singleShot(0, &panel, [&] { panel.attachedWindow()->close(); });
    });
    panel.showViewForHostView(&host);
    // The middle of the 200 by 100 host in screen coordinates. The window's top edge is expected
    // there, centred left to right.
    const QPoint spot = host.mapToGlobal(QPoint(100, 50));
    // The margin is added on both sides of each axis, and the arrow takes extra height.
    EXPECT_EQ(frame.size(), QSize(100 + 2 * LKAttachedWindow::ViewMargin,
                                  60 + 2 * LKAttachedWindow::ViewMargin + LKAttachedWindow::ArrowHeight));
    // The platform may shift a window by its frame's pixel or two.
    EXPECT_NEAR(frame.top(), spot.y(), 2);
    EXPECT_NEAR(frame.left() + frame.width() / 2, spot.x(), 2);
    // No delegate was set, so the log has just the two hooks.
    EXPECT_EQ(log, QStringList({"panel.didAppear", "panel.didDisappear"}))
        << "closing from outside dismisses";
}

// Saving and cancelling both take the form off the stack and leave the root.
TEST_F(NavigationFixture, FormCancelAndSaveLeaveThePage)
{
    navigation.pushViewController(page(QStringLiteral("root")));
    for (const char *command : {"save:", "cancel:"}) {
        SCOPED_TRACE(command);
        auto *form = new LKFormViewController;
        navigation.pushViewController(form);
        turns();
        ASSERT_EQ(navigation.viewControllers().size(), 2);
        ActionRouter router;
        ZQWindowController window;
        form->view(); // loaded
        // The form's outermost responder is the navigation controller, so this puts the whole
        // chain under the window and the command can reach the form.
        window.addViewController(form->rootRespondingViewController());
        EXPECT_TRUE(router.send(QString::fromLatin1(command), nullptr, window.window()));
        EXPECT_EQ(navigation.viewControllers().size(), 1);
        // Taken out before the window of this round is destroyed, since the navigation controller
        // is used again in the next one.
        window.removeViewController(&navigation);
        // Brings the root back into view, so the second command starts from the same state.
        turns();
    }
}

} // namespace
} // namespace lk
