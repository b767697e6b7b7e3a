#include "importexport/sheets/LKImportViewController.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <QTimer>

#include <algorithm>
#include <atomic>

namespace lk {

const QString LKImportViewController::DidCompleteImportNotification =
    QStringLiteral("LKImportViewControllerDidCompleteImport");

namespace {

constexpr int ProgressSteps = 1000;

Error noImporterError(const QString &path = {}, const QStringList &types = {})
{
    const Error error =
        Error::withDescription(LKLibrary::ErrorDomain, 400, QObject::tr("Could not import file."),
                               QObject::tr("Check the file type and try again."));
    if (path.isEmpty())
        return error;
    // Which file, and what would have been taken.
    QStringList endings;
    for (const QString &type : types) {
        const QString ending = QStringLiteral(".") + type.toLower();
        if (!endings.contains(ending))
            endings.append(ending);
    }
    return error.withUnderlyingError(Error::withDescription(
        LKLibrary::ErrorDomain, 400,
        QObject::tr("\u201c%1\u201d is not a kind of file Larkspan imports. It imports files ending in %2.")
            .arg(QFileInfo(path).fileName(), endings.join(QStringLiteral(", ")))));
}

Error unexpectedError()
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("An unexpected error occurred during the import."));
}

} // namespace

// What a caller asked for, with the settings as they were then.
struct LKImportViewController::Request
{
    bool objectRun = false;
    QStringList paths;
    QVariant source;
    std::unique_ptr<LKImporter> importer; // object runs
    ProgressBlock progress;
    Completion completion;
    LKLibrary *library = nullptr;
    QPointer<QWidget> hostWindow;
    QString labelString;
    ObjectID importCase;
    bool migratingLibrary = false;
    bool importTextAsHTML = false;
};

// Shared with the import queue's operations.
struct RunShared
{
    std::atomic<int> finished{0};  // files whose operation has ended
    std::atomic<bool> over{false}; // failed: later operations do nothing
};

struct LKImportViewController::Run
{
    int id = 0;
    std::unique_ptr<Request> request;
    std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
    int count = 0;
};

LKImportViewController::LKImportViewController(QObject *parent)
    : LKViewController(parent), m_registry(LKImporterRegistry::standard()),
      m_importQueue(std::make_unique<OperationQueue>(QStringLiteral("com.tarnwick.larkspan.queue.import"), 1))
{
}

LKImportViewController::~LKImportViewController()
{
    m_importQueue->cancelAllOperations();
    m_importQueue.reset(); // waits for the operation running now
    if (m_openPanel)
        delete m_openPanel;
    delete m_panel;
}

std::unique_ptr<LKImporter> LKImportViewController::importerForFileType(const QString &extension) const
{
    std::unique_ptr<LKImporter> importer = m_registry.importerForFileType(extension);
    if (importer && importer->hasImportTextAsHTMLSetting())
        importer->setImportTextAsHTML(m_importTextAsHTML);
    return importer;
}

void LKImportViewController::setImportCase(LKManualCase *importCase)
{
    m_importCase = importCase ? importCase->objectID() : ObjectID();
}

// --- The Import command ----------------------------------------------------------------------

void LKImportViewController::showImportSheet(QObject *)
{
    setImportTextAsHTML(false);
    if (m_openPanel)
        delete m_openPanel;
    auto *dialog = new QFileDialog(m_hostWindow, tr("Choose a File to Import"));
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
    dialog->setWindowModality(m_hostWindow ? Qt::WindowModal : Qt::ApplicationModal);

    std::shared_ptr<ModalScope> scope;
    if (library())
        scope = std::make_shared<ModalScope>(library()->environment().scheduler());
    QPointer<QCheckBox> option = m_htmlOption;
    connect(dialog, &QFileDialog::finished, this, [scope](int) mutable { scope.reset(); });
    connect(dialog, &QFileDialog::filesSelected, this, [this, option](const QStringList &files) {
        setImportTextAsHTML(option && option->isChecked());
        AlertPresenter *presenter = m_alertPresenter;
        importFiles(files, {}, [presenter](bool success, const Error &error) {
            if (!success && presenter && !error.isNull())
                presenter->presentError(error);
        });
    });
    dialog->open();
}

// --- Runs ------------------------------------------------------------------------------------

void LKImportViewController::importFiles(const QStringList &paths, ProgressBlock progress,
                                         Completion completion)
{
    auto request = std::make_unique<Request>();
    request->paths = paths;
    request->progress = std::move(progress);
    request->completion = std::move(completion);
    enqueue(std::move(request));
}

void LKImportViewController::importSourceObject(const QVariant &source, std::unique_ptr<LKImporter> importer,
                                                Completion completion)
{
    auto request = std::make_unique<Request>();
    request->objectRun = true;
    request->source = source;
    request->importer = std::move(importer);
    request->completion = std::move(completion);
    enqueue(std::move(request));
}

void LKImportViewController::enqueue(std::unique_ptr<Request> request)
{
    request->library = library();
    request->hostWindow = m_hostWindow;
    request->labelString = m_labelString;
    request->importCase = m_importCase;
    request->migratingLibrary = m_migratingLibrary;
    request->importTextAsHTML = m_importTextAsHTML;
    if (m_run) {
        m_waiting.push_back(std::move(request));
        return;
    }
    startRun(std::move(request));
}

void LKImportViewController::startNextRun()
{
    if (m_run || m_waiting.empty())
        return;
    std::unique_ptr<Request> next = std::move(m_waiting.front());
    m_waiting.pop_front();
    startRun(std::move(next));
}

void LKImportViewController::startRun(std::unique_ptr<Request> request)
{
    m_run = std::make_unique<Run>();
    Run &run = *m_run;
    run.id = m_nextRunId++;
    run.request = std::move(request);
    Request &r = *run.request;
    const int runId = run.id;
    LKLibrary *lib = r.library;
    QPointer<LKImportViewController> self(this);

    // Every importer is chosen before anything runs: a path that none
    // claims fails the run once, with nothing imported.
    std::vector<std::shared_ptr<LKImporter>> importers;
    Error refusal;
    if (!lib) {
        refusal = unexpectedError();
    } else if (r.objectRun) {
        if (r.importer)
            importers.push_back(std::shared_ptr<LKImporter>(std::move(r.importer)));
        else
            refusal = noImporterError();
    } else {
        for (const QString &path : std::as_const(r.paths)) {
            std::unique_ptr<LKImporter> importer = m_registry.importerForFileType(QFileInfo(path).suffix());
            if (!importer) {
                qCWarning(lcImportExport).noquote() << "No importer for" << path;
                refusal = noImporterError(path, m_registry.importFileTypes());
                break;
            }
            if (importer->hasImportTextAsHTMLSetting())
                importer->setImportTextAsHTML(r.importTextAsHTML);
            if (importer->hasMigratingLibrarySetting())
                importer->setMigratingLibrary(r.migratingLibrary);
            importers.push_back(std::move(importer));
        }
    }
    if (!refusal.isNull() || importers.empty()) {
        if (refusal.isNull() && !r.objectRun && r.paths.isEmpty()) {
            // Nothing to import: a run that completes at once.
            m_run.reset();
            QTimer::singleShot(0, this, [self, completion = r.completion] {
                if (completion)
                    completion(true, {});
                if (self)
                    self->startNextRun();
            });
            return;
        }
        const auto end = [self, runId, refusal] {
            if (self)
                self->endRun(runId, false, refusal);
        };
        if (lib)
            lib->environment().mainExecutor().post(end);
        else
            QTimer::singleShot(0, this, end);
        return;
    }
    run.count = int(importers.size());

    loadPanel();
    if (r.objectRun)
        setLabel(r.labelString.isEmpty() ? tr("Importing downloaded data...") : r.labelString);
    else
        setLabel(r.labelString.isEmpty() ? tr("Importing from %1").arg(QFileInfo(r.paths.first()).fileName())
                                         : r.labelString);
    showPanel(r);
    setProgress(-1);
    m_importQueue->setSuspended(true);
    if (r.progress)
        r.progress(0.0);
    clearNoteImportFlags();

    MainExecutor *executor = &lib->environment().mainExecutor();
    OperationQueue *queue = m_importQueue.get();
    std::shared_ptr<RunShared> shared = run.shared;
    const int count = run.count;
    const bool objectRun = r.objectRun;
    for (int index = 0; index < count; ++index) {
        std::shared_ptr<LKImporter> importer = importers[size_t(index)];
        importer->setManualCaseObjectID(r.importCase);
        // The files before this one are finished while it runs: its index is
        // the run's count of finished files, read without a race.
        importer->setImportProgressBlock([executor, self, runId, count, index, objectRun](double fraction) {
            executor->post([self, runId, count, index, objectRun, fraction] {
                if (!self || !self->m_run || self->m_run->id != runId)
                    return;
                const double value = objectRun ? fraction : (index + std::clamp(fraction, 0.0, 1.0)) / count;
                if (self->m_run->request->progress)
                    self->m_run->request->progress(value);
                self->setProgress(value);
            });
        });
        const QString path = objectRun ? QString() : r.paths.at(index);
        const QString label =
            r.labelString.isEmpty() ? tr("Importing from %1").arg(QFileInfo(path).fileName()) : r.labelString;
        const QVariant source = r.source;
        queue->addBlock([executor, queue, self, runId, shared, importer, path, source, label, lib, index,
                         count, objectRun](Operation &operation) {
            if (operation.isCancelled() || shared->over.load())
                return;
            if (!objectRun) {
                executor->post([self, runId, label] {
                    if (self && self->m_run && self->m_run->id == runId)
                        self->setLabel(label);
                });
            }
            Error error;
            bool ok = false;
            try {
                ok = objectRun ? importer->importFromSourceObject(source, lib, &error)
                               : importer->importFromPath(path, lib, &error);
            } catch (const std::exception &exception) {
                qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
                ok = false;
                error = unexpectedError();
            } catch (...) {
                qCWarning(lcImportExport).noquote() << "Exception thrown during import";
                ok = false;
                error = unexpectedError();
            }
            if (ok) {
                if (index == count - 1) {
                    executor->post([self, runId] {
                        if (self)
                            self->complete(runId);
                    });
                }
            } else {
                if (error.isNull())
                    error = unexpectedError();
                if (!shared->over.exchange(true)) {
                    queue->cancelAllOperations();
                    executor->post([self, runId, error] {
                        if (self)
                            self->failWithError(runId, error);
                    });
                }
            }
            shared->finished.fetch_add(1);
        });
    }
    m_importQueue->setSuspended(false);
}

void LKImportViewController::clearNoteImportFlags()
{
    LKLibrary *lib = m_run ? m_run->request->library : nullptr;
    ManagedObjectContext *context = lib ? lib->managedObjectContext() : nullptr;
    if (!context)
        return;
    Error error;
    const QList<ManagedObject *> flagged = context->executeFetchRequest(
        FetchRequest(LKNote::EntityName, Predicate::withFormat(QStringLiteral("wasInLastImport = YES"))),
        &error);
    for (ManagedObject *object : flagged) {
        if (auto *note = dynamic_cast<LKNote *>(object))
            note->setWasInLastImport(false);
    }
    lib->saveAndSync(false);
}

void LKImportViewController::complete(int runId)
{
    if (!m_run || m_run->id != runId)
        return;
    // The panel is a modal scope, and this is what closes it.
    m_run->request->library->environment().scheduler().schedule(
        CompletionDelay,
        [self = QPointer<LKImportViewController>(this), runId] {
            if (self)
                self->endRun(runId, true, {});
        },
        FireMode::Common, this);
}

void LKImportViewController::failWithError(int runId, const Error &error)
{
    m_importQueue->cancelAllOperations();
    endRun(runId, false, error);
}

void LKImportViewController::endRun(int runId, bool success, const Error &error)
{
    if (!m_run || m_run->id != runId)
        return;
    std::unique_ptr<Run> run = std::move(m_run);
    Request &r = *run->request;
    if (success) {
        if (r.progress)
            r.progress(1.0);
        if (r.completion)
            r.completion(true, {});
        r.library->saveAndSync(true);
        closeProgressSheet();
        r.library->environment().notificationCenter().post(DidCompleteImportNotification, this);
    } else {
        closeProgressSheet();
        if (r.progress)
            r.progress(1.0);
        if (r.completion)
            r.completion(false, error);
    }
    const auto next = [self = QPointer<LKImportViewController>(this)] {
        if (self)
            self->startNextRun();
    };
    if (r.library)
        r.library->environment().mainExecutor().post(next);
    else
        QTimer::singleShot(0, this, next);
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
    m_label->setMinimumWidth(320);
    m_progressIndicator = new QProgressBar(m_panel);
    m_progressIndicator->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_progressIndicator);
}

void LKImportViewController::showPanel(const Request &request)
{
    QWidget *host = request.hostWindow ? request.hostWindow->window() : nullptr;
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
    if (!m_modalScope)
        m_modalScope = std::make_unique<ModalScope>(request.library->environment().scheduler());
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

bool LKImportViewController::importQueueIsIdle() const
{
    return m_importQueue->operationCount() == 0;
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
