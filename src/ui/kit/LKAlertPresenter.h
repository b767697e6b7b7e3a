#pragma once

// The program's alerts: an application-modal alert that returns when it is
// dismissed, the same alert as a sheet on one window, the standard error
// alert, and the beep.
//
//     LKAlertPresenter alerts(environment.scheduler());
//     AlertPresenter::Alert alert{tr("Are you sure you want to apply the template?")};
//     alert.defaultButton = tr("Apply");
//     alert.alternateButton = tr("Cancel");
//     if (alerts.runModal(alert).returnCode == AlertPresenter::DefaultReturn) ...
//
// Each modal run holds a ModalScope on the scheduler, so delayed work of
// the default fire mode waits until the alert is gone, and runs a loop of
// its own that only this alert's answer stops. A sheet is window-modal and
// answers through its completion; it runs no loop of its own. Every modal
// dialog of the program goes through here: nothing calls QDialog::exec()
// or QMessageBox::exec() directly (the test suite checks the sources).
//
// Threads: main thread only.

#include "library/AlertPresenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace lk {

class Scheduler;

class LKAlertPresenter : public QObject, public AlertPresenter
{
    Q_OBJECT

public:
    explicit LKAlertPresenter(Scheduler &scheduler, QObject *parent = nullptr);
    ~LKAlertPresenter() override;

    void runModalAlert(const QString &message, const QString &information) override;
    Answer runModal(const Alert &alert) override;
    void presentError(const Error &error) override;

    // Shows the alert on the window and calls completion once with the
    // answer when it is dismissed. Answers the shown box.
    QMessageBox *beginSheet(const Alert &alert, QWidget *window, std::function<void(Answer)> completion);

    static void beep();

    // Asks for a folder in an application-modal chooser, under the same
    // modal scope and loop as an alert. Answers the chosen folder's absolute
    // path, or an empty string when the person cancels.
    static QString chooseFolder(Scheduler &scheduler, const QString &title, const QString &startFolder);

    // The alerts up now, innermost last.
    QList<QMessageBox *> visibleAlerts() const;

signals:
    // An alert is on screen (the box is shown and its loop, if any, runs).
    void alertShown(QMessageBox *box);

private:
    QMessageBox *makeBox(const Alert &alert, QWidget *parent);
    static Answer answerOf(QMessageBox *box);

    Scheduler &m_scheduler;
    QList<QPointer<QMessageBox>> m_visible;
};

} // namespace lk
