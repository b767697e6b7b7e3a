#pragma once

// The one import road of the program: the Import command, files opened
// with the program, the first-start migration, the sample notes and the
// card-set store all import through this controller.
//
//     importer.setLibrary(library);
//     importer.setHostWindow(window);            // null: a centred, application-modal panel
//     importer.setLabelString(tr("Importing...")); // empty: "Importing from <file>"
//     importer.importFiles(paths, [](bool success, const Error &error) { ... });
//
// A run clears the last-import flags and saves without syncing, then runs
// one importer per path, one after another, on the serial import queue
// while a progress panel is shown on the host window. 1.2 s after the last
// importer succeeds the library is saved and synced, the panel closes and
// DidCompleteImportNotification is posted; a failure closes the panel at
// once and saves nothing. Either way the completion runs exactly once, on
// the main thread.
//
// Beyond the plain order of events:
// - every path's importer is chosen before anything runs: a path that no
//   importer claims fails the whole run at once with error 400, nothing
//   imported and the completion called once;
// - one run at a time: a run asked for while another is going waits for
//   it, with its own callbacks and its own settings (host window, label,
//   import case, migrating, HTML) as they were when it was asked for;
// - an exception thrown by an importer fails the run with error 0.
//
// The settings are plain properties that a run does not reset: each caller
// sets them before its run. Threads: main thread only (the importers run
// on the import queue).

#include "foundation/Error.h"
#include "importexport/LKImporterRegistry.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKViewController.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>

#include <QDialog>
#include <QFileDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QWidget;

namespace lk {

class AlertPresenter;
class LKManualCase;
class ModalScope;
class OperationQueue;

class LKImportViewController : public LKViewController
{
    Q_OBJECT

public:
    using Completion = std::function<void(bool success, const Error &error)>;
    using ProgressBlock = std::function<void(double fraction)>;

    static const QString DidCompleteImportNotification; // "LKImportViewControllerDidCompleteImport"
    // Seconds between the last importer's success and the run's completion.
    static constexpr double CompletionDelay = 1.2;

    explicit LKImportViewController(QObject *parent = nullptr);
    ~LKImportViewController() override;

    // The importers paths are matched against; the standard ones unless set.
    const LKImporterRegistry &registry() const { return m_registry; }
    void setRegistry(LKImporterRegistry registry) { m_registry = std::move(registry); }
    std::unique_ptr<LKImporter> importerForFileType(const QString &extension) const;
    QStringList importFileTypes() const { return m_registry.importFileTypes(); }

    // Where the Import command presents a failure; none: not presented.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }

    // The Import command: an open panel on the host window for the files to
    // import, with the option of reading text as HTML.
    void showImportSheet(QObject *sender = nullptr);
    QFileDialog *openPanel() const { return m_openPanel; }

    virtual void importFiles(const QStringList &paths, Completion completion)
    {
        importFiles(paths, {}, completion);
    }
    void importFiles(const QStringList &paths, ProgressBlock progress, Completion completion);
    // One object that is not a file, with an importer made by the caller.
    void importSourceObject(const QVariant &source, std::unique_ptr<LKImporter> importer,
                            Completion completion);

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

    // A run is going (its panel is up); runs waiting behind it.
    bool isRunning() const { return bool(m_run); }
    int waitingRuns() const { return int(m_waiting.size()); }
    // No importer is running or queued (what tests wait for).
    bool importQueueIsIdle() const;

    // The progress panel (made by the first run), its label and bar; the
    // bar's value as a fraction, -1 while indeterminate.
    QDialog *panel() const { return m_panel; }
    QString panelLabel() const;
    double panelProgress() const;

signals:
    void panelShown(QDialog *panel);

private:
    struct Request;
    struct Run;

    void enqueue(std::unique_ptr<Request> request);
    void startNextRun();
    void startRun(std::unique_ptr<Request> request);
    void clearNoteImportFlags();
    void loadPanel();
    void showPanel(const Request &request);
    void closeProgressSheet();
    void setLabel(const QString &text);
    void setProgress(double fraction);
    void complete(int runId);
    void failWithError(int runId, const Error &error);
    void endRun(int runId, bool success, const Error &error);

    LKImporterRegistry m_registry;
    std::unique_ptr<OperationQueue> m_importQueue;
    AlertPresenter *m_alertPresenter = nullptr;
    QPointer<QWidget> m_hostWindow;
    QString m_labelString;
    ObjectID m_importCase;
    bool m_migratingLibrary = false;
    bool m_importTextAsHTML = false;

    std::unique_ptr<Run> m_run;
    std::deque<std::unique_ptr<Request>> m_waiting;
    int m_nextRunId = 1;

    QPointer<QFileDialog> m_openPanel;
    QCheckBox *m_htmlOption = nullptr;
    QPointer<QDialog> m_panel;
    QLabel *m_label = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    std::unique_ptr<ModalScope> m_modalScope;
};

} // namespace lk
