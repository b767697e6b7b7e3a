/*
 * Adds a slide layout tab to Qt's print dialog and sends the laid-out slides to a printer or a PDF
 * file. The controls store a choice and call updateView(), which turns the stored object ids back
 * into notes, runs a short-lived layout manager over them and hands its frames to m_printView. The
 * summary, the preview and the print job read that one print view. It is dropped when the dialog
 * finishes, and printWithPrinter() makes it again when it is missing. The dialog and the preview
 * share one printer, whose page layout printToFile() borrows.
 */
#include "importexport/print/LKPrintViewController.h"

#include "foundation/LongWork.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "importexport/LKExporter.h"
#include "importexport/print/LKSlidePrintLayoutManager.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace lk {

namespace {

// Holds the layout number of a gallery item. The selection handler reads it from here, while
// refreshSummaryAndPreview() goes the other way and uses the number as the row.
constexpr int LayoutRole = Qt::UserRole + 1;

// Failures of begin() and of finish() both come through here, so they share the domain and code 0
// and differ in the description alone.
Error printError(const QString &description)
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0, description,
                                  QObject::tr("Check the printer or the file's folder, then print again."));
}

// A gallery entry: the layout's icon above its title, framed by a dashed
// light grey rounded border while it is the chosen one.
class GalleryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // loadView() derives the gallery's minimum width from this: 112 * 3 + 40 = 376 pixels, three
    // cells and some room for spacing.
    static constexpr int ItemWidth = 112;
    static constexpr int ItemHeight = 124;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {ItemWidth, ItemHeight};
    }

    // Paints the whole cell without calling the base class, so the style's own selection highlight
    // does not appear beside the dashed frame.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the outline, so the inset keeps the stroke inside the
        // cell.
        const QRectF frame = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (option.state & QStyle::State_Selected) {
            QPen pen(QColor(Qt::lightGray), 2);
            pen.setDashPattern({8.0 / 2, 4.0 / 2}); // in pen widths: 8 and 4 points
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(frame, 10, 10);
        }
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // In a 112 by 124 cell at the origin the icon starts at x = (112 - 64) / 2 = 24 and y = 8.
        // Its bottom() is 71, as QRect counts the last pixel, so the title box starts at 75 and is
        // 123 - 71 - 8 = 44 high.
        const QRect iconRect(option.rect.left() + (option.rect.width() - 64) / 2, option.rect.top() + 8, 64,
                             64);
        icon.paint(painter, iconRect);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect text(option.rect.left() + 4, iconRect.bottom() + 4, option.rect.width() - 8,
                         option.rect.bottom() - iconRect.bottom() - 8);
        painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

LKPrintViewController::LKPrintViewController(QObject *parent) : LKViewController(parent)
{
    setTitle(tr("Slide Layout"));
}

LKPrintViewController::~LKPrintViewController()
{
    // While the dialog is open the pane is its child and would be deleted with it, so it is
    // detached first. The dialog also points at m_printer, which is destroyed after this body, so
    // it cannot be left for later.
    if (m_dialog) {
        // The tab is ours; the dialog goes first.
        if (isViewLoaded())
            view()->setParent(nullptr);
        delete m_dialog;
    }
}

// Replaces the earlier selection and skips null entries. Nothing is laid out here; the ids are
// read at the next updateView().
void LKPrintViewController::setSelectedCases(const QList<LKCase *> &cases)
{
    m_selectedCases.clear();
    for (LKCase *c : cases) {
        if (c)
            m_selectedCases.append(c->objectID());
    }
}

// Stores ids as setSelectedCases() does. Whether this list is empty also decides which source
// showPrintSheet() starts with.
void LKPrintViewController::setSelectedNotes(const QList<LKNote *> &notes)
{
    m_selectedNotes.clear();
    for (LKNote *n : notes) {
        if (n)
            m_selectedNotes.append(n->objectID());
    }
}

QList<LKNote *> LKPrintViewController::notes() const
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context)
        return {};
    // Keeps the order of the ids and leaves out those whose object is gone or marked deleted, so a
    // selection may shrink between two layouts.
    auto resolve = [context](const QList<ObjectID> &ids) {
        QList<ManagedObject *> objects;
        for (const ObjectID &id : ids) {
            ManagedObject *object = context->existingObjectWithID(id);
            if (object && !object->isDeleted())
                objects.append(object);
        }
        return objects;
    };
    QList<LKNote *> notes;
    // A source other than 0 or 1 matches neither branch and gives an empty list, which is then
    // treated as nothing to print.
    if (m_printSource == 0) {
        for (ManagedObject *object : resolve(m_selectedNotes)) {
            if (auto *note = dynamic_cast<LKNote *>(object))
                notes.append(note);
        }
    } else if (m_printSource == 1) {
        QList<LKCase *> cases;
        for (ManagedObject *object : resolve(m_selectedCases)) {
            if (auto *c = dynamic_cast<LKCase *>(object))
                cases.append(c);
        }
        notes = LKExporter::allNotesForExportInCases(cases);
    }
    return notes;
}

// Lays out even when the number is unchanged, unlike the source and appearance setters, because
// setPrintLayout() may already have stored the same number without a layout.
void LKPrintViewController::selectPrintLayout(int layout)
{
    setPrintLayout(layout);
    updateView();
}

void LKPrintViewController::setPrintSource(int source)
{
    // Choosing the same source again would cost a full layout with the same choices, so it stops
    // here.
    if (source == m_printSource)
        return;
    m_printSource = source;
    updateView();
}

void LKPrintViewController::setSlideAppearance(int appearance)
{
    if (appearance == m_slideAppearance)
        return;
    m_slideAppearance = appearance;
    updateView();
}

// Builds the layout from scratch on each call, whichever choice changed. With notes from a
// library, making the manager also saves that library, so even a change of appearance writes
// pending edits to the store.
void LKPrintViewController::updateView()
{
    if (!m_printView)
        m_printView = std::make_unique<LKSlidePrintView>();
    const QList<LKNote *> chosen = notes();
    m_numberOfNotes = int(chosen.size());
    LKSlidePrintLayoutManager manager(chosen);
    try {
        // A number outside the table, such as -1, throws. It is logged before being overwritten,
        // and storing 0 keeps the gallery and the summary in step with what is really laid out.
        manager.setPrintLayout(m_printLayout);
    } catch (const LKException &exception) {
        qCWarning(lcImportExport).noquote() << exception.reason() << m_printLayout;
        m_printLayout = 0;
        manager.setPrintLayout(0);
    }
    // The manager needs its rows, columns and sided mode before this call. Its results must then
    // all reach the print view before updateLayout() runs.
    manager.layout();
    ++m_layoutCount;
    m_printView->setSlidePrintFrames(manager.slidePrintFrames());
    m_printView->setNumberOfRows(manager.numberOfRows());
    m_printView->setNumberOfColumns(manager.numberOfColumns());
    m_printView->setSlideAppearance(m_slideAppearance);
    m_printView->updateLayout();
    refreshSummaryAndPreview();
}

QList<QPair<QString, QString>> LKPrintViewController::localizedSummaryItems() const
{
    // setPrintLayout() stores any number unchecked, and this may run before updateView() has
    // corrected it, so the table index is clamped.
    const int layout = std::clamp(m_printLayout, 0, LKSlidePrintLayoutManager::NumberOfLayouts - 1);
    const QString title =
        QCoreApplication::translate("LKPrintLayout", LKSlidePrintLayoutManager::layouts()[layout].title);
    const unsigned rows = m_printView ? m_printView->numberOfRows() : 1;
    const unsigned columns = m_printView ? m_printView->numberOfColumns() : 1;
    // The order matters: loadView() makes one label per entry and refreshSummaryAndPreview() fills
    // them by position. A two-line title is joined, so "2 Rows\nFoldable" reads "2 Rows Foldable".
    return {
        {tr("Layout"), QString(title).replace(QLatin1Char('\n'), QLatin1Char(' '))},
        {tr("Rows"), QString::number(rows)},
        {tr("Columns"), QString::number(columns)},
        {tr("Appearance"), m_slideAppearance == 0 ? tr("Full Color") : tr("Black & White")},
        {tr("Note Source"), m_printSource == 1 ? tr("Selected Stacks") : tr("Selected Notes")},
        {tr("Number of Notes"), QString::number(m_numberOfNotes)},
    };
}

QString LKPrintViewController::pathForLayoutWithTitle(const QString &iconName)
{
    return QStringLiteral(":/images/print/%1Icon.png").arg(iconName);
}

// --- The tab --------------------------------------------------------------------------------

QWidget *LKPrintViewController::loadView()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("slideLayoutPane"));
    pane->setWindowTitle(tr("Slide Layout"));
    auto *layout = new QHBoxLayout(pane);

    auto *left = new QVBoxLayout;
    m_galleryModel = new QStandardItemModel(pane);
    // Items are added in table order, which makes the row equal to the layout number;
    // refreshSummaryAndPreview() depends on that.
    for (const auto &d : LKSlidePrintLayoutManager::layouts()) {
        auto *item = new QStandardItem(QIcon(pathForLayoutWithTitle(QString::fromLatin1(d.iconName))),
                                       QCoreApplication::translate("LKPrintLayout", d.title));
        item->setData(d.layout, LayoutRole);
        item->setEditable(false);
        m_galleryModel->appendRow(item);
    }
    m_gallery = new QListView(pane);
    m_gallery->setObjectName(QStringLiteral("layoutGallery"));
    m_gallery->setViewMode(QListView::IconMode);
    m_gallery->setMovement(QListView::Static);
    m_gallery->setResizeMode(QListView::Adjust);
    m_gallery->setWrapping(true);
    m_gallery->setSpacing(4);
    m_gallery->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate, so the gallery is also made its parent.
    m_gallery->setItemDelegate(new GalleryDelegate(m_gallery));
    m_gallery->setModel(m_galleryModel);
    m_gallery->setMinimumWidth(GalleryDelegate::ItemWidth * 3 + 40);
    left->addWidget(m_gallery, 1);

    auto *form = new QFormLayout;
    m_sourcePopUp = new QComboBox(pane);
    m_sourcePopUp->addItem(tr("Selected Notes"), 0);
    m_sourcePopUp->addItem(tr("Selected Stacks"), 1);
    form->addRow(tr("Print:"), m_sourcePopUp);
    m_appearancePopUp = new QComboBox(pane);
    m_appearancePopUp->addItem(tr("Full Color"), 0);
    m_appearancePopUp->addItem(tr("Black & White"), 1);
    form->addRow(tr("Appearance:"), m_appearancePopUp);
    left->addLayout(form);

    auto *summary = new QFormLayout;
    // Only the value labels are kept, since the captions do not change. Before the first layout
    // rows and columns show as 1.
    for (const auto &item : localizedSummaryItems()) {
        auto *value = new QLabel(item.second, pane);
        m_summaryValues.append(value);
        summary->addRow(item.first + QLatin1Char(':'), value);
    }
    left->addLayout(summary);
    layout->addLayout(left, 1);

    m_previewStack = new QStackedWidget(pane);
    // The preview keeps a pointer to this printer without owning it, so it must be the long-lived
    // one from printer().
    m_preview = new QPrintPreviewWidget(&printer(), m_previewStack);
    m_preview->setObjectName(QStringLiteral("printPreview"));
    m_preview->setMinimumSize(280, 360);
    m_nothingLabel = new QLabel(
        tr("There is nothing to print. Select some notes, or stacks with notes in them."), m_previewStack);
    m_nothingLabel->setWordWrap(true);
    m_nothingLabel->setAlignment(Qt::AlignCenter);
    m_previewStack->addWidget(m_preview);
    m_previewStack->addWidget(m_nothingLabel);
    layout->addWidget(m_previewStack, 1);

    // The signals are connected after the controls are filled, because adding the first item to a
    // combo box changes its current index and would start a layout too early.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter *target) { paintPreview(target); });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(m_gallery->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!m_updatingControls && current.isValid())
                    selectPrintLayout(current.data(LayoutRole).toInt());
            });
    connect(m_sourcePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updatingControls && index >= 0)
            setPrintSource(m_sourcePopUp->itemData(index).toInt());
    });
    connect(m_appearancePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updatingControls && index >= 0)
            setSlideAppearance(m_appearancePopUp->itemData(index).toInt());
    });
    return pane;
}

void LKPrintViewController::refreshSummaryAndPreview()
{
    // Printing to a file can lay out notes without the tab ever being made, and then there are no
    // controls to update.
    if (!isViewLoaded())
        return;
    // Setting the controls below fires their change signals. Without this flag the handlers would
    // call updateView() again from inside its own refresh.
    m_updatingControls = true;
    const int layout = std::clamp(m_printLayout, 0, LKSlidePrintLayoutManager::NumberOfLayouts - 1);
    m_gallery->setCurrentIndex(m_galleryModel->index(layout, 0));
    m_sourcePopUp->setCurrentIndex(m_sourcePopUp->findData(m_printSource));
    // findData() gives -1 for an unknown value; max() turns that into the first entry, so the box
    // does not go blank.
    m_appearancePopUp->setCurrentIndex(std::max(0, m_appearancePopUp->findData(m_slideAppearance)));
    m_updatingControls = false;

    const auto items = localizedSummaryItems();
    for (int i = 0; i < items.size() && i < m_summaryValues.size(); ++i)
        m_summaryValues[i]->setText(items[i].second);
    // Zero pages is the test, not zero notes, so notes that yield no slides also show the message
    // instead of an empty preview.
    const bool nothing = !m_printView || m_printView->numberOfPages() == 0;
    if (m_dialog && !nothing) {
        // The dialog's page range follows the layout's pages.
        m_dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
        m_dialog->setMinMax(1, int(m_printView->numberOfPages()));
    }
    m_previewStack->setCurrentWidget(nothing ? static_cast<QWidget *>(m_nothingLabel) : m_preview);
    // Makes the preview emit paintRequested, which leads to paintPreview().
    if (!nothing)
        m_preview->updatePreview();
}

void LKPrintViewController::paintPreview(QPrinter *target)
{
    if (!m_printView || m_printView->numberOfPages() == 0)
        return;
    // The user may have changed paper or margins in the dialog, so the page layout is taken from
    // the target at each repaint.
    m_printView->setPageLayout(target->pageLayout());
    // A preview of thousands of pages would hold them all; the first ones
    // show the layout.
    const unsigned pages = std::min(m_printView->numberOfPages(), PreviewPageLimit);
    QPainter painter(target);
    const QRectF paint = target->pageLayout().paintRect(QPageLayout::Point);
    // Pages are drawn in points, 72 to the inch. At 600 dots per inch one point becomes 600 / 72,
    // about 8.33 device pixels.
    const double perPoint = target->resolution() / 72.0;
    for (unsigned page = 1; page <= pages; ++page) {
        // The painter already starts on the first page, so a new page is asked for only between
        // pages.
        if (page > 1)
            target->newPage();
        painter.save();
        painter.scale(perPoint, perPoint);
        // In standard mode the painter's origin is the corner of the printable area. With margins
        // of 18 points the shift is -18, which puts the origin at the corner of the paper. It
        // follows the scale, so it is in points.
        if (target->pageLayout().mode() == QPageLayout::StandardMode)
            painter.translate(-paint.topLeft());
        m_printView->printPage(painter, page);
        painter.restore();
    }
}

// Made on first use and then kept for the controller's life, as the dialog and the preview both
// hold its address.
QPrinter &LKPrintViewController::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

// --- Printing -------------------------------------------------------------------------------

void LKPrintViewController::showPrintSheet(QObject *)
{
    // The pointer clears itself once the dialog is deleted, so a second request does nothing while
    // one is still there.
    if (m_dialog)
        return;
    QWidget *pane = view();
    // Selected notes first; the stacks otherwise.
    const int source = m_selectedNotes.isEmpty() ? 1 : 0;
    // Starts with an empty print view, so pages from an earlier job cannot show while the first
    // layout is pending.
    m_printView = std::make_unique<LKSlidePrintView>();
    // Assigned directly because setPrintSource() would run a layout now, before the dialog is
    // open.
    if (source != m_printSource)
        m_printSource = source;

    QWidget *host = m_hostWindow ? m_hostWindow->window() : nullptr;
    auto *dialog = new QPrintDialog(&printer(), host);
    m_dialog = dialog;
    dialog->setWindowTitle(tr("Print"));
    // This moves the pane into the dialog, which becomes its parent. The finished handler and the
    // destructor have to undo that.
    dialog->setOptionTabs({pane});
    dialog->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    if (library())
        m_modalScope = std::make_unique<ModalScope>(library()->environment().scheduler());
    connect(dialog, &QDialog::accepted, this, [this] {
        Error error;
        const bool ok = printWithPrinter(printer(), &error, true);
        // A cancelled job returns false with a null error, so it raises no alert.
        if (!ok && !error.isNull() && m_alertPresenter)
            m_alertPresenter->presentError(error);
    });
    connect(dialog, &QDialog::finished, this, [this, dialog](int) {
        // The tab outlives the dialog; the print view goes with the job.
        if (isViewLoaded())
            view()->setParent(nullptr);
        m_modalScope.reset();
        m_printView.reset();
        // The dialog is still emitting its signal here, so it must not be deleted at once.
        dialog->deleteLater();
    });
    dialog->open();
    // Waits for the event loop, so that the dialog opens without waiting for the layout. The timer
    // is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { updateView(); });
    emit printSheetShown(dialog);
}

void LKPrintViewController::cancelPrinting()
{
    if (m_printPanel)
        m_printPanel->cancel();
}

bool LKPrintViewController::printToFile(const QString &path, Error *error, bool showProgress)
{
    QPrinter file(QPrinter::HighResolution);
    file.setOutputFormat(QPrinter::PdfFormat);
    // The PDF gets the paper size and margins chosen for the dialog's printer, without changing
    // that printer's own output settings.
    file.setPageLayout(printer().pageLayout());
    file.setOutputFileName(path);
    return printWithPrinter(file, error, showProgress);
}

// Runs the job to its end before returning and emits printFinished once on either way out.
bool LKPrintViewController::printWithPrinter(QPrinter &target, Error *error, bool showProgress)
{
    // An existing layout is used as it stands, so a number stored by setPrintLayout() alone has no
    // effect until updateView() runs.
    if (!m_printView)
        updateView();
    LKSlidePrintJob job(*m_printView, target);
    if (!job.begin()) {
        if (error) {
            QString why = job.errorString();
            // With pages to print and a file name set, the message names the file, without its
            // folder. Otherwise the job's own text is used, for instance when there are no pages.
            if (m_printView->numberOfPages() > 0 && !target.outputFileName().isEmpty())
                why = tr("The file \"%1\" could not be written.")
                          .arg(QFileInfo(target.outputFileName()).fileName());
            *error = printError(why);
        }
        emit printFinished(false);
        return false;
    }
    bool completed = false;
    if (library()) {
        // Quitting waits for the pages or stops them.
        QPointer<LKPrintViewController> self(this);
        const LongWork::Ticket busy = LongWork::of(library()->environment()).begin(tr("print"), [self] {
            if (self)
                self->cancelPrinting();
        });
        // The step returns true once the job has no more pages. The next callback then marks it
        // completed, while the cancel callback leaves that flag false.
        LKProgressPanelController panel(
            library()->environment().scheduler(), tr("Printing..."),
            [&] {
                const bool done = job.printNextPage();
                return done;
            },
            [&] { completed = true; }, [&] { job.cancel(); });
        m_printPanel = &panel;
        // The panel is the context object, so the connection ends with it and the captured
        // references to local objects are not used later.
        connect(&panel, &LKProgressPanelController::stepRun, &panel, [this, &job, &panel](int) {
            panel.setProgress(job.pagesPrinted(), job.pageCount());
            emit pagePrinted(job.pagesPrinted(), job.pageCount());
        });
        // A job of one page shows no panel, even when progress was asked for.
        panel.runAndShowPanel(showProgress && job.pageCount() > 1);
        // Clears the target of cancelPrinting() now that the run is over.
        m_printPanel = nullptr;
    } else {
        // Without a library there is no scheduler for the panel, so the pages run in a plain loop,
        // with no pagePrinted signals and no way to cancel.
        while (!job.printNextPage()) {
        }
        completed = true;
    }
    bool ok = false;
    // The last step can still fail after every page was drawn, so success depends on finish(). A
    // cancelled job skips it and stays false.
    if (completed) {
        ok = job.finish();
        if (!ok && error)
            *error = printError(job.errorString());
    } else if (error) {
        *error = Error(); // cancelled by the user: nothing to report
    }
    emit printFinished(ok);
    return ok;
}

} // namespace lk
