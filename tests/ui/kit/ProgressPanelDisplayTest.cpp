// The progress panel's Escape as a person presses it: a real key press
// through the X server (xdotool), delivered to the panel while it runs.

#include "DisplayTestSupport.h"

#include "foundation/Environment.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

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
    constexpr int MostSteps = 3000; // about 15 s: far more than the key needs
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
            QThread::msleep(5);
            return self->stepsRun() >= MostSteps;
        },
        [&] { ++completions; }, [&] { ++cancels; });
    self = &panel;
    QObject::connect(&panel, &LKProgressPanelController::panelShown, [](QDialog *window) {
        window->activateWindow();
        window->raise();
    });
    panel.runAndShowPanel(true);

    ASSERT_GT(pressedAtStep, 0) << "the panel never became the active window";
    EXPECT_LT(panel.stepsRun(), MostSteps);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(panel.window()->isVisible());
}

} // namespace
} // namespace lk
