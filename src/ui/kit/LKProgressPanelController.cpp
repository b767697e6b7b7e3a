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
// this panel's to end; work the caller can stop hears of them as a cancel.
class PanelWindow : public QDialog
{
public:
    explicit PanelWindow(bool callerCloses) : m_callerCloses(callerCloses) {}

    void setCallerCancel(std::function<void()> cancel) { m_callerCancel = std::move(cancel); }

    void reject() override
    {
        if (!m_callerCloses)
            QDialog::reject();
        else if (m_callerCancel)
            m_callerCancel();
    }

private:
    bool m_callerCloses;
    std::function<void()> m_callerCancel;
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
    // As large as its content, and not resizable: the window manager then
    // draws no resize handle (a strip under the buttons), and the window
    // grows and shrinks with the note and the Cancel row by itself.
    layout->setSizeConstraint(QLayout::SetFixedSize);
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
        m_cancelButton = nullptr;
        m_noteLabel = nullptr;
    });
    if (stepped()) {
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window);
        m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &LKProgressPanelController::cancel);
        // Escape and the window manager's close reject the dialog: the session
        // ends without the work being done.
        connect(m_window, &QDialog::finished, this, [this] { m_sessionEnded = true; });
    } else {
        // No close box: a panel with nothing to press cannot be closed, and
        // one with Cancel has its button for it.
        m_window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        static_cast<PanelWindow *>(m_window.data())->setCallerCancel([this] {
            if (m_callerCancel)
                m_callerCancel();
        });
        if (!m_note.isEmpty())
            loadNote();
        if (m_callerCancel)
            loadCallerCancel();
    }
}

void LKProgressPanelController::loadCallerCancel()
{
    if (m_cancelButton) {
        m_cancelButton->parentWidget()->show();
        return;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_window->layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (m_callerCancel)
            m_callerCancel();
    });
}

void LKProgressPanelController::loadNote()
{
    if (m_noteLabel)
        return;
    m_noteLabel = new QLabel(m_window);
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setText(m_note);
    m_noteLabel->setVisible(!m_note.isEmpty());
    // Under the bar, above any buttons.
    static_cast<QVBoxLayout *>(m_window->layout())->insertWidget(2, m_noteLabel);
}

void LKProgressPanelController::setCancel(Callback cancel)
{
    if (stepped())
        throw InvalidArgumentException(QStringLiteral("A stepped progress panel has its own cancel"));
    m_callerCancel = std::move(cancel);
    if (!m_window)
        return;
    if (m_callerCancel)
        loadCallerCancel();
    else if (m_cancelButton)
        m_cancelButton->parentWidget()->hide();
}

void LKProgressPanelController::setNote(const QString &note)
{
    m_note = note;
    if (!m_window)
        return;
    if (!note.isEmpty())
        loadNote();
    if (!m_noteLabel)
        return;
    m_noteLabel->setText(note);
    m_noteLabel->setVisible(!note.isEmpty());
    if (m_window->isVisible())
        m_window->adjustSize();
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
        m_window->setWindowModality(host                      ? Qt::WindowModal
                                    : m_applicationModalAlone ? Qt::ApplicationModal
                                                              : Qt::NonModal);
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
