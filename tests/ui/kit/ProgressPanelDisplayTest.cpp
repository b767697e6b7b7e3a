// The progress panel's Escape as a person presses it: a real key press
// through the X server (xdotool), delivered to the panel while it runs.

#include "DisplayTestSupport.h"

#include "foundation/Environment.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lk {
namespace {

TEST(KitDisplay, EscapePressedOnTheRunningProgressPanelCancelsIt)
{
    LK_REQUIRE_DISPLAY();
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";

    auto environment = Environment::makeVirtual();
    // The work goes on until cancelled, for 15 s at most: far more than
    // the key needs.
    const QDeadlineTimer workEnds(15000);
    int completions = 0;
    int cancels = 0;
    int pressedAtStep = 0;
    LKProgressPanelController *self = nullptr;
    LKProgressPanelController panel(
        environment->scheduler(), QStringLiteral("Working..."),
        [&] {
            QDialog *window = self->window();
            // Once the panel has the keyboard, press Escape as a person would.
            if (!pressedAtStep && window && QApplication::activeWindow() == window) {
                pressedAtStep = self->stepsRun();
                EXPECT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
            }
            return workEnds.hasExpired();
        },
        [&] { ++completions; }, [&] { ++cancels; });
    self = &panel;
    QObject::connect(&panel, &LKProgressPanelController::panelShown, [](QDialog *window) {
        window->activateWindow();
        window->raise();
    });
    panel.runAndShowPanel(true);

    ASSERT_GT(pressedAtStep, 0) << "the panel never became the active window";
    EXPECT_FALSE(workEnds.hasExpired());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(panel.window()->isVisible());
}

} // namespace
} // namespace lk
