// Structure, reloading, selection and editing of the notes browser; its
// commands are in LKNotesCollectionViewControllerCommands.cpp.

#include "notesbrowser/browser/LKNotesCollectionViewController.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/list/LKBarSegmentedControl.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "objectstore/KeyValueCoding.h"
#include "study/scheduling/LKScheduleManager.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/WindowNotifications.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lk {

using namespace notesbrowser;

// These strings name the stored settings, so changing one makes the browser look up a different
// entry and a choice the user saved is no longer found. The values are read from the user defaults
// at each use instead of being copied into members.
const QString LKNotesCollectionViewController::ViewModeKey = QStringLiteral("LKNotesViewModeKey");
const QString LKNotesCollectionViewController::FontNameKey =
    QStringLiteral("LKNoteCollectionOutlineViewFontName");
const QString LKNotesCollectionViewController::FontSizeKey =
    QStringLiteral("LKNoteCollectionOutlineViewFontSize");
const QString LKNotesCollectionViewController::LinesPerCellKey =
    QStringLiteral("LKNoteCollectionOutlineViewLinesPerCell");
const QString LKNotesCollectionViewController::PlainTextEditingAllowedKey =
    QStringLiteral("LKNoteCollectionOutlineViewPlainTextEditingAllowed");
const QString LKNotesCollectionViewController::NotesDidReorderNotification{
    WindowNotifications::NotesDidReorder};

namespace {

const QString RefreshKey = QStringLiteral("refresh");
const QString PostEditingKey = QStringLiteral("postEditing");

// Ids are kept in the order of the cases, so comparing two such lists finds a changed order as
// well as an added or removed case. The pointers are dereferenced without a check and must not be
// null.
QList<ObjectID> idsOf(const QList<LKCase *> &cases)
{
    QList<ObjectID> ids;
    ids.reserve(cases.size());
    for (LKCase *c : cases)
        ids.append(c->objectID());
    return ids;
}

QList<ObjectID> idsOf(const QList<LKNote *> &notes)
{
    QList<ObjectID> ids;
    ids.reserve(notes.size());
    for (LKNote *n : notes)
        ids.append(n->objectID());
    return ids;
}

} // namespace

LKNotesCollectionViewController::LKNotesCollectionViewController(QObject *parent) : LKViewController(parent)
{
    setObjectName(QStringLiteral("notesCollectionViewController"));
    setTitle(tr("Notes Browser"));
    m_editor = LKNoteEditing::make(this);
    m_editorObject = m_editor->editorViewController();
    placeEditorMenuItems();
    registerActions();
}

LKNotesCollectionViewController::~LKNotesCollectionViewController()
{
    // The observers and the scheduled requests hold a bare pointer to this object, so both are
    // withdrawn before any member goes.
    stopObserving();
    if (library())
        library()->environment().scheduler().cancelPreviousRequests(this);
    // m_gridSource is a member and is destroyed with this object, while the grid is a widget of
    // the view. Taking the source away first keeps the grid from asking an object that no longer
    // exists.
    if (m_grid)
        m_grid->setDataSource(nullptr);
    // The list's model reads through the rows, which go first otherwise.
    if (m_outline)
        m_outline->setModel(nullptr);
    m_listModel.reset();
}

// The function is stored even when there is no editor to receive it. The editor is handed a copy,
// so m_applyTemplate stays usable here.
void LKNotesCollectionViewController::setTemplateApplication(TemplateApplication apply)
{
    m_applyTemplate = std::move(apply);
    if (editorController())
        m_editor->setTemplateApplication(m_applyTemplate);
}

LKViewController *LKNotesCollectionViewController::editorController() const
{
    return m_editorObject && m_editor ? m_editor->editorViewController() : nullptr;
}

ManagedObjectContext *LKNotesCollectionViewController::context() const
{
    return m_cases ? m_cases->context() : nullptr;
}

// The mode is looked up anew at each call and passed through sanitizedViewMode(), so a stored
// number is never used raw. Code that needs one mode for a whole pass, such as
// refreshViewExpandingSections(), keeps the answer in a local variable.
int LKNotesCollectionViewController::viewMode() const
{
    if (!library())
        return StackedMode;
    return sanitizedViewMode(library()->environment().userDefaults().integerForKey(ViewModeKey));
}

void LKNotesCollectionViewController::setLibrary(LKLibrary *newLibrary)
{
    if (newLibrary != library()) {
        // This has to happen before the base class takes the new library: until then library() is
        // still the old one, whose scheduler holds our requests. stopObserving() also resets
        // m_center, without which observeCasesController() below would take itself as already
        // registered.
        stopObserving();
        if (library())
            library()->environment().scheduler().cancelPreviousRequests(this);
    }
    LKViewController::setLibrary(newLibrary);
    if (LKViewController *editor = editorController())
        editor->setLibrary(newLibrary);
    if (!newLibrary)
        return;
    // The model is made once, when the first library arrives. There may be no cases controller
    // yet, in which case context() is null here and setCasesController() supplies the context
    // later; reloadList() does nothing until then.
    if (!m_listModel) {
        m_listModel = std::make_unique<LKNotesListItemModel>(m_rows, context(), newLibrary->environment());
        m_listModel->followLibrary(newLibrary);
        // The view may have been loaded before the library came. In the opposite order loadView()
        // attaches the model itself.
        if (m_outline)
            m_outline->setModel(m_listModel.get());
    }
    observeCasesController();
}

// --- The view ---------------------------------------------------------------------------------

QWidget *LKNotesCollectionViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("notesBrowserView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makeFilterBar());

    // The grid, the list and the no-selection box share one place.
    auto *stackArea = new QWidget;
    auto *stack = new QGridLayout(stackArea);
    stack->setContentsMargins(0, 0, 0, 0);
    m_gridContainer = new QWidget;
    m_gridContainer->setObjectName(QStringLiteral("collectionViewContainerView"));
    auto *gridLayout = new QVBoxLayout(m_gridContainer);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    if (library()) {
        m_grid = new LKNoteCollectionView(library()->environment());
        m_grid->setObjectName(QStringLiteral("collectionView"));
        m_grid->setDataSource(&m_gridSource);
        m_grid->setCollectionViewDelegate(&m_gridSource);
        gridLayout->addWidget(m_grid);
    } else {
        // Without a library there is no grid to show yet.
        m_gridPlaceholder = new QLabel;
        m_gridPlaceholder->setObjectName(QStringLiteral("collectionView"));
        m_gridPlaceholder->setFocusPolicy(Qt::StrongFocus);
        gridLayout->addWidget(m_gridPlaceholder);
    }
    m_outline = new LKNoteCollectionOutlineView;
    m_outline->setOutlineDelegate(this);
    if (m_listModel)
        m_outline->setModel(m_listModel.get());
    auto *noSelection = new QLabel(tr("No Stack Selected"));
    noSelection->setObjectName(QStringLiteral("noSelectionBox"));
    noSelection->setAlignment(Qt::AlignCenter);
    m_noSelectionBox = noSelection;
    // All three widgets lie in cell 0,0 and refreshViewExpandingSections() decides which are
    // visible. The label is added last and therefore lies on top: in the grid modes with no root
    // cases the grid container stays visible beneath it.
    stack->addWidget(m_gridContainer, 0, 0);
    stack->addWidget(m_outline, 0, 0);
    stack->addWidget(m_noSelectionBox, 0, 0);
    column->addWidget(stackArea, 1);

    makeToolbarItems();

    // updateNoteSelectionInView() leaves out the notes of collapsed cases, so after a case is
    // opened or closed the list's selection has to be built again from the controller's.
    connect(m_outline, &QTreeView::expanded, this, [this] { updateNoteSelectionInView(); });
    connect(m_outline, &QTreeView::collapsed, this, [this] { updateNoteSelectionInView(); });
    if (m_outline->selectionModel())
        connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { listSelectionDidChange(); });
    // The list and the label start hidden, and the first refresh shows what the mode and the root
    // cases call for.
    m_outline->hide();
    m_noSelectionBox->hide();
    updateOutlineViewRowHeights();
    return view;
}

QWidget *LKNotesCollectionViewController::makeFilterBar()
{
    // The bar above the notes: the view-mode control and the filter field.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("filterView"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_modeControl = new LKBarSegmentedControl;
    connect(m_modeControl, &LKBarSegmentedControl::segmentClicked, this,
            [this](int) { changeViewMode(m_modeControl); });
    m_filterField = new QLineEdit;
    m_filterField->setObjectName(QStringLiteral("filterField"));
    m_filterField->setPlaceholderText(tr("Filter"));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setMaximumWidth(260);
    // The comparison stops an echo: text that already equals the controller's filter is not sent
    // back to it.
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_cases && text != m_cases->noteFilterString())
            m_cases->setNoteFilterString(text);
    });
    barLayout->addWidget(m_modeControl);
    barLayout->addStretch(1);
    barLayout->addWidget(m_filterField);
    return bar;
}

void LKNotesCollectionViewController::makeToolbarItems()
{
    // The toolbar: Add Note, a gap, New Slideshow, a gap, Info.
    m_addNoteButton = new QPushButton(tr("Add Note"));
    m_addNoteButton->setObjectName(QStringLiteral("addNoteButton"));
    connect(m_addNoteButton, &QPushButton::clicked, this, [this] {
        // The check is made at the click, against the cases shown at that moment; the button
        // itself is not disabled when no note can be added.
        if (m_cases && m_cases->canAddNote())
            addNote();
        else
            beep();
    });
    m_newSlideshowButton = new QPushButton(tr("New Slideshow"));
    m_newSlideshowButton->setObjectName(QStringLiteral("newSlideshowButton"));
    // The action is not shown anywhere here. It carries the selector with which the router both
    // validates and triggers the command, and as a child of the button it lives as long as the
    // button does.
    m_newSlideshowItem = new QAction(tr("New Slideshow"), m_newSlideshowButton);
    m_newSlideshowItem->setData(0);
    ActionRouter::setSelector(m_newSlideshowItem, QStringLiteral("newSlideshow:"));
    connect(m_newSlideshowButton, &QPushButton::clicked, this, [this] {
        if (LKApplication *application = LKApplication::instance())
            application->actionRouter().trigger(m_newSlideshowItem, m_newSlideshowButton->window());
        else
            beep();
    });
    // The window's chain changes with the focus and the mode; the bar has no
    // menu that validates before it opens.
    connect(qApp, &QApplication::focusChanged, m_newSlideshowButton,
            [self = QPointer<LKNotesCollectionViewController>(this)] {
                // The connection ends with the button, not with this controller, so the controller
                // may already be gone when the focus moves. The QPointer is then null and nothing
                // is done.
                if (self)
                    self->validateNewSlideshowButton();
            });
    // The button has no parent yet, so its window() is the button itself. viewDidAppear() and
    // later focus changes validate again, by which time the button can be in a real window.
    validateNewSlideshowButton();
    m_infoButton = new QPushButton(tr("Info"));
    m_infoButton->setObjectName(QStringLiteral("toggleConfigurationButton"));
    connect(m_infoButton, &QPushButton::clicked, this, [this] {
        // Info needs exactly one root case to configure. With none, or with two selected stacks,
        // it is unclear which is meant and the button beeps.
        if (m_cases && m_configureCase && m_cases->rootCases().size() == 1)
            m_configureCase(m_cases->rootCases().first());
        else
            beep();
    });
    // An item with a null view and an empty title makes a gap.
    setToolbarItems(LKToolbarItems{
        LKToolbarItem::withViewAndTitle(m_addNoteButton, tr("Add Note")),
        LKToolbarItem::withViewAndTitle(nullptr, QString()),
        LKToolbarItem::withViewAndTitle(m_newSlideshowButton, tr("New Slideshow")),
        LKToolbarItem::withViewAndTitle(nullptr, QString()),
        LKToolbarItem::withViewAndTitle(m_infoButton, tr("Info")),
    });
}

QWidget *LKNotesCollectionViewController::collectionView() const
{
    if (m_grid)
        return m_grid;
    return m_gridPlaceholder;
}

void LKNotesCollectionViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    // Reloading here brings the list's rows up to date before they are seen; the full refresh,
    // with columns, visibility and selection, follows in viewDidAppear().
    if (m_listModel && viewMode() == ListMode)
        reloadList();
}

void LKNotesCollectionViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    validateNewSlideshowButton();
    // The refresh comes first because the work after editing selects and scrolls to a note by its
    // position, which needs the current rows or cards.
    refreshView();
    completePostEditingModeTasks();
}

void LKNotesCollectionViewController::validateNewSlideshowButton()
{
    if (!m_newSlideshowButton)
        return;
    LKApplication *application = LKApplication::instance();
    m_newSlideshowButton->setEnabled(application && application->actionRouter().validate(
                                                        m_newSlideshowItem, m_newSlideshowButton->window()));
}

void LKNotesCollectionViewController::focusGrid()
{
    // A grid without notes takes no focus.
    if (m_grid && m_grid->acceptsFirstResponder())
        m_grid->setFocus();
}

// --- Cases controller and notifications ------------------------------------------------------------

void LKNotesCollectionViewController::setCasesController(LKCasesController *controller)
{
    if (controller == m_cases)
        return;
    // Observing starts over for the new controller. This call drops the connection to the old
    // controller's leafCasesChanged and clears m_center, so that observeCasesController() below
    // registers again instead of returning early.
    stopObserving();
    m_cases = controller;
    m_rows.setCasesController(controller);
    m_gridSource.setCasesController(controller);
    // The list's captions are counted with the grid's, all cases at once.
    LKCaseCounter *counter = controller ? m_gridSource.caseCounter() : nullptr;
    // The counter is asked of m_gridSource after that source has been given the new controller,
    // and shared with the rows. With a null controller the rows lose their counter too.
    m_rows.setCaseCounter(counter);
    if (counter)
        connect(counter, &LKCaseCounter::countsDidArrive, this,
                [this](const QList<LKCase *> &counted) { listCountsDidArrive(counted); });
    // An empty snapshot has valid set to false, so the next refresh of the grid or the list does
    // not compare with what the old controller showed and rebuilds the contents whole.
    m_shown = Shown();
    m_gridShown = GridShown();
    if (m_editor)
        m_editor->setCasesController(controller);
    if (m_listModel)
        m_listModel->setContext(controller ? controller->context() : nullptr);
    observeCasesController();
    // Called directly, since a change of controller does not itself send leafCasesChanged. It
    // refreshes, goes back to the beginning and remembers the change for the list mode.
    leafCasesDidChange();
}

void LKNotesCollectionViewController::observeCasesController()
{
    // A set m_center means that the observers are already registered, so calling this twice adds
    // none twice. Without a library there is no notification center, and setLibrary() calls again
    // when one arrives.
    if (!library() || m_center)
        return;
    m_center = &library()->environment().notificationCenter();
    NotificationCenter &center = *m_center;
    m_observers.append(center.addObserver(LKCasesController::DidRefreshNotification, nullptr,
                                          [this](const Notification &) { scheduleRefresh(false); }));
    m_observers.append(center.addObserver(LKCasesController::DidRefreshSmartCasesNotification, nullptr,
                                          [this](const Notification &) { scheduleRefresh(true); }));
    // Due states can change though no note was edited, so no changed note would bring a new card.
    // The flag makes applyGridBatch() draw the visible cards again.
    m_observers.append(center.addObserver(LKScheduleManager::DueNotesDidUpdateNotification, nullptr,
                                          [this](const Notification &) {
                                              m_gridCardsStale = true;
                                              refreshView();
                                          }));
    // This observer only collects what changed. The collected notes and stacks are used at the
    // next refresh of the grid.
    m_observers.append(center.addObserver(ManagedObjectContext::ObjectsDidChangeNotification, nullptr,
                                          [this](const Notification &n) { contextObjectsDidChange(n); }));
    m_observers.append(center.addObserver(UserDefaults::DidChangeNotification, nullptr,
                                          [this](const Notification &) { userDefaultsDidChange(); }));
    if (m_cases)
        m_leafConnection =
            connect(m_cases, &LKCasesController::leafCasesChanged, this, [this] { leafCasesDidChange(); });
}

// May be called when nothing is observed: the list of tokens is then empty and disconnecting an
// empty connection has no effect. The center is remembered in m_center, so the tokens go back to
// the center that issued them, whatever library() is by now.
void LKNotesCollectionViewController::stopObserving()
{
    if (m_center) {
        for (ObserverToken token : std::as_const(m_observers))
            m_center->removeObserver(token);
    }
    m_observers.clear();
    m_center = nullptr;
    disconnect(m_leafConnection);
}

// Under a filter the sections are opened so that the matching notes can be seen. The focus test
// covers the moment when the user has just emptied the field: no filter is left, but the sections
// still open while the field is in use.
bool LKNotesCollectionViewController::expandForRefresh() const
{
    if (!m_cases)
        return false;
    const bool filterHasFocus = m_filterField && m_filterField->hasFocus();
    return m_cases->notesAreFiltered() || filterHasFocus;
}

void LKNotesCollectionViewController::scheduleRefresh(bool smartCasesOnly)
{
    if (!library())
        return;
    // After the cases controller's own refresh has completed.
    library()->environment().scheduler().schedule(
        0,
        [this, smartCasesOnly] {
            // This block runs later, and the cases controller may have been taken away since it
            // was scheduled.
            if (!m_cases)
                return;
            // A refresh of the smart cases matters here only if at least one leaf shown is a smart
            // case; with manual cases alone the browser is left as it is.
            if (smartCasesOnly) {
                const QList<LKCase *> leaves = m_cases->leafCases();
                const bool anySmart = std::any_of(leaves.cbegin(), leaves.cend(), [](LKCase *c) {
                    return dynamic_cast<LKSmartCase *>(c) != nullptr;
                });
                if (!anySmart)
                    return;
            }
            // The editor is still on screen but the controller no longer has a note being edited,
            // so there is nothing left to edit and the browser comes back.
            if (editorIsShown() && !m_cases->editingNote())
                noteEditorIsGone();
            refreshViewExpandingSections(expandForRefresh());
        },
        FireMode::Default, this, RefreshKey);
}

void LKNotesCollectionViewController::leafCasesDidChange()
{
    // A command of ours moving notes: it shows the change as it ends.
    if (m_ownChanges > 0)
        return;
    // Expanding also tells the grid that its leaf cases may not grow in place: a longer list of
    // leaves leads to a full reload here, whereas an ordinary refresh appends them.
    refreshViewExpandingSections(true);
    // Other cases start at their beginning, in the grid as in the list.
    if (m_grid) {
        m_grid->horizontalScrollBar()->setValue(m_grid->horizontalScrollBar()->minimum());
        m_grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->minimum());
    }
    if (m_outline)
        m_outline->scrollToTop();
    // The list mode has just been refreshed if it is shown. In the grid modes the change is
    // remembered until the next refresh in list mode, which clears the flag.
    if (viewMode() != ListMode)
        m_caseSelectionHasChangedSinceLastInTableMode = true;
}

void LKNotesCollectionViewController::userDefaultsDidChange()
{
    // Any setting may have changed, not just the browser's own. What is updated here, columns,
    // font and row heights, belongs to the list, so the grid modes skip it.
    if (!library() || !library()->isLoaded() || viewMode() != ListMode || !isViewLoaded())
        return;
    updateOutlineViewColumns();
    updateOutlineViewRowHeights();
    if (!m_outline->isEditingCell())
        m_outline->viewport()->update();
}

// --- Refresh -------------------------------------------------------------------------------------

bool LKNotesCollectionViewController::focusInBrowser() const
{
    // Answers whether the focus is in the notes themselves, the list or the grid. The filter field
    // lies outside both, so a refresh while the user types there does not pull the focus away.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isViewLoaded())
        return false;
    return focus == m_outline || m_outline->isAncestorOf(focus) || focus == m_gridContainer ||
           m_gridContainer->isAncestorOf(focus);
}

void LKNotesCollectionViewController::refreshViewExpandingSections(bool expand)
{
    if (!isViewLoaded())
        return;
    // Asked before any visibility changes, because hiding a widget that has the focus takes the
    // focus from it and the answer would then be lost.
    const bool hadFocus = focusInBrowser();
    const int mode = viewMode();
    m_modeControl->setSelectedSegment(mode);
    const qsizetype roots = m_cases ? m_cases->rootCases().size() : 0;
    m_outline->setVisible(mode == ListMode && roots > 0);
    m_gridContainer->setVisible(mode != ListMode);
    m_noSelectionBox->setVisible(roots == 0);
    // While the user types, the field already equals the filter and is left alone, which matters
    // because setText() moves the cursor to the end. A filter set elsewhere is copied in without a
    // signal.
    if (m_filterField && m_cases && m_filterField->text() != m_cases->noteFilterString()) {
        const QSignalBlocker quiet(m_filterField);
        m_filterField->setText(m_cases->noteFilterString());
    }

    if (mode == ListMode) {
        updateOutlineViewColumns();
        updateOutlineViewRowHeights();
        // Counted before the reload, so that cases appended by it can be told from the old ones.
        // With 3 cases before and 4 after, only the case at index 3 is opened below, and those the
        // user closed stay closed.
        const int casesShown = m_listModel ? m_listModel->rowCount() : 0;
        // An edit in progress is never interrupted.
        if (!m_outline->isEditingCell())
            reloadList();
        if (expand) {
            m_outline->expandToDepth(0);
        } else if (m_listModel) {
            // A case found after the others (Loose Notes) opens as they did.
            for (int box = casesShown; box < m_listModel->rowCount(); ++box)
                m_outline->expand(m_listModel->index(box, 0));
        }
        // Focus already inside the outline (a cell's editor) stays where it is.
        QWidget *focus = QApplication::focusWidget();
        if (hadFocus && focus != m_outline && !m_outline->isAncestorOf(focus))
            m_outline->setFocus();
        m_caseSelectionHasChangedSinceLastInTableMode = false;
    } else if (m_grid) {
        m_grid->setViewMode(mode == SpreadMode ? LKNoteCollectionViewMode::Spread
                                               : LKNoteCollectionViewMode::Stacked);
        // The grid is first updated by differences, which keeps its cards and scroll position
        // where possible. When refreshGridInPlace() answers false it has changed nothing on
        // screen, and the full reload takes over.
        m_lastGridRefreshIncremental = refreshGridInPlace(!expand);
        if (!m_lastGridRefreshIncremental)
            reloadGrid();
        if (hadFocus)
            focusGrid();
    }
    // Rows and cards may have moved or been replaced, so the selection is shown again from the
    // controller, which holds the real one.
    updateNoteSelectionInView();
}

// Takes a snapshot of what the grid is about to show: root cases, filter, leaf cases and one entry
// for each box. An entry stays empty until its notes are read, so large libraries are not read
// whole. Boxes are filled at once only where readBoxesOf had them read for the same leaves.
// Without a cases controller the snapshot stays invalid, which forces a full reload next time.
LKNotesCollectionViewController::GridShown
LKNotesCollectionViewController::readGridContents(const GridShown *readBoxesOf) const
{
    GridShown shown;
    if (!m_cases)
        return shown;
    shown.roots = idsOf(m_cases->rootCases());
    shown.filter = m_cases->filterSettings();
    shown.filterString = m_cases->noteFilterString();
    const QList<LKCase *> leaves = m_cases->leafCases();
    shown.leaves = idsOf(leaves);
    shown.boxes.resize(leaves.size());
    // Other cases: their boxes are not the ones read before.
    if (readBoxesOf && readBoxesOf->valid && readBoxesOf->leaves == shown.leaves)
        for (qsizetype b = 0; b < shown.boxes.size(); ++b)
            if (readBoxesOf->boxes.at(b))
                shown.boxes[b] = readGridBox(std::size_t(b));
    shown.valid = true;
    return shown;
}

// Reads the notes of one box in their filtered order. Each is kept with its pointer, by which
// gridChangesTo() looks it up among the changed notes, and with its id.
QList<ShownNote> LKNotesCollectionViewController::readGridBox(std::size_t box) const
{
    const QList<LKNote *> notes = m_cases->filteredNotesInLeafCaseAtIndexReadAlone(box);
    QList<ShownNote> shown;
    shown.reserve(notes.size());
    for (LKNote *note : notes)
        shown.append(ShownNote{note, note->objectID()});
    return shown;
}

// Records a box's notes the first time the grid reads them. Later reads do not replace the record:
// it must stay what the grid's cards were made from, or the next comparison would miss the changes
// in between. Boxes outside the snapshot are ignored.
void LKNotesCollectionViewController::gridReadsBox(std::size_t box)
{
    if (m_cases && m_gridShown.valid && box < std::size_t(m_gridShown.boxes.size()) &&
        !m_gridShown.boxes.at(qsizetype(box)))
        m_gridShown.boxes[qsizetype(box)] = readGridBox(box);
}

bool LKNotesCollectionViewController::gridHasReadBox(std::size_t box) const
{
    return m_gridShown.valid && box < std::size_t(m_gridShown.boxes.size()) &&
           m_gridShown.boxes.at(qsizetype(box)).has_value();
}

void LKNotesCollectionViewController::reloadGrid()
{
    ++m_gridReloads;
    // First: the reload asks for the notes of the boxes on screen, which
    // are read then.
    m_gridShown = readGridContents();
    m_grid->reloadData();
    // The reload has shown whatever was collected, so the next refresh starts with nothing
    // pending. Clearing m_tooManyChangedNotes also lets contextObjectsDidChange() collect again.
    m_changedNotes.clear();
    m_movedNotes.clear();
    m_changedStacks.clear();
    m_unplacedStackChange = false;
    m_tooManyChangedNotes = false;
    m_gridCardsStale = false;
}

// Tries to bring the grid up to date by differences and answers false when a full reload is
// needed. The snapshot must be valid and have as many boxes as the grid, because the batch
// addresses boxes by index. On false, m_gridShown and the collected changes are untouched, and
// reloadGrid() replaces them.
bool LKNotesCollectionViewController::refreshGridInPlace(bool leavesMayGrow)
{
    if (!m_cases || !m_gridShown.valid || m_tooManyChangedNotes || m_grid->needsReload() ||
        m_grid->numberOfBoxes() != std::size_t(m_gridShown.boxes.size()))
        return false;
    GridShown now = readGridContents();
    // Leaf cases the controller found after those shown (not new root
    // cases) leave the shown boxes where they are.
    const bool leavesKeptOrAppended = now.leaves.size() >= m_gridShown.leaves.size() &&
                                      (leavesMayGrow || now.leaves.size() == m_gridShown.leaves.size()) &&
                                      std::equal(m_gridShown.leaves.cbegin(), m_gridShown.leaves.cend(),
                                                 now.leaves.cbegin());
    // With leaves A, B shown, A, B, C now passes if leaves may grow, and C becomes an appended
    // box. A, C, B fails because a shown box would change its place, and A alone fails because one
    // has gone.
    if (now.roots != m_gridShown.roots || now.filter != m_gridShown.filter ||
        now.filterString != m_gridShown.filterString || !leavesKeptOrAppended)
        return false;

    // The selected notes, to be selected again where they are after the
    // batch (a note stays in its box).
    QList<std::pair<quint64, ShownNote>> selected;
    // Selected notes in boxes that were never read are known by position alone. They are kept
    // apart, since there is no note to look for after the batch.
    QList<IndexPath> unreadSelected;
    for (const IndexPath &path : m_cases->selectionIndexPaths()) {
        const quint64 box = path.indexAtPosition(0);
        const quint64 note = path.indexAtPosition(1);
        if (box >= quint64(m_gridShown.boxes.size()))
            continue;
        const std::optional<QList<ShownNote>> &notes = m_gridShown.boxes.at(qsizetype(box));
        if (!notes)
            unreadSelected.append(path);
        else if (note < quint64(notes->size()))
            selected.append({box, notes->at(qsizetype(note))});
    }

    // Must run while m_gridShown still holds the old state. It compares that state with the
    // present one and also fills in now the boxes it reads again.
    GridBatch batch = gridChangesTo(now);
    // Kept before the grid hears of the batch: boxes it reads meanwhile
    // are read as they are now.
    m_gridShown = std::move(now);
    // Cleared only after gridChangesTo(), which asks mayHaveChangedNumber() about these stacks.
    m_changedStacks.clear();
    m_unplacedStackChange = false;
    applyGridBatch(batch);
    if (!selected.isEmpty() || !unreadSelected.isEmpty())
        reselectGridNotes(selected, unreadSelected, batch.reloaded);
    return true;
}

// Works out what the grid must be told to get from m_gridShown to now. Boxes whose notes are known
// are compared note by note; boxes never read are compared by number only. Whatever cannot be
// expressed as deletions and insertions goes into batch.reloaded. The collected changed and moved
// notes are used up by the call.
LKNotesCollectionViewController::GridBatch LKNotesCollectionViewController::gridChangesTo(GridShown &now)
{
    GridBatch batch;
    const QList<LKCase *> leaves = m_cases->leafCases();
    // std::exchange takes the collected sets and leaves empty ones for later notifications. Notes
    // listed in m_movedNotes are taken out, so they get no new card for having moved.
    QSet<const void *> changedNotes = std::exchange(m_changedNotes, {});
    changedNotes.subtract(std::exchange(m_movedNotes, {}));
    // With 3 boxes shown and 5 now, the boxes 3 and 4 are appended.
    for (qsizetype b = m_gridShown.boxes.size(); b < now.boxes.size(); ++b)
        batch.appendedBoxes.push_back(std::size_t(b));
    // The boxes never read are asked only their number, together.
    std::vector<std::size_t> counted;
    for (qsizetype b = 0; b < m_gridShown.boxes.size(); ++b)
        if (!m_gridShown.boxes.at(b) && mayHaveChangedNumber(leaves.value(b)))
            counted.push_back(std::size_t(b));
    // Asked in one call ahead of the loop, which then takes the numbers one by one.
    m_cases->countNotesOfLeafCasesAtIndexes(counted);
    for (qsizetype b = 0; b < m_gridShown.boxes.size(); ++b) {
        const std::optional<QList<ShownNote>> &before = m_gridShown.boxes.at(b);
        const std::size_t held = m_grid->numberOfNotesInBox(std::size_t(b));
        if (!before) {
            // Never read: the grid holds its number only, which is all it
            // needs to hear of; the notes are read when it asks for them. A
            // stack no change named kept its number.
            if (!mayHaveChangedNumber(leaves.value(b)))
                continue;
            if (m_cases->countOfFilteredNotesInLeafCaseAtIndex(quint64(b)) != held)
                batch.reloaded.push_back(std::size_t(b));
            continue;
        }
        // Read after a change the grid had not heard of: given again whole.
        if (std::size_t(before->size()) != held) {
            // The grid's number is the measure here: if 5 notes were recorded but the grid holds
            // 6, positions from a comparison would not fit its cards. The entry in now stays
            // empty, to be recorded when the grid reads the box again.
            batch.reloaded.push_back(std::size_t(b));
            continue;
        }
        now.boxes[b] = readGridBox(std::size_t(b));
        const QList<ShownNote> &after = *now.boxes.at(b);
        const BoxChanges changes = changesOfBox(*before, after);
        // Notes that stayed but changed places cannot be given as deletions and insertions alone,
        // so the box is reloaded.
        if (!changes.orderKept) {
            batch.reloaded.push_back(std::size_t(b));
            continue;
        }
        for (const std::size_t k : changes.deleted)
            batch.deleted.append(IndexPath{quint64(b), quint64(k)});
        for (const std::size_t k : changes.inserted)
            batch.inserted.append(IndexPath{quint64(b), quint64(k)});
        if (changedNotes.isEmpty())
            continue;
        // New notes get new cards anyway.
        std::size_t next = 0;
        // Walks the new list alongside the inserted positions, which must be ascending for this to
        // work. With 4 notes and insertions at 1 and 3, only the notes at 0 and 2 are looked up
        // among the changed ones. The paths are positions in the new list.
        for (qsizetype k = 0; k < after.size(); ++k) {
            if (next < changes.inserted.size() && changes.inserted[next] == std::size_t(k)) {
                ++next;
                continue;
            }
            if (changedNotes.contains(after.at(k).object))
                batch.changed.append(IndexPath{quint64(b), quint64(k)});
        }
    }
    return batch;
}

// The order matters: deletions and insertions go first, in one update, because the paths in
// batch.changed are positions in the new lists and would hit the wrong cards before it. Whole
// boxes follow, then single cards.
void LKNotesCollectionViewController::applyGridBatch(GridBatch &batch)
{
    if (!batch.deleted.isEmpty() || !batch.inserted.isEmpty()) {
        m_grid->beginUpdates();
        m_grid->deleteNotesAtIndexPaths(batch.deleted);
        m_grid->insertNotesAtIndexPaths(batch.inserted);
        m_grid->endUpdates();
    }
    m_grid->reloadBoxes(batch.reloaded);
    if (!batch.appendedBoxes.empty())
        m_grid->insertBoxesAtIndexes(batch.appendedBoxes);
    // The rendered notes are asked for after the structural changes, so their paths fit the boxes
    // as they are now.
    if (m_gridCardsStale) {
        // Every card drawn shows the due state again.
        for (const LKNoteIndexPath &path : m_grid->lastRenderedNotes())
            batch.changed.append(IndexPath{quint64(path.box), quint64(path.note)});
        m_gridCardsStale = false;
    }
    if (!batch.changed.isEmpty()) {
        m_grid->reloadNotesAtIndexPaths(batch.changed);
        m_grid->updateLayout();
    }
    // Done even for an empty batch, so the headers are brought up to date at each refresh in
    // place.
    m_grid->reloadAllBoxHeaders();
}

// Selects the same notes again wherever they now stand in their box. If the note at position 4 was
// selected and two before it were deleted, it is found at 2. A deleted note is not found and drops
// out. A box whose notes have not been read again yields no path either.
void LKNotesCollectionViewController::reselectGridNotes(const QList<std::pair<quint64, ShownNote>> &selected,
                                                        const QList<IndexPath> &unreadSelected,
                                                        const std::vector<std::size_t> &reloaded)
{
    QList<IndexPath> paths;
    for (const auto &[box, note] : selected) {
        const std::optional<QList<ShownNote>> &notes = m_gridShown.boxes.at(qsizetype(box));
        for (qsizetype k = 0; notes && k < notes->size(); ++k) {
            if (isSameNote(note, notes->at(k))) {
                paths.append(IndexPath{box, quint64(k)});
                break;
            }
        }
    }
    // A position in an unread box still holds as long as the box was not reloaded. After a reload
    // the same position could be another note, so it is dropped.
    for (const IndexPath &path : unreadSelected)
        if (std::find(reloaded.cbegin(), reloaded.cend(), std::size_t(path.indexAtPosition(0))) ==
            reloaded.cend())
            paths.append(path);
    std::sort(paths.begin(), paths.end());
    m_cases->setSelectionIndexPaths(paths);
}

// Collects the manual cases whose number of notes may have changed, either because the case itself
// changed or because one of its occurrences did. mayHaveChangedNumber() uses this to avoid
// counting the others.
void LKNotesCollectionViewController::noteChangedStacks(const Notification &notification)
{
    for (const QString &key :
         {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::UpdatedObjectsKey,
          ManagedObjectContext::DeletedObjectsKey}) {
        const QVariantList objects = notification.userInfo.value(key).toList();
        for (const QVariant &value : objects) {
            KeyValueCoding *object = objectFromVariant(value);
            if (auto *stack = dynamic_cast<LKManualCase *>(object)) {
                // Stored as a pointer to the base LKCase, the form in which mayHaveChangedNumber()
                // looks it up. The address of another base of the same object could differ and
                // would not be found.
                m_changedStacks.insert(static_cast<const LKCase *>(stack));
            } else if (auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object)) {
                if (LKManualCase *stack = occurrence->manualCase())
                    m_changedStacks.insert(static_cast<const LKCase *>(stack));
                else
                    m_unplacedStackChange = true;
            }
        }
    }
}

// Answers true in doubt, at the cost of one more count. False is given only for a manual case,
// without a filter, that no collected change names.
bool LKNotesCollectionViewController::mayHaveChangedNumber(LKCase *leaf) const
{
    // A filter or a smart case may take in or leave out any note.
    if (!leaf || m_unplacedStackChange || m_cases->notesAreFiltered() || !dynamic_cast<LKManualCase *>(leaf))
        return true;
    return m_changedStacks.contains(static_cast<const LKCase *>(leaf));
}

void LKNotesCollectionViewController::contextObjectsDidChange(const Notification &notification)
{
    // Changes in other contexts do not concern the notes shown. Once the limit has been passed
    // nothing more is collected, because a full reload is coming anyway.
    if (!m_cases || !m_cases->context() || notification.object != m_cases->context() || m_tooManyChangedNotes)
        return;
    // A card shows more than the note object: a changed facet or text is traced back to the note
    // it belongs to. A text without a facet leads to no note and is ignored.
    const auto noteOf = [](KeyValueCoding *object) -> LKNote * {
        if (auto *note = dynamic_cast<LKNote *>(object))
            return note;
        if (auto *facet = dynamic_cast<LKNoteFacet *>(object))
            return facet->note();
        if (auto *text = dynamic_cast<LKScalableText *>(object))
            return text->noteFacet() ? text->noteFacet()->note() : nullptr;
        return nullptr;
    };
    noteChangedStacks(notification);
    // Deleted notes leave their boxes; deleted facets and texts change
    // their note, which is updated with them.
    for (const QString &key :
         {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::UpdatedObjectsKey}) {
        const QVariantList objects = notification.userInfo.value(key).toList();
        for (const QVariant &value : objects) {
            if (LKNote *note = noteOf(objectFromVariant(value)))
                m_changedNotes.insert(note);
        }
        // Past the limit the list of notes is given up and the flag makes refreshGridInPlace()
        // answer false. This also bounds the set while the list mode is shown, whose reload does
        // not empty it.
        if (m_changedNotes.size() > ChangedNotesLimit) {
            m_changedNotes.clear();
            m_tooManyChangedNotes = true;
            return;
        }
    }
}

// Brings the list's rows into line with the cases controller. The case rows are refreshed first,
// then each case's notes: by differences where the old rows are known and the cases and filter are
// the same, otherwise by removing and inserting them. The snapshot in m_shown is the measure for
// the next call.
void LKNotesCollectionViewController::reloadList()
{
    if (!m_listModel || !m_cases || !m_listModel->context())
        return;
    Shown now;
    now.roots = idsOf(m_cases->rootCases());
    now.filter = m_cases->filterSettings();
    now.filterString = m_cases->noteFilterString();
    now.valid = true;
    // Only the boxes whose rows the list read are read: the others are
    // counted when their rows are compared.
    const QList<LKCase *> leaves = m_cases->leafCases();
    for (LKCase *leaf : leaves)
        if (m_rows.hasReadNotesOfCase(leaf->objectID()))
            now.notesByCase.insert(leaf->objectID(), idsOf(m_cases->filteredNotesInLeafCase(leaf)));

    // The same cases under the same filter: compare each box's notes. A new
    // box list or filter reloads every box.
    const bool incremental = m_shown.valid && m_shown.roots == now.roots && m_shown.filter == now.filter &&
                             m_shown.filterString == now.filterString;
    m_lastReloadIncremental = incremental;
    // Removing rows changes the list's selection. If that were heard, listSelectionDidChange()
    // would write the shrunken selection into the controller, so the signals are blocked and
    // m_updatingSelection is set until the rows are in place.
    const QSignalBlocker quiet(m_outline->selectionModel());
    m_updatingSelection = true;
    m_listModel->refresh(); // the case rows
    LKNotesListItemModel &model = *m_listModel;
    for (int box = 0; box < model.rowCount(); ++box) {
        const QModelIndex parent = model.index(box, 0);
        const RowKey key = model.keyAt(parent);
        const int rows = model.rowCount(parent);
        if (!now.notesByCase.contains(key.id)) {
            // Never read: its rows are its count's, read when shown.
            const int count = int(m_cases->countOfFilteredNotesInLeafCaseAtIndex(quint64(box)));
            // Which notes came or went is unknown here, so a differing number replaces the rows:
            // with 12 rows and a count of 10, twelve are removed and ten inserted. An equal number
            // leaves them alone.
            if (rows != count) {
                if (rows > 0)
                    model.clientRemovedRows(parent, 0, rows);
                if (count > 0)
                    model.clientInsertedRows(parent, 0, count);
            }
            continue;
        }
        const QList<ObjectID> wanted = now.notesByCase.value(key.id);
        // The old ids have to be fetched before the next line replaces them, as they are what the
        // rows on screen stand for. The new ones are set before any row is announced, because the
        // model reads through m_rows.
        const QList<ObjectID> before = m_rows.notesReadOfCase(key.id);
        m_rows.setNotesReadOfCase(key.id, wanted);
        // Compared with the notes as the list read them.
        if (incremental && rows == before.size() && updateListBoxInPlace(parent, before, wanted))
            continue;
        // Reached after a new filter, new cases or a changed order. Empty ranges are not
        // announced: a case that had no rows removes none, and one without notes inserts none.
        if (rows > 0)
            model.clientRemovedRows(parent, 0, rows);
        if (!wanted.isEmpty())
            model.clientInsertedRows(parent, 0, int(wanted.size()));
    }
    m_shown = now;
    m_updatingSelection = false;
}

// Turns the rows from before into wanted with the fewest announcements, so the other rows keep
// their place. Answers false, having changed nothing, if the notes present in both lists have a
// different order.
bool LKNotesCollectionViewController::updateListBoxInPlace(const QModelIndex &parent,
                                                           const QList<ObjectID> &before,
                                                           const QList<ObjectID> &wanted)
{
    const QSet<ObjectID> wantedSet(wanted.cbegin(), wanted.cend());
    const QSet<ObjectID> beforeSet(before.cbegin(), before.cend());
    QList<ObjectID> kept;
    for (const ObjectID &id : before)
        if (wantedSet.contains(id))
            kept.append(id);
    QList<ObjectID> keptInWanted;
    for (const ObjectID &id : wanted)
        if (beforeSet.contains(id))
            keptInWanted.append(id);
    // From A B C D to B A, the kept notes are A B in the old order and B A in the new one, so the
    // caller replaces the rows.
    if (kept != keptInWanted)
        return false;
    LKNotesListItemModel &model = *m_listModel;
    // Removes from the end, so that earlier rows keep their place.
    for (int row = int(before.size()) - 1; row >= 0;) {
        if (wantedSet.contains(before.at(row))) {
            --row;
            continue;
        }
        // Neighbouring rows go in one announcement. From A B C D E to A D F, row 4 goes first,
        // then rows 1 and 2 together, which leaves A D.
        int first = row;
        while (first > 0 && !wantedSet.contains(before.at(first - 1)))
            --first;
        model.clientRemovedRows(parent, first, row - first + 1);
        row = first - 1;
    }
    // After the removals the rows hold the kept notes in wanted's order. Filling from the front
    // puts each run straight at its final position: in the example above, F is inserted at row 2,
    // behind A and D.
    for (int row = 0; row < wanted.size();) {
        if (beforeSet.contains(wanted.at(row))) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < wanted.size() && !beforeSet.contains(wanted.at(last + 1)))
            ++last;
        model.clientInsertedRows(parent, row, last - row + 1);
        row = last + 1;
    }
    // The notes that stayed may have new contents, so the rows are announced as changed along with
    // the new ones.
    if (!wanted.isEmpty())
        model.clientChangedRows(parent, 0, int(wanted.size()));
    return true;
}

void LKNotesCollectionViewController::listCountsDidArrive(const QList<LKCase *> &counted)
{
    if (!m_listModel)
        return;
    // The rows are matched by id, so counted cases that the list does not show are simply passed
    // over.
    QSet<ObjectID> ids;
    for (const LKCase *aCase : counted)
        if (aCase)
            ids.insert(aCase->objectID());
    // Only the case rows are repainted, the ones with the invalid index as parent. Their captions
    // show the counts.
    for (int row = 0; row < m_listModel->rowCount(); ++row)
        if (ids.contains(m_listModel->keyAt(m_listModel->index(row, 0)).id))
            m_listModel->clientChangedRows(QModelIndex(), row, 1);
}

void LKNotesCollectionViewController::updateOutlineViewColumns()
{
    if (!m_listModel)
        return;
    // Set before anything is measured: the place of the Tags column and the width of the facet
    // columns both follow from this number.
    m_listModel->setFacetColumnCount(widestFilteredNote());
    if (!m_outline)
        return;
    QHeaderView *header = m_outline->header();
    // The Tags column stays the last one, wherever the facet columns were moved.
    const int tags = m_rows.tagsColumn();
    // tagsColumn() is the column's number in the model, while moveSection() works with positions
    // on screen. visualIndex() translates between them, and nothing is moved if the column is
    // already last.
    if (header->visualIndex(tags) != header->count() - 1)
        header->moveSection(header->visualIndex(tags), header->count() - 1);
    m_outline->setColumnWidth(LKNotesListModel::OutlineColumn, 24);
    m_outline->setColumnWidth(LKNotesListModel::FlaggedColumn, 36);
    m_outline->setColumnWidth(LKNotesListModel::DueColumn, 36);
    // The 96 are the three narrow columns above, 24 + 36 + 36, and another 140 are held back. A
    // viewport 836 wide with 3 facet columns gives (836 - 236) / 3 = 200 for each; in a narrow
    // window they stop at 100 and the list scrolls sideways.
    const int facetWidth =
        std::max(100, (m_outline->viewport()->width() - 96 - 140) / std::max(1, m_rows.facetColumnCount()));
    for (int column = LKNotesListModel::FirstFacetColumn; column < tags; ++column)
        m_outline->setColumnWidth(column, facetWidth);
}

int LKNotesCollectionViewController::widestFilteredNote()
{
    int widest = 1;
    if (!m_cases)
        return widest;
    // The notes of the first screenful: the columns follow what is shown,
    // not every note of the library.
    constexpr qsizetype FirstScreenRows = 100;
    qsizetype seen = 0;
    const QList<LKCase *> leaves = m_cases->leafCases();
    for (qsizetype box = 0; box < leaves.size() && seen < FirstScreenRows; ++box) {
        const QList<LKNote *> notes = m_cases->filteredNotesInLeafCaseAtIndexReadAlone(quint64(box));
        // The last case counts in part: if the first has 70 notes and the second 50, then 70 and
        // 30 are looked at. The answer is at least 1, so there is a facet column even without
        // notes.
        const qsizetype end = std::min(notes.size(), FirstScreenRows - seen);
        for (qsizetype i = 0; i < end; ++i)
            widest = std::max(widest, notes.at(i)->numberOfFacets());
        seen += end;
    }
    return widest;
}

void LKNotesCollectionViewController::updateOutlineViewRowHeights()
{
    if (!m_outline)
        return;
    UserDefaults *defaults = library() ? &library()->environment().userDefaults() : nullptr;
    const QString name = defaults ? defaults->stringForKey(FontNameKey) : QString();
    const qint64 size = defaults ? defaults->integerForKey(FontSizeKey) : 12;
    const qint64 lines = defaults ? defaults->integerForKey(LinesPerCellKey) : 2;
    // An unknown font is the default one; sizes and lines stay within what
    // a row can show.
    QFont font = QApplication::font();
    if (!name.isEmpty() && QFontDatabase::families().contains(name))
        font.setFamily(name);
    // Zero and negative sizes count as unset and become 12, and a size of 100 is cut to 72. The
    // line count is treated likewise: 0 becomes 1 and 50 becomes 20.
    font.setPixelSize(int(std::clamp<qint64>(size <= 0 ? 12 : size, 6, 72)));
    const int lineCount = int(std::clamp<qint64>(lines <= 0 ? 1 : lines, 1, 20));
    // The row height is measured, not calculated: for 3 lines the sample has three lines of text,
    // and its bounding height in the chosen font plus 5 is the height of a note's row.
    QString sample = QStringLiteral("Tg");
    for (int line = 1; line < lineCount; ++line)
        sample += QStringLiteral("\nTg ");
    const QFontMetricsF metrics(font);
    const double height = metrics.boundingRect(QRectF(0, 0, 1000, 10000), Qt::AlignLeft, sample).height();
    m_outline->setCellFont(font);
    m_outline->setTitleRowHeight(TitleRowHeight);
    m_outline->setMainRowHeight(height + 5);
}

// --- Selection -------------------------------------------------------------------------------------

void LKNotesCollectionViewController::updateNoteSelectionInView()
{
    // The controller holds the selection and the views copy it. This is the direction from
    // controller to view; listSelectionDidChange() is the way back for the list.
    if (isViewLoaded() && m_cases && m_grid && viewMode() != ListMode) {
        m_grid->setSelectionIndexPaths(m_cases->selectionIndexPaths());
        return;
    }
    if (!isViewLoaded() || !m_cases || !m_listModel || viewMode() != ListMode)
        return;
    QItemSelection selection;
    for (const IndexPath &path : m_cases->selectionIndexPaths()) {
        const quint64 box = path.indexAtPosition(0);
        const quint64 note = path.indexAtPosition(1);
        // The paths may be ahead of the list, for instance when a reload was put off during an
        // edit. Paths without a row are skipped, as are notes in collapsed cases.
        if (box >= quint64(m_listModel->rowCount()))
            continue;
        const QModelIndex parent = m_listModel->index(int(box), 0);
        if (!m_outline->isExpanded(parent) || note >= quint64(m_listModel->rowCount(parent)))
            continue;
        const QModelIndex row = m_listModel->index(int(note), 0, parent);
        selection.select(row, row);
    }
    // Without this flag the list's signal would return a selection lacking the notes skipped
    // above, and the controller would lose them.
    m_updatingSelection = true;
    m_outline->selectionModel()->select(selection,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moving the current cell would end an edit in progress.
    if (!selection.isEmpty() && !m_outline->isEditingCell() &&
        m_outline->currentIndex().siblingAtColumn(0) != selection.last().topLeft())
        m_outline->selectionModel()->setCurrentIndex(selection.last().topLeft(),
                                                     QItemSelectionModel::NoUpdate);
    m_updatingSelection = false;
}

// Takes over what the user selected in the list. Case rows have no note and are left out. The
// result replaces the controller's whole selection, with the paths in ascending order by case and
// then by note.
void LKNotesCollectionViewController::listSelectionDidChange()
{
    if (m_updatingSelection || !m_cases)
        return;
    QList<IndexPath> paths;
    for (const QModelIndex &row : m_outline->selectionModel()->selectedRows()) {
        if (LKNoteCollectionOutlineView::isCaseRow(row))
            continue;
        paths.append(IndexPath{quint64(row.parent().row()), quint64(row.row())});
    }
    std::sort(paths.begin(), paths.end());
    m_cases->setSelectionIndexPaths(paths);
}

void LKNotesCollectionViewController::selectFirstNoteIfNoSelection()
{
    if (!m_cases || !m_cases->selectionIndexPaths().isEmpty())
        return;
    // filteredNoteAtIndex() takes the note first and the case second, the reverse of an IndexPath.
    // Only the first case is tried: if it is empty, nothing is selected even when later cases have
    // notes.
    if (m_cases->filteredNoteAtIndex(0, 0)) {
        m_cases->setSelectionIndexPaths({IndexPath{0, 0}});
        updateNoteSelectionInView();
    }
}

void LKNotesCollectionViewController::scrollToIndexPath(const IndexPath &path)
{
    if (isViewLoaded() && m_grid && viewMode() != ListMode) {
        m_grid->scrollToNotesAtIndexPaths({path});
        return;
    }
    if (!isViewLoaded() || !m_listModel || viewMode() != ListMode)
        return;
    const quint64 box = path.indexAtPosition(0);
    // A path beyond the rows the list has at the moment is ignored and the list does not scroll.
    if (box >= quint64(m_listModel->rowCount()))
        return;
    const QModelIndex parent = m_listModel->index(int(box), 0);
    const quint64 note = path.indexAtPosition(1);
    if (note < quint64(m_listModel->rowCount(parent)))
        m_outline->scrollTo(m_listModel->index(int(note), 0, parent));
}

// --- Editing a note ---------------------------------------------------------------------------------

bool LKNotesCollectionViewController::editorIsShown() const
{
    // The editor counts as shown while it belongs to a navigation controller, which is the state
    // editNoteAtIndexPath() creates by pushing it.
    LKViewController *editor = editorController();
    return editor && editor->navigationViewController();
}

void LKNotesCollectionViewController::editNoteAtIndexPath(const IndexPath &path)
{
    if (!m_cases || !m_editor)
        return;
    // Changes still pending are dealt with before the path is used, so the path is resolved
    // against the current state.
    if (ManagedObjectContext *c = context())
        c->processPendingChanges();
    LKViewController *editor = editorController();
    editor->view();
    // Registers afresh with the controller.
    m_editor->setCasesController(nullptr);
    m_editor->setCasesController(m_cases);
    m_cases->editNoteAtIndexPath(path);
    // An editor that is already open is not pushed a second time; it just goes on with the other
    // note.
    if (!editor->navigationViewController()) {
        if (auto *navigation = qobject_cast<LKNavigationViewController *>(navigationViewController()))
            navigation->pushViewController(editor);
    }
}

void LKNotesCollectionViewController::noteEditorIsGone()
{
    LKViewController *editor = editorController();
    if (auto *navigation =
            editor ? qobject_cast<LKNavigationViewController *>(editor->navigationViewController()) : nullptr)
        navigation->popToRootViewController();
}

void LKNotesCollectionViewController::completePostEditingModeTasks()
{
    // An empty path means that no note was being edited, as when the browser appears for the first
    // time. The path is cleared at the end of the scheduled work, so each edit is followed up
    // once.
    if (!m_cases || m_cases->editingNoteIndexPath().length() == 0 || !library())
        return;
    if (m_outline)
        m_outline->clearSelection();
    library()->environment().scheduler().schedule(
        0,
        [this] {
            if (!m_cases)
                return;
            // Read again instead of captured, since the path may have changed before this block
            // runs.
            const IndexPath path = m_cases->editingNoteIndexPath();
            if (viewMode() == ListMode)
                m_outline->setFocus();
            else
                focusGrid();
            // Because of an active filter or a deletion, the edited note may no longer be at its
            // path. The focus still returns to the browser, but nothing is selected or scrolled
            // to.
            if (path.length() >= 2 &&
                m_cases->filteredNoteAtIndex(path.indexAtPosition(1), path.indexAtPosition(0))) {
                m_cases->setSelectionIndexPaths(
                    {IndexPath{path.indexAtPosition(0), path.indexAtPosition(1)}});
                updateNoteSelectionInView();
                scrollToIndexPath(path);
            }
            // A failure here is logged and goes no further, so the save below still takes place.
            try {
                m_cases->setEditingNoteIndexPath(IndexPath());
            } catch (const std::exception &error) {
                systemLog(QStringLiteral("Clearing the note being edited failed: %1")
                              .arg(QString::fromUtf8(error.what())));
            }
            if (library())
                library()->saveAndSync(true);
        },
        FireMode::Default, this, PostEditingKey);
}

// --- The list's questions ------------------------------------------------------------------------------

void LKNotesCollectionViewController::headerOfBoxWasClicked(int box)
{
    if (!m_cases || !m_configureCase)
        return;
    const QList<LKCase *> leaves = m_cases->leafCases();
    // Without a cases controller or a handler the click does nothing, and a box number that no
    // longer matches a leaf case is ignored.
    if (box >= 0 && box < leaves.size())
        m_configureCase(leaves.at(box));
}

void LKNotesCollectionViewController::outlineWantsToEditNote(int box, int note)
{
    if (!library())
        return;
    // Put off so that the list can finish handling the event that led here before the editor takes
    // its place. Only the two numbers are carried over, so they are resolved when the block runs.
    library()->environment().scheduler().schedule(
        0,
        [this, box, note] {
            editNoteAtIndexPath(IndexPath{quint64(box), quint64(note)});
        },
        FireMode::Default, this);
}

void LKNotesCollectionViewController::outlineWantsNewNote()
{
    if (m_cases && m_cases->canAddNote())
        addNote();
    else
        beep();
}

// Decides whether a cell opens for typing. Tags cells always may; the flag and due columns never
// do; a facet cell needs the user's consent to plain text and a note that has that facet.
bool LKNotesCollectionViewController::outlineShouldEditCell(const QModelIndex &index)
{
    if (!index.isValid() || LKNoteCollectionOutlineView::isCaseRow(index) || !m_listModel || !library())
        return false;
    if (index.column() == m_rows.tagsColumn())
        return true;
    // Only facet columns edit as plain text; the flag and due columns never.
    const int facet = m_rows.facetIndexOfColumn(index.column());
    if (facet < 0)
        return false;
    UserDefaults &defaults = library()->environment().userDefaults();
    // An unset value means that the user was never asked. Either answer is stored, so Cancel also
    // settles the question until the setting is changed.
    if (!defaults.objectForKey(PlainTextEditingAllowedKey).isValid()) {
        AlertPresenter *presenter = alertPresenter();
        // With no way to ask, the edit is refused and nothing is stored, so the question comes up
        // again at the next attempt.
        if (!presenter)
            return false;
        AlertPresenter::Alert alert;
        alert.message =
            tr("Editing in this table causes rich text formatting to be removed. Would you like to "
               "enable plain text editing?");
        alert.information =
            tr("The list mode does not support rich text editing. If you edit the text of a facet, any "
               "formatting "
               "for that facet will be removed, and only plain text will be saved. If you wish to include "
               "formatted rich text, double click the row to enter full editing mode. You can enable and "
               "disable plain text editing in the preferences.");
        alert.defaultButton = tr("Enable Plain Text Editing");
        alert.alternateButton = tr("Cancel");
        const AlertPresenter::Answer answer = presenter->runModal(alert);
        defaults.setBool(answer.returnCode == AlertPresenter::DefaultReturn, PlainTextEditingAllowedKey);
        // Refused even after consent: the cell opens at the next attempt, when the stored setting
        // is found.
        return false;
    }
    if (!defaults.boolForKey(PlainTextEditingAllowedKey))
        return false;
    const auto *note = m_rows.noteForKey(*m_listModel->context(), m_listModel->keyAt(index));
    // The list has as many facet columns as the widest note it measured. For a note with 2 facets
    // the indexes 0 and 1 can be edited, while 2 is an empty cell with nothing to write to.
    return note && note->numberOfFacets() > facet;
}

void LKNotesCollectionViewController::outlineToggleFlag(const QModelIndex &index)
{
    if (!m_listModel || !m_listModel->context())
        return;
    // A row whose note can no longer be found is left alone. Otherwise the flag is flipped and
    // just this row is announced as changed, so the new state shows without waiting for a refresh.
    if (LKNote *note = m_rows.noteForKey(*m_listModel->context(), m_listModel->keyAt(index))) {
        note->setIsFlagged(!note->isFlagged());
        m_listModel->clientChangedRows(index.parent(), index.row(), 1);
    }
}

bool LKNotesCollectionViewController::outlineKeyPressed(int key)
{
    return browserKeyDown(key);
}

} // namespace lk
