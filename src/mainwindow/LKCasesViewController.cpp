/*
 * Builds the source list's tree of nodes from the library and the device browser, and keeps the
 * outline, the cases controller and the detail pane in step with it. The item model's rows are row
 * keys, which come back through childKeys(), data() and flags() and are resolved in m_nodesByKey.
 * A changed case leads to a rebuild of STACKS, then reloadOutline(), then
 * setSelectionInOutlineView(), since rows must exist before they can be selected. m_selectedNodes
 * holds the current choice, m_appliedNodes the one last announced. A library reset drops the nodes
 * and carries expansion and selection across as persistent items.
 */
#include "mainwindow/LKCasesViewController.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKImageAndTextCell.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/KeyValueCoding.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/WindowNotifications.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QVBoxLayout>

#include <limits>

namespace lk {

using namespace sourcelist;

const QString &LKCasesViewController::NodesPasteboardType = LKCasesSourceListModel::NodesMimeType;
const QString &LKCasesViewController::NoteIndexPathsPasteboardType =
    LKCasesSourceListModel::NoteIndexPathsMimeType;
const QString LKCasesViewController::NotesDidReorderNotification{WindowNotifications::NotesDidReorder};
const QString LKCasesViewController::ImportDidCompleteNotification =
    QStringLiteral("LKImportViewControllerDidCompleteImport");

LKCasesViewController::LKCasesViewController(QObject *parent)
    : LKViewController(parent), m_configuration(new LKCaseConfigurationViewController(this))
{
    setObjectName(QStringLiteral("casesViewController"));
    registerActions();
}

LKCasesViewController::~LKCasesViewController()
{
    // Observers, scheduled calls and hooks refer to this object, so they are withdrawn before its
    // members go.
    if (NotificationCenter *c = center())
        c->removeObserversOwnedBy(this);
    if (library()) {
        library()->environment().scheduler().cancelPreviousRequests(this);
        library()->environment().scheduler().removeEndOfPassHooks(this);
    }
    if (m_deviceBrowser)
        m_deviceBrowser->setNetServicesObserver({});
    // The view may outlive this object, but m_model goes with it.
    if (m_outlineView)
        m_outlineView->setModel(nullptr);
}

NotificationCenter *LKCasesViewController::center() const
{
    return library() ? &library()->environment().notificationCenter() : nullptr;
}

// --- Collaborators ---------------------------------------------------------------

void LKCasesViewController::setLibrary(LKLibrary *newLibrary)
{
    // Worked out before the base class takes the new library, after which the two would compare
    // equal. The second half covers a library that is already set while nothing has been built for
    // it yet.
    const bool changed = newLibrary != library() || (newLibrary && !m_casesController);
    LKViewController::setLibrary(newLibrary);
    if (!changed)
        return;
    m_casesController.reset();
    m_counter.reset();
    if (!newLibrary)
        return;
    m_counter = std::make_unique<LKCaseCounter>(*newLibrary);
    connect(m_counter.get(), &LKCaseCounter::countsDidArrive, this, [this] { countsDidArrive(); });
    // The model is made once and then given each new context, so an outline that shows it keeps
    // its model.
    if (!m_model) {
        m_model = std::make_unique<LKCasesSourceListModel>(*this, newLibrary->managedObjectContext(),
                                                           newLibrary->environment());
    } else {
        m_model->setContext(newLibrary->managedObjectContext());
    }
    libraryDependentSetup();
    m_casesController = std::make_unique<LKCasesController>(*newLibrary);
    // selectedCases() looks through the tree, so the tree is set up first.
    m_casesController->setRootCases(selectedCases());
    if (m_notesBrowser)
        m_notesBrowser->setCasesController(m_casesController.get());
}

// Before a library is set this passes null; setLibrary() then hands over the controller it makes.
void LKCasesViewController::setNotesBrowser(LKNotesBrowsing *browser)
{
    m_notesBrowser = browser;
    if (m_notesBrowser)
        m_notesBrowser->setCasesController(m_casesController.get());
}

void LKCasesViewController::setDeviceBrowser(LKDeviceBrowsing *browser)
{
    // The old browser would otherwise go on calling into this object.
    if (m_deviceBrowser)
        m_deviceBrowser->setNetServicesObserver({});
    m_deviceBrowser = browser;
    if (!browser)
        return;
    browser->setNetServicesObserver([this] {
        refreshDevices();
        reloadOutline();
        setSelectionInOutlineView();
    });
    // Without a library there is no devices group yet; libraryDependentSetup() reads the browser's
    // services when it makes one.
    if (m_devicesGroup) {
        refreshDevices();
        reloadOutline();
    }
}

// --- The tree ---------------------------------------------------------------------

LKCasesViewController::GroupPtr LKCasesViewController::makeGroup(const QString &title, int index)
{
    GroupPtr group = LKCasesSourceListGroupNode::make(title, index, this);
    registerNode(group);
    return group;
}

// The map does not keep a node alive: nodeForKey() locks the entry and gives null once the node is
// gone. Each new node must be registered, or the model's questions about its row find nothing.
void LKCasesViewController::registerNode(const NodePtr &node)
{
    if (node)
        m_nodesByKey.insert(node->rowKey(), node);
}

void LKCasesViewController::addSmartCases(const QList<LKSmartCase *> &cases, const GroupPtr &group)
{
    for (LKSmartCase *smart : cases) {
        if (NodePtr node = LKCasesSourceListNode::makeForCase(smart, this)) {
            registerNode(node);
            group->addChild(node);
        }
    }
}

void LKCasesViewController::libraryDependentSetup()
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context)
        return;
    // Both are emptied together: a node taken back from m_unusedNodes is not registered again, so
    // its entry in m_nodesByKey must still be there.
    m_unusedNodes.clear();
    m_nodesByKey.clear();
    UndoManager *undo = context->undoManager();
    // Changes already waiting are dealt with while undo registration is still on; the same call at
    // the end deals with those made here while it is off. rebuildCasesGroup() has such a pair of
    // its own inside this one, so disabling has to nest.
    context->processPendingChanges();
    // The standard cases may be made while they are fetched.
    if (undo)
        undo->disableUndoRegistration();

    m_libraryGroup = makeGroup(tr("LIBRARY"), 0);
    addSmartCases({LKSmartCase::allNotesCaseInManagedObjectContext(context),
                   LKSmartCase::looseNotesCaseInManagedObjectContext(context),
                   LKSmartCase::dueForStudyCaseInManagedObjectContext(context),
                   LKSmartCase::flaggedCaseInManagedObjectContext(context)},
                  m_libraryGroup);
    // The second case added above. Its position is what identifies it, so a case put in before it
    // would change which node this is. value() gives null if there are fewer than two.
    m_looseNotesNode = m_libraryGroup->builtChildren().value(1);
    m_trashNode = LKCasesSourceListNode::makeForCase(
        LKSmartCase::trashedNotesCaseInManagedObjectContext(context), this);
    registerNode(m_trashNode);
    m_libraryGroup->addChild(m_trashNode);

    m_recentGroup = makeGroup(tr("RECENT"), 2);
    addSmartCases({LKSmartCase::recentlyStudiedCaseInManagedObjectContext(context),
                   LKSmartCase::lastWrongCaseInManagedObjectContext(context),
                   LKSmartCase::lastImportCaseInManagedObjectContext(context),
                   LKSmartCase::recentlyAddedCaseInManagedObjectContext(context)},
                  m_recentGroup);

    m_casesGroup = makeGroup(tr("STACKS"), 3);
    refreshCasesGroup();
    m_devicesGroup = makeGroup(tr("DEVICES"), 1);
    // The order must match the numbers given to makeGroup(): LIBRARY 0, DEVICES 1, RECENT 2,
    // STACKS 3. nodeForPersistentItem() uses the saved number as a position in this list, so a
    // saved 2 opens RECENT.
    m_nodes = {m_libraryGroup, m_devicesGroup, m_recentGroup, m_casesGroup};
    refreshDevices();

    context->processPendingChanges();
    if (undo)
        undo->enableUndoRegistration();
}

// Goes through hidden groups as well, each group ahead of its descendants. This is the tree order
// that selections are sorted by.
QList<LKCasesViewController::NodePtr> LKCasesViewController::allNodes()
{
    QList<NodePtr> all;
    all.reserve(100);
    for (const GroupPtr &group : std::as_const(m_nodes)) {
        all.append(group);
        all.append(group->allDescendents());
    }
    return all;
}

QList<LKCasesViewController::GroupPtr> LKCasesViewController::visibleNodes() const
{
    QList<GroupPtr> visible;
    for (const GroupPtr &group : m_nodes) {
        if (!group->isHidden())
            visible.append(group);
    }
    return visible;
}

LKCasesViewController::NodePtr LKCasesViewController::nodeForCase(LKCase *aCase)
{
    if (!aCase)
        return nullptr;
    // The loop runs to the end, so of several rows that show the case the last one is returned.
    NodePtr found;
    for (const NodePtr &node : allNodes()) {
        if (node->kind() != LKCasesSourceListNode::Kind::Group &&
            node->kind() != LKCasesSourceListNode::Kind::Device && node->representedCase() == aCase)
            found = node;
    }
    return found;
}

LKCasesViewController::NodePtr LKCasesViewController::nodeForKey(const QString &rowKey) const
{
    return m_nodesByKey.value(rowKey).lock();
}

LKCasesViewController::NodePtr LKCasesViewController::nodeAtIndex(const QModelIndex &index) const
{
    return m_model ? m_model->nodeAtIndex(index) : nullptr;
}

QModelIndex LKCasesViewController::indexForNode(const NodePtr &node) const
{
    if (!node || !m_model)
        return {};
    // Load the rows above it first, as the view would on expanding them.
    QList<LKCasesSourceListContainerNode *> chain;
    // From the top down, since a row can only be found once its parent's rows are loaded. For a
    // stack inside a case in STACKS the chain is STACKS, then the case. A hidden group has no row,
    // so the nodes in it give an invalid index.
    for (LKCasesSourceListContainerNode *up = node->parent(); up; up = up->parent())
        chain.prepend(up);
    m_model->rowCount();
    for (LKCasesSourceListContainerNode *up : chain) {
        const QModelIndex index = m_model->indexOf(RowKey::client(up->rowKey()));
        if (!index.isValid())
            return {};
        m_model->rowCount(index);
    }
    return m_model->indexOf(RowKey::client(node->rowKey()));
}

LKCasesSourceListNodePtr LKCasesViewController::makeCasesSourceListNodeForCase(LKCase *aCase)
{
    if (!aCase)
        return nullptr;
    // Taking the old node back keeps its row key, so the model can see a moved row rather than a
    // new one, which lets expansion and selection stay with it. take() removes it from the cache,
    // so it cannot be handed out twice.
    if (NodePtr kept = m_unusedNodes.take(aCase)) {
        // Its children are cached before refresh(), so that they too can be found here when they
        // are asked for again.
        if (kept->isContainer())
            addNodesToCache(static_cast<LKCasesSourceListContainerNode *>(kept.get())->builtChildren());
        kept->refresh();
        return kept;
    }
    NodePtr node = LKCasesSourceListNode::makeForCase(aCase, this);
    registerNode(node);
    return node;
}

// Keyed by case: when two rows show the same one, only the node added last is kept. Nodes without
// a case are passed over.
void LKCasesViewController::addNodesToCache(const QList<NodePtr> &nodes)
{
    for (const NodePtr &node : nodes) {
        if (!node)
            continue;
        if (LKCase *aCase = node->representedCase())
            m_unusedNodes.insert(aCase, node);
    }
}

void LKCasesViewController::refreshCasesGroup()
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!m_casesGroup || !context)
        return;
    rebuildCasesGroup(LKCase::rootUserCasesInManagedObjectContext(context));
}

void LKCasesViewController::rebuildCasesGroup(const QList<LKCase *> &roots)
{
    if (!m_casesGroup)
        return;
    // Renumbering what is already there is bookkeeping, not something the
    // user did: Undo must not offer it (nor undo it behind a real change).
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    UndoManager *undo = context ? context->undoManager() : nullptr;
    if (undo) {
        context->processPendingChanges();
        undo->disableUndoRegistration();
    }
    // A scope guard, so that registration comes back on whichever way the function is left, and
    // only after the changes made by reindex() have been processed.
    const auto enable = qScopeGuard([context, undo] {
        if (undo) {
            context->processPendingChanges();
            undo->enableUndoRegistration();
        }
    });
    // The old rows must be in the cache before the loop below asks for them.
    addNodesToCache(m_casesGroup->builtChildren());
    m_casesGroup->refresh();
    for (LKCase *root : roots) {
        if (NodePtr node = makeCasesSourceListNodeForCase(root)) {
            m_casesGroup->addChild(node, false);
            node->refresh();
        }
    }
    // Gaps (a stack deleted, another one's creation undone) order the list
    // as well as 0..n-1 would; renumbering them here, out of the history,
    // would leave an undo of those steps restoring numbers that no longer
    // fit the others'. Only ties and disorder are put right.
    int previous = std::numeric_limits<int>::min();
    bool ordered = true;
    for (const NodePtr &child : m_casesGroup->builtChildren()) {
        LKCase *aCase = child ? child->representedCase() : nullptr;
        if (!aCase)
            continue;
        // Order numbers 0, 2, 5 pass as they are. With 0, 2, 2 the last test is 2 > 2, so ordered
        // turns false and the group is renumbered.
        ordered = ordered && aCase->orderIndex() > previous;
        previous = aCase->orderIndex();
    }
    if (!ordered)
        m_casesGroup->reindex();
}

void LKCasesViewController::refreshDevices()
{
    if (!m_devicesGroup)
        return;
    // Noted before the nodes are taken out, and compared with the new services at the end.
    QList<LKNetService> selectedServices;
    for (const NodePtr &node : std::as_const(m_selectedNodes)) {
        if (auto *device = dynamic_cast<LKCasesSourceListDeviceNode *>(node.get()))
            selectedServices.append(device->service());
    }
    // A copy, because removeChild() changes the group's own list.
    const QList<NodePtr> oldNodes = m_devicesGroup->builtChildren();
    for (const NodePtr &node : oldNodes)
        m_devicesGroup->removeChild(node);
    QList<LKNetService> services = m_deviceBrowser ? m_deviceBrowser->netServices() : QList<LKNetService>();
    // When no device can be found at all, one row stands for Wi-Fi sync, so
    // that its pane can say why and what to start.
    if (services.isEmpty() && m_deviceBrowser && !m_deviceBrowser->discoveryProblem().isEmpty())
        services.append(LKNetService{tr("Wi-Fi Sync"), QString(), QString()});
    for (const LKNetService &service : services) {
        NodePtr reused;
        for (const NodePtr &old : oldNodes) {
            auto *device = static_cast<LKCasesSourceListDeviceNode *>(old.get());
            // A node without a parent has not been put back yet, so two equal services get two
            // nodes instead of sharing one. Reusing the node lets a selected device stay selected.
            if (device->service() == service && !old->parent()) {
                reused = old;
                break;
            }
        }
        if (!reused) {
            reused = std::make_shared<LKCasesSourceListDeviceNode>(service);
            registerNode(reused);
        }
        m_devicesGroup->addChild(reused);
    }
    m_devicesGroup->setIsHidden(services.isEmpty());
    // True each time the group goes from no rows to some. The model is reloaded only after this
    // function returns, so the expansion is scheduled instead of done at once.
    if (oldNodes.isEmpty() && !services.isEmpty() && library()) {
        // Shown for the first time: opened once, when the row exists.
        library()->environment().scheduler().schedule(
            0, [this] { expandNode(m_devicesGroup); }, FireMode::Common, this,
            QStringLiteral("expandDevices"));
    }
    // One lost device empties the whole selection, which fits the rule that a device is selected
    // alone. The outline follows at the next setSelectionInOutlineView().
    for (const LKNetService &service : std::as_const(selectedServices)) {
        if (!services.contains(service)) {
            m_selectedNodes.clear();
            break;
        }
    }
}

void LKCasesViewController::refreshAll()
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context)
        return;
    // Counts and caches go first, so that the rows drawn afterwards ask for new counts.
    LKCase::clearCountsOfAllCasesInManagedObjectContext(context);
    LKManualCase::clearAllCachesInManagedObjectContext(context);
    refreshCasesGroup();
    refreshDevices();
    reloadOutline();
    setSelectionInOutlineView();
}

void LKCasesViewController::countsDidArrive()
{
    // The rows of the cases counted, and of the collections above them.
    if (!m_model)
        return;
    // Marks each case row, not just those whose counts came, so the views ask for the count roles
    // again.
    for (const NodePtr &node : allNodes()) {
        if (!node->isGroup() && node->kind() != LKCasesSourceListNode::Kind::Device)
            m_model->clientChangedRow(RowKey::client(node->rowKey()));
    }
}

void LKCasesViewController::reloadOutline()
{
    // Only the model's rows are renewed here. The nodes must already be as they should be, so
    // callers rebuild them first.
    if (m_model)
        m_model->refresh();
    if (m_outlineView)
        m_outlineView->viewport()->update();
}

// --- The item model ------------------------------------------------------------

QList<RowKey> LKCasesViewController::childKeys(ManagedObjectContext &, const RowKey *parent)
{
    QList<RowKey> keys;
    if (!parent) {
        // A hidden group is simply absent from the top level, so a group's row number can differ
        // from its place in m_nodes.
        for (const GroupPtr &group : visibleNodes())
            keys.append(RowKey::client(group->rowKey()));
        return keys;
    }
    NodePtr node = nodeForKey(parent->clientKey);
    if (!node || node->isLeaf())
        return keys;
    auto *container = static_cast<LKCasesSourceListContainerNode *>(node.get());
    container->children(); // builds a collection's rows when first asked
    const QList<NodePtr> &children = container->builtChildren();
    keys.reserve(children.size());
    for (const NodePtr &child : children)
        keys.append(RowKey::client(child->rowKey()));
    return keys;
}

QVariant LKCasesViewController::data(ManagedObjectContext &, const RowKey &row, int, int role)
{
    // The question goes round once: the model asks its client, and the client has the model's
    // nodeData() answer for the node. A key whose node is gone arrives there as null and gives
    // nothing.
    return m_model ? m_model->nodeData(nodeForKey(row.clientKey), role) : QVariant();
}

bool LKCasesViewController::mayHaveChildren(const RowKey &row) const
{
    NodePtr node = nodeForKey(row.clientKey);
    return node && !node->isLeaf();
}

Qt::ItemFlags LKCasesViewController::flags(const RowKey &row) const
{
    return m_model ? m_model->nodeFlags(nodeForKey(row.clientKey)) : Qt::ItemFlags(Qt::NoItemFlags);
}

bool LKCasesViewController::nodeIsEditable(const NodePtr &node)
{
    return LKCasesSourceListModel::nodeIsEditable(node);
}

void LKCasesViewController::renameNode(const NodePtr &node, const QString &title)
{
    // Standard cases are made again at every load, and groups and devices
    // show no case: only a user's own case takes a new title.
    if (!nodeIsEditable(node))
        return;
    LKCase *aCase = node->representedCase();
    // A row with no name is a row nobody can find: the old name stays.
    if (title.trimmed().isEmpty()) {
        beep();
        return;
    }
    // An unchanged title leaves no step in the undo history. Only the test for a blank title
    // trims; the title is stored as typed.
    if (aCase->title() == title)
        return;
    aCase->setTitle(title);
    if (UndoManager *undo =
            aCase->managedObjectContext() ? aCase->managedObjectContext()->undoManager() : nullptr)
        undo->setActionName(tr("Rename Stack"));
}

// --- View ---------------------------------------------------------------------------

LKCasesOutlineView *LKCasesViewController::outlineView()
{
    view();
    return m_outlineView;
}

QWidget *LKCasesViewController::loadView()
{
    auto *background = new LKBackgroundView;
    background->setObjectName(QStringLiteral("casesView"));
    background->setColor(QColor(221, 228, 237));
    background->setIsOpaque(true);

    auto *outline = new LKCasesOutlineView(background);
    m_outlineView = outline;
    outline->setDeleteHandler([this] { deleteSelection(m_outlineView); });
    outline->setItemDelegate(new LKImageAndTextCell(outline));
    // The count badges follow the application's state, which changes after
    // the window's activation event that repaints the list: repaint again
    // once the state has changed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, outline,
            [outline] { outline->viewport()->update(); });
    if (m_model)
        installOutlineModel(outline);
    outline->setTabIntoHandler([this](QWidget *next) {
        // Only a Tab into the card grid matters; other widgets are left alone.
        if (m_notesBrowser && next && next == m_notesBrowser->collectionView())
            m_notesBrowser->selectFirstNoteIfNoSelection();
    });
    connect(outline, &QTreeView::expanded, this, [this] { saveExpandedItems(); });
    connect(outline, &QTreeView::collapsed, this, [this](const QModelIndex &collapsed) {
        deselectRowsUnder(collapsed);
        saveExpandedItems();
    });
    outline->setContextMenu(makeContextMenu(outline));

    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(outline, 1);
    layout->addWidget(makeBottomToolbar(background));

    // Comes after the connections above, so the expansions made here reach saveExpandedItems();
    // applySavedExpansion() holds that off while it restores.
    outlineViewSetup();
    setupNotifications();
    addDataSharingViewController(m_configuration);
    return background;
}

// The outline shows the source list; a proposed selection passes through
// the rules of what may be chosen together.
void LKCasesViewController::installOutlineModel(LKCasesOutlineView *outline)
{
    outline->setModel(m_model.get());
    // setModel() has just made a plain selection model, which the view does not delete when
    // another is set.
    delete outline->selectionModel();
    outline->setSelectionModel(new LKCasesSelectionModel(
        m_model.get(),
        [this](const QModelIndexList &proposed) {
            // The rules work on numbers, so each proposed row is named by its position in the
            // list. With a heading and two cases the rows are 0, 1, 2; if 1 and 2 come back, those
            // two indexes are kept. A row without a node counts as a heading.
            QList<int> rows;
            QList<RowKind> kinds;
            for (int i = 0; i < proposed.size(); ++i) {
                NodePtr node = nodeAtIndex(proposed[i]);
                rows.append(i);
                kinds.append(!node || node->isGroup()                              ? RowKind::Group
                             : node->kind() == LKCasesSourceListNode::Kind::Device ? RowKind::Device
                                                                                   : RowKind::Case);
            }
            QModelIndexList kept;
            for (int i : filterProposedSelection(rows, kinds))
                kept.append(proposed[i]);
            return kept;
        },
        outline));
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
}

// Rows that are no longer shown are no longer chosen.
void LKCasesViewController::deselectRowsUnder(const QModelIndex &collapsed)
{
    QItemSelectionModel *selection = m_outlineView->selectionModel();
    QItemSelection hidden;
    for (const QModelIndex &row : selection->selectedRows()) {
        // Starts at the parent, so the collapsed row itself stays selected. The rows are gathered
        // first and deselected in one call, which is reported as one change.
        for (QModelIndex up = row.parent(); up.isValid(); up = up.parent()) {
            if (up == collapsed) {
                hidden.select(row, row);
                break;
            }
        }
    }
    if (!hidden.isEmpty())
        selection->select(hidden, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

QMenu *LKCasesViewController::makeContextMenu(QWidget *outline)
{
    auto *menu = new QMenu(outline);
    menu->addAction(tr("New Stack"), this, [this] { addManualCase(); });
    menu->addAction(tr("New Smart Stack"), this, [this] { addSmartCase(); });
    menu->addAction(tr("New Case"), this, [this] { addCollectionCase(); });
    menu->addSeparator();
    // Get Info and Delete name no row: the view has already selected the clicked one when the menu
    // opens.
    menu->addAction(tr("Get Info"), this, [this] { configureSelectedCases(); });
    menu->addAction(tr("Delete"), this, [this] { deleteSelection(); });
    return menu;
}

LKToolbar *LKCasesViewController::makeBottomToolbar(QWidget *background)
{
    m_addButton = new QPushButton(QStringLiteral("+"));
    m_addButton->setObjectName(QStringLiteral("addManualCaseButton"));
    m_addButton->setToolTip(tr("New Stack"));
    m_addButton->setFixedSize(26, 20);
    m_addButton->setFlat(true);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addManualCase(); });
    auto *toolbar = new LKToolbar(background);
    m_toolbar = toolbar;
    toolbar->setImage(kitImage(QStringLiteral("TBBottomToolbarBackground")));
    toolbar->setLeftCap(1.0);
    toolbar->setTopCap(1.0);
    toolbar->setShowsLabels(false);
    toolbar->setEdgePaddingLeft(14.0);
    toolbar->setVerticalOffset(0.0);
    toolbar->setIsOpaque(false);
    toolbar->setFixedHeight(24);
    toolbar->setBarItems(
        {LKToolbarItem::withViewAndTitle(m_addButton, {}), LKToolbarItem::withViewAndTitle(nullptr, {})});
    return toolbar;
}

void LKCasesViewController::outlineViewSetup()
{
    // The rows must be there before they can be expanded. RECENT is opened by default only when no
    // saved item was looked up, which nodeForPersistentItem() notes in m_didApplyDefaults, or
    // while a reset is under way.
    reloadOutline();
    applySavedExpansion();
    expandNode(m_libraryGroup);
    expandNode(m_casesGroup);
    if (!m_didApplyDefaults || m_libraryIsResetting)
        expandNode(m_recentGroup);
}

void LKCasesViewController::setupNotifications()
{
    NotificationCenter *c = center();
    // m_observing keeps a second call from registering everything twice; removeObservations()
    // takes it back.
    if (!c || m_observing)
        return;
    m_observing = true;
    LKLibrary *lib = library();
    c->addObserver(
        LKSmartCase::DueNotesDidUpdateNotification, nullptr,
        [this](const Notification &) {
            library()->environment().scheduler().schedule(
                0,
                [this] {
                    // Tested again because the library may be gone by the time the scheduled call
                    // runs.
                    if (library())
                        library()->save();
                    refreshAll();
                },
                FireMode::Common, this, QStringLiteral("dueNotesDidUpdate"));
        },
        this);
    c->addObserver(
        LKLibrary::DidMergeChangesNotification, lib,
        [this](const Notification &) { libraryDidMergeChanges(); }, this);
    c->addObserver(
        LKLibrary::WillResetNotification, lib, [this](const Notification &) { libraryWillReset(); }, this);
    c->addObserver(
        LKLibrary::DidFinishLoadingNotification, lib,
        [this](const Notification &) { libraryDidFinishLoading(); }, this);
    // Heard from any context; the handler itself compares the sender with the library's current
    // one, so a new context after a reload needs no new registration.
    c->addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, nullptr,
        [this](const Notification &n) { contextObjectsDidChange(n); }, this);
    // An undo or redo may renumber or retitle stacks that it brought back
    // and that wait for their save: the context tells no one of changes to
    // such objects, so the list is built again after every undo and redo.
    for (const QString &name :
         {UndoManager::DidUndoChangeNotification, UndoManager::DidRedoChangeNotification}) {
        c->addObserver(
            name, nullptr,
            [this](const Notification &) {
                if (m_libraryIsResetting || !m_casesGroup || !library())
                    return;
                m_casesGroupNeedsRebuild = true;
                // The same name as in contextObjectsDidChange(), so that an undo and the changes
                // it reports lead to one rebuild.
                library()->environment().scheduler().atEndOfPass(this, QStringLiteral("casesDidChange"),
                                                                 [this] { casesDidChange(); });
            },
            this);
    }
    c->addObserver(
        NotesDidReorderNotification, nullptr, [this](const Notification &) { reloadOutline(); }, this);
    c->addObserver(
        ImportDidCompleteNotification, nullptr, [this](const Notification &) { importDidComplete(); }, this);
    c->addObserver(
        LKCasesController::DidRefreshNotification, nullptr, [this](const Notification &) { reloadOutline(); },
        this);
    c->addObserver(
        LKCasesController::DidRefreshSmartCasesNotification, nullptr,
        [this](const Notification &) { reloadOutline(); }, this);
}

void LKCasesViewController::removeObservations()
{
    if (NotificationCenter *c = center())
        c->removeObserversOwnedBy(this);
    m_observing = false;
    LKViewController::removeObservations();
}

void LKCasesViewController::contextObjectsDidChange(const Notification &notification)
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    // During a reset the tree is empty, and libraryDidFinishLoading() builds it anew.
    if (!context || notification.object != context || m_libraryIsResetting || !m_casesGroup)
        return;
    // A case that comes, goes or changes (place, title) is shown again:
    // undo and redo arrive here like any other change, and so do the
    // list's own edits, which the rebuild finds already done. Once per
    // pass, however many changes.
    const auto holdsCase = [&notification](const QString &key) {
        const QVariantList objects = notification.userInfo.value(key).toList();
        return std::any_of(objects.cbegin(), objects.cend(), [](const QVariant &v) {
            return dynamic_cast<LKCase *>(objectFromVariant(v)) != nullptr;
        });
    };
    if (!holdsCase(ManagedObjectContext::InsertedObjectsKey) &&
        !holdsCase(ManagedObjectContext::DeletedObjectsKey) &&
        !holdsCase(ManagedObjectContext::UpdatedObjectsKey))
        return;
    m_casesGroupNeedsRebuild = true;
    library()->environment().scheduler().atEndOfPass(this, QStringLiteral("casesDidChange"),
                                                     [this] { casesDidChange(); });
}

void LKCasesViewController::casesDidChange()
{
    // The flag is taken down before the work, so a change reported during the rebuild raises it
    // again and asks for another pass.
    if (!std::exchange(m_casesGroupNeedsRebuild, false) || !m_model)
        return;
    // What the rows show may have moved under another parent or changed
    // its title: STACKS is rebuilt from the cases as they are, the model
    // turns that into row moves, and every case row is drawn again.
    refreshCasesGroup();
    reloadOutline();
    for (const NodePtr &node : allNodes()) {
        if (!node->isGroup() && node->kind() != LKCasesSourceListNode::Kind::Device)
            m_model->clientChangedRow(RowKey::client(node->rowKey()));
    }
    setSelectionInOutlineView();
}

void LKCasesViewController::libraryDidMergeChanges()
{
    if (m_casesController) {
        // Only the stacks the merge touched are read again.
        m_casesController->clearCachedNotesOfChangedCases();
        m_casesController->refreshEditingNote();
    }
    // Runs after the controller's caches are cleared, so nothing old is read again; the browser,
    // which uses that controller, comes last.
    refreshAll();
    if (m_notesBrowser)
        m_notesBrowser->refresh();
}

void LKCasesViewController::importDidComplete()
{
    // An import drops all cached notes, where a merge drops only those of changed cases.
    if (m_casesController)
        m_casesController->clearCachedNotes();
    refreshAll();
    if (m_notesBrowser)
        m_notesBrowser->refresh();
}

void LKCasesViewController::libraryWillReset()
{
    // The objects are about to go: what the rows show is noted while the
    // stores can still name it, and no node outlives them. (A load that
    // follows a reset says so again; the first word counts.)
    if (m_libraryIsResetting)
        return;
    m_expandedAcrossReset.clear();
    m_selectedAcrossReset.clear();
    // Done while the model still has its rows, as isExpanded() asks it.
    for (const NodePtr &node : allNodes()) {
        if (isExpanded(node))
            m_expandedAcrossReset.append(persistentItemForNode(node));
    }
    for (const NodePtr &node : std::as_const(m_selectedNodes))
        m_selectedAcrossReset.append(persistentItemForNode(node));
    // Raised before the model lets go of its rows, so that collapses on the way do not overwrite
    // the saved expansion.
    m_libraryIsResetting = true;
    if (m_model)
        m_model->contextWillReset();
    // Each member that holds nodes is emptied here, the cache and the model's drag included. A new
    // member of that kind has to be added, or its nodes would outlive the objects they show.
    m_selectedNodes.clear();
    m_appliedNodes.clear();
    if (m_model)
        m_model->clearDraggedNodes();
    m_nodesForDeletion.clear();
    m_unusedNodes.clear();
    m_nodes.clear();
    m_libraryGroup.reset();
    m_devicesGroup.reset();
    m_recentGroup.reset();
    m_casesGroup.reset();
    m_looseNotesNode.reset();
    m_trashNode.reset();
    m_nodesByKey.clear();
}

void LKCasesViewController::libraryDidFinishLoading()
{
    if (!m_libraryIsResetting)
        return;
    if (m_casesController) {
        m_casesController->setEditingNoteIndexPath(IndexPath());
        m_casesController->setSelectionIndexPaths({});
    }
    // The nodes come before storesDidReload(), as the model asks for its rows by way of them.
    libraryDependentSetup();
    if (m_model) {
        m_model->setContext(library()->managedObjectContext());
        m_model->storesDidReload();
    }
    refreshAll();
    outlineViewSetup();
    // The rows carried over by what they show; a case that is gone (or now
    // in another store) is dropped.
    m_restoringExpansion = true;
    for (const PersistentItem &item : std::as_const(m_expandedAcrossReset))
        expandNode(nodeForPersistentItem(item));
    m_restoringExpansion = false;
    QList<NodePtr> selected;
    for (const PersistentItem &item : std::as_const(m_selectedAcrossReset)) {
        if (NodePtr node = nodeForPersistentItem(item))
            selected.append(node);
    }
    // Set only after refreshAll(), whose selection pass reads the outline back into
    // m_selectedNodes, and after the expansion, because rows under a collapsed parent are not
    // selected.
    m_selectedNodes = selected;
    // Lowered only now, so the steps above save nothing; the call at the end saves the restored
    // state once.
    m_libraryIsResetting = false;
    m_expandedAcrossReset.clear();
    m_selectedAcrossReset.clear();
    setSelectionInOutlineView();
    saveExpandedItems();
}

// --- Selection --------------------------------------------------------------------

QList<LKCase *> LKCasesViewController::selectedCases() const
{
    QList<LKCase *> cases;
    if (m_selectedNodes.isEmpty())
        return cases;
    const QSet<const LKCasesSourceListNode *> selected = [this] {
        QSet<const LKCasesSourceListNode *> set;
        for (const NodePtr &node : m_selectedNodes)
            set.insert(node.get());
        return set;
    }();
    auto *self = const_cast<LKCasesViewController *>(this);
    // Walks the tree, not m_selectedNodes, so the cases come in tree order and a node that has
    // left the tree is skipped. A case selected in two rows is listed twice.
    for (const NodePtr &node : self->allNodes()) {
        if (!selected.contains(node.get()) || node->isGroup() ||
            node->kind() == LKCasesSourceListNode::Kind::Device)
            continue;
        if (LKCase *aCase = node->representedCase())
            cases.append(aCase);
    }
    return cases;
}

// The rows above the node must be open, for which exposeCase() can be called first: with an
// outline present, a row under a collapsed parent is not selected, and the selection read back is
// then empty.
void LKCasesViewController::selectNode(const NodePtr &node)
{
    m_selectedNodes = node ? QList<NodePtr>{node} : QList<NodePtr>{};
    setSelectionInOutlineView();
    if (m_outlineView && node) {
        const QModelIndex index = indexForNode(node);
        if (index.isValid())
            m_outlineView->scrollTo(index);
    }
}

void LKCasesViewController::setSelectionInOutlineView()
{
    if (!m_outlineView || !m_outlineView->selectionModel() || !m_model)
        return;
    QItemSelection wanted;
    QSet<QPersistentModelIndex> wantedSet;
    for (const NodePtr &node : std::as_const(m_selectedNodes)) {
        const QModelIndex index = indexForNode(node);
        // Shown means that each ancestor is expanded; the loop stops at the first collapsed one.
        bool shown = index.isValid();
        for (QModelIndex up = index.parent(); shown && up.isValid(); up = up.parent())
            shown = m_outlineView->isExpanded(up);
        if (!shown)
            continue;
        wanted.select(index, index);
        wantedSet.insert(index);
    }
    const QModelIndexList current = m_outlineView->selectionModel()->selectedRows();
    const QSet<QPersistentModelIndex> currentSet(current.begin(), current.end());
    // Left alone when the same rows are selected already. No signal comes then, although the nodes
    // behind the rows may be new ones, which is why the change handler is also called directly
    // below.
    if (currentSet != wantedSet)
        m_outlineView->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    // Whatever the rows did, the cases controller hears of a change only.
    outlineViewSelectionDidChange();
}

void LKCasesViewController::outlineViewSelectionDidChange()
{
    if (!m_outlineView || !m_outlineView->selectionModel())
        return;
    QModelIndexList rows = m_outlineView->selectionModel()->selectedRows();
    QList<NodePtr> nodes;
    // Tree order.
    QHash<const LKCasesSourceListNode *, int> order;
    // Positions in the tree are the sort key. With one selected row at position 1 and another at
    // 7, either order of clicking gives the same list, so the comparison with m_appliedNodes sees
    // no change.
    int position = 0;
    for (const NodePtr &node : allNodes())
        order.insert(node.get(), position++);
    for (const QModelIndex &index : rows) {
        if (NodePtr node = nodeAtIndex(index))
            nodes.append(node);
    }
    std::sort(nodes.begin(), nodes.end(), [&order](const NodePtr &a, const NodePtr &b) {
        return order.value(a.get()) < order.value(b.get());
    });
    m_selectedNodes = nodes;
    // Nodes are compared by identity. A rebuild that reuses its nodes therefore leaves the detail
    // pane and the cases controller alone.
    if (nodes == m_appliedNodes)
        return;
    // Noted before the others are told, so a call that comes back here from one of them ends at
    // the test above.
    m_appliedNodes = nodes;
    if (m_detailViewController) {
        if (LKNavigationViewController *navigation = m_detailViewController->hostedNavigationViewController())
            navigation->popToRootViewController();
    }
    if (m_casesController) {
        m_casesController->setRootCases(selectedCases());
        m_casesController->setSelectionIndexPaths({});
    }
    // A device counts only when it is the single row selected; any other selection, an empty one
    // included, shows the navigation detail.
    auto *device =
        nodes.size() == 1 ? dynamic_cast<LKCasesSourceListDeviceNode *>(nodes.first().get()) : nullptr;
    if (m_detailViewController && m_detailViewController->isViewLoaded())
        m_detailViewController->setDisplayedDetailType(device ? LKDetailViewController::TouchDevicesDetail
                                                              : LKDetailViewController::NavigationDetail);
    if (device && m_deviceBrowser)
        m_deviceBrowser->setSelectedNetService(device->service());
    emit selectedCasesChanged();
}

void LKCasesViewController::exposeCase(LKCase *aCase)
{
    expandNode(m_casesGroup);
    if (!aCase)
        return;
    QList<LKCase *> ancestors = aCase->ancestorCases();
    std::reverse(ancestors.begin(), ancestors.end()); // outermost first
    for (LKCase *ancestor : ancestors) {
        NodePtr only;
        int matches = 0;
        // The tree is read again for each ancestor, as opening the one above may have built more
        // rows. An ancestor shown by several rows is left closed, since nothing tells which of
        // them is meant.
        for (const NodePtr &node : allNodes()) {
            if (!node->isGroup() && node->kind() != LKCasesSourceListNode::Kind::Device &&
                node->representedCase() == ancestor) {
                only = node;
                ++matches;
            }
        }
        if (matches == 1)
            expandNode(only);
    }
}

// --- Expansion ----------------------------------------------------------------------

void LKCasesViewController::expandNode(const NodePtr &node)
{
    if (!node || !m_outlineView)
        return;
    // indexForNode() loads the rows on the way but does not open them: collapsed ancestors stay
    // collapsed.
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        m_outlineView->expand(index);
}

bool LKCasesViewController::isExpanded(const NodePtr &node)
{
    if (!node || !m_outlineView || node->isLeaf())
        return false;
    // Looks the row up without loading anything; a row not loaded yet counts as collapsed.
    const QModelIndex index = m_model ? m_model->indexOf(RowKey::client(node->rowKey())) : QModelIndex();
    return index.isValid() && m_outlineView->isExpanded(index);
}

PersistentItem LKCasesViewController::persistentItemForNode(const NodePtr &node)
{
    if (!node)
        return {};
    // RECENT is saved as group 2, a case by the URI of its object ID. A device gives an empty
    // item, so a selected device is not carried across a reset.
    if (auto *group = dynamic_cast<LKCasesSourceListGroupNode *>(node.get()))
        return PersistentItem::group(group->groupIndex());
    if (node->kind() != LKCasesSourceListNode::Kind::Device) {
        if (LKCase *aCase = node->representedCase())
            return PersistentItem::forCase(aCase->objectID().uriRepresentation());
    }
    return {};
}

LKCasesViewController::NodePtr LKCasesViewController::nodeForPersistentItem(const PersistentItem &item)
{
    // Looking up a single item is enough to count as a saved state, even if its case is gone;
    // outlineViewSetup() then leaves RECENT to what was saved.
    m_didApplyDefaults = true;
    switch (item.kind) {
    case PersistentItem::Kind::Group:
        // The range is checked because the number can come from saved settings: 3 is STACKS, 4
        // gives null.
        return item.groupIndex >= 0 && item.groupIndex < m_nodes.size() ? m_nodes.at(item.groupIndex)
                                                                        : nullptr;
    case PersistentItem::Kind::Case: {
        ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
        if (!context)
            return nullptr;
        const ObjectID id = context->objectIDForURIRepresentation(item.caseURI);
        if (id.isNull())
            return nullptr;
        auto *aCase = dynamic_cast<LKCase *>(context->existingObjectWithID(id));
        if (!aCase || aCase->isDeleted())
            return nullptr;
        for (const NodePtr &node : allNodes()) {
            if (!node->isGroup() && node->kind() != LKCasesSourceListNode::Kind::Device &&
                node->representedCase() == aCase)
                return node;
        }
        return nullptr;
    }
    case PersistentItem::Kind::Other:
        break;
    }
    return nullptr;
}

void LKCasesViewController::applySavedExpansion()
{
    if (!library())
        return;
    bool damaged = false;
    const QList<PersistentItem> items = decodeExpandedItems(
        library()->environment().userDefaults().objectForKey(ExpandedItemsDefaultsKey), &damaged);
    // Returns before any item is looked up, so m_didApplyDefaults is left as it was.
    if (damaged) {
        qCWarning(lcUi) << "The saved expansion of the source list cannot be read; the default is used.";
        return;
    }
    // Each expansion makes the view signal, and saveExpandedItems() would then write the list half
    // restored: with three saved groups, just one after the first step.
    m_restoringExpansion = true;
    for (const PersistentItem &item : items)
        expandNode(nodeForPersistentItem(item));
    m_restoringExpansion = false;
}

void LKCasesViewController::saveExpandedItems()
{
    // An empty tree would be saved as nothing expanded, wiping the stored state.
    if (m_restoringExpansion || m_libraryIsResetting || !m_outlineView || !library() || m_nodes.isEmpty())
        return;
    QList<PersistentItem> items;
    std::function<void(const NodePtr &)> walk = [&](const NodePtr &node) {
        // Goes on below collapsed nodes, so an open stack inside a collapsed one is remembered.
        // Only built children are visited: saving does not build a collection's rows.
        if (isExpanded(node))
            items.append(persistentItemForNode(node));
        if (node->isContainer()) {
            for (const NodePtr &child :
                 static_cast<LKCasesSourceListContainerNode *>(node.get())->builtChildren())
                walk(child);
        }
    };
    for (const GroupPtr &group : std::as_const(m_nodes))
        walk(group);
    library()->environment().userDefaults().setObject(encodeExpandedItems(items), ExpandedItemsDefaultsKey);
}

} // namespace lk
