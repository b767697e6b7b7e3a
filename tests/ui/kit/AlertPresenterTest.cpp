/*
 * Real message boxes are opened and answered by the tests themselves, from inside the nested event
 * loop that each modal alert runs. A handler for alertShown must be connected before the alert is
 * started, since a modal call returns only after a button was pressed. The handlers post their
 * clicks to the loop, and the tests then compare the return code, the scheduler's modal depth and
 * the list of visible alerts. Sheets take another path: they return at once and answer through a
 * completion.
 */
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/Responder.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace lk {
namespace {

// Presses the button titled `title` of the alert as soon as it is shown
// (ticking the suppression box first when asked), from inside its loop.
void answerWith(LKAlertPresenter &presenter, const QString &title, bool tick = false)
{
    // Single-shot, so this answer serves one alert and cannot press a button of a later one. It
    // has to be set up before the call that shows the alert, which blocks.
    QObject::connect(
        &presenter, &LKAlertPresenter::alertShown, &presenter,
        [title, tick](QMessageBox *box) {
            // The zero timer delays the click until the alert's loop is turning; the signal itself
            // may come before that. With the box as context, the call is dropped if the box is
            // gone by then.
            QTimer::singleShot(0, box, [box, title, tick] {
                // An alert without a suppression button has no check box, and checkBox() is null
                // then.
                if (tick && box->checkBox())
                    box->checkBox()->setChecked(true);
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == title)
                        button->click();
                }
            });
        },
        Qt::SingleShotConnection);
}

// The three titles differ, because answerWith finds a button by its exact text.
AlertPresenter::Alert threeButtons()
{
    AlertPresenter::Alert alert;
    alert.message = QStringLiteral("Are you sure you want to apply the template?");
    alert.information = QStringLiteral("Applying a template changes many properties of your notes.");
    alert.defaultButton = QStringLiteral("Apply");
    alert.alternateButton = QStringLiteral("Cancel");
    alert.otherButton = QStringLiteral("Later");
    alert.showsSuppressionButton = true;
    return alert;
}

// Default, alternate and other button each give their own code. The box is ticked in the "Cancel"
// row alone, so the suppression flag is compared in both states.
TEST(KitAlerts, EachButtonAnswersItsReturnCode)
{
    auto environment = Environment::makeVirtual();
    LKAlertPresenter presenter(environment->scheduler());
    struct Case
    {
        QString press;
        bool tick;
        int code;
    };
    const Case cases[] = {
        {QStringLiteral("Apply"), false, AlertPresenter::DefaultReturn},
        {QStringLiteral("Cancel"), true, AlertPresenter::AlternateReturn},
        {QStringLiteral("Later"), false, AlertPresenter::OtherReturn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        // Starts at a value that cannot match the expected 1, so an alert that never appears fails
        // the comparison below.
        int depthInside = -1;
        QObject::connect(
            &presenter, &LKAlertPresenter::alertShown, &presenter,
            [&](QMessageBox *box) {
                depthInside = environment->scheduler().modalDepth();
                EXPECT_EQ(box->text(), threeButtons().message);
                EXPECT_TRUE(box->isModal());
            },
            Qt::SingleShotConnection);
        answerWith(presenter, c.press, c.tick);
        const AlertPresenter::Answer answer = presenter.runModal(threeButtons());
        EXPECT_EQ(answer.returnCode, c.code);
        EXPECT_EQ(answer.suppressionButtonChecked, c.tick);
        // The scheduler counts the alert's loop as one modal level while it runs and is back at 0
        // after runModal returns.
        EXPECT_EQ(depthInside, 1);
        EXPECT_EQ(environment->scheduler().modalDepth(), 0);
        EXPECT_TRUE(presenter.visibleAlerts().isEmpty());
    }
}

TEST(KitAlerts, TheModalLoopHoldsDefaultModeWorkUntilItCloses)
{
    // Real time: the scheduler's timer has to fire inside the alert's loop.
    Environment environment;
    Scheduler &scheduler = environment.scheduler();
    LKAlertPresenter presenter(scheduler);
    // Starts as true so that the test fails unless the poll really copies a false value while the
    // alert is up.
    bool defaultRan = false, commonRan = false, defaultRanWhileUp = true;
    // The default-mode task is queued first and is due at once, like the common one. If it runs
    // later, the mode is the reason and not the order or the delay.
    scheduler.schedule(0, [&] { defaultRan = true; });
    scheduler.schedule(
        0, [&] { commonRan = true; }, FireMode::Common);
    QObject::connect(&presenter, &LKAlertPresenter::alertShown, &presenter, [&](QMessageBox *box) {
        // Close once the common-mode task has had its chance to run.
        auto *poll = new QTimer(box);
        // The timer is a child of the box and stops with it. Clicking only after the common task
        // ran proves that the scheduler was serviced inside the loop.
        QObject::connect(poll, &QTimer::timeout, box, [&, box] {
            if (commonRan) {
                defaultRanWhileUp = defaultRan;
                box->buttons().first()->click();
            }
        });
        poll->start(5);
    });
    presenter.runModalAlert(QStringLiteral("Up"), QString());
    EXPECT_TRUE(commonRan);
    EXPECT_FALSE(defaultRanWhileUp);
    // With the alert closed the held task may run. The loop gives it up to 200 passes and leaves
    // early once it has run, so a task that is lost fails the test and does not hang it.
    for (int i = 0; i < 200 && !defaultRan; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(defaultRan);
}

TEST(KitAlerts, ErrorsAndSheets)
{
    auto environment = Environment::makeVirtual();
    LKAlertPresenter presenter(environment->scheduler());
    QString shownText, shownInformation;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QObject::connect(
        &presenter, &LKAlertPresenter::alertShown, &presenter,
        [&](QMessageBox *box) {
            shownText = box->text();
            shownInformation = box->informativeText();
            icon = box->icon();
        },
        Qt::SingleShotConnection);
    // Must come before presentError: the error is shown as an alert that waits for its "OK"
    // button.
    answerWith(presenter, QStringLiteral("OK"));
    presenter.presentError(Error::withDescription(QStringLiteral("Test"), 1,
                                                  QStringLiteral("The file could not be read."),
                                                  QStringLiteral("Choose another file.")));
    // The error's description becomes the main text and its recovery suggestion the smaller text
    // below, with the critical icon.
    EXPECT_EQ(shownText, QStringLiteral("The file could not be read."));
    EXPECT_EQ(shownInformation, QStringLiteral("Choose another file."));
    EXPECT_EQ(icon, QMessageBox::Critical);

    // A sheet answers through its completion and holds no modal depth.
    QWidget window;
    window.show();
    int answers = 0;
    int code = 99;
    // beginSheet returns the open box without waiting, so the test can click a button directly,
    // with no timer. The completion has run by the time click() returns.
    QMessageBox *sheet = presenter.beginSheet(threeButtons(), &window, [&](AlertPresenter::Answer answer) {
        ++answers;
        code = answer.returnCode;
    });
    // Window modality blocks the parent window and not the whole application, in line with the
    // modal depth staying at 0.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(environment->scheduler().modalDepth(), 0);
    EXPECT_EQ(presenter.visibleAlerts(), QList<QMessageBox *>{sheet});
    for (QAbstractButton *button : sheet->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(code, AlertPresenter::AlternateReturn);
    EXPECT_TRUE(presenter.visibleAlerts().isEmpty());
}

// The router and the real presenter together: the exception leads to one modal alert, one log line
// and a false result, and the modal level is given back.
TEST(KitAlerts, AThrowingActionShowsOneRealAlertAndLeavesTheModalDepth)
{
    auto environment = Environment::makeVirtual();
    LKAlertPresenter presenter(environment->scheduler());
    ActionRouter router;
    router.setAlertPresenter(&presenter);
    struct Thrower : Responder
    {
        Thrower()
        {
            addAction(QStringLiteral("fail:"), [](QObject *) { throw std::runtime_error("disk full"); });
        }
    } thrower;
    // No window is passed to send below, so the router finds the receiver through its delegate.
    router.setDelegate(&thrower);
    int shown = 0;
    // This handler stays connected, so a second alert would be counted and closed as well, and
    // would show up in the count.
    QObject::connect(&presenter, &LKAlertPresenter::alertShown, &presenter, [&](QMessageBox *box) {
        ++shown;
        EXPECT_TRUE(box->text().contains(QStringLiteral("disk full")));
        QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
    });
    SystemLogCapture log;
    EXPECT_FALSE(router.send(QStringLiteral("fail:"), nullptr));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(environment->scheduler().modalDepth(), 0);
}

} // namespace
} // namespace lk
