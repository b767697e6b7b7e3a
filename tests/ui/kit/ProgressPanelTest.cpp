#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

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
    LKProgressPanelController done(environment->scheduler(), QStringLiteral("m"), [&] { return ++steps == 2; });
    done.runAndShowPanel(false);
    EXPECT_EQ(steps, 2);
    LKProgressPanelController cancelled(environment->scheduler(), QStringLiteral("m"), [&] {
        return false;
    });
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
                        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                                                          Qt::NoModifier));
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
