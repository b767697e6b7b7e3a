#pragma once

// The import sheet: the Import command's open panel, and the progress
// panel that shows the runs of an import runner (LKImportRunner.h) while
// they go, with a Cancel button. The runs themselves need no sheet: the
// app, the sample notes and the card store start them on the runner, and
// a sheet made on that runner shows them.
//
//     LKImportRunner runner;
//     LKImportViewController sheet(runner);     // shows every run of runner
//     sheet.setLibrary(library);
//     sheet.setHostWindow(window);
//     sheet.showImportSheet();                  // the Import command
//
// The run operations and settings below are the runner's, forwarded, so
// that the sheet can be driven as the runner is. The panel (the kit's
// progress panel, with Cancel) is window-modal on each run's host window,
// or shown centred and application-modal when the run has none; its label
// is plain text (file names and card-set titles are shown as they are,
// never as markup).
//
// Threads: main thread only.

#include "foundation/Error.h"
#include "importexport/LKImportRunner.h"
#include "importexport/LKImporterRegistry.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKProgressPanelController.h"
#include "ui/kit/LKViewController.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <memory>

#include <QDialog>
#include <QFileDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace lk {

class AlertPresenter;
class LKManualCase;
class ModalScope;

class LKImportViewController : public LKViewController
{
    Q_OBJECT

public:
    using Completion = LKImportRunner::Completion;
    using ProgressBlock = LKImportRunner::ProgressBlock;

    static inline const QString &DidCompleteImportNotification =
        LKImportRunner::DidCompleteImportNotification;
    static constexpr double CompletionDelay = LKImportRunner::CompletionDelay;

    // A sheet with a runner of its own.
    explicit LKImportViewController(QObject *parent = nullptr);
    // A sheet showing the runs of `runner`, which must outlive it.
    explicit LKImportViewController(LKImportRunner &runner, QObject *parent = nullptr);
    ~LKImportViewController() override;

    LKImportRunner &runner() const { return *m_runner; }

    const LKImporterRegistry &registry() const { return m_runner->registry(); }
    void setRegistry(LKImporterRegistry registry) { m_runner->setRegistry(std::move(registry)); }
    std::unique_ptr<LKImporter> importerForFileType(const QString &extension) const
    {
        return m_runner->importerForFileType(extension);
    }
    QStringList importFileTypes() const { return m_runner->importFileTypes(); }

    // Where the Import command presents a failure; none: not presented.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }

    // The Import command: an open panel on the host window for the files to
    // import, with the option of reading text as HTML.
    void showImportSheet(QObject *sender = nullptr);
    QFileDialog *openPanel() const { return m_openPanel; }

    void importFiles(const QStringList &paths, Completion completion)
    {
        m_runner->importFiles(paths, std::move(completion));
    }
    void importFiles(const QStringList &paths, ProgressBlock progress, Completion completion)
    {
        m_runner->importFiles(paths, std::move(progress), std::move(completion));
    }
    void importSourceObject(const QVariant &source, std::unique_ptr<LKImporter> importer,
                            Completion completion)
    {
        m_runner->importSourceObject(source, std::move(importer), std::move(completion));
    }
    // The panel's Cancel button.
    void cancel() { m_runner->cancel(); }

    void setLibrary(LKLibrary *library) override;
    void setHostWindow(QWidget *window) { m_runner->setHostWindow(window); }
    QWidget *hostWindow() const { return m_runner->hostWindow(); }
    void setLabelString(const QString &label) { m_runner->setLabelString(label); }
    QString labelString() const { return m_runner->labelString(); }
    void setImportCase(LKManualCase *importCase) { m_runner->setImportCase(importCase); }
    ObjectID importCaseObjectID() const { return m_runner->importCaseObjectID(); }
    void setMigratingLibrary(bool migrating) { m_runner->setMigratingLibrary(migrating); }
    bool migratingLibrary() const { return m_runner->migratingLibrary(); }
    void setImportTextAsHTML(bool html) { m_runner->setImportTextAsHTML(html); }
    bool importTextAsHTML() const { return m_runner->importTextAsHTML(); }

    bool isRunning() const { return m_runner->isRunning(); }
    int waitingRuns() const { return m_runner->waitingRuns(); }
    bool importQueueIsIdle() const { return m_runner->importQueueIsIdle(); }

    // The progress panel (made by the first run), its label and bar; the
    // bar's value as a fraction, -1 while indeterminate.
    QDialog *panel() const { return m_progressPanel ? m_progressPanel->window() : nullptr; }
    QString panelLabel() const { return m_progressPanel ? m_progressPanel->message() : QString(); }
    double panelProgress() const { return m_fraction; }
    QPushButton *cancelButton() const { return m_progressPanel ? m_progressPanel->cancelButton() : nullptr; }
    // The line under the bar that says the program ends after the import
    // (shown while a quit waits for it; null until first needed).
    QLabel *quitNote() const { return m_progressPanel ? m_progressPanel->noteLabel() : nullptr; }

signals:
    void panelShown(QDialog *panel);

private:
    void connectRunner();
    void loadPanel();
    void showPanel(const LKImportRun &run);
    void closeProgressSheet();
    void setLabel(const QString &text);
    void setProgress(double fraction);

    std::unique_ptr<LKImportRunner> m_ownRunner;
    LKImportRunner *m_runner = nullptr;
    AlertPresenter *m_alertPresenter = nullptr;

    QPointer<QFileDialog> m_openPanel;
    QCheckBox *m_htmlOption = nullptr;
    std::unique_ptr<LKProgressPanelController> m_progressPanel;
    double m_fraction = -1;
    QMetaObject::Connection m_quitNoteWatch;
    std::unique_ptr<ModalScope> m_modalScope;
};

} // namespace lk
