#pragma once

// The notes browser: shows the notes of the cases chosen in the source list
// as a card grid, stacked or spread, or as a list (an outline with a row per
// case and per note), and is the root of the browse pane's navigation stack,
// with the note editor pushed over it while a note is edited.
//
//     auto *browser = new LKNotesCollectionViewController;
//     parts.notesCollectionViewController = browser;     // the main window's
//     // the source list hands it the cases controller (LKNotesBrowsing)
//
// It owns no notes: everything comes from the shared LKCasesController,
// whose leaf cases are the grid's boxes and the list's case rows, and whose
// selection it keeps in step with the grid or list selection. Index paths
// are (box, note) note paths.
//
// View mode: the user default "LKNotesViewModeKey" (0 stacked, 1 spread,
// 2 list), read at every use; a value outside 0..2 reads as stacked.
//
// Reloading: a change of the chosen cases, of the filter or of the mode
// reloads the shown view. A refresh of the cases controller that keeps the
// root cases and the filter (a merge, a save, a due update) compares each
// box's note ids before and after instead, and the view gets removes and
// inserts of rows for the notes that left and came, data changes for the
// rest, and the selection again; rows being edited are never reloaded.
// The card grid gets one batch update of those deletions and insertions
// (its other cards slide to their new places), its cards of notes whose
// content changed drawn again, and the selected notes selected again where
// they now are; new cases, filter or boxes reload it whole.
// Reactions to the cases controller and to notifications run on the next
// turn of the event loop, after the cases controller's own refresh.
//
// Editing: editNoteAtIndexPath() makes the note the cases controller's
// editing note and pushes the note editor (through LKNoteEditing); when the browser is shown again, the note
// is selected again if it is still shown, the editing note is cleared and the library saved. An edited note
// that a merge deletes brings the browser back the same way.
//
// Commands (by selector, through the responder chain; enabled by
// NotesBrowserRules): "addNote:", "addNoteFromTemplate:" (the item's data
// is the template's ObjectID), "applyTemplate:", "applyNoteTemplateToNotesInStack:",
// "copy:", "cut:", "paste:", "duplicate:", "delete:", "getInfo:",
// "editNoteInCollectionView:", "cycleFacets:", "resetStudySchedule:",
// "performFindPanelAction:", "toggleShowDueNotesOnly:",
// "toggleShowLastWrongNotesOnly:", "toggleShowFlaggedNotesOnly:",
// "changeViewMode:" (a segment, or a menu item whose data is the mode),
// "quickScreenGrab:". Commands that cannot apply beep.
//
// Errors: clipboard data of our type that cannot be read pastes nothing,
// beeps, logs and saves nothing. A drop whose target case does not own its
// notes is refused and logged, nothing moved. Exceptions of the cases
// controller's commands are caught, logged and beeped.
//
// Threads: main thread only.

#include "editor/LKNoteEditing.h"
#include "library/LKCasesController.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "notesbrowser/browser/BoxChanges.h"
#include "notesbrowser/browser/LKNotesBrowserGridSource.h"
#include "notesbrowser/browser/LKNotesListModel.h"
#include "notesbrowser/browser/NotesBrowserRules.h"
#include "notesbrowser/datasource/LKNotesGridDataSource.h"
#include "notesbrowser/list/LKNoteCollectionOutlineView.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "ui/kit/LKViewController.h"

#include "foundation/NotificationCenter.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <memory>

class QClipboard;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lk {

class AlertPresenter;
class LKBarSegmentedControl;
class LKCase;
class LKCasesController;
class LKManualCase;
class LKNote;
class LKNoteTemplate;

class LKNotesCollectionViewController : public LKViewController,
                                        public LKNotesBrowsing,
                                        public LKNoteCollectionOutlineViewDelegate
{
    Q_OBJECT

public:
    static const QString ViewModeKey;                // "LKNotesViewModeKey"
    static const QString FontNameKey;                // "LKNoteCollectionOutlineViewFontName"
    static const QString FontSizeKey;                // "LKNoteCollectionOutlineViewFontSize"
    static const QString LinesPerCellKey;            // "LKNoteCollectionOutlineViewLinesPerCell"
    static const QString PlainTextEditingAllowedKey; // "LKNoteCollectionOutlineViewPlainTextEditingAllowed"
    // Object: the library.
    static const QString NotesDidReorderNotification; // "LKNotesDidReorderNotification"
    static constexpr double TitleRowHeight = 20.8f;
    // More notes changed than this between two refreshes of the card grid
    // (an import, a large undo): the grid reloads whole.
    static constexpr qsizetype ChangedNotesLimit = 5000;

    explicit LKNotesCollectionViewController(QObject *parent = nullptr);
    ~LKNotesCollectionViewController() override;

    // --- Parts ----------------------------------------------------------------------
    // The note editor pushed to edit a note (a child of the browser).
    LKNoteEditing *noteEditor() const { return m_editor; }
    // Where alerts go (the application's when unset) and what a beep does.
    void setAlertPresenter(AlertPresenter *presenter) { m_alerts = presenter; }
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // How a template is applied to notes (the application's path, with its
    // warning); unset, "applyTemplate:" applies directly.
    using TemplateApplication = LKNoteEditing::TemplateApplication;
    // The note editor applies templates the same way.
    void setTemplateApplication(TemplateApplication apply);
    // Opens the configuration of a case (the source list's sheet).
    void setCaseConfiguration(std::function<void(LKCase *)> configure)
    {
        m_configureCase = std::move(configure);
    }

    // --- LKNotesBrowsing -------------------------------------------------------------
    QWidget *collectionView() const override;
    void setCasesController(LKCasesController *controller) override;
    LKCasesController *casesController() const { return m_cases; }
    void refresh() override { refreshView(); }
    void trashNotesAtIndexPaths(const QList<IndexPath> &paths) override;
    void moveNotesAtIndexPaths(const QList<IndexPath> &paths, LKManualCase *target,
                               bool useCopyMode) override;
    bool canPaste() const override;
    void paste() override;
    void selectFirstNoteIfNoSelection() override;
    void editNoteAtIndexPath(const IndexPath &path) override;
    void scrollToIndexPath(const IndexPath &path) override;
    void addNoteBasedOnTemplate(LKNoteTemplate *noteTemplate) override;
    bool canCaptureQuickly() const override;
    void quickScreenGrab() override;

    // --- Views --------------------------------------------------------------------------
    int viewMode() const;
    LKNoteCollectionOutlineView *outlineView() const { return m_outline; }
    LKNotesListItemModel *listModel() const { return m_listModel.get(); }
    LKBarSegmentedControl *modeSegmentedControl() const { return m_modeControl; }
    QLineEdit *filterField() const { return m_filterField; }
    QWidget *noSelectionBox() const { return m_noSelectionBox; }
    QWidget *gridContainer() const { return m_gridContainer; }
    // The card grid; null until the view is loaded with a library.
    LKNoteCollectionView *grid() const { return m_grid; }
    QPushButton *addNoteButton() const { return m_addNoteButton; }
    // Sends "newSlideshow:" (kind 0: the set-up pane) along the window's
    // responder chain; enabled when the chain validates it, as the File
    // menu's items are.
    QPushButton *newSlideshowButton() const { return m_newSlideshowButton; }
    void validateNewSlideshowButton();
    // The browser's menu of note commands and the View menu's mode items.
    QMenu *notesMenu();
    // The note editor's own items, at the end of the Notes menu (again
    // when the editor is replaced).
    void placeEditorMenuItems();
    void addViewModeItems(QMenu *viewMenu);

    void refreshView() { refreshViewExpandingSections(false); }
    void refreshViewExpandingSections(bool expand);
    void updateNoteSelectionInView();
    void completePostEditingModeTasks();
    void updateOutlineViewColumns();
    void updateOutlineViewRowHeights();
    // The widest facet count among the first screenful of filtered notes, at least 1.
    int widestFilteredNote();
    // Whether the last list reload compared note ids (true) or reloaded
    // every box.
    bool lastReloadWasIncremental() const { return m_lastReloadIncremental; }
    // Whether the last refresh of the card grid was a batch update (true)
    // or a reload of every box.
    bool lastGridRefreshWasIncremental() const { return m_lastGridRefreshIncremental; }
    // How many times the grid was reloaded whole (for tests and benchmarks).
    int gridReloadCount() const { return m_gridReloads; }
    // The grid is given notes of the box (cards, facet counts, a
    // selection): from now on a refresh tells it of the box's notes one by
    // one. Boxes it was never given notes of are only read when it asks.
    void gridReadsBox(std::size_t box);
    // Whether the box's notes were read since the grid last reloaded (for tests).
    bool gridHasReadBox(std::size_t box) const;

    static QString infoStringForCase(LKCase *aCase) { return LKNotesListModel::infoStringForCase(aCase); }

    // --- Commands ------------------------------------------------------------------------
    notesbrowser::BrowserCommandState commandState() const;
    void addNote();
    void addNoteFromTemplate(QObject *sender);
    void applyTemplate(QObject *sender);
    void applyNoteTemplateToNotesInStack();
    void copy();
    void cut();
    void duplicate();
    void deleteSelection();
    void editSelectedNote();
    void resetStudySchedule();
    void performFindPanelAction();
    void toggleShowDueNotesOnly();
    void toggleShowLastWrongNotesOnly();
    void toggleShowFlaggedNotesOnly();
    void changeViewMode(QObject *sender);
    void setViewMode(int mode);
    // Inserts notes from clipboard data; false when nothing was inserted.
    bool insertNotesForData(const QByteArray &data);
    void untrashNotesAtIndexPaths(const QList<IndexPath> &paths, LKManualCase *target);
    // A drop of dragged note paths at a note path inside the grid; false
    // (and nothing changed) when refused.
    bool acceptDrop(const QList<IndexPath> &dragged, const IndexPath &target, bool useCopyMode);
    void reloadSmartCases();
    // Notes moved, dropped or trashed shown by a batch update of the grid
    // instead of a reload (grid modes, unfiltered).
    bool gridShowsChangesInPlace() const;
    void showDropInGrid(const LKCasesController::DragPrediction &prediction, bool selectInserted);
    void populateMenuWithTemplates(QMenu *menu, const QString &selector);

    // --- LKNoteCollectionOutlineViewDelegate ----------------------------------------------
    void headerOfBoxWasClicked(int box) override;
    void outlineWantsToEditNote(int box, int note) override;
    void outlineWantsNewNote() override;
    bool outlineShouldEditCell(const QModelIndex &index) override;
    void outlineToggleFlag(const QModelIndex &index) override;
    bool outlineKeyPressed(int key) override;

    // --- Keys and the grid's context menu ------------------------------------------------
    // Return or Enter opens the one selected note on the next turn of the
    // event loop (beeps with none or several); Backspace and Delete trash
    // the selection. False for any other key.
    bool browserKeyDown(int key);
    // The menu of what the pointer is over: a note's commands for a card
    // (acting on the selection), the case's for a header, adding and
    // pasting for a box's trays; none outside every box. Items are enabled
    // as the same commands of the menu bar. The menu is the browser's until
    // the next one is made.
    QMenu *contextMenuForTarget(const LKNoteCollectionContextTarget &target);
    void showContextMenu(const LKNoteCollectionContextTarget &target, const QPoint &globalPosition);
    // The menu shown last, while it exists.
    QMenu *contextMenu() const { return m_contextMenu; }

    void setLibrary(LKLibrary *library) override;
    void viewWillAppear() override;
    void viewDidAppear() override;

protected:
    QWidget *loadView() override;

private:
    struct Shown
    {
        QList<ObjectID> roots;
        QVariantMap filter;
        QString filterString;
        QHash<ObjectID, QList<ObjectID>> notesByCase;
        bool valid = false;
    };
    // What the card grid holds, box by box, as it was last given to it:
    // the notes of the boxes it was given notes of (cards, facet counts, a
    // selection); of the others nothing, their number being the grid's own.
    // A box is read when the grid first asks for its notes, so that a
    // library of many boxes costs the boxes on screen.
    struct GridShown
    {
        QList<ObjectID> roots;
        QVariantMap filter;
        QString filterString;
        QList<ObjectID> leaves;
        QList<std::optional<QList<notesbrowser::ShownNote>>> boxes;
        bool valid = false;
    };
    // How a refresh brings the grid to the cases controller's notes.
    struct GridBatch
    {
        QList<IndexPath> deleted;
        QList<IndexPath> inserted;
        QList<IndexPath> changed;
        // Boxes given again whole: reordered, or changed before they were read.
        std::vector<std::size_t> reloaded;
        // New boxes after the last one (a leaf case found to have notes
        // after the others were shown).
        std::vector<std::size_t> appendedBoxes;
    };

    void registerActions();
    // The bar above the notes: the view-mode control and the filter field.
    QWidget *makeFilterBar();
    // Add Note, a gap, New Slideshow, a gap, Info.
    void makeToolbarItems();
    void observeCasesController();
    void stopObserving();
    void scheduleRefresh(bool smartCasesOnly);
    void leafCasesDidChange();
    void reloadList();
    // The list's rows of one box brought from `before` to `wanted` by row
    // removes and inserts; false (nothing done) when the notes in both
    // changed their order.
    bool updateListBoxInPlace(const QModelIndex &parent, const QList<ObjectID> &before,
                              const QList<ObjectID> &wanted);
    // The cases and filter shown, with the notes of the boxes `readBoxesOf`
    // had read (none without it).
    GridShown readGridContents(const GridShown *readBoxesOf = nullptr) const;
    QList<notesbrowser::ShownNote> readGridBox(std::size_t box) const;
    // What the grid must do to show `now`, whose read boxes are read here.
    GridBatch gridChangesTo(GridShown &now);
    void applyGridBatch(GridBatch &batch);
    // The selected notes of the read boxes, found again in their boxes of
    // now; a selection in a box reloaded whole is dropped.
    void reselectGridNotes(const QList<std::pair<quint64, notesbrowser::ShownNote>> &selected,
                           const QList<IndexPath> &unreadSelected, const std::vector<std::size_t> &reloaded);
    // The grid brought to the cases controller's notes by one batch update
    // (and reloads of the notes whose content changed); false when only a
    // reload of every box can do it (new cases, filter or boxes). Leaf cases
    // appended to those shown become new boxes below them when
    // `leavesMayGrow` (a refresh, not new root cases).
    bool refreshGridInPlace(bool leavesMayGrow);
    void reloadGrid();
    void contextObjectsDidChange(const Notification &notification);
    // The stacks whose occurrences the change names (inserted, updated or deleted).
    void noteChangedStacks(const Notification &notification);
    // Whether a box never read may hold another number of notes since the
    // last refresh: a stack only when a change named it.
    bool mayHaveChangedNumber(LKCase *leaf) const;
    // Counts asked for by the list's case rows have arrived.
    void listCountsDidArrive(const QList<LKCase *> &counted);
    void listSelectionDidChange();
    void userDefaultsDidChange();
    void noteEditorIsGone();
    bool editorIsShown() const;
    bool focusInBrowser() const;
    void beep() const;
    AlertPresenter *alertPresenter() const;
    QClipboard *clipboard() const;
    void afterInsertingPaths(const QList<IndexPath> &paths);
    void postNotesDidReorder();
    LKViewController *editorController() const;
    ManagedObjectContext *context() const;
    bool expandForRefresh() const;
    // Runs a command of the grid's context menu, validated as it would be
    // with the focus in the browser.
    void performCommand(const QString &selector, QObject *sender);
    void focusGrid();

    QPointer<LKCasesController> m_cases;
    LKNoteEditing *m_editor = nullptr;
    QPointer<QObject> m_editorObject;
    AlertPresenter *m_alerts = nullptr;
    std::function<void()> m_beep;
    TemplateApplication m_applyTemplate;
    std::function<void(LKCase *)> m_configureCase;

    LKNotesListModel m_rows;
    std::unique_ptr<LKNotesListItemModel> m_listModel;
    QPointer<LKNoteCollectionOutlineView> m_outline;
    QWidget *m_gridContainer = nullptr;
    QLabel *m_gridPlaceholder = nullptr;
    QPointer<LKNoteCollectionView> m_grid;
    LKNotesBrowserGridSource m_gridSource{*this};
    QWidget *m_noSelectionBox = nullptr;
    QLineEdit *m_filterField = nullptr;
    LKBarSegmentedControl *m_modeControl = nullptr;
    QPushButton *m_addNoteButton = nullptr;
    QPushButton *m_newSlideshowButton = nullptr;
    QAction *m_newSlideshowItem = nullptr;
    QPushButton *m_infoButton = nullptr;
    QMenu *m_notesMenu = nullptr;
    QList<QPointer<QAction>> m_editorMenuItems;
    QMenu *m_newNoteFromTemplateMenu = nullptr;
    QMenu *m_applyTemplateMenu = nullptr;
    QPointer<QMenu> m_contextMenu;
    QHash<QString, Handler> m_commandHandlers;

    Shown m_shown;
    bool m_caseSelectionHasChangedSinceLastInTableMode = false;
    // Inside a command of the browser's own that changes notes through the
    // cases controller: the command shows the change itself, so the cases
    // controller's announcement of it is not shown a second time.
    int m_ownChanges = 0;
    struct OwnChange
    {
        explicit OwnChange(int &depth) : m_depth(depth) { ++m_depth; }
        ~OwnChange() { --m_depth; }
        OwnChange(const OwnChange &) = delete;
        OwnChange &operator=(const OwnChange &) = delete;
        int &m_depth;
    };
    bool m_updatingSelection = false;
    bool m_lastReloadIncremental = false;
    GridShown m_gridShown;
    // Notes whose content changed since the grid last showed them; past
    // ChangedNotesLimit the grid reloads whole.
    QSet<const void *> m_changedNotes;
    bool m_tooManyChangedNotes = false;
    // Notes the grid has just moved by a batch of its own: their changes
    // until the next refresh are of place only.
    QSet<const void *> m_movedNotes;
    // Stacks changed since the last refresh, and whether a change could
    // not be placed in a stack (every box is counted again then).
    QSet<const void *> m_changedStacks;
    bool m_unplacedStackChange = false;
    // Due states changed: every card the grid has drawn is drawn again.
    bool m_gridCardsStale = false;
    bool m_lastGridRefreshIncremental = false;
    int m_gridReloads = 0;
    QList<ObserverToken> m_observers;
    NotificationCenter *m_center = nullptr;
    QMetaObject::Connection m_leafConnection;
};

} // namespace lk
