#include "importexport/sheets/LKImportViewController.h"

#include "foundation/Environment.h"
#include "foundation/LongWork.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lk {

namespace {

constexpr int ProgressSteps = 1000;

} // namespace

LKImportViewController::LKImportViewController(QObject *parent)
    : LKViewController(parent), m_ownRunner(std::make_unique<LKImportRunner>()), m_runner(m_ownRunner.get())
{
    connectRunner();
}

LKImportViewController::LKImportViewController(LKImportRunner &runner, QObject *parent)
    : LKViewController(parent), m_runner(&runner)
{
    connectRunner();
}

LKImportViewController::~LKImportViewController()
{
    // Its own runner ends first: it waits for the importer running now.
    m_ownRunner.reset();
    if (m_openPanel)
        delete m_openPanel;
    delete m_panel;
}

void LKImportViewController::connectRunner()
{
    connect(m_runner, &LKImportRunner::runStarted, this, [this](const LKImportRun &run) { showPanel(run); });
    connect(m_runner, &LKImportRunner::labelChanged, this, &LKImportViewController::setLabel);
    connect(m_runner, &LKImportRunner::progressChanged, this, &LKImportViewController::setProgress);
    connect(m_runner, &LKImportRunner::runEnded, this, [this] { closeProgressSheet(); });
}

void LKImportViewController::setLibrary(LKLibrary *library)
{
    LKViewController::setLibrary(library);
    m_runner->setLibrary(library);
}

// --- The Import command ----------------------------------------------------------------------

void LKImportViewController::showImportSheet(QObject *)
{
    setImportTextAsHTML(false);
    if (m_openPanel)
        delete m_openPanel;
    QWidget *host = hostWindow();
    auto *dialog = new QFileDialog(host, tr("Choose a File to Import"));
    m_openPanel = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, so that the HTML option can sit in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, tr("Import"));
    QStringList patterns;
    for (const QString &type : importFileTypes()) {
        const QString pattern = QStringLiteral("*.") + type;
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    dialog->setNameFilter(tr("Importable Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    m_htmlOption = new QCheckBox(tr("Import text as HTML"), dialog);
    m_htmlOption->setObjectName(QStringLiteral("importTextAsHTML"));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(m_htmlOption, grid->rowCount(), 0, 1, grid->columnCount());
    dialog->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);

    std::shared_ptr<ModalScope> scope;
    if (library())
        scope = std::make_shared<ModalScope>(library()->environment().scheduler());
    QPointer<QCheckBox> option = m_htmlOption;
    connect(dialog, &QFileDialog::finished, this, [scope](int) mutable { scope.reset(); });
    connect(dialog, &QFileDialog::filesSelected, this, [this, option](const QStringList &files) {
        setImportTextAsHTML(option && option->isChecked());
        AlertPresenter *presenter = m_alertPresenter;
        importFiles(files, {}, [presenter](bool success, const Error &error) {
            // A cancel is the user's own doing: nothing to tell.
            if (!success && presenter && !error.isNull() && error.code() != LKImportRunner::CancelledError)
                presenter->presentError(error);
        });
    });
    dialog->open();
}

// --- The progress panel ----------------------------------------------------------------------

void LKImportViewController::loadPanel()
{
    if (m_panel)
        return;
    m_panel = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_panel->setObjectName(QStringLiteral("importProgressPanel"));
    m_panel->setWindowTitle(tr("Import"));
    auto *layout = new QVBoxLayout(m_panel);
    m_label = new QLabel(m_panel);
    // File names and card-set titles are shown as they are.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setMinimumWidth(320);
    m_progressIndicator = new QProgressBar(m_panel);
    m_progressIndicator->setTextVisible(false);
    auto *buttons = new QDialogButtonBox(m_panel);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancelButton->setObjectName(QStringLiteral("cancelImport"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_cancelButton->setEnabled(false);
        cancel();
    });
    // Escape or closing the panel asks for the same as the button.
    connect(m_panel, &QDialog::rejected, this, [this] {
        if (m_runner->isRunning())
            cancel();
    });
    m_quitNote =
        new QLabel(tr("Larkspan quits when the import is done. Cancel stops the import and quits now; "
                      "nothing of it is kept."),
                   m_panel);
    m_quitNote->setObjectName(QStringLiteral("quitAfterImportNote"));
    m_quitNote->setWordWrap(true);
    m_quitNote->hide();
    layout->addWidget(m_label);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(m_quitNote);
    layout->addWidget(buttons);
}

void LKImportViewController::showPanel(const LKImportRun &run)
{
    loadPanel();
    m_cancelButton->setEnabled(true);
    QWidget *host = run.hostWindow ? run.hostWindow->window() : nullptr;
    const bool visible = m_panel->isVisible();
    m_panel->setParent(host, m_panel->windowFlags());
    m_panel->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    m_panel->adjustSize();
    if (host) {
        const QRect frame = host->geometry();
        m_panel->move(frame.center().x() - m_panel->width() / 2, frame.top());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        m_panel->move(screen->availableGeometry().center() - m_panel->rect().center());
    }
    if (!m_modalScope && run.library)
        m_modalScope = std::make_unique<ModalScope>(run.library->environment().scheduler());
    if (run.library) {
        // A quit asked for while the import runs waits for it: the panel
        // says so.
        LongWork &work = LongWork::of(run.library->environment());
        disconnect(m_quitNoteWatch);
        m_quitNoteWatch = connect(&work, &LongWork::endingAfterwardsChanged, m_quitNote, [this](bool ending) {
            m_quitNote->setVisible(ending);
            if (m_panel)
                m_panel->adjustSize();
        });
        m_quitNote->setVisible(work.endingAfterwards());
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    if (!visible)
        emit panelShown(m_panel);
}

void LKImportViewController::closeProgressSheet()
{
    if (m_panel)
        m_panel->hide();
    m_modalScope.reset();
}

void LKImportViewController::setLabel(const QString &text)
{
    loadPanel();
    m_label->setText(text);
}

void LKImportViewController::setProgress(double fraction)
{
    loadPanel();
    if (fraction < 0) {
        m_progressIndicator->setRange(0, 0);
        return;
    }
    m_progressIndicator->setRange(0, ProgressSteps);
    m_progressIndicator->setValue(int(std::clamp(fraction, 0.0, 1.0) * ProgressSteps + 0.5));
}

QString LKImportViewController::panelLabel() const
{
    return m_label ? m_label->text() : QString();
}

double LKImportViewController::panelProgress() const
{
    if (!m_progressIndicator || m_progressIndicator->maximum() == 0)
        return -1;
    return double(m_progressIndicator->value()) / ProgressSteps;
}

} // namespace lk
