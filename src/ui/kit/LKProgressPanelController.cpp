#include "ui/kit/LKProgressPanelController.h"

#include "foundation/Error.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lk {

namespace {

// The window of either mode. One shown by its caller stays up on Escape
// and the close box (both reach reject()): the work it reports on is not
// this panel's to end.
class PanelWindow : public QDialog
{
public:
    explicit PanelWindow(bool callerCloses) : m_callerCloses(callerCloses) {}

    void reject() override
    {
        if (!m_callerCloses)
            QDialog::reject();
    }

private:
    bool m_callerCloses;
};

} // namespace

LKProgressPanelController::LKProgressPanelController(Scheduler &scheduler, const QString &message, Step step,
                                                     Callback completion, Callback cancel, QObject *parent)
    : QObject(parent), m_scheduler(&scheduler), m_message(message), m_step(std::move(step)),
      m_completion(std::move(completion)), m_cancel(std::move(cancel))
{
}

LKProgressPanelController::LKProgressPanelController(const QString &message, QObject *parent)
    : QObject(parent), m_message(message)
{
}

LKProgressPanelController::~LKProgressPanelController()
{
    delete m_window.data();
}

void LKProgressPanelController::loadWindow()
{
    if (m_window)
        return;
    m_window = new PanelWindow(!stepped());
    m_window->setWindowTitle(m_title.isEmpty() ? m_message : m_title);
    m_window->setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(m_window);
    m_messageLabel = new QLabel(m_message, m_window);
    // Messages name files as they are ("Exporting to <b>.zip").
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_progressIndicator = new QProgressBar(m_window);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(280);
    m_progressIndicator->setRange(0, m_progressTotal);
    m_progressIndicator->setValue(m_progressDone);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_progressIndicator);
    // A window-modal panel goes with the window it covers.
    connect(m_window, &QObject::destroyed, this, [this] {
        m_messageLabel = nullptr;
        m_progressIndicator = nullptr;
    });
    if (stepped()) {
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &LKProgressPanelController::cancel);
        // Escape and the window manager's close reject the dialog: the session
        // ends without the work being done.
        connect(m_window, &QDialog::finished, this, [this] { m_sessionEnded = true; });
    } else {
        // Nothing on it to press: no close box either.
        m_window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
}

void LKProgressPanelController::runAndShowPanel(bool show)
{
    if (!stepped())
        throw InvalidArgumentException(QStringLiteral("A progress panel shown by its caller runs no steps"));
    ModalScope modal(*m_scheduler);
    // Before the panel shows: Cancel may be pressed as soon as it is up.
    m_shouldContinue = true;
    if (show) {
        setProgress(0, 0); // busy: the indicator spins
        loadWindow();
        m_sessionEnded = false;
        m_window->show();
        emit panelShown(m_window);
    }
    bool done = false;
    for (;;) {
        if (show) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_sessionEnded || !m_window || !m_window->isVisible()) {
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
            setProgress(1, 1);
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

void LKProgressPanelController::showPanel(QWidget *over)
{
    if (stepped())
        throw InvalidArgumentException(QStringLiteral("A stepped progress panel shows itself while it runs"));
    loadWindow();
    QWidget *host = over ? over->window() : nullptr;
    const bool wasShown = m_window->isVisible();
    if (m_window->parentWidget() != host) {
        // Reparenting hides the window; it is shown again below.
        m_window->setParent(host, m_window->windowFlags());
    }
    if (!m_window->isVisible()) {
        m_window->setWindowModality(host ? Qt::WindowModal : Qt::NonModal);
        m_window->adjustSize();
        QRect area;
        if (host)
            area = host->frameGeometry();
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            m_window->move(area.center() - m_window->rect().center());
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
    if (!wasShown)
        emit panelShown(m_window);
}

void LKProgressPanelController::hidePanel()
{
    if (m_window)
        m_window->hide();
}

bool LKProgressPanelController::isPanelShown() const
{
    return m_window && m_window->isVisible();
}

void LKProgressPanelController::setMessage(const QString &message)
{
    m_message = message;
    if (m_messageLabel)
        m_messageLabel->setText(message);
    if (m_window && m_title.isEmpty())
        m_window->setWindowTitle(message);
}

void LKProgressPanelController::setTitle(const QString &title)
{
    m_title = title;
    if (m_window)
        m_window->setWindowTitle(title.isEmpty() ? m_message : title);
}

void LKProgressPanelController::setProgress(int done, int total)
{
    m_progressTotal = qMax(0, total);
    m_progressDone = qBound(0, done, m_progressTotal);
    if (m_progressIndicator) {
        m_progressIndicator->setRange(0, m_progressTotal);
        m_progressIndicator->setValue(m_progressDone);
    }
}

} // namespace lk
