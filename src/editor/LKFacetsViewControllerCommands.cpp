// The note editor's commands: moving between notes, adding and trashing
// notes, the facets, the flag, the schedule reset, tags and the Info pane.

#include "editor/LKFacetsViewController.h"

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKNewTemplateViewController.h"
#include "editor/NoteMoveAnimation.h"
#include "editor/NoteStructureApplication.h"
#include "editor/TagTokens.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "library/AlertPresenter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "library/LKNotesPasteboardData.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

namespace lk {

namespace {

// Carries out the note editor's commands by changing the shown note or by asking the cases
// controller to move, add or trash notes. registerActions ties selectors to these methods, and the
// rules that enable them read one snapshot built by commandState. Commands that leave or
// restructure the note first store what was typed, through writeBackShownNote or commitEditing,
// then change the model, and finally schedule a refresh of the views or the counter. The slide and
// bounce share the m_move fields and one keyed repeating request, while the template popover and
// its panel are tracked by two pointers that are cleared together on closing.
const QString MoveKey = QStringLiteral("move");
// In seconds. It only sets how often the offset is refreshed: the position comes from the clock,
// so a late tick skips ahead and does not lengthen the move.
constexpr double MoveTick = 1.0 / 60.0;
constexpr int ConfigurationWidth = 260;

} // namespace

// Each selector gets an action and a validator. Validators compute the command state when asked,
// so nothing has to be updated here when the note, the selection or the clipboard changes.
void LKFacetsViewController::registerActions()
{
    const auto add = [this](const QString &selector, std::function<void()> fn) {
        // Copied here because the next statement moves fn into the action. The table lets a
        // command run by selector without a sender, so commands that need the sender are
        // registered by addWithSender and stay out of it.
        m_menuCommands.insert(selector, fn);
        addAction(
            selector, [fn = std::move(fn)](QObject *) { fn(); },
            [this, selector](QAction *item) {
                const editorcommands::CommandRule rule = editorcommands::validate(selector, commandState());
                // A rule gives a title only when the wording depends on the state; otherwise the
                // item keeps the text it has. The item may be null when just the enabled answer is
                // wanted.
                if (item && rule.title)
                    item->setText(*rule.title);
                return rule.enabled;
            });
    };
    add(QStringLiteral("selectPreviousNote:"), [this] { selectPreviousNote(); });
    add(QStringLiteral("selectNextNote:"), [this] { selectNextNote(); });
    add(QStringLiteral("addNote:"), [this] { addNote(); });
    add(QStringLiteral("changeFlagStatus:"), [this] { changeFlagStatus(); });
    add(QStringLiteral("resetStudySchedule:"), [this] { resetStudySchedule(); });
    add(QStringLiteral("toggleConfiguration:"), [this] { toggleConfiguration(); });
    add(QStringLiteral("addNoteFacet:"), [this] { addNoteFacet(); });
    add(QStringLiteral("delete:"), [this] { deleteSelectedFacet(); });
    add(QStringLiteral("duplicate:"), [this] { duplicate(); });
    add(QStringLiteral("paste:"), [this] { paste(); });
    add(QStringLiteral("getInfo:"), [this] { getInfo(); });
    add(QStringLiteral("flipNoteFacet:"), [this] { flipNoteFacet(); });
    // Media commands go to the selected facet.
    const auto forSelected = [this](void (LKFacetsCollectionViewItem::*command)()) {
        // The selection is looked up when the command runs, not when it is registered, so the
        // command reaches the facet selected at that moment and does nothing when there is none.
        return [this, command] {
            if (LKFacetsCollectionViewItem *item = selectedFacetsCollectionViewItem())
                (item->*command)();
        };
    };
    add(QStringLiteral("browseForVisualMedia:"),
        forSelected(&LKFacetsCollectionViewItem::browseForImageOrVideo));
    add(QStringLiteral("browseForAudio:"), forSelected(&LKFacetsCollectionViewItem::browseForAudio));
    add(QStringLiteral("beginScreenGrab:"), forSelected(&LKFacetsCollectionViewItem::beginScreenGrab));
    add(QStringLiteral("beginCameraCapture:"),
        forSelected(&LKFacetsCollectionViewItem::beginStillImageCaptureSession));
    add(QStringLiteral("applyNoteTemplateToNotesInStack:"), [this] { applyNoteTemplateToNotesInStack(); });
    // The template menus' items carry their template's id.
    const auto addWithSender = [this](const QString &selector, std::function<void(QObject *)> fn) {
        // Unlike add, this validator leaves the item's text alone: these items are labelled by
        // whoever builds the template menu, and only the enabled answer is used.
        addAction(selector, std::move(fn), [this, selector](QAction *) {
            return editorcommands::validate(selector, commandState()).enabled;
        });
    };
    // The Info pane's help button; never a menu item.
    addAction(QStringLiteral("showNoteInfoHelpPage:"), [this](QObject *) { showNoteInfoHelpPage(); });
    addWithSender(QStringLiteral("addNoteFromTemplate:"),
                  [this](QObject *sender) { addNoteFromTemplate(sender); });
    addWithSender(QStringLiteral("applyTemplate:"),
                  [this](QObject *sender) { applyTemplateOfMenuItem(sender); });
}

void LKFacetsViewController::addNoteFromTemplate(QObject *sender)
{
    if (LKNoteTemplate *noteTemplate = templateOfMenuItem(sender))
        addNoteBasedOnTemplate(noteTemplate);
    else
        QApplication::beep();
}

void LKFacetsViewController::applyTemplateOfMenuItem(QObject *sender)
{
    if (LKNoteTemplate *noteTemplate = templateOfMenuItem(sender))
        applyTemplate(noteTemplate);
    else
        QApplication::beep();
}

// Resolves the item's ObjectID in the cases controller's current context. Answers null when the
// sender is not a QAction, there is no context, the id is null, or the object is gone, deleted or
// not a template; callers beep on null.
LKNoteTemplate *LKFacetsViewController::templateOfMenuItem(QObject *sender) const
{
    auto *item = qobject_cast<QAction *>(sender);
    ManagedObjectContext *c = m_cases ? m_cases->context() : nullptr;
    if (!item || !c)
        return nullptr;
    const auto id = item->data().value<ObjectID>();
    if (id.isNull())
        return nullptr;
    auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(c->existingObjectWithID(id));
    return noteTemplate && !noteTemplate->isDeleted() ? noteTemplate : nullptr;
}

// Builds the state afresh on each call. Without a cases controller or a collection view the
// matching fields keep their defaults, so this can be called before the view is loaded.
editorcommands::EditorCommandState LKFacetsViewController::commandState() const
{
    editorcommands::EditorCommandState state;
    LKCasesController *cases = m_cases;
    LKNote *note = shownNote();
    state.hasEditingNote = note != nullptr;
    state.editingNoteIsFlagged = note && note->isFlagged();
    state.configurationIsVisible = configurationIsVisible();
    if (cases) {
        state.canAddNote = cases->canAddNote();
        state.canSelectNextNote = cases->canSelectNextNoteForEditing();
        state.canSelectPreviousNote = cases->canSelectPreviousNoteForEditing();
        state.canDeleteNoteFacet = cases->canDeleteNoteFacet();
        // The count stays at its default when the editing note has no case.
        if (LKCase *aCase = cases->caseOfEditingNote())
            state.notesInEditingCase = int(aCase->countOfNotes());
    }
    if (m_collection) {
        LKFacetsCollectionViewItem *selected = m_collection->selectedItem();
        state.selectedFacetCount = selected ? 1 : 0;
        state.selectedFacetIsFlipped = selected && selected->facetIsFlipped();
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf does not count the widget itself, so this is true when something inside the
        // grid has the focus, not when the grid itself has it.
        state.focusInFacets = focus && m_collection->isAncestorOf(focus);
        // mimeData can be null, hence the check before the format is asked for.
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        state.pasteboardHasFacet =
            clipboard && clipboard->hasFormat(LKFacetsCollectionViewItem::FacetPropertyListType);
    }
    return state;
}

bool LKFacetsViewController::validateCommand(const QString &selector) const
{
    return editorcommands::validate(selector, commandState()).enabled;
}

LKFacetsCollectionViewItem *LKFacetsViewController::selectedFacetsCollectionViewItem() const
{
    return m_collection ? m_collection->selectedItem() : nullptr;
}

bool LKFacetsViewController::configurationIsVisible() const
{
    // sizes().value(1) gives 0 when the splitter has no second pane, so a missing pane reads as
    // hidden, as does one collapsed to width 0.
    return m_split && m_split->sizes().value(1) > 0;
}

// --- Moving between notes -------------------------------------------------------------------------

void LKFacetsViewController::selectPreviousNote()
{
    if (!m_cases)
        return;
    // Written back before the focus is cleared and before the cases controller moves on, while the
    // fields still belong to the note being left. A bounce stores the typing as well.
    writeBackShownNote();
    if (QWidget *focus = QApplication::focusWidget(); focus && isViewLoaded() && view()->isAncestorOf(focus))
        focus->clearFocus();
    // A view that is not loaded has no width, so the slide covers no distance but the note still
    // changes.
    const double distance = isViewLoaded() ? view()->width() : 0;
    if (!m_cases->canSelectPreviousNoteForEditing()) {
        // At the first note nothing is selected and no navigation update is posted; only the
        // bounce plays. Its distance is positive here and negative in selectNextNote, so the two
        // ends bounce in opposite directions.
        startMove(MoveKind::Bounce, notemove::BounceDistance);
        return;
    }
    // The slide starts before the note changes, so the grid is already at its starting offset when
    // the next note's facets are loaded.
    startMove(MoveKind::Slide, distance);
    m_cases->selectPreviousNoteForEditing();
    postNavigationViewUpdates();
}

void LKFacetsViewController::selectNextNote()
{
    if (!m_cases)
        return;
    writeBackShownNote();
    if (QWidget *focus = QApplication::focusWidget(); focus && isViewLoaded() && view()->isAncestorOf(focus))
        focus->clearFocus();
    const double distance = isViewLoaded() ? view()->width() : 0;
    if (!m_cases->canSelectNextNoteForEditing()) {
        startMove(MoveKind::Bounce, -notemove::BounceDistance);
        return;
    }
    // The mirror of selectPreviousNote: with a view 800 wide the slide gets -800 here and 800
    // there.
    startMove(MoveKind::Slide, -distance);
    m_cases->selectNextNoteForEditing();
    postNavigationViewUpdates();
}

bool LKFacetsViewController::swipe(double deltaX, double deltaY)
{
    // Only a mostly horizontal movement counts, and a tie does not. For example (-30, 10) goes to
    // the next note, while (10, 10) and (5, -20) are left to the caller by answering false.
    if (std::abs(deltaX) <= std::abs(deltaY) || deltaX == 0)
        return false;
    if (deltaX < 0)
        selectNextNote();
    else
        selectPreviousNote();
    return true;
}

// Starts a move, replacing any that is running. The distance is signed and gives the direction.
void LKFacetsViewController::startMove(MoveKind kind, double distance)
{
    m_moveKind = kind;
    m_moveStart = now();
    m_moveDistance = distance;
    Scheduler &scheduler = environment().scheduler();
    // The earlier repeating request goes first; otherwise quick presses of Next would leave
    // several timers driving the same offset.
    scheduler.cancelPreviousRequests(this, MoveKey);
    scheduler.scheduleRepeating(
        MoveTick, [this] { tickMove(); }, FireMode::Default, this, MoveKey);
    // The first frame is placed at once instead of one tick later, so the facets do not show at
    // rest for a moment before the move.
    tickMove();
}

void LKFacetsViewController::tickMove()
{
    // Elapsed time on the scheduler's clock. The offset depends on this alone, not on how many
    // ticks have run.
    const double t = now() - m_moveStart;
    const double duration =
        m_moveKind == MoveKind::Slide ? notemove::SlideDuration : notemove::BounceDuration;
    // The end of a move puts the offset back to exactly zero and stops the repeating request, so
    // the grid rests at its scrolled position whatever the last frame was.
    if (m_moveKind == MoveKind::None || t >= duration) {
        m_moveKind = MoveKind::None;
        m_offset = QPointF();
        environment().scheduler().cancelPreviousRequests(this, MoveKey);
    } else {
        m_offset = m_moveKind == MoveKind::Slide ? notemove::slideOffset(t, m_moveDistance)
                                                 : notemove::bounceOffset(t, m_moveDistance);
    }
    placeContent();
}

// The grid is moved by hand inside the scroll area, so the scroll position must be taken off as
// well. With an offset of (-40, 0) and the vertical bar at 120 the grid goes to (-40, -120);
// without the subtraction a move would jump to the top.
void LKFacetsViewController::placeContent()
{
    if (!m_collection || !m_scroll)
        return;
    const QPoint scrolled(m_scroll->horizontalScrollBar()->value(), m_scroll->verticalScrollBar()->value());
    m_collection->move(m_offset.toPoint() - scrolled);
}

// --- Notes ----------------------------------------------------------------------------------------

void LKFacetsViewController::addNote()
{
    if (!m_cases || !m_cases->canAddNote() || !m_cases->context())
        return;
    // Before the note's own undo group: undoing Add Note keeps the typing.
    writeBackShownNote();
    ManagedObjectContext *c = m_cases->context();
    LKNoteTemplate *noteTemplate = nullptr;
    // The template is chosen in order: that of the manual case the note will go into, then the
    // context's default template. With neither, the empty map below leads to a bare note with one
    // facet.
    if (LKManualCase *manualCase = m_cases->manualCaseForInsertion())
        noteTemplate = manualCase->noteTemplate();
    if (!noteTemplate)
        noteTemplate = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(c);
    addNoteFromPropertyList(noteTemplate ? noteTemplate->propertyList().toMap() : QVariantMap(), false);
}

void LKFacetsViewController::addNoteBasedOnTemplate(LKNoteTemplate *noteTemplate)
{
    if (!m_cases || !m_cases->canAddNote() || !m_cases->context() || !noteTemplate)
        return;
    writeBackShownNote();
    addNoteFromPropertyList(noteTemplate->propertyList().toMap(), true);
}

// Shared by both ways of adding a note. The callers have checked that the cases controller and its
// context exist and that a note can be added; nothing here checks again.
void LKFacetsViewController::addNoteFromPropertyList(const QVariantMap &propertyList,
                                                     bool clearOnlyAfterAdding)
{
    ManagedObjectContext *c = m_cases->context();
    // Changes made so far, such as the typing just written back, are processed before the group
    // opens, so they do not become part of Add Note.
    c->processPendingChanges();
    UndoManager *undo = c->undoManager();
    if (undo) {
        undo->beginUndoGrouping();
        undo->setActionName(tr("Add Note"));
    }
    LKNote *note = nullptr;
    try {
        const LKManagedObjectClass *noteClass =
            LKManagedObjectClass::forEntity(c->model().entityNamed(LKNote::EntityName));
        // The cache is emptied after adding in either case; this flag only decides whether it is
        // also emptied beforehand.
        if (!clearOnlyAfterAdding)
            LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
        // An empty list is not tried at all, and a list describing another entity fails the cast.
        // Both leave note null, and a plain note is inserted below.
        if (noteClass && !propertyList.isEmpty())
            note = dynamic_cast<LKNote *>(noteClass->managedObjectFromPropertyList(propertyList, c));
        if (!note)
            note = c->insert<LKNote>(LKNote::EntityName);
        // A template that is not a note's never gives a note without facets.
        if (note->numberOfFacets() == 0)
            note->addNoteFacet();
        m_cases->addNote(note);
        LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
    } catch (const std::exception &error) {
        systemLog(QStringLiteral("Adding a note failed: %1").arg(QString::fromUtf8(error.what())));
        QApplication::beep();
    }
    // Runs after a failure too: the new changes are processed while the group is still open, and
    // the group opened above is closed, so undo grouping stays balanced.
    c->processPendingChanges();
    if (undo)
        undo->endUndoGrouping();
    postNavigationViewUpdates();
}

void LKFacetsViewController::deleteNote()
{
    if (!m_cases)
        return;
    // What was typed reaches the note before it goes to the trash.
    writeBackShownNote();
    m_cases->trashEditingNote();
    postNavigationViewUpdates();
}

// The check box and the toolbar are refreshed by hand right after the change, so both show the new
// flag without waiting for a notification.
void LKFacetsViewController::changeFlagStatus()
{
    if (LKNote *note = shownNote()) {
        note->setIsFlagged(!note->isFlagged());
        loadConfiguration();
        updateToolbarState();
    }
}

void LKFacetsViewController::resetStudySchedule()
{
    LKNote *note = shownNote();
    if (!note)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.message = tr("Are you sure you want to reset the study schedule of this note?");
    alert.information = tr("Resetting the study schedule of a note is equivalent to learning the note again "
                           "from scratch. It will be scheduled as if you had never studied it before.");
    alert.defaultButton = tr("Reset");
    alert.alternateButton = tr("Cancel");
    AlertPresenter *alerts = alertPresenter();
    // Without a presenter the answer counts as Cancel, so the schedule is never reset unasked.
    const int code = alerts ? alerts->runModal(alert).returnCode : AlertPresenter::AlternateReturn;
    // The note may have gone while the alert was up.
    if (code == AlertPresenter::DefaultReturn) {
        if (LKNote *still = shownNote())
            still->resetScheduleProgresses();
    }
}

void LKFacetsViewController::toggleConfiguration()
{
    if (!m_split)
        return;
    const int total = m_split->width();
    if (configurationIsVisible())
        m_split->setSizes({total, 0});
    else
        m_split->setSizes({qMax(0, total - ConfigurationWidth), ConfigurationWidth});
    updateToolbarState();
}

// --- Facets ---------------------------------------------------------------------------------------

void LKFacetsViewController::addNoteFacet()
{
    LKNote *note = shownNote();
    if (!note)
        return;
    commitEditing();
    if (note->addNoteFacet()) {
        // Set before the pending changes are processed, so that code running in response to them
        // already finds the request to focus the new facet. It is set only when a facet was really
        // added.
        m_pendingFocusNewFacet = true;
        note->managedObjectContext()->processPendingChanges();
    }
}

void LKFacetsViewController::deleteSelectedFacet()
{
    if (LKFacetsCollectionViewItem *item = selectedFacetsCollectionViewItem())
        item->deleteFacet();
}

void LKFacetsViewController::duplicate()
{
    LKNote *note = shownNote();
    // The index is -1 when there is no grid or no selection, and then nothing is duplicated.
    const int index = m_collection ? m_collection->selectedIndex() : -1;
    if (!note || index < 0)
        return;
    // The typing is stored first, so the copy is made from the text on screen and not from an
    // older one.
    commitEditing();
    note->duplicateNoteFacetAtIndex(index);
}

void LKFacetsViewController::paste()
{
    // Beeps for every reason the paste can fail: no note, no clipboard data, another format, or
    // data that gives no facet.
    if (!pasteFacetFromData(QGuiApplication::clipboard()->mimeData()))
        QApplication::beep();
}

bool LKFacetsViewController::pasteFacetFromData(const QMimeData *data)
{
    LKNote *note = shownNote();
    if (!note || !data || !data->hasFormat(LKFacetsCollectionViewItem::FacetPropertyListType))
        return false;
    ManagedObjectContext *c = note->managedObjectContext();
    commitEditing();
    // Emptied on both sides of the import, so objects remembered from earlier work are not matched
    // here and those of this paste are not matched later.
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
    LKNoteFacet *facet = LKNotesPasteboardData::facetFromData(
        data->data(LKFacetsCollectionViewItem::FacetPropertyListType), *c, environment().paths());
    LKManagedObjectClass::clearExistingObjectsByUniqueAttributeCache(c);
    if (!facet)
        return false;
    // A property list of something else than a facet leaves one without
    // its text: it gets an empty one, never none.
    if (!facet->scalableText())
        facet->setScalableText(c->insert<LKScalableText>(LKScalableText::EntityName));
    // Joined to the note last, once it has a text, so the note never holds a facet without one.
    facet->addToNote(note);
    c->processPendingChanges();
    return true;
}

void LKFacetsViewController::getInfo()
{
    // Get Info depends on the selection: with a facet selected it flips that facet, otherwise it
    // shows or hides the Info pane for the note.
    if (LKFacetsCollectionViewItem *item = selectedFacetsCollectionViewItem())
        item->flipFacet();
    else
        toggleConfiguration();
}

void LKFacetsViewController::flipNoteFacet()
{
    if (LKFacetsCollectionViewItem *item = selectedFacetsCollectionViewItem())
        item->flipFacet();
}

// --- Templates ------------------------------------------------------------------------------------

LKNewTemplateViewController *LKFacetsViewController::newTemplateViewController() const
{
    return m_newTemplateViewController;
}

void LKFacetsViewController::makeTemplate()
{
    // An open panel makes the command a close. The dismissal is meant to come back through
    // attachedViewControllerDidDismiss, which closes the popover, and popoverDidClose then clears
    // both pointers.
    if (m_newTemplateViewController) {
        m_newTemplateViewController->dismiss();
        return;
    }
    LKNote *note = shownNote();
    QPushButton *anchor = button(QStringLiteral("makeTemplateButton"));
    if (!note || !anchor || !m_cases)
        return;
    // The template takes the note's structure, not its text, but applying
    // it afterwards reloads the fields: what was typed is stored first.
    commitEditing();
    auto *panel = new LKNewTemplateViewController(environment().scheduler(), this);
    panel->setNote(note);
    panel->setCaseContainingNote(m_cases->caseOfEditingNote());
    panel->setDelegate(this);
    m_newTemplatePopover =
        LKPopover::showContent(panel, anchor->rect(), anchor, LKPopover::MaxXEdge, this, this);
    // The panel is remembered only when the popover really opened; otherwise the next call would
    // try to dismiss a panel nobody sees.
    if (m_newTemplatePopover)
        m_newTemplateViewController = panel;
}

void LKFacetsViewController::attachedViewControllerDidDismiss(LKAttachedViewController *controller)
{
    // Dismissals of other attached controllers are ignored, as is one that arrives after the
    // popover has gone.
    if (controller == m_newTemplateViewController && m_newTemplatePopover)
        m_newTemplatePopover->performClose();
}

void LKFacetsViewController::popoverDidClose(LKPopover *popover)
{
    if (popover != m_newTemplatePopover)
        return;
    LKNewTemplateViewController *panel = m_newTemplateViewController;
    // Read before the pointers are cleared, because the refresh at the end depends on it.
    const bool saved = panel && panel->savedTemplate();
    m_newTemplatePopover = nullptr;
    m_newTemplateViewController = nullptr;
    // The popover is calling this method, so it must outlive the call: deleteLater leaves the
    // deletion to the event loop. The panel is released the same way.
    popover->deleteLater();
    if (panel)
        panel->deleteLater();
    // A template applied to the stack changed the note under the fields.
    if (saved)
        updateFacetViewsLater();
}

void LKFacetsViewController::applyTemplate(LKNoteTemplate *noteTemplate)
{
    LKNote *note = shownNote();
    if (!note || !noteTemplate)
        return;
    // The fields are reloaded from the note afterwards: typing is stored first.
    commitEditing();
    // A template application, when set, takes over the whole job, including its confirmation. The
    // direct way below makes one undo step of it, with earlier changes processed before the group
    // opens and the template's own before it closes.
    if (m_applyTemplate) {
        m_applyTemplate(noteTemplate, {note});
    } else {
        ManagedObjectContext *c = note->managedObjectContext();
        c->processPendingChanges();
        UndoManager *undo = c->undoManager();
        if (undo) {
            undo->beginUndoGrouping();
            undo->setActionName(tr("Apply Template"));
        }
        noteTemplate->applyToNote(note);
        c->processPendingChanges();
        if (undo)
            undo->endUndoGrouping();
    }
    // Scheduled even when the application was asked and may have declined; refreshing unchanged
    // facets does no harm to the note.
    updateFacetViewsLater();
}

void LKFacetsViewController::updateFacetViewsLater()
{
    // The grid may be destroyed before the step runs, so the step holds a guarded pointer and does
    // nothing once that is null.
    QPointer<LKFacetsCollectionView> collection(m_collection);
    environment().scheduler().schedule(
        0,
        [collection] {
            if (!collection)
                return;
            // The count is read when the step runs, so it covers the facets present then and not
            // those at the time of scheduling.
            for (int i = 0; i < collection->count(); ++i)
                collection->itemAtIndex(i)->updateView();
        },
        // Common, as the application's own template work is scheduled: this
        // runs after it, in its order.
        FireMode::Common, this, QStringLiteral("updateViews"));
}

void LKFacetsViewController::applyNoteTemplateToNotesInStack()
{
    LKNote *note = shownNote();
    if (!note || !m_cases)
        return;
    const IndexPath path = m_cases->editingNoteIndexPath();
    const QList<LKCase *> leaves = m_cases->leafCases();
    // The first position of the path picks the stack among the leaf cases. An empty path gives the
    // list's size, which is out of range on purpose: with 3 leaves the box is 3, the test below
    // fails and nothing is applied.
    const quint64 box = path.length() > 0 ? path.indexAtPosition(0) : quint64(leaves.size());
    LKCase *aCase = box < quint64(leaves.size()) ? leaves.at(qsizetype(box)) : nullptr;
    if (!aCase)
        return;
    // Stored before the structure is read, so the other notes are changed from the note as it
    // stands on screen.
    commitEditing();
    applyNoteStructureToCase(note, aCase, tr("Apply Note's Template to Stack"));
}

// --- Tags -----------------------------------------------------------------------------------------

void LKFacetsViewController::setTagsText(const QString &text)
{
    LKNote *note = shownNote();
    if (!note)
        return;
    ManagedObjectContext *c = note->managedObjectContext();
    QList<LKTag *> tags;
    for (const QString &label : tagtokens::splitLabels(text)) {
        // Labels that give no tag are skipped, and a tag named twice keeps its first place only.
        if (LKTag *tag = LKTag::tagWithLabel(label, c); tag && !tags.contains(tag))
            tags.append(tag);
    }
    // The lists are compared in order, so a mere reordering is stored, while leaving the field
    // unchanged does not touch the note.
    if (tags != note->orderedTags())
        note->setOrderedTags(tags);
    // Reloaded even when nothing changed, so the field goes back to showing the note's actual tags
    // in place of the raw text.
    loadConfiguration();
}

// Suggestions come from all tag labels in the shown note's context, not just the note's own; with
// no note there are none.
QStringList LKFacetsViewController::tagCompletions(const QString &typed) const
{
    LKNote *note = shownNote();
    if (!note)
        return {};
    return tagtokens::completions(LKTag::allTagLabelsInManagedObjectContext(note->managedObjectContext()),
                                  typed);
}

} // namespace lk
