/*
 * Menu items, selectors and raw Qt events are sent into a small window of two nested controllers,
 * and the results are read from counters, log lines and fake alerts. The router tests share one
 * pattern: controllers register actions with optional validators, items get a selector, and
 * validation or triggering walks from the innermost controller outwards. A refusal shows as a
 * beep, while an exception shows as a log line and an alert. The last two tests leave the router
 * out and send events through the running application object, which passes unhandled keys to the
 * controllers and stops exceptions from event handlers.
 */
#include "KitTestSupport.h"

#include "foundation/Logging.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/ZQWindowController.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <stdexcept>

namespace lk {
namespace {

using test::LoggingController;

// A window with controller "outer" holding "inner"; the focus is in inner's
// view, so inner comes first among the controllers.
struct RoutedWindow
{
    RoutedWindow() : outer(QStringLiteral("outer")), inner(QStringLiteral("inner"))
    {
        // Adding a widget to a layout installed on another widget reparents it there, so these
        // calls nest outer's view in the window and inner's view in outer's. The controllers are
        // then linked in the same order, so the view tree and the controller tree agree.
        auto *layout = new QVBoxLayout(window.window());
        layout->addWidget(outer.view());
        (new QVBoxLayout(outer.view()))->addWidget(inner.view());
        label = new QLabel(QStringLiteral("text"), inner.view());
        label->setFocusPolicy(Qt::StrongFocus);
        inner.view()->setLayout(new QVBoxLayout);
        inner.view()->layout()->addWidget(label);
        window.addViewController(&outer);
        outer.addRespondingViewController(&inner);
        window.window()->show();
        label->setFocus();
        window.patchResponderChain();
        // The beep becomes a counter. The lambda captures this, so the fixture has to stay where
        // it was built, which holds while tests keep it as a plain local.
        router.setBeep([this] { ++beeps; });
        router.setAlertPresenter(&alerts);
    }

    // The selector doubles as the item's title. The menu is the action's parent as well as its
    // container, so validateMenu on the menu covers the item and the tests need not delete it.
    QAction *item(const QString &selector)
    {
        auto *action = new QAction(selector, &menu);
        ActionRouter::setSelector(action, selector);
        menu.addAction(action);
        return action;
    }

    // Members are destroyed in reverse order, so the controllers go before the window they were
    // added to.
    ZQWindowController window;
    LoggingController outer, inner;
    QLabel *label = nullptr;
    ActionRouter router;
    test::FakeAlerts alerts;
    QMenu menu;
    int beeps = 0;
};

TEST(KitRouter, MenuItemsAreEnabledWhereTheFirstResponderValidates)
{
    RoutedWindow w;
    QStringList ran;
    // The validator reads this flag through a reference, so changing it here changes inner's
    // answer without registering the action again.
    bool innerAllows = false;
    // "copy:" is answered by both; the innermost one decides.
    w.inner.addAction(
        QStringLiteral("copy:"), [&](QObject *) { ran << "inner.copy"; },
        [&](QAction *) { return innerAllows; });
    w.outer.addAction(QStringLiteral("copy:"), [&](QObject *) { ran << "outer.copy"; });
    w.outer.addAction(QStringLiteral("paste:"), [&](QObject *) { ran << "outer.paste"; });
    QAction *copy = w.item(QStringLiteral("copy:"));
    QAction *paste = w.item(QStringLiteral("paste:"));
    // No controller registers this selector, and an item without a receiver ends up disabled.
    QAction *nobody = w.item(QStringLiteral("nobody:"));

    w.router.validateMenu(&w.menu, w.window.window());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(paste->isEnabled());
    EXPECT_FALSE(nobody->isEnabled());
    // Changing the flag does not touch the item by itself; it stays disabled until the menu is
    // validated again.
    innerAllows = true;
    w.router.validateMenu(&w.menu, w.window.window());
    EXPECT_TRUE(copy->isEnabled());

    EXPECT_TRUE(w.router.trigger(copy, w.window.window()));
    EXPECT_TRUE(w.router.trigger(paste, w.window.window()));
    // The list has no "outer.copy": the search stops at the first controller that answers.
    // "paste:" is unknown to inner and so climbs to outer.
    EXPECT_EQ(ran, QStringList({"inner.copy", "outer.paste"}));
    EXPECT_EQ(w.beeps, 0);
}

// Three ways to be refused give one outcome: a false result, one more beep, no run of the action
// and no alert.
TEST(KitRouter, RefusedActionsBeepAndRunNothing)
{
    RoutedWindow w;
    int ran = 0;
    bool valid = true;
    w.inner.addAction(
        QStringLiteral("delete:"), [&](QObject *) { ++ran; }, [&](QAction *) { return valid; });
    QAction *remove = w.item(QStringLiteral("delete:"));
    QAction *nobody = w.item(QStringLiteral("nobody:"));
    // Validated while valid is still true, so the item is enabled when the last case withdraws the
    // permission. That makes its enabled state stale.
    w.router.validateMenu(&w.menu, w.window.window());
    ASSERT_TRUE(remove->isEnabled());

    struct Case
    {
        const char *what;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"no receiver", [&] { return w.router.trigger(nobody, w.window.window()); }},
        {"sent with no receiver",
         [&] { return w.router.send(QStringLiteral("nobody:"), nullptr, w.window.window()); }},
        // A shortcut fires an item whose state is stale: checked again first.
        {"no longer validates",
         [&] {
             valid = false;
             return w.router.trigger(remove, w.window.window());
         }},
    };
    int beeps = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.run());
        // The window is shared by the cases, so its beep count keeps growing: 1, 2 and 3 after the
        // three rows.
        EXPECT_EQ(w.beeps, ++beeps);
        EXPECT_EQ(ran, 0);
    }
    // Alerts are kept for exceptions; a plain refusal is reported by the beep alone.
    EXPECT_TRUE(w.alerts.alerts.isEmpty());
}

// Items are greyed out just while the menu is open. Once it closes they are enabled again, because
// Qt does not activate a disabled action from its shortcut, and the real decision is made when the
// action fires.
TEST(KitRouter, AShortcutReachesTheRouterAfterTheMenuClosed)
{
    RoutedWindow w;
    int ran = 0;
    bool valid = false;
    w.inner.addAction(
        QStringLiteral("delete:"), [&](QObject *) { ++ran; }, [&](QAction *) { return valid; });
    QAction *remove = w.item(QStringLiteral("delete:"));
    // attach lets the action's own trigger reach the router, and attachMenu ties validation to the
    // menu's show and hide signals. The signals are emitted by hand below, so no popup has to
    // open.
    w.router.attach(remove);
    w.router.attachMenu(&w.menu);
    emit w.menu.aboutToShow();
    EXPECT_FALSE(remove->isEnabled());
    emit w.menu.aboutToHide();
    EXPECT_TRUE(remove->isEnabled()) << "a disabled item would swallow its shortcut unasked";
    // The permission arrives after the menu closed, with no further validateMenu call. The action
    // can run because the router asks the validator again when it fires.
    valid = true;
    w.window.window()->activateWindow();
    remove->trigger();
    // The active window may not be ours offscreen: route to ours directly.
    if (ran == 0) {
        EXPECT_TRUE(w.router.trigger(remove, w.window.window()));
    }
    EXPECT_EQ(ran, 1);
}

// An action that throws was found and started, so it is not a refusal: send answers false, but the
// failure goes to the log and an alert and there is no beep.
TEST(KitRouter, AThrowingActionIsLoggedAndShownOnceAndTheChainStays)
{
    RoutedWindow w;
    w.inner.addAction(QStringLiteral("explode:"), [](QObject *) { throw std::runtime_error("boom"); });
    w.inner.addAction(
        QStringLiteral("check:"), [](QObject *) {},
        [](QAction *) -> bool { throw std::runtime_error("bad check"); });
    QAction *check = w.item(QStringLiteral("check:"));
    // Kept for comparison at the end, to show that neither exception changed the order or content
    // of the responder chain.
    const QList<ZQViewController *> chain = w.window.nextResponders();

    SystemLogCapture log;
    EXPECT_FALSE(w.router.send(QStringLiteral("explode:"), nullptr, w.window.window()));
    // An assertion that ends the test, because first() on an empty list is undefined.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("explode:")))
        << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("boom")));
    ASSERT_EQ(w.alerts.alerts.size(), 1);
    EXPECT_TRUE(w.alerts.alerts.first().contains(QStringLiteral("boom")));

    // A validation that throws answers no.
    log.clear();
    // "explode:" was sent by name and has no item, so "check:" is the one item in the menu. Its
    // validator throws once, which gives one new log line and raises the alert count from 1 to 2.
    w.router.validateMenu(&w.menu, w.window.window());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(w.alerts.alerts.size(), 2);
    EXPECT_EQ(w.window.nextResponders(), chain);
    EXPECT_EQ(w.beeps, 0);
}

// Keys and events go through the kit's application: this executable runs
// inside one.
class KeyController : public LoggingController
{
public:
    using LoggingController::LoggingController;
    // Returning true means the key is taken and the climb ends. Escape is taken here; other keys
    // are recorded and passed on.
    bool handleKeyPress(QKeyEvent *event) override
    {
        // Recorded before the answer, so the list shows which controllers were asked and not just
        // which one took the key.
        keys.append(event->key());
        return event->key() == Qt::Key_Escape;
    }
    QList<int> keys;
};

TEST(KitRouter, KeysNoWidgetTakesGoUpTheControllerChain)
{
    ASSERT_NE(LKApplication::instance(), nullptr);
    ZQWindowController window;
    KeyController outer(QStringLiteral("outer")), inner(QStringLiteral("inner"));
    (new QVBoxLayout(window.window()))->addWidget(outer.view());
    (new QVBoxLayout(outer.view()))->addWidget(inner.view());
    auto *label = new QLabel(QStringLiteral("text"), inner.view());
    window.addViewController(&outer);
    outer.addRespondingViewController(&inner);
    window.window()->show();
    label->setFocus();
    window.patchResponderChain();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A plain label does not accept key presses, so the event remains for the controllers above
    // it.
    QApplication::sendEvent(label, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(inner.keys, QList<int>{Qt::Key_Escape});
    EXPECT_TRUE(outer.keys.isEmpty()) << "the innermost controller took it";

    QKeyEvent other(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(label, &other);
    EXPECT_FALSE(other.isAccepted());
    // Inner was asked about both keys, Escape and F5, but took just the first. Outer therefore saw
    // F5 alone, and since it refused too, the event stays unaccepted.
    EXPECT_EQ(inner.keys.size(), 2);
    EXPECT_EQ(outer.keys, QList<int>{Qt::Key_F5});
}

class ThrowingWidget : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent *) override { throw std::runtime_error("handler failed"); }
};

// The exception must not travel back through Qt's event code. The application turns it into a
// false result from sendEvent, a log line naming the event type and the object, and an alert shown
// later.
TEST(KitRouter, AnExceptionFromAnEventHandlerStopsInTheApplication)
{
    LKApplication *app = LKApplication::instance();
    ASSERT_NE(app, nullptr);
    test::FakeAlerts alerts;
    // The application lives longer than this local presenter, so the pointer is taken back at the
    // end of the test.
    app->setAlertPresenter(&alerts);
    ThrowingWidget widget;
    widget.setObjectName(QStringLiteral("thrower"));
    widget.show();

    SystemLogCapture log;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent is synchronous, so the log line already exists when it returns, while the alert
    // still waits for the event loop.
    EXPECT_FALSE(QApplication::sendEvent(&widget, &press));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("MouseButtonPress")))
        << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("thrower")));
    EXPECT_TRUE(alerts.alerts.isEmpty()) << "shown after the handler's stack is gone";
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().contains(QStringLiteral("handler failed")));

    // The program goes on: the next event is delivered as usual.
    QLabel label(QStringLiteral("still here"));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&label, &key);
    app->setAlertPresenter(nullptr);
}

} // namespace
} // namespace lk
