#include "ui/kit/LKProgressPanelController.h"

#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lk {

LKProgressPanelController::LKProgressPanelController(Scheduler &scheduler, const QString &message, Step step,
                                                     Callback completion, Callback cancel, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_message(message), m_step(std::move(step)),
      m_completion(std::move(completion)), m_cancel(std::move(cancel))
{
}

LKProgressPanelController::~LKProgressPanelController() = default;

void LKProgressPanelController::loadWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<QDialog>();
    m_window->setWindowTitle(m_message);
    m_window->setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(m_window.get());
    m_messageLabel = new QLabel(m_message, m_window.get());
    m_progressIndicator = new QProgressBar(m_window.get());
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(280);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window.get());
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &LKProgressPanelController::cancel);
    // Escape and the window manager's close reject the dialog: the session
    // ends without the work being done.
    connect(m_window.get(), &QDialog::finished, this, [this] { m_sessionEnded = true; });
}

void LKProgressPanelController::runAndShowPanel(bool show)
{
    ModalScope modal(m_scheduler);
    // Before the panel shows: Cancel may be pressed as soon as it is up.
    m_shouldContinue = true;
    if (show) {
        loadWindow();
        m_sessionEnded = false;
        m_progressIndicator->setRange(0, 0); // busy: the indicator spins
        m_window->show();
        emit panelShown(m_window.get());
    }
    bool done = false;
    for (;;) {
        if (show) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_sessionEnded || !m_window->isVisible()) {
                // Closed from outside (Escape, the close box): not done.
                m_shouldContinue = false;
                break;
            }
        }
        if (m_shouldContinue) {
            ++m_stepsRun;
            done = m_step ? m_step() : true;
            emit stepRun(m_stepsRun);
            if (!done)
                continue;
        }
        // Done, or Cancel was pressed.
        if (show) {
            m_progressIndicator->setRange(0, 1);
            m_window->hide();
        }
        break;
    }
    const bool completed = done && m_shouldContinue;
    emit finished(completed);
    if (completed) {
        if (m_completion)
            m_completion();
    } else if (m_cancel) {
        m_cancel();
    }
}

void LKProgressPanelController::cancel()
{
    m_shouldContinue = false;
}

} // namespace lk
