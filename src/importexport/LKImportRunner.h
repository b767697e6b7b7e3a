#pragma once

// Runs imports (LKImportRun.h), one run at a time, each importer on the
// serial import queue, with no window of its own: the app, the sample
// notes and the card store start runs here; the import sheet only shows
// them (it listens to the signals below).
//
//     LKImportRunner runner;
//     runner.start(std::move(run));     // or the settings and importFiles()
//     runner.cancel();                  // the running run stops at its next batch
//
// A run clears the last-import flags and saves without syncing, then runs
// one importer per path, one after another. 1.2 s after the last importer
// succeeds the library is saved and synced and DidCompleteImportNotification
// is posted; a failure or a cancel ends the run at once and saves nothing.
// Either way the completion runs exactly once, on the main thread.
//
// Beyond the plain order of events:
// - every path's importer is chosen before anything runs: a path that no
//   importer claims fails the whole run at once with error 400, nothing
//   imported and the completion called once;
// - one run at a time: a run started while another is going waits for it;
// - an exception thrown by an importer fails the run with error 0;
// - cancel() asks the running importer to stop at its next batch; the run
//   then ends as a failure with CancelledError (3072), nothing of it
//   imported, and the runs waiting behind it go on;
// - whatever an importer reports after its run ended (a late progress, a
//   late success) is dropped: each report names its run.
//
// The settings (library, host window, label, import case, migrating, HTML)
// are plain properties that a run does not reset; importFiles() and
// importSourceObject() make a run of them as they are when called.
//
// Threads: main thread only (the importers run on the import queue).

#include "foundation/Error.h"
#include "foundation/LongWork.h"
#include "importexport/LKImportRun.h"
#include "importexport/LKImporterRegistry.h"
#include "objectstore/ObjectID.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>

class QWidget;

namespace lk {

class LKLibrary;
class LKManualCase;
class OperationQueue;

class LKImportRunner : public QObject
{
    Q_OBJECT

public:
    using Completion = LKImportRun::Completion;
    using ProgressBlock = LKImportRun::ProgressBlock;

    static const QString DidCompleteImportNotification; // "LKImportViewControllerDidCompleteImport"
    // Seconds between the last importer's success and the run's completion.
    static constexpr double CompletionDelay = 1.2;
    // The error code (in LKErrorDomain) of a run ended by cancel().
    static constexpr int CancelledError = LKImporter::CancelledError;

    explicit LKImportRunner(QObject *parent = nullptr);
    ~LKImportRunner() override;

    // The importers paths are matched against; the standard ones unless set.
    const LKImporterRegistry &registry() const { return m_registry; }
    void setRegistry(LKImporterRegistry registry) { m_registry = std::move(registry); }
    // A new importer for the extension, given the HTML setting.
    std::unique_ptr<LKImporter> importerForFileType(const QString &extension) const;
    QStringList importFileTypes() const { return m_registry.importFileTypes(); }

    // Starts the run, or queues it behind the one going.
    void start(LKImportRun run);
    // Stops the running run at its importer's next batch; it ends as a
    // failure with CancelledError. Nothing when no run is going.
    void cancel();

    // cancel(), and the runs waiting behind it end as cancelled without
    // starting.
    void cancelAll();

    // The settings importFiles() and importSourceObject() take.
    virtual void setLibrary(LKLibrary *library) { m_library = library; }
    LKLibrary *library() const { return m_library; }
    virtual void setHostWindow(QWidget *window) { m_hostWindow = window; }
    QWidget *hostWindow() const { return m_hostWindow; }
    virtual void setLabelString(const QString &label) { m_labelString = label; }
    QString labelString() const { return m_labelString; }
    void setImportCase(LKManualCase *importCase);
    ObjectID importCaseObjectID() const { return m_importCase; }
    virtual void setMigratingLibrary(bool migrating) { m_migratingLibrary = migrating; }
    bool migratingLibrary() const { return m_migratingLibrary; }
    void setImportTextAsHTML(bool html) { m_importTextAsHTML = html; }
    bool importTextAsHTML() const { return m_importTextAsHTML; }

    virtual void importFiles(const QStringList &paths, Completion completion)
    {
        importFiles(paths, {}, std::move(completion));
    }
    void importFiles(const QStringList &paths, ProgressBlock progress, Completion completion);
    // One object that is not a file, with an importer made by the caller.
    virtual void importSourceObject(const QVariant &source, std::unique_ptr<LKImporter> importer,
                                    Completion completion);

    // A run is going; runs waiting behind it.
    bool isRunning() const { return bool(m_run); }
    int waitingRuns() const { return int(m_waiting.size()); }
    // The run going, for a display; null when none.
    const LKImportRun *currentRun() const;
    // No importer is running or queued (what tests wait for).
    bool importQueueIsIdle() const;

signals:
    // A run began: a display shows it (its host window, label).
    void runStarted(const LKImportRun &run);
    void labelChanged(const QString &label);
    // The overall fraction; -1 while not known.
    void progressChanged(double fraction);
    // The run is over: a display closes. On success after the completion
    // and the save, before the notification; on failure before the
    // completion.
    void runEnded(bool success, const Error &error);

private:
    struct Active;
    struct RunShared;
    // What one importer of a run needs on the import queue.
    struct ImporterJob
    {
        QPointer<LKImportRunner> self;
        int runId = 0;
        std::shared_ptr<RunShared> shared;
        std::shared_ptr<LKImporter> importer;
        bool objectRun = false;
        QString path;
        QVariant source;
        QString label;
        LKLibrary *library = nullptr;
        // The run's last importer: its success completes the run.
        bool last = false;
    };

    void startNextRun();
    void startRun(LKImportRun run);
    void endRunThatNeverRan(const Error &refusal);
    void beginRun();
    LKImporter::ProgressBlock progressBlockFor(int index, int count);
    void queueImporter(const std::shared_ptr<LKImporter> &importer, int index, int count);
    static void runImporter(const ImporterJob &job, OperationQueue &queue);
    void clearNoteImportFlags(LKLibrary *library);
    void complete(int runId);
    void failWithError(int runId, const Error &error);
    void endRun(int runId, bool success, const Error &error);

    LKImporterRegistry m_registry;
    std::unique_ptr<OperationQueue> m_importQueue;
    LKLibrary *m_library = nullptr;
    QPointer<QWidget> m_hostWindow;
    QString m_labelString;
    ObjectID m_importCase;
    bool m_migratingLibrary = false;
    bool m_importTextAsHTML = false;

    std::unique_ptr<Active> m_run;
    // Held from the first run started until no run is going or waiting.
    LongWork::Ticket m_busy;
    std::deque<LKImportRun> m_waiting;
    int m_nextRunId = 1;
};

} // namespace lk
