/*
 * Drives imports as a small state machine on the main thread: start() makes a run current or parks
 * it, startRun() picks the importers and queues one operation for each, and endRun() gives way to
 * the next run. Operations on the import queue never act on the runner directly; they post to the
 * main executor with the run's id, and a post whose run is no longer current is dropped. The two
 * threads share two atomic flags, over and cancelled, kept alive by shared pointers. A run with
 * nothing to import skips the queue and endRun() and completes from a timer.
 */
#include "importexport/LKImportRunner.h"

#include "importexport/LKImportJournal.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/predicate/Predicate.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace lk {

const QString LKImportRunner::DidCompleteImportNotification =
    QStringLiteral("LKImportViewControllerDidCompleteImport");

namespace {

// Without a path, as for an object run that has no importer, the general error comes back alone.
// With one, the details go into an underlying error beneath the same general text.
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
        // Types that differ only in case collapse into one ending: "TXT" and "txt" both give
        // ".txt", listed once.
        const QString ending = QStringLiteral(".") + type.toLower();
        if (!endings.contains(ending))
            endings.append(ending);
    }
    return error.withUnderlyingError(Error::withDescription(
        LKLibrary::ErrorDomain, 400,
        QObject::tr("\u201c%1\u201d is not a kind of file Larkspan imports. It imports files ending in %2.")
            .arg(QFileInfo(path).fileName(), endings.join(QStringLiteral(", ")))));
}

// Stands in wherever there is no better error: a run without a library, an exception, or an
// importer that fails without setting one.
Error unexpectedError()
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("An unexpected error occurred during the import."));
}

} // namespace

// What the import queue's operations of one run share with the main thread.
struct LKImportRunner::RunShared
{
    std::atomic<bool> over{false}; // ended: later operations do nothing
    // Has a pointer of its own because each importer is handed this flag by itself, without the
    // rest of the struct.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

struct LKImportRunner::Active
{
    // Posted callbacks compare this with the id they captured, so a late one can't act on the run
    // that came after.
    int id = 0;
    LKImportRun run;
    std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
};

LKImportRunner::LKImportRunner(QObject *parent)
    : QObject(parent), m_registry(LKImporterRegistry::standard()),
      m_importQueue(std::make_unique<OperationQueue>(QStringLiteral("com.tarnwick.larkspan.queue.import"), 1))
{
}

LKImportRunner::~LKImportRunner()
{
    // The flag goes first, so that the importer running now can stop at its next batch; otherwise
    // the wait below could last for the rest of its import.
    if (m_run)
        m_run->shared->cancelled->store(true);
    m_importQueue->cancelAllOperations();
    m_importQueue.reset(); // waits for the operation running now
}

// Null when no importer claims the extension. A run doesn't come through here: chooseImporters()
// asks the registry itself and applies the run's own copy of the settings.
std::unique_ptr<LKImporter> LKImportRunner::importerForFileType(const QString &extension) const
{
    std::unique_ptr<LKImporter> importer = m_registry.importerForFileType(extension);
    if (importer && importer->hasImportTextAsHTMLSetting())
        importer->setImportTextAsHTML(m_importTextAsHTML);
    return importer;
}

void LKImportRunner::setImportCase(LKManualCase *importCase)
{
    // The id is kept, not the object, since it travels with the importer to another thread. A null
    // case gives an empty id, which means no case.
    m_importCase = importCase ? importCase->objectID() : ObjectID();
}

const LKImportRun *LKImportRunner::currentRun() const
{
    return m_run ? &m_run->run : nullptr;
}

bool LKImportRunner::importQueueIsIdle() const
{
    return m_importQueue->operationCount() == 0;
}

void LKImportRunner::importFiles(const QStringList &paths, ProgressBlock progress, Completion completion)
{
    LKImportRun run;
    run.library = m_library;
    run.paths = paths;
    run.importCase = m_importCase;
    run.migratingLibrary = m_migratingLibrary;
    run.importTextAsHTML = m_importTextAsHTML;
    run.labelString = m_labelString;
    run.hostWindow = m_hostWindow;
    run.progress = std::move(progress);
    run.completion = std::move(completion);
    start(std::move(run));
}

void LKImportRunner::importSourceObject(const QVariant &source, std::unique_ptr<LKImporter> importer,
                                        Completion completion)
{
    LKImportRun run;
    run.library = m_library;
    run.source = source;
    // Shared from here on, because both the run and the queued job hold the importer. The HTML and
    // migrating settings are not copied: chooseImporters() takes an object run's importer as the
    // caller set it up.
    run.importer = std::move(importer);
    run.importCase = m_importCase;
    run.labelString = m_labelString;
    run.hostWindow = m_hostWindow;
    run.completion = std::move(completion);
    start(std::move(run));
}

void LKImportRunner::start(LKImportRun run)
{
    // A run also counts as current during the completion delay and while a refusal waits to be
    // delivered. Inside a completion m_run is already empty, so a run started there begins at
    // once, ahead of those waiting.
    if (m_run) {
        m_waiting.push_back(std::move(run));
        return;
    }
    startRun(std::move(run));
}

void LKImportRunner::cancel()
{
    if (!m_run)
        return;
    qCInfo(lcImportExport).noquote() << "Import cancelled";
    // Read before each importer starts and by the importer itself. Once the last importer has
    // succeeded nothing reads it, so a cancel during the completion delay leaves the run a
    // success.
    m_run->shared->cancelled->store(true);
    // An importer that is not running yet never starts; one running ends at
    // its next batch and reports the cancel as its failure.
}

void LKImportRunner::cancelAll()
{
    // The runs waiting never start: each ends as cancelled, in order.
    std::deque<LKImportRun> waiting = std::exchange(m_waiting, {});
    // The queue was emptied first, so a run that one of these completions starts is not cancelled
    // by this loop. They are called directly, before the running import has ended.
    for (LKImportRun &run : waiting) {
        if (run.completion)
            run.completion(false, LKImporter::cancelledError());
    }
    cancel();
}

void LKImportRunner::startNextRun()
{
    if (!m_run && m_waiting.empty())
        m_busy.reset();
    // A completion may have started a run of its own before this posted call arrives; the waiting
    // runs then stay queued until that one ends.
    if (m_run || m_waiting.empty())
        return;
    LKImportRun next = std::move(m_waiting.front());
    m_waiting.pop_front();
    startRun(std::move(next));
}

namespace {

// Every importer of a run, chosen before anything runs: a path that none
// claims refuses the run once, with nothing imported.
Error chooseImporters(const LKImporterRegistry &registry, const LKImportRun &run,
                      std::vector<std::shared_ptr<LKImporter>> &importers)
{
    // Checked first, because every later step of a run that goes ahead reaches its environment
    // through the library.
    if (!run.library)
        return unexpectedError();
    if (run.isObjectRun()) {
        if (!run.importer)
            return noImporterError();
        importers.push_back(run.importer);
        return {};
    }
    for (const QString &path : run.paths) {
        // suffix() is the text after the last dot, so "notes.tar.gz" is looked up as "gz".
        std::unique_ptr<LKImporter> importer = registry.importerForFileType(QFileInfo(path).suffix());
        if (!importer) {
            qCWarning(lcImportExport).noquote() << "No importer for" << path;
            importers.clear();
            return noImporterError(path, registry.importFileTypes());
        }
        if (importer->hasImportTextAsHTMLSetting())
            importer->setImportTextAsHTML(run.importTextAsHTML);
        if (importer->hasMigratingLibrarySetting())
            importer->setMigratingLibrary(run.migratingLibrary);
        importers.push_back(std::move(importer));
    }
    return {};
}

// Also called with an empty path for an object run, but runImporter() posts the label only for
// file runs, so that text is never shown.
QString fileLabel(const LKImportRun &run, const QString &path)
{
    return run.labelString.isEmpty() ? QObject::tr("Importing from %1").arg(QFileInfo(path).fileName())
                                     : run.labelString;
}

} // namespace

void LKImportRunner::startRun(LKImportRun request)
{
    // Set before any signal or callback can fire, so that a start() called from one of them waits
    // instead of starting a second run.
    m_run = std::make_unique<Active>();
    m_run->id = m_nextRunId++;
    m_run->run = std::move(request);
    // Quitting waits for the runs, this one and those behind it, or stops
    // them all.
    if (LKLibrary *lib = m_run->run.library; !m_busy && lib) {
        QPointer<LKImportRunner> self(this);
        m_busy = LongWork::of(lib->environment()).begin(tr("import"), [self] {
            if (self)
                self->cancelAll();
        });
    }

    std::vector<std::shared_ptr<LKImporter>> importers;
    const Error refusal = chooseImporters(m_registry, m_run->run, importers);
    // No refusal and no importers means an empty path list, which counts as a success with nothing
    // to do.
    if (!refusal.isNull() || importers.empty()) {
        endRunThatNeverRan(refusal);
        return;
    }
    // No importer may start before beginRun() is done: its sweep deletes the notes a journal
    // names, and would do so to a journal still being written. The queue is released once the
    // whole run is in it.
    m_importQueue->setSuspended(true);
    beginRun();
    const int count = int(importers.size());
    for (int index = 0; index < count; ++index)
        queueImporter(importers[size_t(index)], index, count);
    m_importQueue->setSuspended(false);
}

// A run refused before anything ran, or with nothing to import (which
// completes at once); either way after the caller returned.
void LKImportRunner::endRunThatNeverRan(const Error &refusal)
{
    QPointer<LKImportRunner> self(this);
    // The run is dropped at once, so isRunning() is false before the completion is called. No
    // signal is emitted, nothing is saved and no notification is posted.
    if (refusal.isNull()) {
        Completion completion = m_run->run.completion;
        m_run.reset();
        QTimer::singleShot(0, this, [self, completion] {
            if (completion)
                completion(true, {});
            if (self)
                self->startNextRun();
        });
        return;
    }
    // A refused run stays current until the post arrives, so runs started meanwhile wait. It ends
    // through endRun(), which emits runEnded though runStarted was never emitted for it; a display
    // has to cope with that.
    const int runId = m_run->id;
    const auto end = [self, runId, refusal] {
        if (self)
            self->endRun(runId, false, refusal);
    };
    // Without a library there is no environment to take an executor from, so a zero timer delivers
    // the end.
    if (LKLibrary *library = m_run->run.library)
        library->environment().mainExecutor().post(end);
    else
        QTimer::singleShot(0, this, end);
}

// Shows the run and readies the library: what an import killed between its
// batches left is taken out first, and the last import's flags are cleared.
void LKImportRunner::beginRun()
{
    const LKImportRun &r = m_run->run;
    // first() has an element here: a file run gets this far only with at least one importer, and
    // there is one importer per path.
    emit labelChanged(r.isObjectRun()
                          ? (r.labelString.isEmpty() ? tr("Importing downloaded data...") : r.labelString)
                          : fileLabel(r, r.paths.first()));
    emit runStarted(r);
    emit progressChanged(-1);
    if (r.progress)
        r.progress(0.0);
    // A failed sweep is only logged; the new import goes ahead.
    if (Error swept; !LKImportJournal::sweep(r.library, &swept))
        qCWarning(lcImportExport).noquote()
            << "An unfinished import could not be removed:" << swept.toString();
    clearNoteImportFlags(r.library);
}

// The importer's reports, posted to the main thread as fractions of the
// whole run. The files before this one are finished while it runs: its
// index is the run's count of finished files. A report that arrives after
// its run ended names a run that is gone and is dropped.
LKImporter::ProgressBlock LKImportRunner::progressBlockFor(int index, int count)
{
    // Looked up now, on the main thread, because the block is called on the import queue, where
    // m_run must not be read.
    MainExecutor *executor = &m_run->run.library->environment().mainExecutor();
    QPointer<LKImportRunner> self(this);
    const int runId = m_run->id;
    const bool objectRun = m_run->run.isObjectRun();
    return [executor, self, runId, count, index, objectRun](double fraction) {
        executor->post([self, runId, count, index, objectRun, fraction] {
            if (!self || !self->m_run || self->m_run->id != runId)
                return;
            // For the third of four files at one half this is (2 + 0.5) / 4 = 0.625. The clamp
            // keeps a file within its own quarter; an object run's fraction passes through
            // unchanged.
            const double value = objectRun ? fraction : (index + std::clamp(fraction, 0.0, 1.0)) / count;
            if (self->m_run->run.progress)
                self->m_run->run.progress(value);
            emit self->progressChanged(value);
        });
    };
}

void LKImportRunner::queueImporter(const std::shared_ptr<LKImporter> &importer, int index, int count)
{
    const LKImportRun &r = m_run->run;
    importer->setManualCaseObjectID(r.importCase);
    importer->setCancellationFlag(m_run->shared->cancelled);
    importer->setImportProgressBlock(progressBlockFor(index, count));
    // The job holds copies of what the operation needs, so it doesn't depend on m_run, which
    // belongs to the main thread.
    ImporterJob job;
    job.self = this;
    job.runId = m_run->id;
    job.shared = m_run->shared;
    job.importer = importer;
    job.objectRun = r.isObjectRun();
    job.path = job.objectRun ? QString() : r.paths.at(index);
    job.source = r.source;
    job.label = fileLabel(r, job.path);
    job.library = r.library;
    job.last = index == count - 1;
    // The raw pointer stays valid inside the block because the runner's destructor waits for the
    // running operation before the queue is gone.
    OperationQueue *queue = m_importQueue.get();
    queue->addBlock([job, queue](Operation &operation) {
        // The user's cancel is deliberately not tested here: the operation must still reach
        // runImporter(), which reports the cancel as the failure that ends the run.
        if (operation.isCancelled() || job.shared->over.load())
            return;
        runImporter(job, *queue);
    });
}

// On the import queue: one importer's import, and what follows from it.
void LKImportRunner::runImporter(const ImporterJob &job, OperationQueue &queue)
{
    MainExecutor *executor = &job.library->environment().mainExecutor();
    const QPointer<LKImportRunner> self = job.self;
    const int runId = job.runId;
    // An object run has one label, already sent by beginRun().
    if (!job.objectRun) {
        executor->post([self, runId, label = job.label] {
            if (self && self->m_run && self->m_run->id == runId)
                emit self->labelChanged(label);
        });
    }
    Error error;
    bool ok = false;
    if (job.shared->cancelled->load()) {
        error = LKImporter::cancelledError();
    } else {
        // Nothing may be thrown out of the operation. The exception's text goes to the log, and
        // the run ends with the general error.
        try {
            ok = job.objectRun ? job.importer->importFromSourceObject(job.source, job.library, &error)
                               : job.importer->importFromPath(job.path, job.library, &error);
        } catch (const std::exception &exception) {
            qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
            ok = false;
            error = unexpectedError();
        } catch (...) {
            qCWarning(lcImportExport).noquote() << "Exception thrown during import";
            ok = false;
            error = unexpectedError();
        }
    }
    // An importer that finished before it saw the cancel has saved its
    // notes: the run goes on to its next importer, which stops.
    if (ok) {
        // An earlier importer's success posts nothing; the serial queue simply moves on to the
        // next operation.
        if (job.last) {
            executor->post([self, runId] {
                if (self)
                    self->complete(runId);
            });
        }
        return;
    }
    // For instance, the base importFromPath() returns false with an empty error.
    if (error.isNull())
        error = unexpectedError();
    // exchange() lets just the first failure through, so one end is posted for the run; operations
    // that begin later see the flag and return.
    if (!job.shared->over.exchange(true)) {
        queue.cancelAllOperations();
        executor->post([self, runId, error] {
            if (self)
                self->failWithError(runId, error);
        });
    }
}

void LKImportRunner::clearNoteImportFlags(LKLibrary *library)
{
    ManagedObjectContext *context = library ? library->managedObjectContext() : nullptr;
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
    library->saveAndSync(false);
}

void LKImportRunner::complete(int runId)
{
    // The run remains current through the delay, holding back the waiting ones, and endRun()
    // checks the id again when the delay is over.
    if (!m_run || m_run->id != runId)
        return;
    // A display's panel is a modal scope; this fires through it.
    m_run->run.library->environment().scheduler().schedule(
        CompletionDelay,
        [self = QPointer<LKImportRunner>(this), runId] {
            if (self)
                self->endRun(runId, true, {});
        },
        FireMode::Common, this);
}

void LKImportRunner::failWithError(int runId, const Error &error)
{
    if (!m_run || m_run->id != runId)
        return;
    // This can't hit another run's operations: those are queued only after m_run has been emptied.
    m_importQueue->cancelAllOperations();
    endRun(runId, false, error);
}

void LKImportRunner::endRun(int runId, bool success, const Error &error)
{
    if (!m_run || m_run->id != runId)
        return;
    // Moved out before any callback, so that a completion sees no current run and may start one.
    // The local keeps r valid until this function returns.
    std::unique_ptr<Active> active = std::move(m_run);
    active->shared->over.store(true);
    LKImportRun &r = active->run;
    if (success) {
        if (r.progress)
            r.progress(1.0);
        // Called before the save, so changes the completion makes in the library are saved and
        // synced with the import.
        if (r.completion)
            r.completion(true, {});
        // Not null on success, since chooseImporters() refuses a run without a library.
        r.library->saveAndSync(true);
        emit runEnded(true, {});
        r.library->environment().notificationCenter().post(DidCompleteImportNotification, this);
    } else {
        emit runEnded(false, error);
        // A failed run reports 1.0 as well, so full progress is no sign of success.
        if (r.progress)
            r.progress(1.0);
        if (r.completion)
            r.completion(false, error);
    }
    // Posted instead of called, so the next run begins only after this one's callbacks have
    // returned.
    const auto next = [self = QPointer<LKImportRunner>(this)] {
        if (self)
            self->startNextRun();
    };
    if (r.library)
        r.library->environment().mainExecutor().post(next);
    else
        QTimer::singleShot(0, this, next);
}

} // namespace lk
