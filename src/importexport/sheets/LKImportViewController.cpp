/*
 * Puts a file dialog and a progress panel in front of an import runner, which does the importing.
 * Files picked in the dialog go to the runner through importFiles; its signals then come back to
 * showPanel, setLabel, setProgress and closeProgressSheet, so runs started elsewhere on the same
 * runner are shown too. The panel is made on first use and reused for later runs. A ModalScope is
 * held on the library's scheduler while the dialog or the panel is up.
 */
#include "importexport/sheets/LKImportViewController.h"

#include "foundation/Environment.h"
#include "foundation/LongWork.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace lk {

namespace {

constexpr int ProgressSteps = 1000;

} // namespace

// m_ownRunner is declared before m_runner, so it is already built when m_runner takes its pointer.
LKImportViewController::LKImportViewController(QObject *parent)
    : LKViewController(parent), m_ownRunner(std::make_unique<LKImportRunner>()), m_runner(m_ownRunner.get())
{
    connectRunner();
}

// m_ownRunner stays null here, so the destructor leaves the caller's runner alone.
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
    // The watch's lambda writes to the panel, so it is cut before the panel goes.
    disconnect(m_quitNoteWatch);
    m_progressPanel.reset();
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
    // Each opening starts from plain text; the HTML choice of an earlier import does not carry
    // over.
    setImportTextAsHTML(false);
    if (m_openPanel)
        delete m_openPanel;
    QWidget *host = hostWindow();
    auto *dialog = new QFileDialog(host, tr("Choose a File to Import"));
    m_openPanel = dialog;
    // Closing deletes the dialog, and the QPointer m_openPanel then reads null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, so that the HTML option can sit in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, tr("Import"));
    QStringList patterns;
    for (const QString &type : importFileTypes()) {
        const QString pattern = QStringLiteral("*.") + type;
        // A type listed twice gives one pattern; txt and rtf become "*.txt *.rtf".
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    dialog->setNameFilter(tr("Importable Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    m_htmlOption = new QCheckBox(tr("Import text as HTML"), dialog);
    m_htmlOption->setObjectName(QStringLiteral("importTextAsHTML"));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(m_htmlOption, grid->rowCount(), 0, 1, grid->columnCount());
    dialog->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);

    // The finished handler shares ownership of the scope, so it ends when the dialog finishes, or
    // with the connection if the dialog is deleted first.
    std::shared_ptr<ModalScope> scope;
    if (library())
        scope = std::make_shared<ModalScope>(library()->environment().scheduler());
    QPointer<QCheckBox> option = m_htmlOption;
    connect(dialog, &QFileDialog::finished, this, [scope](int) mutable { scope.reset(); });
    connect(dialog, &QFileDialog::filesSelected, this, [this, option](const QStringList &files) {
        setImportTextAsHTML(option && option->isChecked());
        // The completion holds the presenter and not the sheet, which may be gone when a shared
        // runner finishes. The presenter must live until then.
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
    if (m_progressPanel)
        return;
    m_progressPanel = std::make_unique<LKProgressPanelController>(QString());
    m_progressPanel->setTitle(tr("Import"));
    m_progressPanel->setApplicationModalWithoutWindow(true);
    // Cancel, Escape and the window manager's close all stop the import;
    // the panel goes when the run has ended.
    m_progressPanel->setCancel([this] {
        // A press that comes after the run has ended does nothing.
        if (!m_runner->isRunning())
            return;
        // One press is enough; showPanel enables the button again for the next run.
        if (QPushButton *button = cancelButton())
            button->setEnabled(false);
        cancel();
    });
    connect(m_progressPanel.get(), &LKProgressPanelController::panelShown, this, [this](QDialog *window) {
        window->setObjectName(QStringLiteral("importProgressPanel"));
        emit panelShown(window);
    });
}

void LKImportViewController::showPanel(const LKImportRun &run)
{
    loadPanel();
    if (QPushButton *button = cancelButton())
        button->setEnabled(true);
    // A scope still held is kept, not replaced.
    if (!m_modalScope && run.library)
        m_modalScope = std::make_unique<ModalScope>(run.library->environment().scheduler());
    // Without this, each run would add another watch to the reused panel.
    disconnect(m_quitNoteWatch);
    m_progressPanel->setNote(QString());
    if (run.library) {
        // A quit asked for while the import runs waits for it: the panel
        // says so.
        LongWork &work = LongWork::of(run.library->environment());
        const auto showQuitNote = [this](bool ending) {
            m_progressPanel->setNote(ending ? tr("Larkspan quits when the import is done. Cancel stops the "
                                                 "import and quits now; nothing of it is kept.")
                                            : QString());
        };
        m_quitNoteWatch = connect(&work, &LongWork::endingAfterwardsChanged, this, showQuitNote);
        // The signal reports changes only, so a quit already waiting when the run starts has to be
        // read here.
        showQuitNote(work.endingAfterwards());
    }
    m_progressPanel->showPanel(run.hostWindow ? run.hostWindow->window() : nullptr);
}

void LKImportViewController::closeProgressSheet()
{
    if (m_progressPanel)
        m_progressPanel->hidePanel();
    m_modalScope.reset();
}

void LKImportViewController::setLabel(const QString &text)
{
    loadPanel();
    m_progressPanel->setMessage(text);
}

void LKImportViewController::setProgress(double fraction)
{
    loadPanel();
    // Any negative fraction means indeterminate: -0.2 is stored as -1 and the panel gets 0 of 0.
    if (fraction < 0) {
        m_fraction = -1;
        m_progressPanel->setProgress(0, 0);
        return;
    }
    // Clamped, then rounded to the nearest step: 0.3337 gives 334 and 1.7 gives 1000. m_fraction
    // is computed back from the step, so it reads 0.334, matching the bar.
    const int done = int(std::clamp(fraction, 0.0, 1.0) * ProgressSteps + 0.5);
    m_fraction = double(done) / ProgressSteps;
    m_progressPanel->setProgress(done, ProgressSteps);
}

} // namespace lk
