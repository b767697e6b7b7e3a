/*
 * Checks LKPopover in two ways: the placement arithmetic as a table without a window, then live
 * popovers over a small host window. The live tests share one fixture, in which Panel is the
 * content and Owner is the delegate of both the panel and the popover. Both write to the one log
 * in Owner, so a test can compare the exact order of calls across them, emptying the log with
 * take() between steps. Flags in Owner make it refuse a close, close from inside popoverDidShow or
 * delete the popover from inside popoverDidClose.
 */
#include "DisplayTestSupport.h"
#include "KitTestSupport.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "ui/kit/LKAttachedViewController.h"
#include "ui/kit/LKAttachedWindow.h"
#include "ui/kit/LKPopover.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

namespace lk {
namespace {

TEST(KitPopover, PlacementBesideTheRectangle)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize content(200, 100);
    const int m = LKPopover::ContentMargin, a = LKPopover::ArrowHeight;
    // The margin lies on both sides of the content, so w and h are the body without its arrow. The
    // arrow adds its height only towards the anchor: frames above or below are h + a tall, frames
    // beside it w + a wide.
    const int w = 200 + 2 * m, h = 100 + 2 * m;
    struct Case
    {
        const char *what;
        QRect anchor;
        LKPopover::Edge preferred;
        LKPopover::Edge edge;
        QRect frame;
        // Measured along the side that carries the arrow, from the frame's left or top edge: w / 2
        // when centred above or below, h / 2 when centred beside the anchor.
        int tip;
    };
    // In the first row the anchor's middle is 400 + 20 = 420 and its bottom 100 + 20 = 120, where
    // the frame starts. In the third the bottom is 780, which leaves 20 of 800 pixels, so the
    // popover flips above. In the left-edge row the middle is 10 and a centred frame would start
    // left of 0; it moves to 0, and the tip stays clear of the rounded corner. An anchor that
    // fills the screen leaves no side with room, so the frame lands at y = 800, off the screen.
    const Case cases[] = {
        {"below, centred", QRect(400, 100, 40, 20), LKPopover::MaxYEdge, LKPopover::MaxYEdge,
         QRect(420 - w / 2, 120, w, h + a), w / 2},
        {"above", QRect(400, 500, 40, 20), LKPopover::MinYEdge, LKPopover::MinYEdge,
         QRect(420 - w / 2, 500 - h - a, w, h + a), w / 2},
        {"no room below: above", QRect(400, 760, 40, 20), LKPopover::MaxYEdge, LKPopover::MinYEdge,
         QRect(420 - w / 2, 760 - h - a, w, h + a), w / 2},
        {"right, centred", QRect(100, 300, 20, 40), LKPopover::MaxXEdge, LKPopover::MaxXEdge,
         QRect(120, 320 - h / 2, w + a, h), h / 2},
        {"no room left: right", QRect(5, 300, 20, 40), LKPopover::MinXEdge, LKPopover::MaxXEdge,
         QRect(25, 320 - h / 2, w + a, h), h / 2},
        {"at the screen's left edge: kept on it, the arrow still on the anchor", QRect(0, 100, 20, 20),
         LKPopover::MaxYEdge, LKPopover::MaxYEdge, QRect(0, 120, w, h + a),
         LKPopover::CornerRadius + LKPopover::ArrowBaseWidth / 2},
        {"no room on either side: the preferred one", QRect(0, 0, 1000, 800), LKPopover::MaxYEdge,
         LKPopover::MaxYEdge, QRect(500 - w / 2, 800, w, h + a), w / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LKPopover::Placement placed = LKPopover::place(c.anchor, content, c.preferred, screen);
        EXPECT_EQ(placed.edge, c.edge);
        EXPECT_EQ(placed.frame, c.frame);
        EXPECT_EQ(placed.arrowTip, c.tip);
        EXPECT_EQ(placed.content.size(), content);
        // The content rectangle is relative to the frame, so it is compared with a rectangle at
        // the origin.
        EXPECT_TRUE(QRect(QPoint(), placed.frame.size()).contains(placed.content));
    }
}

// A panel that ends itself with dismiss(), and an owner that shows it in a
// popover and closes the popover when told, as the owners of such panels do.
class Panel : public LKAttachedViewController
{
public:
    Panel(Scheduler &scheduler, QStringList *log) : LKAttachedViewController(scheduler), m_log(log) {}
    void viewDidDisappear() override { m_log->append(QStringLiteral("panel.didDisappear")); }

protected:
    QWidget *loadView() override
    {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->addWidget(new QLabel(QStringLiteral("Templates")));
        auto *close = new QPushButton(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("close"));
        layout->addWidget(close);
        QObject::connect(close, &QPushButton::clicked, this, [this] { dismiss(); });
        // The popover is sized from the view's own size, so the view needs one before it is shown.
        view->resize(180, 90);
        return view;
    }

private:
    // Not owned: it points into the owner's log, so the owner has to outlive the panel.
    QStringList *m_log;
};

class Owner : public LKAttachedViewControllerDelegate, public LKPopoverDelegate
{
public:
    // Logs before it acts, because performClose() calls back into this object and adds its own
    // entries. The popover is asked to close rather than told, so mayClose can still refuse.
    void attachedViewControllerDidDismiss(LKAttachedViewController *) override
    {
        log.append(QStringLiteral("didDismiss"));
        if (popover)
            popover->performClose();
    }
    void popoverWillShow(LKPopover *) override { log.append(QStringLiteral("willShow")); }
    void popoverDidShow(LKPopover *p) override
    {
        log.append(QStringLiteral("didShow"));
        // Closes from inside the show callback, while the call that shows the popover has not
        // returned yet.
        if (closeOnShow)
            p->close();
    }
    bool popoverShouldClose(LKPopover *) override
    {
        log.append(QStringLiteral("shouldClose"));
        return mayClose;
    }
    void popoverWillClose(LKPopover *) override { log.append(QStringLiteral("willClose")); }
    void popoverDidClose(LKPopover *p) override
    {
        log.append(QStringLiteral("didClose"));
        ++closes;
        // Has to stay the last statement, since p is gone afterwards. LKPopover in turn has to
        // survive being deleted by its own callback.
        if (deleteOnClose)
            delete p;
    }

    LKPopover *popover = nullptr;
    QStringList log;
    int closes = 0;
    bool mayClose = true;
    bool deleteOnClose = false;
    bool closeOnShow = false;
};

class PopoverFixture : public ::testing::Test
{
protected:
    PopoverFixture() : environment(Environment::makeVirtual()), panel(environment->scheduler(), &owner.log)
    {
        host.resize(500, 400);
        button = new QPushButton(QStringLiteral("Templates"), &host);
        button->setGeometry(20, 20, 100, 30);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &host);
        elsewhere->setGeometry(300, 300, 100, 30);
        popover = new LKPopover(&host);
        popover->setDelegate(&owner);
        popover->setContentViewController(&panel);
        panel.setDelegate(&owner);
        owner.popover = popover;
    }
    void showHost()
    {
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    bool show() { return popover->showRelativeToRect(button->rect(), button, LKPopover::MaxYEdge); }
    // Empties the log as it returns it, so each expectation sees only the calls made since the
    // previous take().
    QStringList take() { return std::exchange(owner.log, {}); }

    // The order of these members matters. The panel is built from the scheduler and the owner's
    // log, so both come before it. The host is destroyed before the panel and the owner, so the
    // widgets it parents go while the content and the delegate still exist.
    std::unique_ptr<Environment> environment;
    Owner owner;
    Panel panel;
    QWidget host;
    QPushButton *button = nullptr;
    QPushButton *elsewhere = nullptr;
    LKPopover *popover = nullptr;
};

TEST_F(PopoverFixture, DisplayShowsWithoutALoopAndDismissClosesThroughTheOwner)
{
    LK_REQUIRE_DISPLAY();
    showHost();
    popover->setAppearance(LKPopover::HeadsUpDisplay);
    popover->setBehavior(LKPopover::Semitransient);
    ASSERT_TRUE(show()) << "returns at once: no loop of its own";
    EXPECT_EQ(environment->scheduler().modalDepth(), 0);
    EXPECT_EQ(take(), QStringList({"willShow", "didShow"}));
    QWidget *window = popover->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(panel.view()->window(), window);
    // Under the button, the arrow's tip on its middle.
    const QPoint buttonBottom = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
    EXPECT_EQ(window->geometry().top(), buttonBottom.y());
    // The tip is relative to the frame, so adding the window's left edge gives a screen position
    // to compare with the button's middle. place() is asked again with the same anchor in screen
    // coordinates.
    EXPECT_EQ(window->geometry().left() + popover
                                              ->place(QRect(button->mapToGlobal(QPoint()), button->size()),
                                                      panel.view()->size(), LKPopover::MaxYEdge,
                                                      button->screen()->availableGeometry())
                                              .arrowTip,
              buttonBottom.x());

    const QString folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/popover-hud.png");
    ASSERT_TRUE(window->grab().save(picture));
    std::printf("gallery: %s\n", qPrintable(picture));

    // A click inside the popover is the popover's.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, window->height() / 2));
    EXPECT_TRUE(popover->isShown());

    // The panel's own Close: dismiss tells the owner, who closes the popover.
    QTest::mouseClick(panel.view()->findChild<QPushButton *>(QStringLiteral("close")), Qt::LeftButton);
    // The click runs dismiss(), which tells the owner; performClose() then asks, closes and
    // reports. The panel hears that it disappeared only after popoverDidClose.
    EXPECT_EQ(take(),
              QStringList({"didDismiss", "shouldClose", "willClose", "didClose", "panel.didDisappear"}));
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(panel.view()->parentWidget(), nullptr) << "the view goes back to its controller";
    // On a closed popover both calls do nothing, so the count stays at 1.
    popover->performClose();
    popover->close();
    EXPECT_EQ(owner.closes, 1) << "once per showing";
}

TEST_F(PopoverFixture, DisplayAClickElsewhereClosesByBehaviour)
{
    LK_REQUIRE_DISPLAY();
    showHost();
    struct Case
    {
        LKPopover::Behavior behavior;
        bool mayClose;
        bool closes;
    };
    const Case cases[] = {
        {LKPopover::ApplicationDefined, true, false},
        {LKPopover::Semitransient, true, true},
        {LKPopover::Transient, true, true},
        {LKPopover::Semitransient, false, false}, // the delegate says no
    };
    for (const Case &c : cases) {
        // Behaviour and permission together name the row: the two Semitransient rows differ only
        // in the last digit.
        SCOPED_TRACE(int(c.behavior) * 10 + int(c.mayClose));
        popover->setBehavior(c.behavior);
        owner.mayClose = c.mayClose;
        // The popover and its owner are reused by each row, so the count starts again.
        owner.closes = 0;
        ASSERT_TRUE(show());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
        int clicked = 0;
        // Kept so that it can be disconnected before the row ends: the lambda refers to this row's
        // own counter, which a later click would otherwise write to after its end.
        QMetaObject::Connection counting =
            QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++clicked; });
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        EXPECT_EQ(clicked, c.closes ? 0 : 1)
            << "a click that closes the popover is eaten; one that does not is the button's";
        EXPECT_EQ(popover->isShown(), !c.closes);
        EXPECT_EQ(owner.closes, c.closes ? 1 : 0);
        // Nothing is left holding the mouse: the next click is the button's.
        popover->close();
        clicked = 0;
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        QObject::disconnect(counting);
        EXPECT_EQ(clicked, 1);
        // Permission is given back so that a refusal in one row does not reach the Escape check
        // below.
        owner.mayClose = true;
        popover->close();
        take();
    }

    // Escape that the content leaves alone closes a semitransient popover.
    popover->setBehavior(LKPopover::Semitransient);
    ASSERT_TRUE(show());
    QTest::keyClick(popover->window(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isShown());

    // The owner drops the popover as it closes: the click is still eaten
    // whole, and the one after it is the button's.
    owner.deleteOnClose = true;
    QPointer<LKPopover> alive(popover);
    ASSERT_TRUE(show());
    int clicked = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++clicked; });
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(alive);
    EXPECT_EQ(clicked, 0);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
}

// Unlike performClose(), the closes forced here do not ask popoverShouldClose, so the log goes
// straight to willClose.
TEST_F(PopoverFixture, BadHostsAndDeletionsCloseOnce)
{
    // A host in no shown window: nothing shown, nobody told.
    EXPECT_FALSE(show());
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(take().isEmpty());
    EXPECT_FALSE(popover->showRelativeToRect(QRect(), nullptr, LKPopover::MinXEdge));

    host.show();
    ASSERT_TRUE(show());
    take();
    // The button is gone from here on, so later showings are placed on the other button and the
    // fixture's show() cannot be used again.
    delete button;
    EXPECT_FALSE(popover->isShown()) << "the host went";
    EXPECT_EQ(take(), QStringList({"willClose", "didClose"}));
    EXPECT_EQ(panel.view()->parentWidget(), nullptr);

    // The content goes while shown.
    auto *content = new test::LoggingController(QStringLiteral("content"));
    content->view()->resize(50, 50);
    popover->setContentViewController(content);
    ASSERT_TRUE(popover->showRelativeToRect(QRect(0, 0, 10, 10), elsewhere, LKPopover::MinYEdge));
    take();
    delete content;
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(take(), QStringList({"willClose", "didClose"}));
    // The popover forgets the dead controller, which is what lets it take new content and show
    // again below.
    EXPECT_EQ(popover->contentViewController(), nullptr);

    // The owner drops the popover from popoverDidClose.
    QPointer<LKPopover> alive(popover);
    owner.deleteOnClose = true;
    popover->setContentViewController(&panel);
    ASSERT_TRUE(popover->showRelativeToRect(QRect(0, 0, 10, 10), elsewhere, LKPopover::MinYEdge));
    popover->close();
    EXPECT_FALSE(alive);
    EXPECT_EQ(panel.view()->parentWidget(), nullptr);
    // Three showings ended: by the deleted button, by the deleted content and by close(). The
    // refused attempts at the top counted nothing.
    EXPECT_EQ(owner.closes, 3);
}

// When showContent() returns null, it has disposed of both the popover and the content. When it
// succeeds, the caller gets a popover parented to the given host.
TEST_F(PopoverFixture, ShowContentOpensBothOrLeavesNeither)
{
    struct Case
    {
        const char *what;
        bool hostShown;
        bool closeOnShow;
        QStringList told;
    };
    // The order of the rows matters: the first needs the host still hidden, and nothing hides it
    // again after the second has shown it.
    const Case cases[] = {
        {"a host in no shown window", false, false, {}},
        {"closed by its delegate as it shows", true, true, {"willShow", "didShow", "willClose", "didClose"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hostShown)
            host.show();
        owner.closeOnShow = c.closeOnShow;
        QPointer<test::LoggingController> content =
            new test::LoggingController(QStringLiteral("content"), &owner.log);
        content->view()->resize(50, 50);
        // The fixture's own popover is already among the host's children, so the count is compared
        // before and after instead of with zero.
        const qsizetype popovers = host.findChildren<LKPopover *>().size();
        EXPECT_EQ(LKPopover::showContent(content, button->rect(), button, LKPopover::MaxYEdge, &host, &owner),
                  nullptr);
        EXPECT_EQ(take(), c.told) << "the content is not told it appeared";
        // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
        // hand before looking at the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(content) << "the content goes with the popover";
        EXPECT_EQ(host.findChildren<LKPopover *>().size(), popovers);
    }

    // The last row left this set, and it would close the next popover as it shows.
    owner.closeOnShow = false;
    auto *content = new test::LoggingController(QStringLiteral("content"), &owner.log);
    content->view()->resize(50, 50);
    LKPopover *shown = LKPopover::showContent(content, button->rect(), button, LKPopover::MaxYEdge, &host,
                                              &owner, LKPopover::Transient);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isShown());
    EXPECT_EQ(shown->parent(), &host);
    EXPECT_EQ(shown->behavior(), LKPopover::Transient);
    EXPECT_EQ(shown->contentViewController(), content);
    // The content hears that it appeared only after popoverDidShow returns, which is why a
    // delegate that closes there leaves the content untold.
    EXPECT_EQ(take(), QStringList({"willShow", "didShow", "content.didAppear"}));
    // Deleting the popover does not delete its content here, so the test deletes both, the popover
    // first.
    delete shown;
    delete content;
}

} // namespace
} // namespace lk
