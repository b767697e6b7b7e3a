/*
 * Takes an export of stacks or notes from the options sheet to the written file or folder.
 * showExportSheet fills the sheet and its tree of stacks, exportSelection asks for the
 * destination, and exportToPath saves the library and puts the writing on the export queue. There
 * runExport fetches the chosen objects again by ID. Progress and outcome return through the main
 * executor to showProgress, complete or failWithError, which ignore anything carrying another
 * export's number. m_exporting allows one export at a time. The members hold the choices and the
 * widgets mirror them, so the setters also work before the sheet is built.
 */
#include "importexport/sheets/LKExportViewController.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/LongWork.h"
#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "importexport/LKLarkspanTwoArchiveExporter.h"
#include "importexport/delimited/LKDelimitedTextExporter.h"
#include "importexport/slides/LKSlideExporter.h"
#include "importexport/studyarchive/LKStudyArchiveExporter.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lk {

namespace {

// Steps of the progress bar: a fraction of 0.25 shows as 250 of 1000.
constexpr int ProgressSteps = 1000;

// Stands in wherever no better error is at hand: an export refused at the start, an exception, or
// an exporter that failed without filling in its error.
Error unexpectedExportError()
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("An unexpected error occurred during the export."));
}

// The format numbers are shared by this switch, exporterForFormat, explanationForFormat and the
// visibility tests in setExportFormat; a new format has to be added to each of them. The name
// appears in the format pop-up and in the save panel's file filter.
QString formatName(unsigned format)
{
    switch (format) {
    case 1:
        return QObject::tr("Study Archive");
    case 2:
        return QObject::tr("Larkspan Archive");
    case 3:
        return QObject::tr("Comma-Separated Text");
    case 4:
        return QObject::tr("Tab-Separated Text");
    case 5:
        return QObject::tr("JPEG Slide Images");
    case 6:
        return QObject::tr("PNG Slide Images");
    default:
        return {};
    }
}

} // namespace

LKExportViewController::LKExportViewController(QObject *parent)
    : LKViewController(parent),
      m_exportQueue(std::make_unique<OperationQueue>(QStringLiteral("com.tarnwick.larkspan.queue.export"), 1))
{
}

// The queue goes before the dialogs and the remaining members. Its blocks hold the controller only
// through a QPointer that is looked at on the main executor, so a result arriving after this point
// finds it null and does nothing.
LKExportViewController::~LKExportViewController()
{
    m_exportQueue->cancelAllOperations();
    m_exportQueue.reset();
    delete m_savePanel;
    delete m_panel;
}

// Keeps object IDs, not pointers, so a stack deleted before the sheet opens leaves nothing
// dangling. The IDs only decide which rows start ticked in showExportSheet; what is exported is
// read from the rows themselves. Null entries are skipped.
void LKExportViewController::setSelectedCases(const QList<LKCase *> &cases)
{
    m_selectedCases.clear();
    for (LKCase *c : cases) {
        if (c)
            m_selectedCases.append(c->objectID());
    }
}

// Unlike the stacks, these IDs are themselves the export list when the selection type is 0. They
// are read when exportToPath runs, not when the sheet is shown.
void LKExportViewController::setSelectedNotes(const QList<LKNote *> &notes)
{
    m_selectedNotes.clear();
    for (LKNote *n : notes) {
        if (n)
            m_selectedNotes.append(n->objectID());
    }
}

// Decides which formats exist: availableFormats offers exactly those for which this returns an
// exporter. Only formats 1, 3 and 4 make use of exportHTMLText.
std::unique_ptr<LKExporter> LKExportViewController::exporterForFormat(unsigned format, bool exportHTMLText)
{
    switch (format) {
    case 1: {
        auto exporter = std::make_unique<LKStudyArchiveExporter>();
        exporter->setIncludeHTML(exportHTMLText);
        return exporter;
    }
    case 2:
        return std::make_unique<LKLarkspanTwoArchiveExporter>();
    case 3:
    case 4: {
        auto exporter = std::make_unique<LKDelimitedTextExporter>();
        // Formats 3 and 4 share one exporter and differ only here: comma for 3, tab for 4.
        exporter->setDelimiter(format == 3 ? QLatin1Char(',') : QLatin1Char('\t'));
        exporter->setTextIsHTML(exportHTMLText);
        return exporter;
    }
    case 5:
    case 6: {
        auto slides = std::make_unique<LKSlideExporter>();
        slides->setImageType(format == 6 ? LKSlideExporter::PNG : LKSlideExporter::JPEG);
        return slides;
    }
    default:
        // A format without an exporter is never offered.
        return nullptr;
    }
}

QList<unsigned> LKExportViewController::availableFormats()
{
    QList<unsigned> formats;
    // Finds the formats by making an exporter for each number and dropping it again. The upper
    // bound is fixed, so a format numbered 7 would stay hidden until it is raised.
    for (unsigned format = 1; format <= 6; ++format) {
        if (exporterForFormat(format))
            formats.append(format);
    }
    return formats;
}

std::unique_ptr<LKExporter> LKExportViewController::exporterForSelectedFormat() const
{
    std::unique_ptr<LKExporter> exporter = exporterForFormat(m_exportFormat, m_exportHTMLText);
    // The image size matters to the slide exporter alone; for the other formats the cast gives
    // null and the exporter is returned as made.
    if (auto *slides = dynamic_cast<LKSlideExporter *>(exporter.get()))
        slides->setDimensions(int(m_imageDimensions));
    return exporter;
}

void LKExportViewController::setExportFormat(unsigned format)
{
    // The member is set first and each widget is tested for null, so the format can be chosen
    // before loadSheet has built anything.
    m_exportFormat = format;
    // The formats listed here are the ones whose exporters read the HTML flag. Hiding the box does
    // not clear the flag: going from format 3 to 5 and back finds it as it was.
    if (m_exportHTMLOption)
        m_exportHTMLOption->setVisible(format == 1 || format == 3 || format == 4);
    if (m_imageSizePopUp)
        m_imageSizePopUp->setEnabled(format == 5 || format == 6);
    if (m_formatExplanation)
        m_formatExplanation->setText(explanationForFormat(format));
    // The option row and the explanation change height with the format: the
    // sheet grows or shrinks to fit them rather than squeezing the tree.
    if (m_panel && m_panel->isVisible())
        m_panel->adjustSize();
    // Changing the index emits currentIndexChanged, whose handler calls this method again with the
    // same format. The second call finds the index already right and stops, which ends the loop. A
    // format that is not offered gives -1 and leaves the pop-up as it is.
    if (m_formatPopUp) {
        const int index = m_formatPopUp->findData(format);
        if (index >= 0 && index != m_formatPopUp->currentIndex())
            m_formatPopUp->setCurrentIndex(index);
    }
}

QString LKExportViewController::explanationForFormat(unsigned format)
{
    switch (format) {
    case 1:
        return tr("Stacks are exported with their notes and media as a study archive, which other study "
                  "programs can read.");
    case 2:
        return tr("Stacks are exported with all their notes and media, and can be imported into "
                  "another Larkspan library.");
    case 3:
    case 4:
        return tr("Each note becomes one line of text, with one field for each side. Media, stacks and study "
                  "progress are not exported.");
    case 5:
    case 6:
        return tr(
            "Each note becomes slide images, one for each side it shows, numbered in order in the folder you "
            "choose next.");
    default:
        return {};
    }
}

void LKExportViewController::setImageDimensions(unsigned pixels)
{
    // Kept even when the pop-up has no entry of this size; the export then uses this value while
    // the pop-up goes on showing its old entry.
    m_imageDimensions = pixels;
    if (m_imageSizePopUp) {
        const int index = m_imageSizePopUp->findData(pixels);
        if (index >= 0)
            m_imageSizePopUp->setCurrentIndex(index);
    }
}

// Type 1 exports the stacks ticked in the tree, type 0 the notes given to setSelectedNotes. The
// tree is disabled for notes because its ticks play no part then; they are kept for a switch back.
void LKExportViewController::setExportSelectionType(unsigned type)
{
    m_exportSelectionType = type;
    if (m_outline)
        m_outline->setEnabled(type == 1);
    // Checking a button in code does not emit idClicked, so this does not call back into
    // setExportSelectionType.
    if (m_selectionTypeButtons && m_selectionTypeButtons->button(int(type)))
        m_selectionTypeButtons->button(int(type))->setChecked(true);
}

// The pointers belong to m_rows and are valid until the next showExportSheet, which makes new
// rows.
QList<LKCaseSelectionViewRow *> LKExportViewController::rootCaseSelectionRows() const
{
    QList<LKCaseSelectionViewRow *> rows;
    for (const auto &row : m_rows)
        rows.append(row.get());
    return rows;
}

// Reads the ticks from the rows, not from the tree's items. The objects returned belong to the
// library's main context; exportToPath takes only their IDs to the export queue.
QList<LKCase *> LKExportViewController::selectedCasesInOutlineView() const
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    QList<LKCase *> cases;
    for (const auto &row : m_rows)
        cases += row->selectedCases(context);
    return cases;
}

QString LKExportViewController::proposedFileName() const
{
    if (m_exportSelectionType == 0)
        return tr("Larkspan Notes");
    const QList<LKCase *> ticked = selectedCasesInOutlineView();
    // A single ticked stack lends its title to the file, two or more share a general name. Only
    // the file panel uses this; a folder export proposes no name.
    if (ticked.size() == 1)
        return ticked.first()->title();
    if (ticked.size() > 1)
        return tr("Multiple Stacks");
    return QString(QLatin1String(""));
}

// --- The options sheet -----------------------------------------------------------------------

void LKExportViewController::loadSheet()
{
    // Built once and reused. Later showings refresh the values and the tree, so the signal
    // connections are made a single time.
    if (m_panel)
        return;
    m_panel = new QDialog(nullptr, Qt::Dialog);
    m_panel->setObjectName(QStringLiteral("exportPanel"));
    m_panel->setWindowTitle(tr("Export"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->addLayout(makeOptionsForm());
    m_outline = new QTreeWidget(m_panel);
    m_outline->setObjectName(QStringLiteral("caseSelectionOutlineView"));
    m_outline->setColumnCount(2);
    m_outline->setHeaderLabels({tr("Stack"), tr("Notes")});
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setMinimumSize(420, 260);
    layout->addWidget(m_outline);
    m_formatExplanation = new QLabel(m_panel);
    m_formatExplanation->setObjectName(QStringLiteral("formatExplanation"));
    m_formatExplanation->setWordWrap(true);
    layout->addWidget(m_formatExplanation);
    auto *buttons = new QDialogButtonBox(m_panel);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *exportButton = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    exportButton->setDefault(true);
    layout->addWidget(buttons);

    // Connected only after the form is filled: the first item added to a combo box becomes current
    // and emits currentIndexChanged, and with the handlers already in place that would overwrite
    // m_exportFormat and m_imageDimensions.
    connectSheet(buttons);
    // A format the sheet does not offer falls back to the first one it does.
    if (!availableFormats().contains(m_exportFormat) && !availableFormats().isEmpty())
        m_exportFormat = availableFormats().first();
}

// The format, the HTML option, the image size and what to export.
QFormLayout *LKExportViewController::makeOptionsForm()
{
    auto *form = new QFormLayout;
    m_formatPopUp = new QComboBox(m_panel);
    for (unsigned format : availableFormats())
        m_formatPopUp->addItem(formatName(format), format);
    form->addRow(tr("Format:"), m_formatPopUp);
    m_exportHTMLOption = new QCheckBox(tr("Export text as HTML"), m_panel);
    m_exportHTMLOption->setObjectName(QStringLiteral("exportHTMLText"));
    form->addRow(QString(), m_exportHTMLOption);
    m_imageSizePopUp = new QComboBox(m_panel);
    m_imageSizePopUp->setObjectName(QStringLiteral("imageSizePopUp"));
    // The label shows width by height, but the height alone is stored as the item's data. That is
    // the number m_imageDimensions holds and setImageDimensions searches for.
    for (int height : LKSlideExporter::slideDimensions()) {
        const QSize size = LKSlideExporter::sizeForSlideDimensions(height);
        m_imageSizePopUp->addItem(tr("%1 x %2").arg(size.width()).arg(size.height()), height);
    }
    form->addRow(tr("Image size:"), m_imageSizePopUp);
    auto *types = new QHBoxLayout;
    m_selectionTypeButtons = new QButtonGroup(m_panel);
    auto *cases = new QRadioButton(tr("Selected stacks"), m_panel);
    auto *notes = new QRadioButton(tr("Selected notes"), m_panel);
    // The button IDs are the selection types themselves, so idClicked can be passed straight to
    // setExportSelectionType.
    m_selectionTypeButtons->addButton(cases, 1);
    m_selectionTypeButtons->addButton(notes, 0);
    types->addWidget(cases);
    types->addWidget(notes);
    types->addStretch();
    form->addRow(tr("Export:"), types);
    return form;
}

void LKExportViewController::connectSheet(QDialogButtonBox *buttons)
{
    connect(m_formatPopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setExportFormat(m_formatPopUp->itemData(index).toUInt());
    });
    connect(m_exportHTMLOption, &QCheckBox::toggled, this, [this](bool on) { m_exportHTMLText = on; });
    connect(m_imageSizePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_imageDimensions = m_imageSizePopUp->itemData(index).toUInt();
    });
    connect(m_selectionTypeButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setExportSelectionType(unsigned(id)); });
    // Writing a check state from code emits itemChanged too; m_syncingOutline tells those changes
    // from a user's click, without which syncOutlineFromRows would set off itself again. Column 1
    // has only the count and never changes a tick.
    connect(m_outline, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (m_syncingOutline || column != 0)
            return;
        auto *row = static_cast<LKCaseSelectionViewRow *>(item->data(0, Qt::UserRole).value<void *>());
        if (row)
            row->setSelectionState(item->checkState(0) == Qt::Checked ? 1 : 0);
        // The whole tree is read back from the rows, not just the clicked item, so that a row
        // whose state changed along with the clicked one shows it as well.
        syncOutlineFromRows();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { exportSelection(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancel(); });
    // Escape and the window's close button end the sheet as Cancel does:
    // otherwise the sheet's modal hold on delayed work would stay.
    connect(m_panel, &QDialog::rejected, this, [this] { cancel(); });
}

void LKExportViewController::rebuildOutline()
{
    // Filling in an item's text, icon and data emits itemChanged; the flag keeps the handler from
    // taking these for clicks while the tree is half built.
    m_syncingOutline = true;
    m_outline->clear();
    // A std::function and not auto, because the lambda calls itself through the variable it
    // captures by reference.
    std::function<void(QTreeWidgetItem *, LKCaseSelectionViewRow *)> add = [&](QTreeWidgetItem *parent,
                                                                               LKCaseSelectionViewRow *row) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
        item->setText(0, row->title());
        item->setText(1, QString::number(row->count()));
        item->setIcon(0, QIcon(QPixmap::fromImage(row->icon())));
        // There is no auto-tristate flag: the rows work out when a stack is partly ticked, and Qt
        // must not compute a second answer from the child items.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The item keeps a bare pointer to a row owned by m_rows. Whoever replaces m_rows must
        // rebuild the tree before anything reads the items again, as showExportSheet does.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(row)));
        for (LKCaseSelectionViewRow *child : row->children())
            add(item, child);
    };
    for (const auto &row : m_rows)
        add(nullptr, row.get());
    m_syncingOutline = false;
    syncOutlineFromRows();
    m_outline->expandAll();
    m_outline->scrollToTop();
}

void LKExportViewController::syncOutlineFromRows()
{
    if (!m_outline)
        return;
    m_syncingOutline = true;
    std::function<void(QTreeWidgetItem *)> sync = [&](QTreeWidgetItem *item) {
        auto *row = static_cast<LKCaseSelectionViewRow *>(item->data(0, Qt::UserRole).value<void *>());
        if (row) {
            // A row's state is 1 for ticked, -1 for partly ticked and otherwise unticked. Only 1
            // and 0 travel the other way, from a click to the row.
            const int state = row->selectionState();
            item->setCheckState(0, state == 1    ? Qt::Checked
                                   : state == -1 ? Qt::PartiallyChecked
                                                 : Qt::Unchecked);
        }
        for (int i = 0; i < item->childCount(); ++i)
            sync(item->child(i));
    };
    for (int i = 0; i < m_outline->topLevelItemCount(); ++i)
        sync(m_outline->topLevelItem(i));
    m_syncingOutline = false;
}

// Only ticks and never unticks, so it relies on the new rows showExportSheet has just made. A
// chosen stack that has no row in the tree is passed over.
void LKExportViewController::updateRowSelectionStates()
{
    std::function<void(LKCaseSelectionViewRow *)> tick = [&](LKCaseSelectionViewRow *row) {
        if (m_selectedCases.contains(row->representedCase()))
            row->setSelectionState(1);
        for (LKCaseSelectionViewRow *child : row->children())
            tick(child);
    };
    for (const auto &row : m_rows)
        tick(row.get());
}

void LKExportViewController::placeSheet(QDialog *sheet)
{
    QWidget *host = m_hostWindow ? m_hostWindow->window() : nullptr;
    // setParent would reset the window flags, so they are handed back to it with Dialog added. It
    // also hides the sheet, which lets the modality change take effect at the next show;
    // placeSheet therefore comes before show().
    sheet->setParent(host, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->adjustSize();
    if (host) {
        // Centres the sheet on the host and aligns their tops. A host 1000 wide at x = 100 has its
        // centre at 599, so a sheet 440 wide is placed at x = 379.
        sheet->move(host->geometry().center().x() - sheet->width() / 2, host->geometry().top());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        sheet->move(screen->availableGeometry().center() - sheet->rect().center());
    }
}

void LKExportViewController::showExportSheet(QObject *)
{
    loadSheet();
    // The HTML option, image size and selection type start afresh at each showing; the format
    // stays as last chosen. Calling setExportFormat with the current value brings the pop-up,
    // option row and explanation into line with it.
    m_exportHTMLText = false;
    if (m_exportHTMLOption)
        m_exportHTMLOption->setChecked(false);
    setImageDimensions(600);
    setExportSelectionType(1);
    setExportFormat(m_exportFormat);

    m_rows.clear();
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (context) {
        for (LKCase *root : LKCase::rootUserCasesInManagedObjectContext(context))
            m_rows.push_back(LKCaseSelectionViewRow::rowForCase(root));
    }
    // The rows are ticked before the tree is built, so rebuildOutline shows the final states at
    // once.
    updateRowSelectionStates();
    rebuildOutline();

    placeSheet(m_panel);
    // A sheet shown again while still open keeps the scope it has. cancel and exportSelection
    // release it.
    if (!m_modalScope && library())
        m_modalScope = std::make_unique<ModalScope>(library()->environment().scheduler());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    emit panelShown(m_panel);
}

// Reached from the Cancel button and from the dialog's own rejection. Repeating it does no harm,
// as the panel is then hidden and the scope empty.
void LKExportViewController::cancel(QObject *)
{
    if (m_panel)
        m_panel->hide();
    m_modalScope.reset();
}

void LKExportViewController::exportSelection(QObject *)
{
    if (m_panel)
        m_panel->hide();
    // The sheet's scope ends with the sheet; the file panel gets one of its own below, and
    // exportToPath takes another for the progress panel.
    m_modalScope.reset();
    std::unique_ptr<LKExporter> exporter = exporterForSelectedFormat();
    if (!exporter)
        return;
    delete m_savePanel;
    auto *dialog = new QFileDialog(m_hostWindow, tr("Export"));
    m_savePanel = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // An exporter that writes many files needs an existing folder, so the panel opens in directory
    // mode. The others get a save panel with a proposed name and a suffix that is added when the
    // user types none.
    if (exporter->exportsToDirectory()) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
        dialog->setLabelText(QFileDialog::LookIn, tr("Choose a folder for the exported slide images."));
    } else {
        const QString type = exporter->exportType();
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(tr("%1 (*.%2)").arg(formatName(m_exportFormat), type));
        dialog->setDefaultSuffix(type);
        dialog->selectFile(proposedFileName());
    }
    dialog->setWindowModality(m_hostWindow ? Qt::WindowModal : Qt::ApplicationModal);
    std::shared_ptr<ModalScope> scope;
    if (library())
        scope = std::make_shared<ModalScope>(library()->environment().scheduler());
    // After this method returns, the connection holds the only reference to the scope. It is
    // released when the dialog finishes either way, or with the connection if the dialog is
    // deleted first.
    connect(dialog, &QFileDialog::finished, this, [scope](int) mutable { scope.reset(); });
    // Runs only when a path was chosen; dismissing the panel exports nothing. The presenter is
    // copied into the completion so that it does not need the controller.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        AlertPresenter *presenter = m_alertPresenter;
        exportToPath(path, {}, [presenter](bool success, const Error &error) {
            if (!success && presenter && !error.isNull())
                presenter->presentError(error);
        });
    });
    dialog->open();
}

// --- Running an export -----------------------------------------------------------------------

void LKExportViewController::exportToPath(const QString &path, ProgressBlock progress, Completion completion)
{
    LKLibrary *lib = library();
    // A factory, when one is set, takes the place of the exporter for the chosen format.
    std::unique_ptr<LKExporter> made = m_exporterFactory ? m_exporterFactory() : exporterForSelectedFormat();
    if (!lib || !made || m_exporting) {
        // A second export while one runs, or nothing to run it with.
        QTimer::singleShot(0, this, [completion] {
            if (completion)
                completion(false, unexpectedExportError());
        });
        return;
    }
    m_exporting = true;
    // Marks all that this export posts back. A progress report of export 4 that is still waiting
    // when export 5 starts no longer matches m_exportId and is dropped.
    const int exportId = ++m_exportId;
    // Quitting waits for the file to be written.
    m_busy = LongWork::of(lib->environment()).begin(tr("export"));
    m_progress = std::move(progress);
    m_completion = std::move(completion);
    showProgressPanel(tr("Exporting to %1").arg(QFileInfo(path).fileName()));

    // Nothing queued can start until the queue is released at the end, when the library is saved
    // and the exporter has its progress block.
    m_exportQueue->setSuspended(true);
    if (m_progress)
        m_progress(0.0);
    lib->saveAndSync(false);

    const bool cases = m_exportSelectionType == 1;
    // Only IDs cross to the export queue: managed objects belong to their context, and runExport
    // fetches its own copies in a context made there.
    QList<ObjectID> ids;
    if (cases) {
        for (LKCase *c : selectedCasesInOutlineView())
            ids.append(c->objectID());
    } else {
        ids = m_selectedNotes;
    }
    // Shared because a lambda holding a unique_ptr could not be copied. The queued block keeps the
    // exporter alive for as long as it runs.
    std::shared_ptr<LKExporter> exporter(std::move(made));
    MainExecutor *executor = &lib->environment().mainExecutor();
    QPointer<LKExportViewController> self(this);
    // Called from within the export, on the queue. It touches no widget and does not look at self
    // there; both wait for the main executor.
    exporter->setProgressUpdateBlock([executor, self, exportId](double fraction) {
        executor->post([self, exportId, fraction] {
            if (self)
                self->showProgress(exportId, fraction);
        });
    });
    LKManagedObjectContext *main = lib->managedObjectContext();
    // The block does not capture this: runExport is static and gets all it needs as arguments. One
    // of the two outcomes is posted in every case, since it is they that clear m_exporting and let
    // a later export start.
    m_exportQueue->addBlock([executor, self, exportId, exporter, ids, cases, path, main, lib](Operation &) {
        Error error;
        const bool ok = runExport(*exporter, ids, cases, path, main, lib, &error);
        executor->post([self, exportId, ok, error] {
            if (!self)
                return;
            if (ok)
                self->complete(exportId);
            else
                self->failWithError(exportId, error);
        });
    });
    m_exportQueue->setSuspended(false);
}

void LKExportViewController::showProgressPanel(const QString &message)
{
    if (!m_progressPanel) {
        m_progressPanel = std::make_unique<LKProgressPanelController>(message);
        m_progressPanel->setTitle(tr("Export"));
    }
    m_progressPanel->setMessage(message);
    m_progressPanel->setProgress(0, 0);
    // Uses library() unchecked, as exportToPath has already refused to run without one. A scope
    // still held is kept, and closeProgressSheet releases it.
    if (!m_modalScope)
        m_modalScope = std::make_unique<ModalScope>(library()->environment().scheduler());
    m_progressPanel->showPanel(m_hostWindow);
    m_progressPanel->window()->setObjectName(QStringLiteral("exportProgressPanel"));
}

void LKExportViewController::showProgress(int exportId, double fraction)
{
    // Reports are posted, so one can arrive after its export has ended or once another has begun.
    if (m_exportId != exportId || !m_exporting)
        return;
    if (m_progress)
        m_progress(fraction);
    // The fraction is clamped for the panel only; m_progress receives it as reported. Adding 0.5
    // rounds to the nearest step: 0.3337 becomes 334, and 1.2 is held at 1000.
    m_progressPanel->setProgress(int(std::clamp(fraction, 0.0, 1.0) * ProgressSteps + 0.5), ProgressSteps);
}

// On the export queue: a context of its own over the library's, the chosen
// objects fetched again in it, and any failure (thrown ones included) made
// an error for the user.
bool LKExportViewController::runExport(LKExporter &exporter, const QList<ObjectID> &ids, bool cases,
                                       const QString &path, LKManagedObjectContext *main, LKLibrary *lib,
                                       Error *error)
{
    bool ok = false;
    try {
        LKManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, main);
        context.setLibrary(lib);
        // Objects deleted since the sheet was shown are left out.
        QList<LKCase *> fetchedCases;
        QList<LKNote *> fetchedNotes;
        // The order of the IDs is kept in the lists. If all the objects are gone the exporter is
        // still called, with an empty list.
        for (const ObjectID &id : ids) {
            ManagedObject *object = context.existingObjectWithID(id);
            if (!object || object->isDeleted())
                continue;
            if (auto *c = dynamic_cast<LKCase *>(object))
                fetchedCases.append(c);
            else if (auto *n = dynamic_cast<LKNote *>(object))
                fetchedNotes.append(n);
        }
        // The flag, not the contents of the lists, picks the method, so objects of the other kind
        // are ignored.
        ok = cases ? exporter.exportCases(fetchedCases, &context, path, error)
                   : exporter.exportNotes(fetchedNotes, &context, path, error);
        context.reset();
    } catch (const std::exception &exception) {
        // Exceptions end here and become an ordinary failure. One that escaped would skip the
        // posted outcome and leave m_exporting set, and every later export would be refused.
        qCWarning(lcImportExport).noquote() << "Unexpected error during export:" << exception.what();
        ok = false;
        *error = unexpectedExportError();
    } catch (...) {
        qCWarning(lcImportExport).noquote() << "Unexpected error during export";
        ok = false;
        *error = unexpectedExportError();
    }
    // exportSelection shows no alert for a null error, so a failure without one is given the
    // general error and does not pass in silence.
    if (!ok && error->isNull())
        *error = unexpectedExportError();
    return ok;
}

void LKExportViewController::complete(int exportId)
{
    if (!m_exporting || exportId != m_exportId)
        return;
    // Cleared before the callbacks run, so that a late report or a second outcome for this export
    // is ignored by the guards.
    m_exporting = false;
    // The callbacks are moved out of the members before they are called: each runs once for this
    // export, and what they captured is freed when the method returns.
    ProgressBlock progress = std::exchange(m_progress, {});
    Completion completion = std::exchange(m_completion, {});
    if (progress)
        progress(1.0);
    if (completion)
        completion(true, {});
    closeProgressSheet();
    m_busy.reset();
}

void LKExportViewController::failWithError(int exportId, const Error &error)
{
    if (!m_exporting || exportId != m_exportId)
        return;
    m_exporting = false;
    m_exportQueue->cancelAllOperations();
    ProgressBlock progress = std::exchange(m_progress, {});
    Completion completion = std::exchange(m_completion, {});
    // The panel and its modal scope go before the completion runs, since the completion may put up
    // an alert, as the one from exportSelection does.
    closeProgressSheet();
    // A failed export reports 1.0 as well, so a progress block learns only that the export is
    // over. Whether it succeeded is told by the completion alone.
    if (progress)
        progress(1.0);
    if (completion)
        completion(false, error);
    // Released last: quitting goes on waiting until the callbacks have run.
    m_busy.reset();
}

void LKExportViewController::closeProgressSheet()
{
    if (m_progressPanel)
        m_progressPanel->hidePanel();
    m_modalScope.reset();
}

// Tells about the queue only. The block may be done while its outcome still waits on the main
// executor, so true does not mean that the completion has been called.
bool LKExportViewController::exportQueueIsIdle() const
{
    return m_exportQueue->operationCount() == 0;
}

} // namespace lk
