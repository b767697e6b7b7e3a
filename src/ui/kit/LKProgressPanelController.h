#pragma once

// A progress panel (message, progress bar) in one of two modes.
//
// Stepped: runs a long piece of main-thread work in small steps under a
// modal panel with Cancel, without a second thread:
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
// Shown by the caller: for work that goes on elsewhere (a load on another
// thread, a quit that waits for the library), the caller shows the panel
// and closes it; neither call runs an event loop or waits:
//
//     auto panel = std::make_unique<LKProgressPanelController>(tr("Loading Library..."));
//     panel->showPanel();            // a plain panel, centred on the screen
//     panel->showPanel(window);      // or window-modal on that window
//     panel->setProgress(3, 10);     // a measured bar; (0, 0) spins again
//     panel->hidePanel();
//
// Such a panel has no Cancel; Escape and the close box leave it up, since
// only the caller knows when the work is over. It holds no ModalScope.
// Work the caller can stop gives the panel a Cancel button:
//
//     panel->setCancel([&] { runner.cancel(); });   // Cancel and Escape call it
//     panel->setNote(tr("..."));                    // a line under the bar; "" hides it
//
// Cancel, Escape and the close box then call the callback, and the panel
// still stays up until the caller hides it (the work ends in its own time).
//
// Threads: main thread only. One run per stepped controller.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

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

    // Stepped. A null completion or cancel callback is simply not called.
    LKProgressPanelController(Scheduler &scheduler, const QString &message, Step step,
                              Callback completion = {}, Callback cancel = {}, QObject *parent = nullptr);
    // Shown and closed by the caller.
    explicit LKProgressPanelController(const QString &message, QObject *parent = nullptr);
    ~LKProgressPanelController() override;

    // Stepped mode only (InvalidArgumentException otherwise).
    void runAndShowPanel(bool show);
    // The Cancel button's action: the step is not called again, the panel
    // closes and the cancel callback runs.
    void cancel();

    // Caller-shown mode only (InvalidArgumentException otherwise). Shows
    // the panel, or brings it to the front when it is up: window-modal on
    // the window of `over`, or a plain panel centred on the primary screen
    // when `over` is null. Returns at once.
    void showPanel(QWidget *over = nullptr);
    // Whether a panel shown over no window blocks every window (work that
    // no window may run beside); a plain panel blocks nothing. Taken at the
    // next showPanel() that brings the panel up.
    void setApplicationModalWithoutWindow(bool modal) { m_applicationModalAlone = modal; }
    // Closes the panel; nothing when it is not up.
    void hidePanel();
    bool isPanelShown() const;
    // Caller-shown mode only (InvalidArgumentException otherwise): what
    // Cancel, Escape and the close box do; empty: no Cancel button.
    void setCancel(Callback cancel);
    // The Cancel button (a stepped panel's, or a caller's given a cancel);
    // null before the panel is made, and on a caller's panel without one.
    QPushButton *cancelButton() const { return m_cancelButton; }
    // A wrapped line under the bar, shown while not empty.
    void setNote(const QString &note);
    const QString &note() const { return m_note; }
    // The note's label; null until a note was first set on a made panel.
    QLabel *noteLabel() const { return m_noteLabel; }

    // The text above the bar, in either mode, up or not.
    void setMessage(const QString &message);
    // The panel's title; the message until set.
    void setTitle(const QString &title);
    // done of total; total 0 makes the bar spin, as it does at first. A
    // stepped run starts spinning; its steps may measure.
    void setProgress(int done, int total);

    const QString &message() const { return m_message; }
    // The panel, made by the first shown run or showPanel(); null before
    // (and always when a stepped controller runs without the panel).
    QDialog *window() const { return m_window.data(); }
    int stepsRun() const { return m_stepsRun; }

signals:
    // The panel is on screen and its first events are about to be handled.
    void panelShown(QDialog *panel);
    // A step has run (1-based count); Cancel pressed here stops the next.
    void stepRun(int step);
    // The run is over, just before the completion or cancel callback.
    void finished(bool completed);

private:
    bool stepped() const { return m_scheduler != nullptr; }
    void loadWindow();
    void loadCallerCancel();
    void loadNote();

    Scheduler *m_scheduler = nullptr;
    QString m_message;
    QString m_title;
    Step m_step;
    Callback m_completion;
    Callback m_cancel;
    // Owned; a window-modal panel is also a child of the window it covers,
    // which may delete it first.
    QPointer<QDialog> m_window;
    QLabel *m_messageLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_noteLabel = nullptr;
    QString m_note;
    Callback m_callerCancel;
    int m_progressDone = 0;
    int m_progressTotal = 0;
    bool m_applicationModalAlone = false;
    bool m_shouldContinue = true;
    bool m_sessionEnded = false;
    int m_stepsRun = 0;
};

} // namespace lk
