#pragma once

// File > Print...: the notes selected in the main window (or the notes of
// its selected stacks) printed as slides in one of fifteen layouts.
//
//     printer.setLibrary(library);
//     printer.setHostWindow(mainWindow);
//     printer.setSelectedCases(cases);
//     printer.setSelectedNotes(notes);
//     printer.showPrintSheet();        // window-modal print dialog
//
// The print dialog is Qt's own, with an extra tab, "Slide Layout": the
// gallery of layouts, the source (selected notes or selected stacks), the
// appearance (full colour or black and white), the summary and a preview.
// Any change of layout, source, appearance or selection lays the notes out
// again (a new LKSlidePrintLayoutManager) and refreshes the preview and
// summary. Printing runs on the main thread page by page under the kit's
// progress panel and can be cancelled; a failure is shown as an alert.
//
// Selections are held as object ids: a note deleted while the dialog is
// open is left out. With nothing to print there is no job at all and the
// tab says so.
//
// The choices (layout, source, appearance) stay from one job to the next.
// A layout number outside the table (a stale setting) falls back to 0.
//
// Threads: main thread only.

#include "foundation/Error.h"
#include "importexport/print/LKSlidePrintView.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKProgressPanelController.h"
#include "ui/kit/LKViewController.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QPrintDialog>

#include <memory>

class QComboBox;
class QLabel;
class QListView;
class QPrintPreviewWidget;
class QPrinter;
class QStandardItemModel;
class QStackedWidget;

namespace lk {

class AlertPresenter;
class LKCase;
class LKNote;
class ModalScope;

class LKPrintViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKPrintViewController(QObject *parent = nullptr);
    ~LKPrintViewController() override;

    void setHostWindow(QWidget *window) { m_hostWindow = window; }
    QWidget *hostWindow() const { return m_hostWindow; }
    void setSelectedCases(const QList<LKCase *> &cases);
    void setSelectedNotes(const QList<LKNote *> &notes);
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }

    int printLayout() const { return m_printLayout; }
    // Stores the value only (the gallery lays out after setting it).
    void setPrintLayout(int layout) { m_printLayout = layout; }
    // Chooses a layout as the gallery does: stores it and lays out again.
    void selectPrintLayout(int layout);
    int printSource() const { return m_printSource; }
    // Each lays out again when the value changes.
    void setPrintSource(int source);
    int slideAppearance() const { return m_slideAppearance; }
    void setSlideAppearance(int appearance);

    // The notes to print: source 0 the selected notes, 1 the notes of the
    // leaf stacks of the selected cases; none else. Deleted ones are left
    // out.
    QList<LKNote *> notes() const;
    // Lays the notes out again into the print view (made when missing).
    void updateView();
    LKSlidePrintView *printView() const { return m_printView.get(); }
    // Layout, Rows, Columns, Appearance, Note Source, Number of Notes.
    QList<QPair<QString, QString>> localizedSummaryItems() const;
    // ":/images/print/<name>Icon.png".
    static QString pathForLayoutWithTitle(const QString &iconName);

    // The print dialog with the "Slide Layout" tab; returns at once.
    void showPrintSheet(QObject *sender = nullptr);
    // Prints the current choices into a PDF file, through the same job as
    // the dialog's Print button; false with an error when nothing was
    // printed (no notes, a file that cannot be written) or it was
    // cancelled. With `showProgress` the progress panel is shown and can
    // cancel.
    bool printToFile(const QString &path, Error *error = nullptr, bool showProgress = false);
    // Prints onto a configured printer (the dialog's, after Print).
    bool printWithPrinter(QPrinter &printer, Error *error, bool showProgress);

    // The Cancel of the progress panel of the job in progress.
    void cancelPrinting();
    // The printer the dialog sets up and the preview shows.
    QPrinter &printer();

    // The tab, made on first use; its parts, for tests.
    QWidget *loadView() override;
    QListView *galleryView() const { return m_gallery; }
    QComboBox *sourcePopUp() const { return m_sourcePopUp; }
    QComboBox *appearancePopUp() const { return m_appearancePopUp; }
    QPrintPreviewWidget *previewWidget() const { return m_preview; }
    QLabel *nothingToPrintLabel() const { return m_nothingLabel; }
    // How many times the notes were laid out; for tests.
    int layoutCount() const { return m_layoutCount; }
    // The preview draws this many pages at most (the job prints them all).
    static constexpr unsigned PreviewPageLimit = 24;

signals:
    void printSheetShown(QPrintDialog *dialog);
    // A page of a print job is done.
    void pagePrinted(int done, int total);
    // A print job is over: printed, failed or cancelled.
    void printFinished(bool success);

private:
    void refreshSummaryAndPreview();
    void paintPreview(QPrinter *printer);

    AlertPresenter *m_alertPresenter = nullptr;
    QPointer<QWidget> m_hostWindow;
    QList<ObjectID> m_selectedCases;
    QList<ObjectID> m_selectedNotes;
    int m_printLayout = 0;
    int m_printSource = 0;
    int m_slideAppearance = 0;
    int m_numberOfNotes = 0;
    int m_layoutCount = 0;
    std::unique_ptr<LKSlidePrintView> m_printView;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<ModalScope> m_modalScope;
    QPointer<LKProgressPanelController> m_printPanel;

    QPointer<QPrintDialog> m_dialog;
    QListView *m_gallery = nullptr;
    QStandardItemModel *m_galleryModel = nullptr;
    QComboBox *m_sourcePopUp = nullptr;
    QComboBox *m_appearancePopUp = nullptr;
    QList<QLabel *> m_summaryValues;
    QPrintPreviewWidget *m_preview = nullptr;
    QLabel *m_nothingLabel = nullptr;
    QStackedWidget *m_previewStack = nullptr;
    bool m_updatingControls = false;
};

} // namespace lk
