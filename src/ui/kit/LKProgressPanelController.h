#pragma once

// Runs a long piece of main-thread work in small steps under a modal panel
// (message, busy indicator, Cancel), without a second thread:
//
//     LKProgressPanelController panel(scheduler, tr("Applying Template..."),
//         [&] { return applyNextBatch(); },   // true when all is done
//         [&] { save(); }, [&] { discard(); });
//     panel.runAndShowPanel(count > 100);
//
// runAndShowPanel() returns when the work has finished or was cancelled.
// Between two steps the panel's events are handled once, so the interface
// stays live and Cancel is noticed; a step must therefore be short. At the
// end exactly one callback runs: completion when a step answered true,
// cancel otherwise — Cancel pressed, Escape, or the panel closed any other
// way (nothing but a finished step completes the work).
//
// Without the panel (show false) no window is made, the steps run back to
// back and the work cannot be cancelled.
//
// While it runs the controller holds a ModalScope on the scheduler, so
// delayed work of the default fire mode waits until the panel is gone. The
// panel is application-modal but runs no dialog loop of its own (the
// program's dialogs never call exec()): it is shown and the controller
// pumps events between steps.
//
// Threads: main thread only. One run per controller.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <QDialog>
class QLabel;
class QProgressBar;
class QPushButton;

namespace lk {

class Scheduler;

class LKProgressPanelController : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<bool()>;
    using Callback = std::function<void()>;

    // A null completion or cancel callback is simply not called.
    LKProgressPanelController(Scheduler &scheduler, const QString &message, Step step,
                              Callback completion = {}, Callback cancel = {}, QObject *parent = nullptr);
    ~LKProgressPanelController() override;

    void runAndShowPanel(bool show);
    // The Cancel button's action: the step is not called again, the panel
    // closes and the cancel callback runs.
    void cancel();

    const QString &message() const { return m_message; }
    // The panel, made by the first shown run; null before (and always when
    // run without the panel).
    QDialog *window() const { return m_window.get(); }
    int stepsRun() const { return m_stepsRun; }

signals:
    // The panel is on screen and its first events are about to be handled.
    void panelShown(QDialog *panel);
    // A step has run (1-based count); Cancel pressed here stops the next.
    void stepRun(int step);
    // The run is over, just before the completion or cancel callback.
    void finished(bool completed);

private:
    void loadWindow();

    Scheduler &m_scheduler;
    QString m_message;
    Step m_step;
    Callback m_completion;
    Callback m_cancel;
    std::unique_ptr<QDialog> m_window;
    QLabel *m_messageLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    bool m_shouldContinue = true;
    bool m_sessionEnded = false;
    int m_stepsRun = 0;
};

} // namespace lk
