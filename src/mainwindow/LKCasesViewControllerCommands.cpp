// The commands of the source list: new cases and the configuration sheet,
// deletion, the menu actions, drag and drop, and showing a note for editing.

#include "mainwindow/LKCasesViewController.h"

#include "foundation/UndoManager.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/ext/IndexPathExtensions.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKMainWindowController.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "mainwindow/sourcelist/NoteDragData.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/predicate/Predicate.h"
#include "study/scheduling/LKScheduleManager.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/LKApplication.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace lk {

using namespace sourcelist;

namespace {

// Both delayed steps of opening the sheet, the layout and the showing, are scheduled under this
// one key, so endSheet() drops whichever is still waiting with a single cancel.
const QString SheetKey = QStringLiteral("caseConfigurationSheet");
const QString EditNoteKey = QStringLiteral("editNote");
constexpr double EditNoteDelay = 1.5;
constexpr int SheetStripHeight = 40;

} // namespace

void LKCasesViewController::registerActions()
{
    // Each selector gets its own validation closure, which takes the selector by value because it
    // outlives this call. commandState() is built anew on each validation, so the answer follows
    // the selection and focus of that moment.
    const auto validated = [this](const QString &selector) {
        return [this, selector](QAction *) { return validateCommand(selector, commandState()); };
    };
    addAction(
        QStringLiteral("addManualCase:"), [this](QObject *s) { addManualCase(s); },
        validated(QStringLiteral("addManualCase:")));
    addAction(
        QStringLiteral("addSmartCase:"), [this](QObject *s) { addSmartCase(s); },
        validated(QStringLiteral("addSmartCase:")));
    addAction(
        QStringLiteral("addCollectionCase:"), [this](QObject *s) { addCollectionCase(s); },
        validated(QStringLiteral("addCollectionCase:")));
    addAction(
        QStringLiteral("emptyTrash:"), [this](QObject *s) { emptyTrash(s); },
        validated(QStringLiteral("emptyTrash:")));
    addAction(
        QStringLiteral("updateDueStatusOfNotes:"), [this](QObject *s) { updateDueStatusOfNotes(s); },
        validated(QStringLiteral("updateDueStatusOfNotes:")));
    addAction(
        QStringLiteral("importSampleData:"), [this](QObject *s) { importSampleData(s); },
        validated(QStringLiteral("importSampleData:")));
    addAction(
        QStringLiteral("delete:"), [this](QObject *s) { deleteSelection(s); },
        validated(QStringLiteral("delete:")));
    addAction(
        QStringLiteral("paste:"), [this](QObject *s) { paste(s); }, validated(QStringLiteral("paste:")));
    addAction(
        QStringLiteral("getInfo:"), [this](QObject *s) { configureSelectedCases(s); },
        validated(QStringLiteral("getInfo:")));
    addAction(
        QStringLiteral("addQuickNote:"), [this](QObject *s) { addQuickNote(s); },
        validated(QStringLiteral("addQuickNote:")));
    addAction(
        QStringLiteral("addQuickScreenGrab:"), [this](QObject *s) { addQuickScreenGrab(s); },
        validated(QStringLiteral("addQuickScreenGrab:")));
}

// Gathers what validateCommand() needs into one value, so the rules for enabling a command stay
// free of this class. The selected rows are counted here, while the facts about root cases come
// from the cases controller; the two agree only once a selection has been applied to it.
CommandState LKCasesViewController::commandState() const
{
    CommandState state;
    state.outlineIsFirstResponder = m_outlineView && m_outlineView->hasFocus();
    state.selectedNodeCount = int(m_selectedNodes.size());
    // Before a library arrives there is no cases controller, and these fields keep the defaults of
    // CommandState.
    if (m_casesController) {
        state.canDeleteRootCases = m_casesController->canDeleteRootCases();
        state.canDeleteTrashedNotes = m_casesController->canDeleteTrashedNotes();
        state.rootCasesAreConfigurable = m_casesController->rootCasesAreConfigurable();
        const QList<LKCase *> &roots = m_casesController->rootCases();
        state.rootCaseCount = int(roots.size());
        // std::all_of answers true for an empty list, so this flag has to be read together with
        // rootCaseCount: with no root cases it is true and the count is 0.
        state.allRootCasesAreManual = std::all_of(roots.cbegin(), roots.cend(), [](LKCase *c) {
            return dynamic_cast<LKManualCase *>(c) != nullptr;
        });
    }
    state.canPaste = m_notesBrowser && m_notesBrowser->canPaste();
    state.canCaptureQuickly = canCaptureQuickly();
    state.canQuickScreenGrab = canQuickScreenGrab();
    state.canImportSampleData = canImportSampleData();
    return state;
}

void LKCasesViewController::beep() const
{
    if (m_beep)
        m_beep();
    else
        LKAlertPresenter::beep();
}

// The presenter set on this controller wins over the application's. The result is null when
// neither exists, so callers have to test it.
AlertPresenter *LKCasesViewController::alertPresenter() const
{
    if (m_alertPresenter)
        return m_alertPresenter;
    if (LKApplication *application = LKApplication::instance())
        return application->alertPresenter();
    return nullptr;
}

// --- New cases ----------------------------------------------------------------------

LKCasesViewController::NodePtr LKCasesViewController::parentNodeForAddingCase()
{
    QList<SelectedNodeForAdding> selected;
    for (const NodePtr &node : std::as_const(m_selectedNodes)) {
        // A row that shows no case still adds an entry, with the defaults, so the list has exactly
        // one entry for each selected node.
        SelectedNodeForAdding entry;
        if (LKCasesSourceListModel::isCaseNode(node)) {
            if (LKCase *aCase = node->representedCase()) {
                entry.isCase = true;
                entry.userCreated = aCase->userCreated();
                entry.canContainCases = aCase->canContainDescendentCases();
                entry.inCollection = aCase->collection() != nullptr;
            }
        }
        selected.append(entry);
    }
    switch (parentForAddingCase(selected)) {
    case AddingParent::SelectedNode:
        // first() needs a non-empty list, so parentForAddingCase() may give this answer, or the
        // parent one below, only when something is selected.
        return m_selectedNodes.first();
    case AddingParent::SelectedNodeParent:
        if (auto parent = m_selectedNodes.first()->parentPtr())
            return parent;
        break;
    case AddingParent::Stacks:
        break;
    }
    return m_casesGroup;
}

void LKCasesViewController::addManualCase(QObject *)
{
    addCase(LKManualCase::EntityName, tr("Untitled Stack"));
}

void LKCasesViewController::addSmartCase(QObject *)
{
    addCase(LKSmartCase::EntityName, tr("Untitled Smart Stack"));
}

void LKCasesViewController::addCollectionCase(QObject *)
{
    addCase(LKCollectionCase::EntityName, tr("Untitled Case"));
}

// Makes the new case in the library's editing context, never in the main one. Cancel can then drop
// the case by ending that context, and OK brings it into the library by saving it. Without a
// library, or while a sheet is open, the call does nothing, since there is one editing context and
// one sheet at a time.
void LKCasesViewController::addCase(const QString &entity, const QString &title)
{
    if (!library() || !library()->managedObjectContext() || m_sheetOpen)
        return;
    // The library's own changes are saved before the editing context begins, which is why
    // configureNewCase() later passes false for save.
    library()->saveAndSync(false);
    library()->beginEditingContext();
    ManagedObjectContext *editing = library()->editingManagedObjectContext();
    auto *aCase = dynamic_cast<LKCase *>(editing->insertNewObject(entity));
    if (!aCase)
        return;
    aCase->setTitle(title);
    if (auto *manual = dynamic_cast<LKManualCase *>(aCase)) {
        // The default template is looked up in the editing context because the case lives there,
        // and a relation may only join objects of the same context.
        manual->setNoteTemplate(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(editing));
        manual->setUserCanEdit(true);
    } else if (auto *smart = dynamic_cast<LKSmartCase *>(aCase)) {
        smart->setBindablePredicate(
            Predicate::parse(QStringLiteral("isFlagged = TRUE AND ANY tags.label CONTAINS[cd] \"Apple\"")));
    }
    configureNewCase(aCase);
}

// Places the new case at the end of the parent chosen from the selection, then opens the sheet on
// it. With no collection as parent the case goes to the top level of STACKS.
void LKCasesViewController::configureNewCase(LKCase *aCase)
{
    ManagedObjectContext *editing = aCase->managedObjectContext();
    NodePtr parent = parentNodeForAddingCase();
    LKCollectionCase *parentCase = nullptr;
    if (parent && !parent->isGroup()) {
        // The row shows the main context's object, so its counterpart is fetched by ID from the
        // editing context before the new case is tied to it. If the shown case is no collection
        // the cast gives null and the new case has none.
        if (LKCase *shown = parent->representedCase())
            parentCase = dynamic_cast<LKCollectionCase *>(editing->existingObjectWithID(shown->objectID()));
    }
    // Positions count from 0, so the number of children is the next free one: under a parent with
    // three children, at 0, 1 and 2, the new case gets 3.
    aCase->setOrderIndex(parent ? int(parent->children().size()) : 0);
    aCase->setCollection(parentCase);
    // addCase() has already saved and begun the editing context; saving again is skipped, and
    // configureCases() finds the context there and keeps the new case in it.
    configureCases({aCase}, false);
}

void LKCasesViewController::configureSelectedCases(QObject *)
{
    configureCases(m_casesController ? m_casesController->rootCases() : QList<LKCase *>());
}

// The node is selected first because selectedCases() reads the selection that this sets.
void LKCasesViewController::selectNodeAndConfigure(const NodePtr &node, bool save)
{
    selectNode(node);
    configureCases(selectedCases(), save);
}

// Prepares the sheet for the given cases and schedules its opening. Only object IDs are handed on,
// since the cases may belong to the main context while the sheet edits their counterparts in the
// editing context. A missing library, an open sheet or cases that cannot be configured are
// answered by a beep.
void LKCasesViewController::configureCases(const QList<LKCase *> &cases, bool save)
{
    if (!library() || m_sheetOpen || !LKCasesController::casesAreConfigurable(cases)) {
        beep();
        return;
    }
    if (save)
        library()->saveAndSync(false);
    // For a new case the editing context exists already and holds it unsaved; beginning another
    // one here would lose it.
    if (!library()->editingManagedObjectContext())
        library()->beginEditingContext();
    m_configuredCaseIDs.clear();
    for (LKCase *aCase : cases)
        m_configuredCaseIDs.append(aCase->objectID());
    // Changes put off by an earlier sheet are dropped before the new cases are set, so they cannot
    // be committed along with this one.
    m_configuration->discardDeferredChanges();
    m_configuration->setAlertPresenter(alertPresenter());
    m_configuration->setSelectedCaseObjectIDs(m_configuredCaseIDs);
    // Set before the sheet is visible, so a second command that comes before the scheduled opening
    // is refused.
    m_sheetOpen = true;
    library()->environment().scheduler().schedule(
        0, [this] { openSheet(); }, FireMode::Common, this, SheetKey);
}

// Lays out the panel around the configuration view and leaves the showing to a second scheduled
// step. The panel is made once and reused; its size, the view and the button positions are set
// again at each opening because the view's size can differ.
void LKCasesViewController::openSheet()
{
    // The sheet may have been closed between the scheduling and this call.
    if (!m_sheetOpen)
        return;
    // Joins the responder chain for as long as the sheet is open; endSheet() takes the view
    // controller out again.
    if (!m_configuration->parentRespondingViewController())
        addRespondingViewController(m_configuration);
    // m_panel is a QPointer, so if the host window is destroyed and takes the panel with it, the
    // pointer turns null and a new panel is made here.
    if (!m_panel) {
        QWidget *host = m_outlineView ? m_outlineView->window() : nullptr;
        m_panel = new QDialog(host);
        m_panel->setObjectName(QStringLiteral("caseConfigurationPanel"));
        m_panel->setWindowTitle(tr("Stack Settings"));
        // With an outline on screen the sheet blocks only that window; with no host there is none
        // to attach to, so it blocks the whole application.
        m_panel->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
        auto *ok = new QPushButton(tr("OK"), m_panel);
        ok->setObjectName(QStringLiteral("okButton"));
        ok->setDefault(true);
        auto *cancel = new QPushButton(tr("Cancel"), m_panel);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        connect(ok, &QPushButton::clicked, this, [this] { saveAndCloseCaseConfigurationSheet(); });
        connect(cancel, &QPushButton::clicked, this, [this] { cancelCaseConfigurationSheet(); });
        // Escape and the window's close button cancel.
        connect(m_panel, &QDialog::rejected, this, [this] {
            // endSheet() clears the flag before it hides the panel, so a rejection that arrives
            // after OK or Cancel has closed the sheet does not cancel a second time.
            if (m_sheetOpen)
                cancelCaseConfigurationSheet();
        });
    }
    QWidget *content = m_configuration->view();
    const QSize contentSize = content->size();
    // The view above a strip of 40 points that holds the buttons.
    m_panel->setFixedSize(contentSize.width(), contentSize.height() + SheetStripHeight);
    m_configuration->viewWillAppear();
    content->setParent(m_panel);
    content->setGeometry(0, 0, contentSize.width(), contentSize.height());
    // Qt hides a widget when its parent changes, so the view has to be shown again after
    // setParent().
    content->show();
    // On a later opening the panel is reused and the local pointers from its making are gone, so
    // the buttons are found by object name.
    auto *ok = m_panel->findChild<QPushButton *>(QStringLiteral("okButton"));
    auto *cancel = m_panel->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    // Centres the buttons in the strip: a button 24 high leaves 40 - 24 = 16, so it starts 8 below
    // the view.
    const int y = contentSize.height() + (SheetStripHeight - ok->sizeHint().height()) / 2;
    // The buttons are laid out from the right edge with a margin of 20, a width of 90 and a gap of
    // 8. In a view 400 wide, OK starts at 400 - 20 - 90 = 290 and Cancel at 290 - 8 - 90 = 192.
    ok->setGeometry(contentSize.width() - 20 - 90, y, 90, ok->sizeHint().height());
    cancel->setGeometry(contentSize.width() - 20 - 90 - 8 - 90, y, 90, cancel->sizeHint().height());
    library()->environment().scheduler().schedule(
        0,
        [this] {
            // Checked again because the sheet can be ended, or the panel destroyed, before this
            // second step runs.
            if (!m_sheetOpen || !m_panel)
                return;
            m_panel->show();
            m_panel->activateWindow();
            m_configuration->viewDidAppear();
        },
        FireMode::Common, this, SheetKey);
}

// The part of closing that OK and Cancel share. It leaves the editing context alone: each caller
// ends it after releasing the configured cases.
void LKCasesViewController::endSheet()
{
    // Cleared first, so that whatever runs during the rest of the closing finds the sheet already
    // closed.
    m_sheetOpen = false;
    if (library())
        library()->environment().scheduler().cancelPreviousRequests(this, SheetKey);
    if (m_panel)
        m_panel->hide();
    if (m_configuration->isViewLoaded())
        m_configuration->view()->hide();
    if (m_configuration->parentRespondingViewController() == this)
        removeRespondingViewController(m_configuration);
    if (m_casesController)
        m_casesController->clearCachedNotes();
    if (m_notesBrowser)
        m_notesBrowser->refresh();
}

// Saves the editing context, closes the sheet, rebuilds STACKS and selects the configured case,
// and only then lets the editing context go. The order matters: the nodes can show a new case only
// after the save, and the deferred changes need the main context to have it.
void LKCasesViewController::saveAndCloseCaseConfigurationSheet(QObject *)
{
    if (!m_sheetOpen || !library())
        return;
    // The edits reach the library only through this save: when it fails,
    // the person hears why and the sheet stays with everything in it.
    if (ManagedObjectContext *editing = library()->editingManagedObjectContext()) {
        Error error;
        if (!editing->save(&error)) {
            if (AlertPresenter *presenter = alertPresenter())
                presenter->presentError(error);
            return;
        }
    }
    endSheet();
    refreshCasesGroup();
    reloadOutline();
    // Only a single case is revealed and selected; after configuring several the selection is left
    // as it was. A new case is selected this way, since it had no row before the rebuild.
    if (m_configuredCaseIDs.size() == 1) {
        expandNode(parentNodeForAddingCase());
        // Looked up by ID in the main context, because the rows show that context's objects and
        // not those of the editing context.
        auto *aCase = dynamic_cast<LKCase *>(
            library()->managedObjectContext()->existingObjectWithID(m_configuredCaseIDs.first()));
        if (NodePtr node = nodeForCase(aCase)) {
            expandNode(node->parentPtr());
            selectNode(node);
        }
    }
    setSelectionInOutlineView();
    // The configuration view lets go of its cases before the editing context that owns them ends;
    // cancelling keeps the same order.
    m_configuration->releaseSelectedCases();
    library()->endEditingContext();
    library()->saveAndSync(true);
    // The edits may change which notes a case holds, so the counts kept by the cases are cleared
    // and the rows redrawn to ask for them anew.
    LKCase::clearCountsOfAllCasesInManagedObjectContext(library()->managedObjectContext());
    reloadOutline();
    // What the sheet could not do in the editing context: the default
    // template and a template applied to the notes, now on the main context.
    m_configuration->commitDeferredChanges();
}

// Drops the editing context without saving it, which removes a new case and any edits together.
// The refresh of the lists follows in a later scheduled step.
void LKCasesViewController::cancelCaseConfigurationSheet(QObject *)
{
    if (!m_sheetOpen || !library())
        return;
    endSheet();
    m_configuration->discardDeferredChanges();
    m_configuration->releaseSelectedCases();
    library()->endEditingContext();
    // Scheduled under a key of its own, so the cancel of the sheet's key in endSheet() does not
    // drop this refresh if another sheet is opened and closed right after.
    library()->environment().scheduler().schedule(
        0,
        [this] {
            if (m_casesController) {
                m_casesController->clearCachedNotes();
                m_casesController->refreshLeafSmartCases();
            }
            refreshAll();
            if (m_notesBrowser)
                m_notesBrowser->refresh();
        },
        FireMode::Common, this, QStringLiteral("sheetCancelled"));
}

// --- Deleting ------------------------------------------------------------------------

void LKCasesViewController::deleteSelection(QObject *)
{
    if (m_selectedNodes.isEmpty() || !m_casesController || !m_casesController->canDeleteRootCases()) {
        beep();
        return;
    }
    // Kept aside because a sheet answers later, when the selection may have changed; the answer
    // applies to the stacks that were selected when the question was asked.
    m_nodesForDeletion = m_selectedNodes;
    AlertPresenter::Alert alert;
    alert.message = tr("Are you sure you want to delete the selected stacks?");
    alert.information = tr("If you delete the stacks, notes may be moved to the Trash stack.");
    alert.defaultButton = tr("Delete");
    alert.alternateButton = tr("Cancel");
    AlertPresenter *presenter = alertPresenter();
    // Only an LKAlertPresenter with an outline to attach to can show a sheet and answer by
    // callback. Another presenter is run modally, and with none at all the answer counts as
    // Cancel, so nothing is deleted without a question.
    if (auto *sheets = dynamic_cast<LKAlertPresenter *>(presenter); sheets && m_outlineView) {
        sheets->beginSheet(alert, m_outlineView->window(),
                           [this](AlertPresenter::Answer answer) { deleteAlertDidEnd(answer.returnCode); });
        return;
    }
    deleteAlertDidEnd(presenter ? presenter->runModal(alert).returnCode : AlertPresenter::AlternateReturn);
}

void LKCasesViewController::deleteAlertDidEnd(int returnCode)
{
    // Emptied whatever the answer is, so that Cancel does not keep the nodes alive.
    const QList<NodePtr> nodes = std::exchange(m_nodesForDeletion, {});
    if (returnCode == AlertPresenter::DefaultReturn)
        moveNodesToTrash(nodes);
}

// Deletes the cases of the nodes and moves the notes of the manual cases among their
// descendentCases() to the Trash. Returns false, with nothing changed, when there is no context or
// any node is not a user's own case.
bool LKCasesViewController::moveNodesToTrash(const QList<NodePtr> &nodes)
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context)
        return false;
    // All nodes are checked before the first one is touched, so a mixed selection is refused whole
    // and never half deleted.
    for (const NodePtr &node : nodes) {
        LKCase *aCase = LKCasesSourceListModel::isCaseNode(node) ? node->representedCase() : nullptr;
        if (!aCase || !aCase->userCreated()) {
            beep();
            return false;
        }
    }
    for (const NodePtr &node : nodes) {
        LKCase *aCase = node->representedCase();
        if (!aCase)
            continue; // went with a collection deleted before it
        // The notes are trashed while the cases still exist, because trashFromCase() needs the
        // case that each note leaves.
        for (LKCase *inside : aCase->descendentCases()) {
            if (auto *manual = dynamic_cast<LKManualCase *>(inside)) {
                for (LKNote *note : manual->notes())
                    note->trashFromCase(manual);
            }
        }
        if (auto parent = node->parentPtr())
            parent->removeChild(node);
        context->deleteObject(aCase);
    }
    if (UndoManager *undo = context->undoManager())
        undo->setActionName(nodes.size() == 1 ? tr("Delete Stack") : tr("Delete Stacks"));
    context->processPendingChanges();
    // The selected nodes may show cases that were just deleted, so they are dropped before the
    // rebuild can try to keep them selected.
    m_selectedNodes.clear();
    refreshAll();
    return true;
}

void LKCasesViewController::emptyTrash(QObject *)
{
    if (m_casesController && m_casesController->canDeleteTrashedNotes())
        m_casesController->deleteTrashedNotes();
    else
        beep();
}

void LKCasesViewController::updateDueStatusOfNotes(QObject *)
{
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context || !m_casesController)
        return;
    LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context);
    if (!manager)
        return;
    // Only manual cases among the root cases are updated; smart cases and collections are passed
    // over.
    for (LKCase *root : m_casesController->rootCases()) {
        if (auto *manual = dynamic_cast<LKManualCase *>(root))
            manager->updateDueStatusOfNotesInManualCase(manual, true);
    }
}

void LKCasesViewController::paste(QObject *)
{
    if (m_notesBrowser && m_notesBrowser->canPaste())
        m_notesBrowser->paste();
    else
        beep();
}

// --- Quick capture and the sample notes --------------------------------------------------

void LKCasesViewController::prepareForQuickNote()
{
    if (auto *window = dynamic_cast<LKMainWindowController *>(windowController()))
        window->setMode(LKMainWindowController::BrowseMode);
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    exposeCase(context ? LKSmartCase::looseNotesCaseInManagedObjectContext(context) : nullptr);
    selectNode(m_looseNotesNode);
}

bool LKCasesViewController::canCaptureQuickly() const
{
    return m_notesBrowser != nullptr;
}

// Stricter than canCaptureQuickly(): a notes browser has to exist and must also say that it can
// capture.
bool LKCasesViewController::canQuickScreenGrab() const
{
    return m_notesBrowser && m_notesBrowser->canCaptureQuickly();
}

void LKCasesViewController::addQuickNote(QObject *)
{
    if (!m_notesBrowser) {
        beep();
        return;
    }
    prepareForQuickNote();
    // The preferences' template is asked for at each use, and a provider that is unset or returns
    // null falls back to the library's default template.
    LKNoteTemplate *noteTemplate = m_quickNoteTemplate ? m_quickNoteTemplate() : nullptr;
    if (!noteTemplate && library())
        noteTemplate =
            LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(library()->managedObjectContext());
    m_notesBrowser->addNoteBasedOnTemplate(noteTemplate);
}

void LKCasesViewController::addQuickScreenGrab(QObject *)
{
    if (!canQuickScreenGrab()) {
        beep();
        return;
    }
    prepareForQuickNote();
    LKNoteTemplate *noteTemplate = m_quickScreenGrabTemplate ? m_quickScreenGrabTemplate() : nullptr;
    if (!noteTemplate && library())
        noteTemplate =
            LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(library()->managedObjectContext());
    // The note has to come first, since the grab that follows is meant for the editor of the new
    // note.
    m_notesBrowser->addNoteBasedOnTemplate(noteTemplate);
    m_notesBrowser->quickScreenGrab();
}

void LKCasesViewController::importSampleData(QObject *)
{
    if (m_sampleDataImporter)
        m_sampleDataImporter();
    else
        beep();
}

// --- Showing a note ---------------------------------------------------------------------------

void LKCasesViewController::editNote(LKNote *note, bool scrollToVisible)
{
    if (!note || !library())
        return;
    LKManualCase *manual = note->primaryManualCase();
    exposeCase(manual);
    NodePtr node = nodeForCase(manual);
    if (!node)
        node = m_looseNotesNode;
    m_selectedNodes = node ? QList<NodePtr>{node} : QList<NodePtr>{};
    setSelectionInOutlineView();
    // runEditNote() searches the filtered notes, so a filter left on could hide the note and the
    // edit would be skipped.
    if (m_casesController)
        m_casesController->clearFilter();
    // Only the ID is carried over the delay, as the note itself may be deleted before the timer
    // fires.
    const ObjectID noteID = note->objectID();
    Scheduler &scheduler = library()->environment().scheduler();
    // A second call within the 1.5 seconds replaces the first, so only the last requested note is
    // opened.
    scheduler.cancelPreviousRequests(this, EditNoteKey);
    scheduler.schedule(
        EditNoteDelay, [this, noteID, scrollToVisible] { runEditNote(noteID, scrollToVisible); },
        FireMode::Common, this, EditNoteKey);
}

void LKCasesViewController::runEditNote(const ObjectID &noteID, bool scrollToVisible)
{
    // The list may have changed in the meantime: the note's place is found
    // now, and a note that went is skipped.
    ManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    if (!context || !m_casesController || !m_notesBrowser)
        return;
    auto *note = dynamic_cast<LKNote *>(context->existingObjectWithID(noteID));
    if (!note || note->isDeleted() || !note->managedObjectContext())
        return;
    // The search covers the first leaf case alone, which matches section 0 of the path below. The
    // third note of that case has index 2 and gets the path for note 2 in section 0.
    const qsizetype index = m_casesController->filteredNotesInLeafCaseAtIndex(0).indexOf(note);
    if (index < 0)
        return;
    const IndexPath path = IndexPathExtensions::indexPathForNote(quint64(index), 0);
    m_notesBrowser->editNoteAtIndexPath(path);
    if (scrollToVisible)
        m_notesBrowser->scrollToIndexPath(path);
}

// --- Drag and drop -----------------------------------------------------------------------------

bool LKCasesViewController::writeItems(const QList<NodePtr> &nodes)
{
    return m_model && m_model->writeItems(nodes);
}

const QList<LKCasesViewController::NodePtr> &LKCasesViewController::draggedNodes() const
{
    // The function returns a reference, so the empty answer needs a list that outlives the call.
    static const QList<NodePtr> none;
    return m_model ? m_model->draggedNodes() : none;
}

// Tells the drags apart by the widget they started from as well as by their data, so rows or notes
// from another widget count as Other even when they carry the same types.
DragSource LKCasesViewController::dragSourceOf(const QObject *source, bool hasCaseRows, bool hasNotes) const
{
    if (!source)
        return DragSource::Other; // another program
    // A scroll area's drag can name either the view or its viewport as the source, so both are
    // accepted.
    if (hasCaseRows && m_outlineView && (source == m_outlineView || source == m_outlineView->viewport()))
        return DragSource::CaseRows;
    // The grid itself or any widget inside it counts. The isWidgetType() test comes before the
    // static_cast because isAncestorOf() takes a widget and the source is only known to be a
    // QObject.
    if (hasNotes && m_notesBrowser && m_notesBrowser->collectionView() &&
        (source == m_notesBrowser->collectionView() ||
         (source->isWidgetType() &&
          m_notesBrowser->collectionView()->isAncestorOf(static_cast<const QWidget *>(source)))))
        return DragSource::NoteGrid;
    return DragSource::Other;
}

DropTarget LKCasesViewController::dropTargetFor(const NodePtr &target, DragSource source) const
{
    return m_model ? m_model->dropTargetFor(target, source) : DropTarget();
}

unsigned LKCasesViewController::validateDrop(DragSource source, const NodePtr &target, bool alt) const
{
    return m_model ? m_model->validateDrop(source, target, alt) : unsigned(DragNone);
}

bool LKCasesViewController::acceptDrop(DragSource source, const NodePtr &target, int childIndex, bool alt,
                                       const QByteArray &noteData)
{
    return m_model && m_model->acceptDrop(source, target, childIndex, alt, noteData);
}

namespace {

// Whether dropping `dragged` into `container` at `childIndex` (appended when
// negative) leaves its children in the order they have, placed as
// performDrop places them.
bool wouldKeepOrder(LKCasesSourceListContainerNode &container, const QList<LKCasesSourceListNodePtr> &dragged,
                    int childIndex)
{
    const QList<LKCasesSourceListNodePtr> current = container.children();
    QList<LKCasesSourceListNodePtr> placed = current;
    for (const LKCasesSourceListNodePtr &node : dragged)
        if (!node || !current.contains(node))
            return false;
    qsizetype index = childIndex;
    for (auto it = dragged.crbegin(); it != dragged.crend(); ++it) {
        if (childIndex < 0) {
            placed.removeOne(*it);
            placed.append(*it);
            continue;
        }
        qsizetype at = std::clamp<qsizetype>(index, 0, placed.size());
        // A null placeholder marks the gap before the node is taken out of its old place, so the
        // removal cannot blur where it should go. The dragged nodes are known not to be null, so
        // indexOf() finds the node and not the placeholder.
        placed.insert(at, nullptr);
        const qsizetype was = placed.indexOf(*it);
        placed.removeAt(was);
        // Taking out a node that stood before the gap moves the gap down by one. For A dropped at
        // 2 in A, B, C the gap starts at 2 and is at 1 once A is gone.
        if (was < at)
            --at;
        placed[at] = *it;
        index = placed.indexOf(*it);
    }
    return placed == current;
}

} // namespace

// Carries out a drop that the model hands over; the result says whether the drop was accepted.
// Notes go to the notes browser by index path, while case rows are rearranged or deleted here.
bool LKCasesViewController::performDrop(DragSource source, const NodePtr &target, int childIndex, bool alt,
                                        const QByteArray &noteData)
{
    if (source == DragSource::NoteGrid) {
        // Data that cannot be decoded gives no value and the drop is refused, before any note is
        // touched.
        const std::optional<QList<IndexPath>> paths = decodeNoteIndexPaths(noteData);
        if (!paths || !m_notesBrowser)
            return false;
        switch (noteDropAction(dropTargetFor(target, source).kind)) {
        case NoteDropAction::Trash:
            m_notesBrowser->trashNotesAtIndexPaths(*paths);
            return true;
        case NoteDropAction::Move:
            // Trashed and live notes alike: moving takes a note out of the
            // Trash, so one path serves a mixed drag.
            m_notesBrowser->moveNotesAtIndexPaths(
                *paths, dynamic_cast<LKManualCase *>(target->representedCase()), alt);
            return true;
        case NoteDropAction::Refuse:
            return false;
        }
        return false;
    }
    if (source != DragSource::CaseRows)
        return false;
    if (target == m_trashNode) {
        moveNodesToTrash(draggedNodes());
        return true; // accepted even when the deletion was refused
    }
    // Only a container can take children, so a drop of rows on any other node, or on none, is
    // refused.
    auto container = std::dynamic_pointer_cast<LKCasesSourceListContainerNode>(target);
    if (!container)
        return false;
    const QList<NodePtr> dragged = draggedNodes();
    // Stacks dropped where they already are change nothing: no writes, so
    // no undo step (which would otherwise take the name of the step before).
    if (wouldKeepOrder(*container, dragged, childIndex))
        return true;
    if (childIndex < 0) {
        // Onto the row: appended, last first (so they arrive reversed).
        for (auto it = dragged.crbegin(); it != dragged.crend(); ++it)
            container->addChild(*it);
    } else {
        // Between rows: each goes before the one placed just after it, so
        // the dragged order holds even when they move down their own list.
        qsizetype index = childIndex;
        // Dragging A and B to index 3 of A, B, C places B first, giving A, C, B with B at 2, then
        // A at 2, which ends as C, A, B. Going from last to first and reading the index back each
        // time allows for the shift when a node leaves its old place.
        for (auto it = dragged.crbegin(); it != dragged.crend(); ++it) {
            container->insertChild(*it, index);
            index = container->builtChildren().indexOf(*it);
        }
    }
    if (UndoManager *undo = library() && library()->managedObjectContext()
                                ? library()->managedObjectContext()->undoManager()
                                : nullptr)
        undo->setActionName(dragged.size() == 1 ? tr("Move Stack") : tr("Move Stacks"));
    // The rows are moved to match the nodes before the selection is set, because the selection is
    // found by the rows' present places.
    reloadOutline();
    setSelectionInOutlineView();
    return true;
}

} // namespace lk
