#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Scheduler.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace lk;

namespace {

enum class Ended
{
    None,
    Completion,
    Cancel,
    Both
};

struct PanelRun
{
    int steps = 0;
    Ended ended = Ended::None;
    bool windowMade = false;
    int modalDepthInStep = 0;
};

// Runs a panel whose step answers `answers` in turn (the last one repeats)
// and presses Cancel inside step `cancelAt` (1-based; 0: never).
PanelRun runPanel(bool show, const QList<bool> &answers, int cancelAt)
{
    auto environment = Environment::makeVirtual();
    PanelRun run;
    LKProgressPanelController *self = nullptr;
    LKProgressPanelController panel(
        environment->scheduler(), QStringLiteral("Working..."),
        [&] {
            ++run.steps;
            run.modalDepthInStep = environment->scheduler().modalDepth();
            if (run.steps == cancelAt) {
                if (show) {
                    // As a person would: the Cancel button of the panel.
                    auto *button = self->window()->findChild<QPushButton *>();
                    button->click();
                } else {
                    self->cancel();
                }
            }
            return answers.value(run.steps - 1, answers.last());
        },
        [&] { run.ended = run.ended == Ended::None ? Ended::Completion : Ended::Both; },
        [&] { run.ended = run.ended == Ended::None ? Ended::Cancel : Ended::Both; });
    self = &panel;
    panel.runAndShowPanel(show);
    run.windowMade = panel.window() != nullptr;
    if (panel.window()) {
        EXPECT_FALSE(panel.window()->isVisible());
    }
    EXPECT_EQ(environment->scheduler().modalDepth(), 0);
    EXPECT_EQ(run.modalDepthInStep, 1);
    return run;
}

} // namespace

TEST(KitProgressPanel, RunsStepsUntilDoneOrCancelledAndEndsWithOneCallback)
{
    const struct
    {
        bool show;
        QList<bool> answers;
        int cancelAt;
        int steps;
        Ended ended;
        bool windowMade;
    } cases[] = {
        // Done at once: the panel opens and closes, completion once.
        {true, {true}, 0, 1, Ended::Completion, true},
        {true, {false, false, true}, 0, 3, Ended::Completion, true},
        // Cancel in the second step: no third step, cancel only — even
        // when that step said it was done.
        {true, {false}, 2, 2, Ended::Cancel, true},
        {true, {false, true}, 2, 2, Ended::Cancel, true},
        // Without the panel: no window, steps back to back.
        {false, {false, false, false, true}, 0, 4, Ended::Completion, false},
        {false, {true}, 0, 1, Ended::Completion, false},
        {false, {false}, 3, 3, Ended::Cancel, false},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(row++);
        const PanelRun run = runPanel(c.show, c.answers, c.cancelAt);
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_EQ(run.ended, c.ended);
        EXPECT_EQ(run.windowMade, c.windowMade);
    }
}

TEST(KitProgressPanel, NullCallbacksAreSkipped)
{
    auto environment = Environment::makeVirtual();
    int steps = 0;
    LKProgressPanelController done(environment->scheduler(), QStringLiteral("m"),
                                   [&] { return ++steps == 2; });
    done.runAndShowPanel(false);
    EXPECT_EQ(steps, 2);
    LKProgressPanelController cancelled(environment->scheduler(), QStringLiteral("m"), [&] { return false; });
    QObject::connect(&cancelled, &LKProgressPanelController::panelShown, [&] { cancelled.cancel(); });
    cancelled.runAndShowPanel(true);
    EXPECT_EQ(cancelled.stepsRun(), 0);
}

// The panel closed by any other way than a finished step — Escape, the
// window manager's close box — cancels: the work is not complete.
TEST(KitProgressPanel, ClosingThePanelMidRunCancels)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        auto environment = Environment::makeVirtual();
        int completions = 0;
        int cancels = 0;
        LKProgressPanelController *self = nullptr;
        LKProgressPanelController panel(
            environment->scheduler(), QStringLiteral("Working..."),
            [&] {
                if (self->stepsRun() == 2) {
                    QDialog *window = self->window();
                    if (escape) {
                        // Delivered with the panel's next events, as a key press is.
                        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
                        QCoreApplication::postEvent(
                            target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
                    } else {
                        window->close();
                    }
                }
                return self->stepsRun() == 5;
            },
            [&] { ++completions; }, [&] { ++cancels; });
        self = &panel;
        panel.runAndShowPanel(true);
        EXPECT_EQ(panel.stepsRun(), 2);
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(cancels, 1);
        EXPECT_FALSE(panel.window()->isVisible());
    }
}

// --- Shown and closed by the caller ------------------------------------------------------

namespace {

QProgressBar *barOf(const LKProgressPanelController &panel)
{
    return panel.window()->findChild<QProgressBar *>();
}

} // namespace

// The caller's panel runs nothing inside its calls: work queued before
// showPanel() is still waiting when it returns, and hidePanel() is the only
// way it goes — not Escape, not the close box.
TEST(KitProgressPanel, ShownByTheCallerRunsNoLoopAndStaysUntilTheCallerHidesIt)
{
    LKProgressPanelController panel(QStringLiteral("Loading Library..."));
    panel.setTitle(QStringLiteral("Larkspan"));
    EXPECT_FALSE(panel.window());
    EXPECT_FALSE(panel.isPanelShown());
    panel.hidePanel(); // before it was ever up: nothing
    int shownSignals = 0;
    QObject::connect(&panel, &LKProgressPanelController::panelShown, [&] { ++shownSignals; });

    bool queuedRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    panel.showPanel();
    EXPECT_FALSE(queuedRan) << "showPanel() turned an event loop";
    ASSERT_TRUE(panel.window());
    EXPECT_TRUE(panel.isPanelShown());
    EXPECT_EQ(panel.window()->windowModality(), Qt::NonModal);
    EXPECT_FALSE(panel.window()->parentWidget());
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("Larkspan"));
    EXPECT_FALSE(panel.window()->findChild<QPushButton *>()) << "nothing to cancel";
    EXPECT_FALSE(panel.window()->windowFlags() & Qt::WindowCloseButtonHint);
    ASSERT_TRUE(panel.window()->findChild<QLabel *>());
    EXPECT_EQ(panel.window()->findChild<QLabel *>()->text(), QStringLiteral("Loading Library..."));
    EXPECT_EQ(barOf(panel)->maximum(), 0) << "spins until measured";
    panel.showPanel(); // again while up: still one panel, shown once
    EXPECT_EQ(shownSignals, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);

    // Escape and the close box are not the caller.
    QDialog *window = panel.window();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(panel.isPanelShown());

    panel.hidePanel();
    EXPECT_FALSE(panel.isPanelShown());
    panel.hidePanel();
    EXPECT_FALSE(panel.isPanelShown());
    panel.showPanel(); // shown again after a hide
    EXPECT_TRUE(panel.isPanelShown());
    EXPECT_EQ(shownSignals, 2);
}

// Work the caller can stop: Cancel, Escape and the close box each call the
// caller's cancel once, and the panel stays until the caller hides it (the
// work ends in its own time). A note under the bar comes and goes with its
// text, and the message stays the panel's first label.
TEST(KitProgressPanel, ACallersCancelHearsEveryWayOfCancellingAndLeavesThePanelUp)
{
    LKProgressPanelController panel(QStringLiteral("Importing..."));
    int cancels = 0;
    panel.setNote(QStringLiteral("set before the panel is made"));
    panel.setCancel([&] { ++cancels; });
    panel.setApplicationModalWithoutWindow(true);
    panel.showPanel();
    QDialog *window = panel.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal) << "over no window, and asked to block all";
    ASSERT_TRUE(panel.cancelButton());
    EXPECT_TRUE(panel.cancelButton()->isVisible());
    ASSERT_TRUE(panel.noteLabel());
    EXPECT_TRUE(panel.noteLabel()->isVisible());
    EXPECT_EQ(panel.noteLabel()->text(), QStringLiteral("set before the panel is made"));
    EXPECT_EQ(window->findChild<QLabel *>()->text(), QStringLiteral("Importing..."));

    const struct
    {
        const char *way;
        std::function<void()> cancel;
    } ways[] = {
        {"the button", [&] { panel.cancelButton()->click(); }},
        {"Escape",
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &escape);
         }},
        {"the window manager's close", [&] { EXPECT_FALSE(window->close()); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        const int before = cancels;
        way.cancel();
        EXPECT_EQ(cancels, before + 1);
        EXPECT_TRUE(panel.isPanelShown());
    }

    panel.setNote(QString());
    EXPECT_FALSE(panel.noteLabel()->isVisible());
    panel.setNote(QStringLiteral("again"));
    EXPECT_TRUE(panel.noteLabel()->isVisible());
    EXPECT_EQ(panel.noteLabel()->text(), QStringLiteral("again"));

    // Without a cancel the panel is back to one nothing closes.
    panel.setCancel({});
    EXPECT_FALSE(panel.cancelButton()->isVisible());
    const int before = cancels;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(cancels, before);
    EXPECT_TRUE(panel.isPanelShown());
    panel.hidePanel();
    EXPECT_FALSE(panel.isPanelShown());
}

// The panel is exactly as large as what it shows and cannot be resized (a
// resizable one gets the window manager's resize handle, a strip under its
// buttons); it grows with a note and a Cancel row and shrinks without them.
TEST(KitProgressPanel, FitsWhatItShowsAndCannotBeResized)
{
    LKProgressPanelController panel(QStringLiteral("Importing..."));
    panel.showPanel();
    QDialog *window = panel.window();
    ASSERT_TRUE(window);
    const auto expectFits = [&](const char *what) {
        SCOPED_TRACE(what);
        // A row added to the shown panel shows, and the layout settles, on
        // the next pass of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(window->minimumSize(), window->size());
        EXPECT_EQ(window->maximumSize(), window->size());
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (child->isVisible() && child->parentWidget() == window) {
                EXPECT_TRUE(window->rect().contains(child->geometry())) << child->metaObject()->className();
            }
        }
        return window->size();
    };
    const QSize bare = expectFits("the bar alone");

    panel.setNote(QStringLiteral("Larkspan quits when the import is done. Cancel stops the import and "
                                 "quits now; nothing of it is kept."));
    const QSize noted = expectFits("with a note");
    EXPECT_GT(noted.height(), bare.height());
    QLabel *note = panel.noteLabel();
    ASSERT_TRUE(note);
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "every line of the note shows";

    panel.setCancel([] {});
    EXPECT_GT(expectFits("with Cancel").height(), noted.height());

    panel.setCancel({});
    panel.setNote(QString());
    EXPECT_EQ(expectFits("back to the bar"), bare);
}

// Text and progress are set before the panel exists or while it is up.
TEST(KitProgressPanel, MessageAndProgressAreSettableAtAnyTime)
{
    LKProgressPanelController panel(QStringLiteral("first"));
    panel.setProgress(3, 10);
    panel.showPanel();
    QLabel *label = panel.window()->findChild<QLabel *>();
    QProgressBar *bar = barOf(panel);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("first")) << "no title: the message";

    const struct
    {
        int done, total;
        int value, maximum;
    } cases[] = {
        {7, 10, 7, 10},  {12, 10, 10, 10}, // more than all: full
        {-1, 10, 0, 10}, {0, 0, 0, 0},     // spins again
        {5, -3, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
        panel.setProgress(c.done, c.total);
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.value);
    }
    panel.setMessage(QStringLiteral("second"));
    EXPECT_EQ(label->text(), QStringLiteral("second"));
    EXPECT_EQ(panel.message(), QStringLiteral("second"));
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("second"));
    panel.setTitle(QStringLiteral("Larkspan"));
    panel.setMessage(QStringLiteral("third"));
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("Larkspan"));
}

namespace {

// A window with one button; clicks arrive as the window system delivers
// them, where Qt drops those aimed at a window a modal one blocks.
struct ClickableWindow
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton *button = new QPushButton(QStringLiteral("b"), window.get());
    int clicks = 0;

    ClickableWindow()
    {
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window->resize(200, 100);
        window->show();
    }
    bool clickTakes()
    {
        const int before = clicks;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window.get(), button->rect().center()));
        return clicks > before;
    }
};

} // namespace

// Over a window the panel is window-modal: that window takes no input while
// it is up, other windows do. The covered window may go first.
TEST(KitProgressPanel, ShownOverAWindowIsModalToThatWindowOnly)
{
    ClickableWindow covered;
    ClickableWindow other;
    ASSERT_TRUE(covered.clickTakes());

    LKProgressPanelController panel(QStringLiteral("Working..."));
    panel.showPanel(covered.button); // any widget of the window will do
    ASSERT_TRUE(panel.isPanelShown());
    EXPECT_EQ(panel.window()->parentWidget(), covered.window.get());
    EXPECT_TRUE(panel.window()->isWindow());
    EXPECT_EQ(panel.window()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(covered.clickTakes());
    EXPECT_TRUE(other.clickTakes());

    panel.hidePanel();
    EXPECT_TRUE(covered.clickTakes());

    // Shown again as a plain panel: no longer the window's child, blocks nothing.
    panel.showPanel();
    EXPECT_FALSE(panel.window()->parentWidget());
    EXPECT_EQ(panel.window()->windowModality(), Qt::NonModal);
    EXPECT_TRUE(covered.clickTakes());

    panel.showPanel(covered.window.get());
    EXPECT_FALSE(covered.clickTakes());
    covered.window.reset(); // takes the panel with it
    EXPECT_FALSE(panel.window());
    EXPECT_FALSE(panel.isPanelShown());
    panel.setProgress(1, 2); // nothing left to update
    panel.setMessage(QStringLiteral("gone"));
    panel.hidePanel();
}

TEST(KitProgressPanel, EachModeRefusesTheOthersCalls)
{
    auto environment = Environment::makeVirtual();
    LKProgressPanelController stepped(environment->scheduler(), QStringLiteral("m"), [] { return true; });
    EXPECT_THROW(stepped.showPanel(), InvalidArgumentException);
    EXPECT_THROW(stepped.setCancel([] {}), InvalidArgumentException);
    EXPECT_FALSE(stepped.window());
    LKProgressPanelController shown(QStringLiteral("m"));
    EXPECT_THROW(shown.runAndShowPanel(true), InvalidArgumentException);
    EXPECT_FALSE(shown.window());
}

// A stepped run starts spinning; its steps may measure.
TEST(KitProgressPanel, StepsMayMeasureTheirProgress)
{
    auto environment = Environment::makeVirtual();
    QList<QPair<int, int>> seen;
    LKProgressPanelController *self = nullptr;
    LKProgressPanelController panel(environment->scheduler(), QStringLiteral("m"), [&] {
        QProgressBar *bar = barOf(*self);
        seen.append({bar->value(), bar->maximum()});
        self->setProgress(self->stepsRun(), 3);
        return self->stepsRun() == 3;
    });
    self = &panel;
    panel.setProgress(2, 3); // left over from before: the run spins first
    panel.runAndShowPanel(true);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].second, 0);
    EXPECT_EQ(seen[1], qMakePair(1, 3));
    EXPECT_EQ(seen[2], qMakePair(2, 3));
}
