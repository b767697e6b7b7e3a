#pragma once

// The source list of cases, the left pane of the browse mode: every case of
// the library in one outline under four headings (LIBRARY, DEVICES, RECENT,
// STACKS), whose selection becomes the root cases of the one
// LKCasesController, made here when the library arrives and shared with the
// notes browser.
//
//     casesViewController->setLibrary(library);          // groups, cases controller
//     casesViewController->setDetailViewController(detail);
//     casesViewController->view();                        // outline, observers
//     casesViewController->casesController()->rootCases();
//
// Rows are nodes (LKCasesSourceListNode), made by the node factory here and
// reused across rebuilds through a node cache, so that the outline's rows
// keep their identity: the item model (LKCasesSourceListModel, the kit's
// LKObjectItemModel keyed by node) turns each rebuild into row inserts,
// removes and moves, never a reset, and expansion and selection stay. The
// model also holds the rows' roles and the drag-and-drop rules; this
// controller answers it for the nodes and carries out accepted drops. A library reload makes new
// nodes; the expanded and selected rows are carried over by what they show
// (group index, case URI). A rebuild that ends with the same selected nodes
// changes nothing downstream.
//
// Selection: one device alone, or any number of cases; never a heading.
// A change pops the detail stack to its root, makes the selected cases the
// root cases (with an empty note selection) and shows the device pane for a
// device, the notes otherwise.
//
// Commands (responder actions): "addManualCase:", "addSmartCase:",
// "addCollectionCase:" (a new case in the library's editing context,
// configured in a sheet; Cancel leaves nothing behind), "delete:" (after an
// alert sheet), "emptyTrash:", "updateDueStatusOfNotes:", "paste:",
// "getInfo:"; quick note, quick screen grab and the sample notes validate as
// disabled until their owners exist. Dragging stacks within the outline
// rearranges them; notes dragged from the notes browser's grid are moved,
// copied (Alt) or trashed.
//
// Errors: a failed save of the sheet's edits is shown and the sheet stays
// open with its edits. Refused commands beep.
//
// Threads: main thread only.

#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKCasesSourceListModel.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKDeviceBrowsing.h"
#include "mainwindow/sourcelist/LKCasesSourceListNode.h"
#include "mainwindow/sourcelist/SourceListExpansion.h"
#include "mainwindow/sourcelist/SourceListRules.h"
#include "ui/kit/LKObjectItemModel.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/LKViewController.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QMenu;
class QModelIndex;
class QPushButton;

namespace lk {

class AlertPresenter;
class LKCase;
class LKCaseConfigurationViewController;
class LKCaseCounter;
class LKCasesController;
class LKCasesOutlineView;
class LKDetailViewController;
class LKManualCase;
class LKNote;
class LKNotesBrowsing;
class LKNoteTemplate;
class LKSmartCase;
class LKToolbar;
class Notification;

class LKCasesViewController : public LKViewController,
                              public LKCasesSourceListNodeCache,
                              public LKCasesSourceListModel::Tree
{
    Q_OBJECT

public:
    using NodePtr = LKCasesSourceListNodePtr;
    using GroupPtr = std::shared_ptr<LKCasesSourceListGroupNode>;

    // The drag types of the source list's model.
    static const QString &NodesPasteboardType;          // "LKCaseSourceListNodesPasteBoardType"
    static const QString &NoteIndexPathsPasteboardType; // "LKNoteCollectionViewIndexPaths"
    static const QString NotesDidReorderNotification;   // "LKNotesDidReorderNotification"
    static const QString ImportDidCompleteNotification; // "LKImportViewControllerDidCompleteImport"

    // The item roles of the source list's model.
    enum Role
    {
        CountRole = LKCasesSourceListModel::CountRole,
        DueCountRole = LKCasesSourceListModel::DueCountRole,
        IsGroupRole = LKCasesSourceListModel::IsGroupRole,
        NodeKindRole = LKCasesSourceListModel::NodeKindRole,
    };

    explicit LKCasesViewController(QObject *parent = nullptr);
    ~LKCasesViewController() override;

    // --- Collaborators -----------------------------------------------------------
    void setLibrary(LKLibrary *library) override;
    LKCasesController *casesController() const { return m_casesController.get(); }
    // Counts the rows' badges off the main thread; made with the library.
    LKCaseCounter *caseCounter() const { return m_counter.get(); }
    void setDetailViewController(LKDetailViewController *detail) { m_detailViewController = detail; }
    // Not owned; may be set before or after the library.
    void setNotesBrowser(LKNotesBrowsing *browser);
    void setDeviceBrowser(LKDeviceBrowsing *browser);
    // Where alerts go; the application's when unset.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    // What a refused command does; a beep by default.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // --- The tree ------------------------------------------------------------------
    GroupPtr libraryGroup() const { return m_libraryGroup; }
    GroupPtr devicesGroup() const { return m_devicesGroup; }
    GroupPtr recentGroup() const { return m_recentGroup; }
    GroupPtr casesGroup() const { return m_casesGroup; }
    NodePtr looseNotesNode() const { return m_looseNotesNode; }
    NodePtr trashNode() const { return m_trashNode; }
    QList<NodePtr> allNodes();
    QList<GroupPtr> visibleNodes() const;
    // The last node that shows the case; null for none.
    NodePtr nodeForCase(LKCase *aCase);
    NodePtr nodeForKey(const QString &rowKey) const override;
    NodePtr nodeAtIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const NodePtr &node) const;

    LKCasesOutlineView *outlineView();
    LKObjectItemModel *itemModel() const { return m_model.get(); }
    LKCasesSourceListModel *sourceListModel() const { return m_model.get(); }
    LKCaseConfigurationViewController *caseConfigurationViewController() const { return m_configuration; }
    QDialog *caseConfigurationPanel() const { return m_panel; }
    QPushButton *addManualCaseButton() const { return m_addButton; }

    // --- Selection -------------------------------------------------------------------
    const QList<NodePtr> &selectedNodes() const { return m_selectedNodes; }
    void setSelectedNodes(const QList<NodePtr> &nodes) { m_selectedNodes = nodes; }
    // The cases of the selected nodes, in tree order.
    virtual QList<LKCase *> selectedCases() const;
    void selectNode(const NodePtr &node);
    void setSelectionInOutlineView();
    void outlineViewSelectionDidChange();
    void exposeCase(LKCase *aCase);

    // --- Rebuilding ---------------------------------------------------------------------
    void refreshAll();
    void refreshCasesGroup();
    // STACKS rebuilt from the root cases as fetched, reusing the kept nodes.
    void rebuildCasesGroup(const QList<LKCase *> &roots);
    void refreshDevices();
    // The outline shows the nodes as they are now (rows inserted, removed
    // and moved; every row redrawn).
    void reloadOutline();
    LKCasesSourceListNodePtr makeCasesSourceListNodeForCase(LKCase *aCase) override;
    void addNodesToCache(const QList<NodePtr> &nodes);

    // --- Expansion -----------------------------------------------------------------------
    sourcelist::PersistentItem persistentItemForNode(const NodePtr &node);
    NodePtr nodeForPersistentItem(const sourcelist::PersistentItem &item);
    bool didApplyDefaultsForOutlineView() const { return m_didApplyDefaults; }
    void saveExpandedItems();

    // --- Commands --------------------------------------------------------------------------
    sourcelist::CommandState commandState() const;
    NodePtr parentNodeForAddingCase();
    void addManualCase(QObject *sender = nullptr);
    void addSmartCase(QObject *sender = nullptr);
    void addCollectionCase(QObject *sender = nullptr);
    void configureCases(const QList<LKCase *> &cases, bool save = true);
    void configureSelectedCases(QObject *sender = nullptr);
    void selectNodeAndConfigure(const NodePtr &node, bool save);
    // The sheet's OK and Cancel.
    void saveAndCloseCaseConfigurationSheet(QObject *sender = nullptr);
    void cancelCaseConfigurationSheet(QObject *sender = nullptr);
    bool isCaseConfigurationSheetOpen() const { return m_sheetOpen; }
    void deleteSelection(QObject *sender = nullptr);
    bool moveNodesToTrash(const QList<NodePtr> &nodes);
    void emptyTrash(QObject *sender = nullptr);
    void updateDueStatusOfNotes(QObject *sender = nullptr);
    void paste(QObject *sender = nullptr);
    // The case's new title, kept whole; an empty or all-blank one is
    // refused (a beep) and the old title stays.
    void renameNode(const NodePtr &node, const QString &title) override;
    // Whether a row's title may be edited: a user's own case only.
    bool nodeIsEditable(const NodePtr &node);

    // Quick capture needs the notes browser (and, for the grab, an editor
    // that can grab); the sample import its importer. Without them the
    // validations answer no, and a direct call says so in an alert.
    virtual bool canCaptureQuickly() const;
    virtual bool canQuickScreenGrab() const;
    virtual bool canImportSampleData() const { return bool(m_sampleDataImporter); }
    // The preferences' templates for the quick note and the quick screen
    // grab (the library's default template when unset or answering none).
    using TemplateProvider = std::function<LKNoteTemplate *()>;
    void setQuickCaptureTemplates(TemplateProvider quickNote, TemplateProvider quickScreenGrab)
    {
        m_quickNoteTemplate = std::move(quickNote);
        m_quickScreenGrabTemplate = std::move(quickScreenGrab);
    }
    virtual void prepareForQuickNote();
    virtual void addQuickNote(QObject *sender);
    virtual void addQuickScreenGrab(QObject *sender);
    virtual void importSampleData(QObject *sender);
    // The sample notes' import, installed by the application: this layer
    // knows no importer. Without one the command is unavailable.
    void setSampleDataImporter(std::function<void()> importer) { m_sampleDataImporter = std::move(importer); }
    // Shows the note's case with the note chosen for editing, 1.5 s later.
    virtual void editNote(LKNote *note, bool scrollToVisible = false);

    // --- Drag and drop ------------------------------------------------------------------------
    // The rules are the model's (LKCasesSourceListModel); these ask it.
    // Starts a drag of the rows; false when any is not a user's case.
    bool writeItems(const QList<NodePtr> &nodes);
    const QList<NodePtr> &draggedNodes() const;
    sourcelist::DropTarget dropTargetFor(const NodePtr &target, sourcelist::DragSource source) const;
    // A null target with index -1 is no row.
    unsigned validateDrop(sourcelist::DragSource source, const NodePtr &target, bool alt) const;
    bool acceptDrop(sourcelist::DragSource source, const NodePtr &target, int childIndex, bool alt,
                    const QByteArray &noteData = {});
    sourcelist::DragSource dragSourceOf(const QObject *source, bool hasCaseRows,
                                        bool hasNotes) const override;
    bool performDrop(sourcelist::DragSource source, const NodePtr &target, int childIndex, bool alt,
                     const QByteArray &noteData) override;

    // The item model's questions.
    NodePtr libraryGroupNode() const override { return m_libraryGroup; }
    NodePtr stacksGroupNode() const override { return m_casesGroup; }
    NodePtr trashRowNode() const override { return m_trashNode; }
    LKCaseCounter *badgeCounter() const override { return m_counter.get(); }
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) override;
    QVariant data(ManagedObjectContext &context, const RowKey &row, int column, int role) override;
    bool mayHaveChildren(const RowKey &row) const override;
    Qt::ItemFlags flags(const RowKey &row) const override;

    void removeObservations() override;

signals:
    // The selection reached the cases controller (for observers of selectedCases).
    void selectedCasesChanged();

protected:
    QWidget *loadView() override;

private:
    void libraryDependentSetup();
    void addSmartCases(const QList<LKSmartCase *> &cases, const GroupPtr &group);
    GroupPtr makeGroup(const QString &title, int index);
    void registerNode(const NodePtr &node);
    void outlineViewSetup();
    void installOutlineModel(LKCasesOutlineView *outline);
    void deselectRowsUnder(const QModelIndex &collapsed);
    QMenu *makeContextMenu(QWidget *outline);
    LKToolbar *makeBottomToolbar(QWidget *background);
    void setupNotifications();
    void registerActions();
    void applySavedExpansion();
    void expandNode(const NodePtr &node);
    bool isExpanded(const NodePtr &node);
    void libraryWillReset();
    void libraryDidFinishLoading();
    void libraryDidMergeChanges();
    void importDidComplete();
    void contextObjectsDidChange(const Notification &notification);
    void casesDidChange();
    void addCase(const QString &entity, const QString &title);
    void configureNewCase(LKCase *aCase);
    void openSheet();
    void endSheet();
    void deleteAlertDidEnd(int returnCode);
    void runEditNote(const ObjectID &noteID, bool scrollToVisible);
    void beep() const;
    AlertPresenter *alertPresenter() const;
    NotificationCenter *center() const;

    void countsDidArrive();

    std::unique_ptr<LKCasesController> m_casesController;
    std::unique_ptr<LKCaseCounter> m_counter;
    std::unique_ptr<LKCasesSourceListModel> m_model;
    QPointer<LKDetailViewController> m_detailViewController;
    LKNotesBrowsing *m_notesBrowser = nullptr;
    TemplateProvider m_quickNoteTemplate;
    TemplateProvider m_quickScreenGrabTemplate;
    LKDeviceBrowsing *m_deviceBrowser = nullptr;
    LKCaseConfigurationViewController *m_configuration = nullptr;
    QPointer<QDialog> m_panel;
    QPointer<LKCasesOutlineView> m_outlineView;
    QPointer<QPushButton> m_addButton;
    QPointer<LKToolbar> m_toolbar;

    QList<GroupPtr> m_nodes;
    GroupPtr m_libraryGroup;
    GroupPtr m_recentGroup;
    GroupPtr m_casesGroup;
    GroupPtr m_devicesGroup;
    NodePtr m_looseNotesNode;
    std::function<void()> m_sampleDataImporter;
    NodePtr m_trashNode;
    QHash<ManagedObject *, NodePtr> m_unusedNodes;
    QHash<QString, std::weak_ptr<LKCasesSourceListNode>> m_nodesByKey;
    QList<NodePtr> m_selectedNodes;
    // What the cases controller was last given.
    QList<NodePtr> m_appliedNodes;
    QList<NodePtr> m_nodesForDeletion;
    QList<ObjectID> m_configuredCaseIDs;
    // Carried over a library reload, by what the rows show.
    QList<sourcelist::PersistentItem> m_expandedAcrossReset;
    QList<sourcelist::PersistentItem> m_selectedAcrossReset;
    bool m_didApplyDefaults = false;
    bool m_libraryIsResetting = false;
    bool m_restoringExpansion = false;
    bool m_applyingSelection = false;
    bool m_sheetOpen = false;
    bool m_observing = false;
    bool m_casesGroupNeedsRebuild = false;
    AlertPresenter *m_alertPresenter = nullptr;
    std::function<void()> m_beep;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lk
