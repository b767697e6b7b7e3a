#pragma once

// The program's QApplication: the one place where an exception that
// escapes an event handler stops, and the owner of the action router.
//
//     int main(int argc, char **argv) {
//         LKApplication app(argc, argv);
//         LKAlertPresenter alerts(environment.scheduler());
//         app.setAlertPresenter(&alerts);   // errors reach the person
//         return app.exec();
//     }
//
// notify() runs every event inside a catch: an escaped exception is logged
// with the event and its receiver, and shown through the presenter's
// presentError() once the handler's stack is gone (on the next turn of the
// event loop); the program goes on. A key press that no widget accepted is
// then offered to the controller chain of its window (ActionRouter).
// Its dialogs open and take keys as DialogBehaviour says.
// Scheduler, executor and queue callbacks have their own guard
// (CallbackGuard.h); actions and validations are guarded by the router.
//
// Threads: main thread only.

#include <QApplication>

namespace lk {

class ActionRouter;
class AlertPresenter;

class LKApplication : public QApplication
{
    Q_OBJECT

public:
    LKApplication(int &argc, char **argv);
    ~LKApplication() override;

    // The running application, or null when the QApplication is not ours.
    static LKApplication *instance();

    ActionRouter &actionRouter() { return *m_router; }
    // Not owned; null shows nothing (errors are still logged).
    void setAlertPresenter(AlertPresenter *presenter);
    AlertPresenter *alertPresenter() const { return m_presenter; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    ActionRouter *m_router = nullptr;
    AlertPresenter *m_presenter = nullptr;
};

} // namespace lk
