#pragma once

// The export sheet: the user picks a format, what to export (the cases
// ticked in a tree of all their cases, or the notes selected in the main
// window) and the format's options, then a destination; the library is
// saved and the exporter runs on the serial export queue, in a child
// context of the main context made there, under a progress sheet.
//
//     exporter.setLibrary(library);
//     exporter.setHostWindow(window);
//     exporter.setSelectedCases(casesSelectedInTheSourceList);  // start ticked
//     exporter.setSelectedNotes(notesSelectedInTheBrowser);
//     exporter.showExportSheet();
//
// Formats are numbered as in the format pop-up (1 study archive, 2 the
// program's own archive, 3 comma- and 4 tab-delimited text, 5 JPEG and 6
// PNG slide images); the sheet offers a format only when its exporter
// exists (availableFormats).
//
// The completion runs exactly once on the main thread. Objects deleted
// while the sheet was open are left out of the export. An exception thrown
// by an exporter fails the export with code 0 "An unexpected error
// occurred during the export.".
//
// Threads: main thread only (the exporter runs on the export queue).

#include "foundation/Error.h"
#include "foundation/LongWork.h"
#include "importexport/LKCaseSelectionViewRow.h"
#include "importexport/LKExporter.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKProgressPanelController.h"
#include "ui/kit/LKViewController.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace lk {

class AlertPresenter;
class LKCase;
class LKLibrary;
class LKManagedObjectContext;
class LKNote;
class ModalScope;
class OperationQueue;

class LKExportViewController : public LKViewController
{
    Q_OBJECT

public:
    using Completion = std::function<void(bool success, const Error &error)>;
    using ProgressBlock = std::function<void(double fraction)>;

    explicit LKExportViewController(QObject *parent = nullptr);
    ~LKExportViewController() override;

    void setHostWindow(QWidget *window) { m_hostWindow = window; }
    QWidget *hostWindow() const { return m_hostWindow; }
    void setSelectedCases(const QList<LKCase *> &cases);
    void setSelectedNotes(const QList<LKNote *> &notes);
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }

    // The options sheet; export() and cancel() are its two buttons.
    void showExportSheet(QObject *sender = nullptr);
    void exportSelection(QObject *sender = nullptr);
    void cancel(QObject *sender = nullptr);
    void exportToPath(const QString &path, ProgressBlock progress, Completion completion);

    // A new exporter for the chosen format; null when none exists.
    std::unique_ptr<LKExporter> exporterForSelectedFormat() const;
    // Makes the exporter of each run in place of exporterForSelectedFormat()
    // (tests hand in one that fails or throws); an empty one restores it.
    using ExporterFactory = std::function<std::unique_ptr<LKExporter>()>;
    void setExporterFactory(ExporterFactory factory) { m_exporterFactory = std::move(factory); }
    static std::unique_ptr<LKExporter> exporterForFormat(unsigned format, bool exportHTMLText = false);
    static QList<unsigned> availableFormats();

    unsigned exportFormat() const { return m_exportFormat; }
    void setExportFormat(unsigned format);
    unsigned exportSelectionType() const { return m_exportSelectionType; }
    void setExportSelectionType(unsigned type);
    bool exportHTMLText() const { return m_exportHTMLText; }
    void setExportHTMLText(bool html) { m_exportHTMLText = html; }
    unsigned imageDimensions() const { return m_imageDimensions; }
    void setImageDimensions(unsigned pixels);

    // One row per root user case, with their children.
    QList<LKCaseSelectionViewRow *> rootCaseSelectionRows() const;
    // The ticked cases, depth first, pre-order, that still exist.
    QList<LKCase *> selectedCasesInOutlineView() const;
    // The name the save panel proposes.
    QString proposedFileName() const;

    QDialog *panel() const { return m_panel; }
    // The export's progress panel, made by the first export; null before.
    QDialog *progressPanel() const { return m_progressPanel ? m_progressPanel->window() : nullptr; }
    QFileDialog *savePanel() const { return m_savePanel; }
    QTreeWidget *caseSelectionOutlineView() const { return m_outline; }
    QComboBox *formatPopUp() const { return m_formatPopUp; }
    QComboBox *imageSizePopUp() const { return m_imageSizePopUp; }
    // The line under the stacks that says what the chosen format keeps.
    QLabel *formatExplanation() const { return m_formatExplanation; }
    static QString explanationForFormat(unsigned format);
    bool exportQueueIsIdle() const;

signals:
    void panelShown(QDialog *panel);

private:
    void loadSheet();
    QFormLayout *makeOptionsForm();
    void connectSheet(QDialogButtonBox *buttons);
    void rebuildOutline();
    void syncOutlineFromRows();
    void updateRowSelectionStates();
    void showProgressPanel(const QString &message);
    void showProgress(int exportId, double fraction);
    static bool runExport(LKExporter &exporter, const QList<ObjectID> &ids, bool cases, const QString &path,
                          LKManagedObjectContext *main, LKLibrary *lib, Error *error);
    void complete(int exportId);
    void failWithError(int exportId, const Error &error);
    void closeProgressSheet();
    void placeSheet(QDialog *sheet);

    std::unique_ptr<OperationQueue> m_exportQueue;
    AlertPresenter *m_alertPresenter = nullptr;
    QPointer<QWidget> m_hostWindow;
    QList<ObjectID> m_selectedCases;
    QList<ObjectID> m_selectedNotes;
    std::vector<std::unique_ptr<LKCaseSelectionViewRow>> m_rows;
    unsigned m_exportSelectionType = 1;
    unsigned m_exportFormat = 2;
    unsigned m_imageDimensions = 600;
    bool m_exportHTMLText = false;
    ExporterFactory m_exporterFactory;

    Completion m_completion;
    ProgressBlock m_progress;
    int m_exportId = 0;
    bool m_exporting = false;
    LongWork::Ticket m_busy;

    QPointer<QDialog> m_panel;
    QComboBox *m_formatPopUp = nullptr;
    QCheckBox *m_exportHTMLOption = nullptr;
    QComboBox *m_imageSizePopUp = nullptr;
    QLabel *m_formatExplanation = nullptr;
    QButtonGroup *m_selectionTypeButtons = nullptr;
    QTreeWidget *m_outline = nullptr;
    QPointer<QFileDialog> m_savePanel;
    std::unique_ptr<LKProgressPanelController> m_progressPanel;
    std::unique_ptr<ModalScope> m_modalScope;
    bool m_syncingOutline = false;
};

} // namespace lk
