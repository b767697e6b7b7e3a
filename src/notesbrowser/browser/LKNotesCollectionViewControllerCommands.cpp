// The notes browser's commands: adding notes from templates, the clipboard,
// deleting, templates, schedules, filters, the view mode, and the moves the
// source list asks for.

#include "notesbrowser/browser/LKNotesCollectionViewController.h"

#include "editor/NoteStructureApplication.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKNotesPasteboard.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/list/LKBarSegmentedControl.h"
#include "objectstore/ManagedObjectModel.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>

namespace lk {

using namespace notesbrowser;

namespace {

// The text of what() is read as UTF-8, so messages with non-ASCII characters reach the log intact.
QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Registers each command twice under the same selector: in m_commandHandlers, where performCommand
// looks it up for the context menu, and through addAction, together with a validator. A new
// command belongs in the one table below, so that both routes know it.
void LKNotesCollectionViewController::registerActions()
{
    // Builds the validator for one selector. The inner lambda keeps its own copy of the selector,
    // because it is called long after registerActions has returned. The command state is read
    // afresh at each validation, so an answer is not carried over from an earlier selection.
    const auto validated = [this](const QString &selector) {
        return [this, selector](QAction *item) {
            // The tag stays -1 unless the item is a view mode item carrying its mode as data. With
            // it, three items that share the selector "changeViewMode:" can each get their own
            // check mark.
            int tag = -1;
            if (item && selector == u"changeViewMode:" && item->data().isValid())
                tag = item->data().toInt();
            const CommandValidation answer = validateBrowserCommand(selector, commandState(), tag);
            // With Keep the item's checkable and checked properties are left untouched, so plain
            // commands do not turn into check items.
            if (item && answer.check != CommandValidation::Check::Keep) {
                item->setCheckable(true);
                item->setChecked(answer.check == CommandValidation::Check::On);
            }
            return answer.enabled;
        };
    };
    const QList<std::pair<QString, Handler>> handlers = {
        {QStringLiteral("addNote:"), [this](QObject *) { addNote(); }},
        {QStringLiteral("addNoteFromTemplate:"), [this](QObject *s) { addNoteFromTemplate(s); }},
        {QStringLiteral("cycleFacets:"),
         [this](QObject *) {
             // Flapping needs exactly one selected note. In a two-part path the first index is the
             // box and the second the note within it, so {2, 5} is the sixth note of the third
             // box. Any other selection does nothing here.
             if (m_grid && m_cases && m_cases->selectionIndexPaths().size() == 1) {
                 const IndexPath path = m_cases->selectionIndexPaths().first();
                 m_grid->flapNoteAtIndexPath(
                     LKNoteIndexPath{path.indexAtPosition(0), path.indexAtPosition(1)});
             }
         }},
        {QStringLiteral("performFindPanelAction:"), [this](QObject *) { performFindPanelAction(); }},
        {QStringLiteral("toggleShowDueNotesOnly:"), [this](QObject *) { toggleShowDueNotesOnly(); }},
        {QStringLiteral("toggleShowLastWrongNotesOnly:"),
         [this](QObject *) { toggleShowLastWrongNotesOnly(); }},
        {QStringLiteral("toggleShowFlaggedNotesOnly:"), [this](QObject *) { toggleShowFlaggedNotesOnly(); }},
        {QStringLiteral("changeViewMode:"), [this](QObject *s) { changeViewMode(s); }},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"),
         [this](QObject *) { applyNoteTemplateToNotesInStack(); }},
        {QStringLiteral("quickScreenGrab:"), [this](QObject *) { quickScreenGrab(); }},
        {QStringLiteral("copy:"), [this](QObject *) { copy(); }},
        {QStringLiteral("cut:"), [this](QObject *) { cut(); }},
        {QStringLiteral("delete:"), [this](QObject *) { deleteSelection(); }},
        {QStringLiteral("duplicate:"), [this](QObject *) { duplicate(); }},
        {QStringLiteral("paste:"), [this](QObject *) { paste(); }},
        {QStringLiteral("getInfo:"), [this](QObject *) { editSelectedNote(); }},
        {QStringLiteral("editNoteInCollectionView:"), [this](QObject *) { editSelectedNote(); }},
        {QStringLiteral("applyTemplate:"), [this](QObject *s) { applyTemplate(s); }},
        {QStringLiteral("resetStudySchedule:"), [this](QObject *) { resetStudySchedule(); }},
    };
    for (const auto &[selector, handler] : handlers) {
        m_commandHandlers.insert(selector, handler);
        addAction(selector, handler, validated(selector));
    }
}

// Runs a command by its selector without the router. The state is validated again at this point,
// so a command that was enabled when its menu was built but no longer applies ends in a beep. An
// unknown selector yields an empty handler and beeps too.
void LKNotesCollectionViewController::performCommand(const QString &selector, QObject *sender)
{
    const Handler handler = m_commandHandlers.value(selector);
    // The grid's menu was opened over the browser: its commands are the
    // browser's, wherever the open menu has put the focus.
    BrowserCommandState state = commandState();
    state.focusInBrowser = true;
    if (!handler || !validateBrowserCommand(selector, state).enabled) {
        beep();
        return;
    }
    // A std::exception from a handler ends here with a log entry and a beep, so it does not travel
    // on into the event loop that delivered the click.
    try {
        handler(sender);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("The command %1 failed: %2").arg(selector, describe(error)));
        beep();
    }
}

// Takes a snapshot of everything the validation rules look at. It is a plain value, so callers may
// adjust their copy, as the context menu does with the focus flag. Without a cases controller only
// the first four fields are filled and the rest keep their defaults.
BrowserCommandState LKNotesCollectionViewController::commandState() const
{
    BrowserCommandState state;
    state.viewMode = viewMode();
    state.focusInBrowser = focusInBrowser();
    state.canPaste = canPaste();
    state.canQuickScreenGrab = canCaptureQuickly();
    if (!m_cases)
        return state;
    LKCasesController &cases = *m_cases;
    const QList<IndexPath> &selection = cases.selectionIndexPaths();
    state.selectedNoteCount = int(selection.size());
    state.canAddNote = cases.canAddNote();
    state.canCutSelectedNotes = cases.canCutSelectedNotes();
    state.canDeleteSelectedNotes = cases.canDeleteSelectedNotes();
    state.showDueNotesOnly = cases.showDueNotesOnly();
    state.showLastWrongNotesOnly = cases.showLastWrongNotesOnly();
    state.showFlaggedNotesOnly = cases.showFlaggedNotesOnly();
    // The facet and note counts are filled in only for a single selection; with none or several
    // notes they keep their defaults.
    if (selection.size() == 1) {
        const IndexPath &path = selection.first();
        // filteredNoteAtIndex takes the note index first and the box second, the reverse of the
        // path's order: the path {2, 5} becomes the call (5, 2). Swapping them would still compile
        // and silently look at another note.
        if (LKNote *note = cases.filteredNoteAtIndex(path.indexAtPosition(1), path.indexAtPosition(0)))
            state.facetsOfSelectedNote = note->numberOfFacets();
        const QList<LKCase *> leaves = cases.leafCases();
        const quint64 box = path.indexAtPosition(0);
        // The selection may name a box that the current leaves no longer have, so the index is
        // checked before at() is called, which asserts on a bad index in debug builds.
        if (box < quint64(leaves.size()))
            state.notesInCaseOfSelectedNote = int(leaves.at(qsizetype(box))->countOfNotes());
    }
    return state;
}

// A beep function that has been set replaces the application's sound. The commands here signal
// refusal through this method, so setting m_beep catches them all.
void LKNotesCollectionViewController::beep() const
{
    if (m_beep)
        m_beep();
    else
        LKAlertPresenter::beep();
}

// A presenter set on this controller wins over the application's. With neither the result is null,
// and a caller has to treat that as no way to ask the user.
AlertPresenter *LKNotesCollectionViewController::alertPresenter() const
{
    if (m_alerts)
        return m_alerts;
    if (LKApplication *application = LKApplication::instance())
        return application->alertPresenter();
    return nullptr;
}

QClipboard *LKNotesCollectionViewController::clipboard() const
{
    return QGuiApplication::clipboard();
}

// The library is the object of the notification as well as the source of the notification center,
// so observers can tell which library's notes changed places. Without a library nothing is posted.
void LKNotesCollectionViewController::postNotesDidReorder()
{
    if (library())
        library()->environment().notificationCenter().post(NotesDidReorderNotification, library());
}

// --- Adding notes ---------------------------------------------------------------------------------

void LKNotesCollectionViewController::addNote()
{
    if (!m_cases)
        return;
    // The template of the manual case that would receive the note comes first; the default
    // template steps in when there is no such case or it has none. A null result is passed on,
    // since addNoteBasedOnTemplate returns without effect for it.
    LKNoteTemplate *noteTemplate = nullptr;
    if (LKManualCase *insertion = m_cases->manualCaseForInsertion())
        noteTemplate = insertion->noteTemplate();
    if (!noteTemplate)
        noteTemplate = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context());
    addNoteBasedOnTemplate(noteTemplate);
}

void LKNotesCollectionViewController::addNoteFromTemplate(QObject *sender)
{
    auto *item = qobject_cast<QAction *>(sender);
    if (!item || !context())
        return;
    // The item carries the template's object ID, put there by populateMenuWithTemplates. If the ID
    // no longer leads to a template, the cast gives null and the command beeps.
    const auto id = item->data().value<ObjectID>();
    if (auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(context()->existingObjectWithID(id)))
        addNoteBasedOnTemplate(noteTemplate);
    else
        beep();
}

// Adds the note, shows it and opens it for editing, all within one undo group. Once the group is
// open, each return has to go through closeGroup first; a return without it would leave the group
// open, and later edits would pile up in the same "Add Note" step.
void LKNotesCollectionViewController::addNoteBasedOnTemplate(LKNoteTemplate *noteTemplate)
{
    if (!m_cases || !m_cases->canAddNote() || !noteTemplate || !context())
        return;
    ManagedObjectContext *c = context();
    // Elsewhere m_editor may still be null, and it is used unchecked two lines below, so
    // editorController() has to be called before it.
    LKViewController *editor = editorController();
    editor->view();
    m_editor->setCasesController(m_cases);
    const int mode = viewMode();
    // Outside the list the navigation goes back to its root first, so the grid is in front when
    // the new note slides in. The editor is pushed again at the end.
    if (mode != ListMode) {
        if (auto *navigation = qobject_cast<LKNavigationViewController *>(editor->navigationViewController()))
            navigation->popToRootViewController();
    }
    // Changes made before this command are settled before the group opens; otherwise they could be
    // registered inside it and be undone together with the new note.
    c->processPendingChanges();
    UndoManager *undo = c->undoManager();
    if (undo) {
        undo->beginUndoGrouping();
        undo->setActionName(tr("Add Note"));
    }
    // Pending changes are processed before the group ends, so that their undo registrations still
    // fall inside it. With the two steps reversed they would land outside "Add Note".
    const auto closeGroup = [&] {
        c->processPendingChanges();
        if (undo)
            undo->endUndoGrouping();
    };
    IndexPath added;
    try {
        const LKManagedObjectClass *noteClass =
            LKManagedObjectClass::forEntity(c->model().entityNamed(LKNote::EntityName));
        // The cache of existing objects is emptied just before the note is built from the
        // template's property list, so entries from earlier work cannot take part, and again after
        // it, so that this note's entries do not linger.
        LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
        auto *note = noteClass ? dynamic_cast<LKNote *>(noteClass->managedObjectFromPropertyList(
                                     noteTemplate->propertyList().toMap(), c))
                               : nullptr;
        LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
        if (!note) {
            closeGroup();
            beep();
            return;
        }
        // The guard lasts to the end of the try block, so it covers only the insertion; the
        // refresh further down runs after it is gone.
        const OwnChange own(m_ownChanges);
        added = m_cases->addNote(note);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("Adding a note failed: %1").arg(describe(error)));
        closeGroup();
        beep();
        return;
    }
    const bool plainTextEditing =
        library() && library()->environment().userDefaults().boolForKey(PlainTextEditingAllowedKey);
    // With plain text editing allowed, the list edits the new note in its own last row and no
    // editor is pushed. The rows have to be reloaded and expanded first, since the new row must
    // exist before it can be edited.
    if (mode == ListMode && plainTextEditing && isViewLoaded()) {
        updateOutlineViewColumns();
        reloadList();
        m_outline->expandToDepth(0);
        m_outline->editLastRow();
    } else {
        // The new note slides in by a batch update of the grid.
        refreshView();
        // Only a path with both a box and a note index can be scrolled to; an empty path means no
        // position is known.
        if (added.length() == 2)
            scrollToIndexPath(added);
        // An editor that already sits in a navigation controller is not pushed a second time.
        if (!editor->navigationViewController()) {
            if (auto *navigation = qobject_cast<LKNavigationViewController *>(navigationViewController()))
                navigation->pushViewController(editor);
        }
    }
    // The group closes only after the views are updated, so changes which that work makes in the
    // context belong to the same undo step.
    closeGroup();
}

// False as long as no editor exists. commandState reports this value to the validation, and
// quickScreenGrab relies on it before using m_editor unchecked.
bool LKNotesCollectionViewController::canCaptureQuickly() const
{
    return m_editor && m_editor->canBeginScreenGrab();
}

void LKNotesCollectionViewController::quickScreenGrab()
{
    if (canCaptureQuickly())
        m_editor->beginScreenGrabForLastFacet();
    else
        beep();
}

// --- Templates ------------------------------------------------------------------------------------

void LKNotesCollectionViewController::populateMenuWithTemplates(QMenu *menu, const QString &selector)
{
    if (!menu || !context())
        return;
    menu->clear();
    ActionRouter *router = LKApplication::instance() ? &LKApplication::instance()->actionRouter() : nullptr;
    for (LKNoteTemplate *noteTemplate : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context())) {
        QAction *item = menu->addAction(noteTemplate->localizedTitle());
        // The item keeps the object ID and not the pointer, because a template can be deleted
        // while the menu still exists. The handlers look the ID up again when the item is chosen.
        item->setData(QVariant::fromValue(noteTemplate->objectID()));
        ActionRouter::setSelector(item, selector);
        // With an application the router dispatches the item by its selector; without one the item
        // is connected directly. The direct route tells only "addNoteFromTemplate:" apart and
        // treats any other selector as applying the template, so a third use of this menu needs a
        // branch there.
        if (router)
            router->attach(item);
        else
            connect(item, &QAction::triggered, this, [this, item, selector] {
                if (selector == u"addNoteFromTemplate:")
                    addNoteFromTemplate(item);
                else
                    applyTemplate(item);
            });
    }
}

// Applies the chosen template to each selected note. A sender that is no menu item is ignored
// silently, while a template that is gone or an empty selection beeps.
void LKNotesCollectionViewController::applyTemplate(QObject *sender)
{
    auto *item = qobject_cast<QAction *>(sender);
    if (!item || !m_cases || !context())
        return;
    auto *noteTemplate =
        dynamic_cast<LKNoteTemplate *>(context()->existingObjectWithID(item->data().value<ObjectID>()));
    const QList<LKNote *> notes = m_cases->selectedNotes();
    if (!noteTemplate || notes.isEmpty()) {
        beep();
        return;
    }
    // A function set in m_applyTemplate takes over the whole job; the loop below is then not run.
    if (m_applyTemplate) {
        m_applyTemplate(noteTemplate, notes);
        return;
    }
    for (LKNote *note : notes)
        noteTemplate->applyToNote(note);
}

// Takes the one selected note as the model for its whole stack. With no selection or several notes
// it would be unclear whose structure counts, so nothing happens.
void LKNotesCollectionViewController::applyNoteTemplateToNotesInStack()
{
    if (!m_cases || m_cases->selectionIndexPaths().size() != 1 || !context())
        return;
    const IndexPath path = m_cases->selectionIndexPaths().first();
    const QList<LKCase *> leaves = m_cases->leafCases();
    const quint64 box = path.indexAtPosition(0);
    // The index is compared as unsigned 64-bit before it is narrowed to qsizetype, so an
    // out-of-range box gives a null leaf instead of a bad list access.
    LKCase *leaf = box < quint64(leaves.size()) ? leaves.at(qsizetype(box)) : nullptr;
    LKNote *selected = m_cases->filteredNoteAtIndex(path.indexAtPosition(1), box);
    if (!leaf || !selected)
        return;
    // One undo step gives every note back.
    applyNoteStructureToCase(selected, leaf, tr("Apply Note's Template to Stack"));
}

// --- Clipboard -------------------------------------------------------------------------------------

bool LKNotesCollectionViewController::canPaste() const
{
    QClipboard *board = clipboard();
    return m_cases && board && m_cases->canPasteNotes() && LKNotesPasteboard::hasNotes(*board);
}

void LKNotesCollectionViewController::copy()
{
    QClipboard *board = clipboard();
    if (!m_cases || !board || !LKNotesPasteboard::copySelectedNotes(*m_cases, *board))
        beep();
}

void LKNotesCollectionViewController::cut()
{
    if (!m_cases || !m_cases->canCutSelectedNotes()) {
        beep();
        return;
    }
    // Copying has to come first: deleting clears the selection that copy reads.
    copy();
    deleteSelection();
}

void LKNotesCollectionViewController::paste()
{
    QClipboard *board = clipboard();
    if (!canPaste() || !board) {
        beep();
        return;
    }
    std::optional<QList<IndexPath>> paths;
    {
        // The guard gets a block of its own so that it ends before the error branch and the view
        // update. The optional lives outside the block to carry the result out.
        const OwnChange own(m_ownChanges);
        paths = LKNotesPasteboard::pasteNotes(*m_cases, *board);
    }
    if (!paths || paths->isEmpty()) {
        // Data of our type that cannot be read pastes nothing, and nothing
        // is saved as if it had.
        systemLog(QStringLiteral("The notes on the clipboard could not be read; nothing was pasted."));
        beep();
        return;
    }
    // The new notes are shown and selected before the library is saved, so the save comes last and
    // only after a paste that really inserted something.
    afterInsertingPaths(*paths);
    if (library())
        library()->saveAndSync(true);
}

void LKNotesCollectionViewController::duplicate()
{
    if (!m_cases || m_cases->selectionIndexPaths().isEmpty() || !m_cases->canAddNote()) {
        beep();
        return;
    }
    // Duplicating passes the notes through the same kind of data that insertNotesForData reads, so
    // the clipboard keeps what the user had on it.
    insertNotesForData(m_cases->dataForSelectedNotes());
}

// Returns true only when at least one note was inserted. Empty data, an exception or an empty
// result all give false, without a beep, so the caller decides how to report it. Unlike paste,
// this method does not save the library.
bool LKNotesCollectionViewController::insertNotesForData(const QByteArray &data)
{
    if (data.isEmpty() || !m_cases)
        return false;
    std::optional<QList<IndexPath>> paths;
    try {
        const OwnChange own(m_ownChanges);
        paths = m_cases->addNotesForData(data);
    } catch (const std::exception &error) {
        // After an exception the optional is still empty, so the check below turns the failure
        // into false.
        systemLog(QStringLiteral("Inserting notes failed: %1").arg(describe(error)));
    }
    if (!paths || paths->isEmpty())
        return false;
    afterInsertingPaths(*paths);
    return true;
}

// Expects m_cases to be set, as its callers have checked. The paths name places after the
// insertion, so the view is refreshed before they are selected. With several notes the last one is
// scrolled to.
void LKNotesCollectionViewController::afterInsertingPaths(const QList<IndexPath> &paths)
{
    refreshView();
    m_cases->setSelectionIndexPaths(paths);
    updateNoteSelectionInView();
    if (!paths.isEmpty())
        scrollToIndexPath(paths.last());
}

// --- Removing and moving -------------------------------------------------------------------------------

void LKNotesCollectionViewController::deleteSelection()
{
    if (!m_cases || !m_cases->canDeleteSelectedNotes()) {
        beep();
        return;
    }
    trashNotesAtIndexPaths(m_cases->selectionIndexPaths());
}

// Moves the given notes to the Trash and updates the view. On an exception the selection and the
// view stay as they were and no reorder notification goes out.
void LKNotesCollectionViewController::trashNotesAtIndexPaths(const QList<IndexPath> &paths)
{
    if (paths.isEmpty() || !m_cases) {
        beep();
        return;
    }
    LKCasesController::DragPrediction gone;
    try {
        const OwnChange own(m_ownChanges);
        // Only the deleted paths are filled in. The insertion path stays empty, which makes
        // showDropInGrid remove cards without adding any.
        gone.deletedPaths = m_cases->trashNotesAtIndexPaths(paths);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("Moving notes to the Trash failed: %1").arg(describe(error)));
        beep();
        return;
    }
    // The old paths would now point at whichever notes moved up into the gaps, so the selection is
    // emptied before the view reads it.
    m_cases->setSelectionIndexPaths({});
    if (gridShowsChangesInPlace())
        showDropInGrid(gone, false);
    else
        refreshView();
    postNotesDidReorder();
}

void LKNotesCollectionViewController::moveNotesAtIndexPaths(const QList<IndexPath> &paths,
                                                            LKManualCase *target, bool useCopyMode)
{
    if (!m_cases || !target || paths.isEmpty())
        return;
    LKCasesController::DragPrediction prediction;
    try {
        const OwnChange own(m_ownChanges);
        // The prediction has to be made before the move, because the dragged paths describe the
        // places the notes still have at this moment.
        prediction = m_cases->draggingIndexPathsToManualCase(paths, target, useCopyMode);
        // The number of occurrences serves as the insertion index, which appends: with 7 notes in
        // the target the first moved note goes to index 7.
        m_cases->moveNotesFromIndexPaths(paths, target, quint64(target->noteOccurrences().size()),
                                         useCopyMode);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("Moving notes failed: %1").arg(describe(error)));
        beep();
        return;
    }
    if (gridShowsChangesInPlace())
        showDropInGrid(prediction, false);
    else
        refreshView();
    postNotesDidReorder();
}

void LKNotesCollectionViewController::untrashNotesAtIndexPaths(const QList<IndexPath> &paths,
                                                               LKManualCase *target)
{
    if (!m_cases || !target)
        return;
    {
        const OwnChange own(m_ownChanges);
        m_cases->untrashNotes(m_cases->notesAtIndexPaths(paths), target,
                              quint64(target->noteOccurrences().size()));
    }
    // Smart stacks are brought up to date before refreshView, so that the view reads their new
    // contents, which may include the restored notes.
    reloadSmartCases();
    refreshView();
    postNotesDidReorder();
}

// Returns true only when the notes were moved. The prediction is asked first and may refuse the
// drop; its result is also kept to drive the grid's animation afterwards.
bool LKNotesCollectionViewController::acceptDrop(const QList<IndexPath> &dragged, const IndexPath &target,
                                                 bool useCopyMode)
{
    if (!m_cases || dragged.isEmpty())
        return false;
    LKCasesController::DragPrediction prediction;
    if (!m_cases->draggingIndexPathsToIndexPath(dragged, target, useCopyMode, &prediction))
        return false;
    const QList<LKCase *> leaves = m_cases->leafCases();
    const quint64 box = target.indexAtPosition(0);
    LKCase *leaf = box < quint64(leaves.size()) ? leaves.at(qsizetype(box)) : nullptr;
    // A smart case or a box out of range gives null here, so both are refused along with manual
    // cases that do not own their notes.
    auto *manual = dynamic_cast<LKManualCase *>(leaf);
    if (!manual || !manual->ownsContainedNotes()) {
        // A drop that got past the prediction onto a case that does not own
        // its notes: refused, nothing moved.
        systemLog(QStringLiteral("Refused a drop of notes onto a case that does not own its notes."));
        return false;
    }
    try {
        const OwnChange own(m_ownChanges);
        // The model receives the index as it was dropped, while the grid later uses the insertion
        // path from the prediction. The two may differ, so one must not be replaced by the other.
        m_cases->moveNotesFromIndexPaths(dragged, manual, target.indexAtPosition(1), useCopyMode);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("Dropping notes failed: %1").arg(describe(error)));
        return false;
    }
    m_cases->refreshLeafSmartCases();
    reloadSmartCases();
    // Without a full box and note path there is nowhere to slide the cards to, so the whole view
    // is refreshed instead.
    if (gridShowsChangesInPlace() && prediction.insertionPath.length() == 2) {
        showDropInGrid(prediction, true);
    } else {
        refreshView();
    }
    postNotesDidReorder();
    return true;
}

// Chooses between showDropInGrid and a full refreshView. A true answer also guarantees that m_grid
// and m_cases are set, which showDropInGrid relies on without testing.
bool LKNotesCollectionViewController::gridShowsChangesInPlace() const
{
    // Filtered, the boxes show other notes than the stacks hold: a reload.
    return m_grid && isViewLoaded() && viewMode() != ListMode && m_cases && !m_cases->notesAreFiltered();
}

// Brings the grid in line with a move the model has already made. Call it only after
// gridShowsChangesInPlace has returned true and after the model change, since it reads the new
// contents at the end.
void LKNotesCollectionViewController::showDropInGrid(const LKCasesController::DragPrediction &prediction,
                                                     bool selectInserted)
{
    // The dropped notes slide into place: one batch, the survivors keep
    // their cards; the smart stacks, whose notes may have changed, reload.
    const quint64 box = prediction.insertionPath.indexAtPosition(0);
    const quint64 first = prediction.insertionPath.indexAtPosition(1);
    m_grid->beginUpdates();
    m_grid->deleteNotesAtIndexPaths(prediction.deletedPaths);
    QList<IndexPath> inserted;
    // The inserted notes lie side by side in one box: an insertion path {1, 3} with a count of 2
    // gives {1, 3} and {1, 4}. These are places after the move, and the loop at the end uses them
    // to find the notes again.
    if (prediction.insertionPath.length() == 2)
        for (quint64 i = 0; i < prediction.insertedCount; ++i)
            inserted.append(IndexPath{box, first + i});
    m_grid->insertNotesAtIndexPaths(inserted);
    m_grid->endUpdates();
    const QList<LKCase *> leaves = m_cases->leafCases();
    for (qsizetype b = 0; b < leaves.size(); ++b)
        if (dynamic_cast<LKSmartCase *>(leaves.at(b)))
            m_grid->reloadBox(std::size_t(b));
    // First and last are enough to select them all, because the inserted paths form one unbroken
    // run within a box.
    if (selectInserted && !inserted.isEmpty())
        m_grid->setNotesSelected(true, inserted.first(), inserted.last());
    // The selection is copied back from the grid, whose update may have shifted or dropped paths,
    // so that the controller and the cards agree.
    m_cases->setSelectionIndexPaths(m_grid->selectionIndexPaths());
    // The grid holds the notes of now; the moved notes changed place, not
    // content: their sliding cards are kept at the next refresh.
    m_gridShown = readGridContents(&m_gridShown);
    for (const IndexPath &path : std::as_const(inserted)) {
        const qsizetype b = qsizetype(path.indexAtPosition(0));
        const qsizetype k = qsizetype(path.indexAtPosition(1));
        // A box has to be read before its notes can be looked up. The check that follows skips a
        // box that still has no contents and an index past its end, for instance when fewer notes
        // arrived than predicted.
        gridReadsBox(std::size_t(b));
        if (gridHasReadBox(std::size_t(b)) && k < m_gridShown.boxes.at(b)->size())
            m_movedNotes.insert(m_gridShown.boxes.at(b)->at(k).object);
    }
}

void LKNotesCollectionViewController::reloadSmartCases()
{
    if (!m_cases)
        return;
    for (LKCase *leaf : m_cases->leafCases()) {
        if (auto *smart = dynamic_cast<LKSmartCase *>(leaf))
            smart->refresh();
    }
}

// --- Other commands --------------------------------------------------------------------------------------

void LKNotesCollectionViewController::editSelectedNote()
{
    if (!m_cases || m_cases->selectionIndexPaths().isEmpty()) {
        beep();
        return;
    }
    // With several notes selected, the last path in the selection is the one that opens.
    editNoteAtIndexPath(m_cases->selectionIndexPaths().last());
}

void LKNotesCollectionViewController::resetStudySchedule()
{
    if (!m_cases || m_cases->selectionIndexPaths().isEmpty())
        return;
    // Without a presenter the question cannot be asked, and the schedules are then left alone
    // rather than reset unconfirmed.
    AlertPresenter *presenter = alertPresenter();
    if (!presenter)
        return;
    AlertPresenter::Alert alert;
    alert.message = tr("Are you sure you want to reset the study schedules of the selected notes?");
    alert.information =
        tr("Resetting the study schedule of a note is equivalent to learning the note again from "
           "scratch. It will be scheduled as if you had never studied it before.");
    alert.defaultButton = tr("Reset");
    alert.alternateButton = tr("Cancel");
    // The modal alert runs the event loop, so m_cases may have gone by the time it returns and is
    // tested again. The selected notes are likewise read only after the answer.
    if (presenter->runModal(alert).returnCode != AlertPresenter::DefaultReturn || !m_cases)
        return;
    for (LKNote *note : m_cases->selectedNotes())
        note->resetScheduleProgresses();
}

void LKNotesCollectionViewController::performFindPanelAction()
{
    if (m_filterField) {
        m_filterField->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next keystroke replace the previous filter.
        m_filterField->selectAll();
    }
}

// Only flips the flag on the cases controller. commandState reads the flag back for validation, so
// no second copy of it is kept here. The two toggles below work the same way.
void LKNotesCollectionViewController::toggleShowDueNotesOnly()
{
    if (m_cases)
        m_cases->setShowDueNotesOnly(!m_cases->showDueNotesOnly());
}

void LKNotesCollectionViewController::toggleShowLastWrongNotesOnly()
{
    if (m_cases)
        m_cases->setShowLastWrongNotesOnly(!m_cases->showLastWrongNotesOnly());
}

void LKNotesCollectionViewController::toggleShowFlaggedNotesOnly()
{
    if (m_cases)
        m_cases->setShowFlaggedNotesOnly(!m_cases->showFlaggedNotesOnly());
}

void LKNotesCollectionViewController::changeViewMode(QObject *sender)
{
    // An item's own mode wins over the segmented control, and StackedMode is the fallback when
    // neither is there. A sender without data, such as the control itself, therefore uses the
    // selected segment.
    int mode = m_modeControl ? m_modeControl->selectedSegment() : StackedMode;
    if (auto *item = qobject_cast<QAction *>(sender); item && item->data().isValid())
        mode = item->data().toInt();
    setViewMode(mode);
}

void LKNotesCollectionViewController::setViewMode(int mode)
{
    if (!library())
        return;
    // The mode is stored before the refresh and passes through sanitizedViewMode first, so a
    // number from an item's data does not reach the defaults unchecked.
    library()->environment().userDefaults().setInteger(sanitizedViewMode(mode), ViewModeKey);
    refreshViewExpandingSections(m_caseSelectionHasChangedSinceLastInTableMode);
}

// --- Menus
// --------------------------------------------------------------------------------------------------

QMenu *LKNotesCollectionViewController::notesMenu()
{
    if (m_notesMenu)
        return m_notesMenu;
    m_notesMenu = new QMenu(tr("&Notes"));
    m_notesMenu->setObjectName(QStringLiteral("notesMenu"));
    // The menu has no parent widget, so the end of this controller is what schedules its deletion.
    connect(this, &QObject::destroyed, m_notesMenu, &QObject::deleteLater);
    ActionRouter *router = LKApplication::instance() ? &LKApplication::instance()->actionRouter() : nullptr;
    // The selector doubles as the object name, by which an item can be found, and as the key the
    // router uses to dispatch it.
    const auto add = [&](QMenu *menu, const QString &title, const QString &selector,
                         const QKeySequence &keys = {}) {
        QAction *item = menu->addAction(title);
        item->setObjectName(selector);
        if (!keys.isEmpty())
            item->setShortcut(keys);
        ActionRouter::setSelector(item, selector);
        if (router)
            router->attach(item);
        return item;
    };
    add(m_notesMenu, tr("&Add Note"), QStringLiteral("addNote:"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    m_newNoteFromTemplateMenu = m_notesMenu->addMenu(tr("New Note from &Template"));
    m_newNoteFromTemplateMenu->setObjectName(QStringLiteral("newNoteFromTemplateMenu"));
    connect(m_newNoteFromTemplateMenu, &QMenu::aboutToShow, this, [this] {
        populateMenuWithTemplates(m_newNoteFromTemplateMenu, QStringLiteral("addNoteFromTemplate:"));
    });
    add(m_notesMenu, tr("&Edit Note"), QStringLiteral("editNoteInCollectionView:"));
    add(m_notesMenu, tr("D&uplicate"), QStringLiteral("duplicate:"), QKeySequence(Qt::CTRL | Qt::Key_D));
    m_notesMenu->addSeparator();
    m_applyTemplateMenu = m_notesMenu->addMenu(tr("Apply Tem&plate"));
    m_applyTemplateMenu->setObjectName(QStringLiteral("applyTemplateMenu"));
    connect(m_applyTemplateMenu, &QMenu::aboutToShow, this,
            [this] { populateMenuWithTemplates(m_applyTemplateMenu, QStringLiteral("applyTemplate:")); });
    add(m_notesMenu, tr("Apply Note's Template to &Stack"),
        QStringLiteral("applyNoteTemplateToNotesInStack:"));
    add(m_notesMenu, tr("&Reset Study Schedule..."), QStringLiteral("resetStudySchedule:"));
    m_notesMenu->addSeparator();
    add(m_notesMenu, tr("&Find"), QStringLiteral("performFindPanelAction:"), QKeySequence::Find);
    add(m_notesMenu, tr("Show &Due Notes Only"), QStringLiteral("toggleShowDueNotesOnly:"));
    add(m_notesMenu, tr("Show &Flagged Notes Only"), QStringLiteral("toggleShowFlaggedNotesOnly:"));
    add(m_notesMenu, tr("Show &Last Wrong Notes Only"), QStringLiteral("toggleShowLastWrongNotesOnly:"));
    // The editor's items are placed before the router takes on the menu, so they are already in it
    // at that point.
    placeEditorMenuItems();
    if (router)
        router->attachMenu(m_notesMenu);
    return m_notesMenu;
}

// Can be called again whenever the editor or its actions change: it first takes out what the
// previous call put in. Before the menu exists it does nothing, and notesMenu calls it once the
// menu is built.
void LKNotesCollectionViewController::placeEditorMenuItems()
{
    if (!m_notesMenu)
        return;
    for (const QPointer<QAction> &item : std::as_const(m_editorMenuItems)) {
        // Parentage decides who owns an item. The separator belongs to the menu and is deleted,
        // while the editor's actions are only taken out, since deleting them would pull them from
        // under the editor. Actions the editor has already destroyed show up as null and are
        // skipped.
        if (item && item->parent() == m_notesMenu)
            delete item.data(); // the separator before them
        else if (item)
            m_notesMenu->removeAction(item);
    }
    m_editorMenuItems.clear();
    const QList<QAction *> items = m_editor ? m_editor->menuActions() : QList<QAction *>();
    if (items.isEmpty())
        return;
    // The editor's items run and validate themselves; the menu's router
    // validates them by their selectors when the menu opens.
    auto *separator = new QAction(m_notesMenu);
    separator->setSeparator(true);
    m_editorMenuItems.append(separator);
    for (QAction *item : items)
        m_editorMenuItems.append(item);
    for (const QPointer<QAction> &item : std::as_const(m_editorMenuItems))
        m_notesMenu->addAction(item);
}

void LKNotesCollectionViewController::addViewModeItems(QMenu *viewMenu)
{
    if (!viewMenu)
        return;
    ActionRouter *router = LKApplication::instance() ? &LKApplication::instance()->actionRouter() : nullptr;
    viewMenu->addSeparator();
    const QString titles[] = {tr("as &Stacks"), tr("as S&pread"), tr("as &List")};
    for (int mode = StackedMode; mode <= ListMode; ++mode) {
        // The mode is the index into the titles, so the modes have to run from 0 to 2 in the order
        // stacks, spread, list. A new mode needs a title at its place.
        QAction *item = viewMenu->addAction(titles[mode]);
        item->setObjectName(QStringLiteral("changeViewMode:%1").arg(mode));
        // changeViewMode reads this number to know which mode was chosen, and the validator uses
        // it as the tag for the check mark.
        item->setData(mode);
        item->setCheckable(true);
        // The key is counted up from the mode: mode 0 gets Ctrl+Alt+1 and mode 2 gets Ctrl+Alt+3.
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_1 + mode)));
        ActionRouter::setSelector(item, QStringLiteral("changeViewMode:"));
        if (router)
            router->attach(item);
    }
}

// --- Keys and the grid's context menu -----------------------------------------------------------

bool LKNotesCollectionViewController::browserKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!m_cases || m_cases->selectionIndexPaths().size() != 1 || !library()) {
            beep();
            return true;
        }
        const IndexPath path = m_cases->selectionIndexPaths().first();
        // The editing starts from the scheduler with no delay instead of within the key handling.
        // The path is captured by value, so it is the note selected at the key press that opens,
        // even if the selection changes in between.
        library()->environment().scheduler().schedule(
            0, [this, path] { editNoteAtIndexPath(path); }, FireMode::Default, this);
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        deleteSelection();
        return true;
    }
    return false;
}

// Builds a fresh menu for the place that was clicked, or returns null for an empty target or
// without a cases controller. The menu deletes itself when closed, so the caller must not keep or
// delete it.
QMenu *LKNotesCollectionViewController::contextMenuForTarget(const LKNoteCollectionContextTarget &target)
{
    using Kind = LKNoteCollectionContextTarget::Kind;
    // At most one context menu exists at a time. If the last one has already deleted itself, the
    // pointer is null and the delete has no effect.
    delete m_contextMenu.data();
    if (target.kind == Kind::Empty || !m_cases)
        return nullptr;
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("notesContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    m_contextMenu = menu;
    // The items are enabled from this one snapshot, with the focus counted as in the browser for
    // the same reason as in performCommand. Choosing an item goes through performCommand, which
    // checks the state anew.
    BrowserCommandState state = commandState();
    state.focusInBrowser = true;
    const auto add = [&](const QString &title, const QString &selector) {
        QAction *item = menu->addAction(title);
        item->setObjectName(selector);
        item->setEnabled(validateBrowserCommand(selector, state).enabled);
        connect(item, &QAction::triggered, this, [this, selector, item] { performCommand(selector, item); });
        return item;
    };
    if (target.kind == Kind::Note) {
        add(tr("&Edit Note"), QStringLiteral("editNoteInCollectionView:"));
        menu->addSeparator();
        add(tr("Cu&t"), QStringLiteral("cut:"));
        add(tr("&Copy"), QStringLiteral("copy:"));
        add(tr("D&uplicate"), QStringLiteral("duplicate:"));
        add(tr("Move to &Trash"), QStringLiteral("delete:"));
        menu->addSeparator();
        QMenu *templates = menu->addMenu(tr("Apply Tem&plate"));
        templates->setObjectName(QStringLiteral("applyTemplate:"));
        templates->menuAction()->setObjectName(QStringLiteral("applyTemplate:"));
        templates->setEnabled(validateBrowserCommand(QStringLiteral("applyTemplate:"), state).enabled);
        // The submenu is filled only when it opens, so a right click that never reaches it costs
        // no template lookup.
        connect(templates, &QMenu::aboutToShow, this, [this, templates] {
            populateMenuWithTemplates(templates, QStringLiteral("applyTemplate:"));
        });
        add(tr("Apply Note's Template to &Stack"), QStringLiteral("applyNoteTemplateToNotesInStack:"));
        add(tr("&Reset Study Schedule..."), QStringLiteral("resetStudySchedule:"));
        return menu;
    }
    if (target.kind == Kind::Header) {
        QAction *info = menu->addAction(tr("&Info..."));
        info->setObjectName(QStringLiteral("configureCase"));
        // The box number is copied into the click handler, because the target is only a reference
        // that may be gone when the item is chosen.
        const int box = int(target.box);
        // The item needs both a configuration function and a box that still exists among the
        // leaves.
        info->setEnabled(m_configureCase && box < m_cases->leafCases().size());
        connect(info, &QAction::triggered, this, [this, box] { headerOfBoxWasClicked(box); });
        menu->addSeparator();
    }
    // Reached for headers and trays but not for notes, whose branch has already returned.
    add(tr("&Add Note"), QStringLiteral("addNote:"));
    add(tr("&Paste"), QStringLiteral("paste:"));
    if (target.kind == Kind::Tray && m_grid) {
        menu->addSeparator();
        QAction *all = menu->addAction(tr("Select &All"));
        all->setObjectName(QStringLiteral("selectAll:"));
        all->setEnabled(m_grid->acceptsFirstResponder());
        // The grid is the context object of this connection, so Qt drops the connection when the
        // grid is destroyed.
        connect(all, &QAction::triggered, m_grid, [grid = m_grid] {
            if (grid)
                grid->selectAll();
        });
    }
    return menu;
}

void LKNotesCollectionViewController::showContextMenu(const LKNoteCollectionContextTarget &target,
                                                      const QPoint &globalPosition)
{
    // popup() returns at once while the menu stays open, which is why the menu has to look after
    // its own deletion.
    if (QMenu *menu = contextMenuForTarget(target))
        menu->popup(globalPosition);
}

} // namespace lk
