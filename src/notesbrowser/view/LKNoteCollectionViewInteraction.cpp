// The card grid's interaction: flipping and flapping stacks, the
// selection and the keys, batch updates, the mouse, swipes, and the grid
// as a drag source and drop target.
//
// Delayed work (press-and-hold, the flap after a click, the edit after a
// double click, the facet rotation, drag autoscrolling) goes to the
// environment's scheduler with the view as target; any mouse event
// cancels every pending request of the view, and a reload, batch update
// or move cancels the requests that hold a note's path.

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/grid/DropTarget.h"
#include "notesbrowser/grid/GridRects.h"
#include "notesbrowser/grid/StackState.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/media/MediaDevices.h"
#include "ui/media/ShortSounds.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace lk {

// A drag whose data lacks this format is refused by acceptsDragFrom, so a data source that wants
// its notes droppable in the grid has to write it in writeNotesWithIndexPaths.
const QString LKNoteCollectionView::NoteIndexPathsMimeType = QStringLiteral("LKNoteCollectionViewIndexPaths");

namespace {

// Each key names one kind of delayed request, so that it can be cancelled without touching the
// others. The first four requests capture a note path and are the ones forgetNotePaths cancels;
// the last two capture none and may outlive a renumbering.
const QString HoldKey = QStringLiteral("handleClickAndHold");
const QString FlapKey = QStringLiteral("flapNote");
const QString EditKey = QStringLiteral("editNote");
const QString RotateKey = QStringLiteral("rotateFacetsOfNote");
const QString AppearanceKey = QStringLiteral("updateSelectionAppearance");
const QString AutoscrollKey = QStringLiteral("autoscrollDuringDrag");

// Within this distance of the viewport's top or bottom a drag scrolls.
constexpr double AutoscrollMargin = 30.0;
// Scroll bar units for one autoscroll step; autoscrollDuringDrag gives it its sign.
constexpr int AutoscrollStep = 12;

// Takes the first two indexes and drops the rest, so a cell path works as well as a note path: (2,
// 5, 1) gives box 2, note 5. A path with fewer than two indexes gives an empty optional.
std::optional<LKNoteIndexPath> notePath(const IndexPath &path)
{
    if (path.length() < 2)
        return std::nullopt;
    return LKNoteIndexPath{path.indexAtPosition(0), path.indexAtPosition(1)};
}

// Paths that are too short are left out without notice, so the result can be shorter than the list
// given. moveNotesAtIndexPaths compares the two sizes to detect just that.
std::vector<LKNoteIndexPath> notePaths(const QList<IndexPath> &paths)
{
    std::vector<LKNoteIndexPath> out;
    out.reserve(std::size_t(paths.size()));
    for (const IndexPath &path : paths)
        if (const std::optional<LKNoteIndexPath> p = notePath(path))
            out.push_back(*p);
    return out;
}

IndexPath indexPath(const LKNoteIndexPath &path)
{
    return IndexPath{path.box, path.note};
}

} // namespace

// Sound and beep ---------------------------------------------------------------------------

void LKNoteCollectionView::playFlickSound()
{
    // The player is made at the first sound and then kept for the later ones.
    if (!m_sounds)
        m_sounds = MediaDevices::of(environment()).makeShortSounds();
    m_sounds->play(QStringLiteral("CardFlick"));
}

// A beep function set on the view replaces the application's beep.
void LKNoteCollectionView::beep()
{
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

// Drops whatever is pending with this view as target, whatever its key. Code that wants to keep
// some requests cancels by key instead, as forgetNotePaths does.
void LKNoteCollectionView::cancelRequests()
{
    environment().scheduler().cancelPreviousRequests(this);
}

void LKNoteCollectionView::forgetNotePaths()
{
    // The requests below hold paths of notes that are gone or moved.
    Scheduler &scheduler = environment().scheduler();
    for (const QString &key : {HoldKey, FlapKey, EditKey, RotateKey})
        scheduler.cancelPreviousRequests(this, key);
    // Without this, a mouse move after the change would test whether some other note, now standing
    // at the old index, is selected, and could start a drag from it.
    m_mouseDownNote.reset();
}

// Viewport to scene coordinates, in which the layout's rectangles are given. The point is rounded
// to whole pixels first.
QPointF LKNoteCollectionView::gridPoint(const QPointF &viewportPoint) const
{
    return mapToScene(viewportPoint.toPoint());
}

// Flip, flap, exposure --------------------------------------------------------------------

std::pair<std::size_t, std::size_t> LKNoteCollectionView::rowRange(const LKNoteIndexPath &path) const
{
    // The answer is half open: first note of the row, and one past its last. A path without a note
    // gives {0, 0}, an empty range over which the callers' loops do nothing.
    const LKNoteCollectionNote *note = m_layout.noteAtIndexPath(path);
    if (!note)
        return {0, 0};
    return m_layout.notesInRows(path.box, note->rowIndexInBox, note->rowIndexInBox);
}

// StackState works out the new exposure of the row's notes and returns the indexes concerned;
// cells are updated for these alone.
void LKNoteCollectionView::updateExposureOfRow(const LKNoteIndexPath &path)
{
    std::vector<LKNoteCollectionNote> *notes = m_layout.notesOfBox(path.box);
    if (!notes)
        return;
    const auto [first, end] = rowRange(path);
    for (const std::size_t i : StackState::updateExposure(*notes, first, end, maximumNotesPerRow()))
        updateCells((*notes)[i]);
}

// Brings a note to the front of its row's stack. Lifted cards are put down first, then StackState
// changes the row's flip states, the cells take them over, and the exposure and transforms follow
// from the new states. Does nothing in Spread mode or for a path without a note.
void LKNoteCollectionView::flipToNote(const LKNoteIndexPath &path)
{
    if (viewMode() == LKNoteCollectionViewMode::Spread || !noteAtIndexPath(path))
        return;
    unflapCells();
    const auto [first, end] = rowRange(path);
    if (first >= end)
        return;
    // The range is not empty, so the note was found and its box exists; the pointer cannot be null
    // here.
    std::vector<LKNoteCollectionNote> &notes = *m_layout.notesOfBox(path.box);
    const bool changed = StackState::flipToNote(notes, first, end, path.note, maximumNotesPerRow());
    std::vector<LKNoteIndexPath> row;
    for (std::size_t i = first; i < end; ++i) {
        updateCells(notes[i]);
        row.push_back({path.box, i});
    }
    // Flipping to a note that is already in front changes no state and stays silent, though the
    // cells are still refreshed.
    if (changed)
        playFlickSound();
    // Neighbours are within the row: the rest of the grid keeps its faces.
    updateExposureOfRow(path);
    updateTransformOfCellsForNotes(row, true);
}

void LKNoteCollectionView::flapNoteAtIndexPath(const LKNoteIndexPath &path)
{
    if (viewMode() == LKNoteCollectionViewMode::Spread)
        return;
    const LKNoteCollectionNote *note = noteAtIndexPath(path);
    if (!note)
        return;
    if (!StackState::isAtFront(*note))
        flipToNote(path);
    // The flap has to come after the flip, because flipToNote puts down lifted cards.
    flapNote(path);
}

// One step through a note's facet cards. Each call lifts the card that StackState::cardToLift
// picks from the present up and down states; when it names none, the cards are all put down and
// the next call can start over. Unlike flapNoteAtIndexPath it does not bring the note to the front
// first.
void LKNoteCollectionView::flapNote(const LKNoteIndexPath &path)
{
    if (viewMode() == LKNoteCollectionViewMode::Spread || !noteAtIndexPath(path))
        return;
    // The facet cards behind the front one, at rest where they appear.
    makeCellsForNotes({path}, true, true);
    // The states are read after the cells are made, in the order of note.cells, so that the index
    // from cardToLift can be used on note.cells directly.
    LKNoteCollectionNote &note = *noteAtIndexPath(path);
    std::vector<bool> flapped;
    for (const LKNoteCollectionViewCell *cell : note.cells)
        flapped.push_back(cell->flappedUp());
    if (const std::optional<std::size_t> lift = StackState::cardToLift(flapped)) {
        note.cells[*lift]->setFlappedUp(true);
    } else {
        for (LKNoteCollectionViewCell *cell : note.cells)
            cell->setFlappedUp(false);
    }
    playFlickSound();
    updateTransformOfCellsForNotes({path}, true);
}

// Also run late, from the request a double click leaves, so it looks again whether the note exists
// before it tells the delegate.
void LKNoteCollectionView::editNote(const LKNoteIndexPath &path)
{
    if (m_delegate && noteAtIndexPath(path))
        m_delegate->editNoteAtIndexPath(*this, indexPath(path));
}

// Flaps the note one step and schedules itself again, so the rotation goes on by itself. It ends
// when the note is gone or no longer exposed, or when its request is cancelled by a mouse event or
// by forgetNotePaths.
void LKNoteCollectionView::rotateFacetsOfNote(const LKNoteIndexPath &path)
{
    const LKNoteCollectionNote *note = noteAtIndexPath(path);
    if (!note || !note->isExposed)
        return;
    // A squashed note is already exposed where it stands, so it is flapped in place without
    // rearranging its row.
    if (!note->isSquashed())
        flipToNote(path);
    flapNote(path);
    environment().scheduler().schedule(
        RotationDelay, [this, path] { rotateFacetsOfNote(path); }, FireMode::Default, this, RotateKey);
}

// Selection ----------------------------------------------------------------------------------

QList<IndexPath> LKNoteCollectionView::selectionIndexPaths() const
{
    QList<IndexPath> paths;
    for (const LKNoteIndexPath &path : m_selection.selectedNotes())
        paths.append(indexPath(path));
    return paths;
}

// Does not call the delegate itself, unlike the paths that start from a key or a click. Paths too
// short to name a note are dropped.
void LKNoteCollectionView::setSelectionIndexPaths(const QList<IndexPath> &paths)
{
    m_selection.setSelectionIndexPaths(notePaths(paths), selectingState());
}

// Leaves the notice to the caller, so that code which clears and then selects anew can notify the
// delegate once, after the last step.
void LKNoteCollectionView::clearSelection()
{
    m_selection.clear();
}

// State 0 means not selected; otherwise the notes get the state that selectingState gives at the
// moment. Both ends belong to the range, so equal paths name a single note.
void LKNoteCollectionView::setNotesSelected(bool selected, const LKNoteIndexPath &from,
                                            const LKNoteIndexPath &to)
{
    m_selection.setNotesSelected(selected ? selectingState() : 0, from, to);
}

// If either path is too short to name a note, nothing changes at all.
void LKNoteCollectionView::setNotesSelected(bool selected, const IndexPath &from, const IndexPath &to)
{
    const std::optional<LKNoteIndexPath> a = notePath(from);
    const std::optional<LKNoteIndexPath> b = notePath(to);
    if (a && b)
        setNotesSelected(selected, *a, *b);
}

void LKNoteCollectionView::selectFirstNoteIfNoSelection()
{
    // Looks at the first box alone: when that box is empty nothing is selected, even if later
    // boxes hold notes.
    if (!m_selection.isEmpty() || numberOfBoxes() == 0 || m_layout.boxes()[0].notes.empty())
        return;
    setNotesSelected(true, LKNoteIndexPath{0, 0}, LKNoteIndexPath{0, 0});
    notifyDelegateOfSelectionChange();
}

// Selects from the first note of the first box that has any to the last note of the last such box.
// With boxes of 0, 3, 0 and 2 notes the range runs from (1, 0) to (3, 1).
void LKNoteCollectionView::selectAll()
{
    const auto &boxes = m_layout.boxes();
    const auto firstBox =
        std::find_if(boxes.begin(), boxes.end(), [](const auto &b) { return !b.notes.empty(); });
    if (firstBox == boxes.end())
        return;
    // The search from the front has succeeded, so this one does too, and the size taken from
    // lastBox below is at least 1 and cannot wrap when 1 is subtracted.
    const auto lastBox =
        std::find_if(boxes.rbegin(), boxes.rend(), [](const auto &b) { return !b.notes.empty(); });
    setNotesSelected(true, LKNoteIndexPath{firstBox->index, 0},
                     LKNoteIndexPath{lastBox->index, lastBox->notes.size() - 1});
    notifyDelegateOfSelectionChange();
}

void LKNoteCollectionView::notifyDelegateOfSelectionChange()
{
    if (m_delegate)
        m_delegate->noteCollectionViewSelectionDidChange(*this);
}

// Focus alone is not enough: the widget can keep it while the application is in the background.
bool LKNoteCollectionView::colorAsFirstResponder() const
{
    return hasFocus() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Gives the notes already selected the state that fits the present focus; which notes are selected
// does not change.
void LKNoteCollectionView::updateSelectionAppearance()
{
    m_selection.setStateOfSelected(selectingState());
}

// A delay of 0 queues the update rather than running it inside the focus event. The request holds
// no note path, so a batch update or move can leave it pending.
void LKNoteCollectionView::scheduleSelectionAppearance()
{
    environment().scheduler().schedule(
        0, [this] { updateSelectionAppearance(); }, FireMode::Common, this, AppearanceKey);
}

// True as soon as one box holds a note; a grid with boxes but no notes does not take the focus.
bool LKNoteCollectionView::acceptsFirstResponder() const
{
    return std::any_of(m_layout.boxes().begin(), m_layout.boxes().end(),
                       [](const LKNoteCollectionBox &box) { return !box.notes.empty(); });
}

// Has to be called again when notes come or go, because the policy is stored in the widget and not
// worked out on demand. endUpdates does so.
void LKNoteCollectionView::updateFocusPolicy()
{
    setFocusPolicy(acceptsFirstResponder() ? Qt::StrongFocus : Qt::NoFocus);
}

// GridNavigation reads rows from the layout, so this and the similar methods below bring the
// layout data up to date first. An empty result means there is no such neighbour.
std::optional<LKNoteIndexPath> LKNoteCollectionView::indexPathAfterIndexPath(const LKNoteIndexPath &path)
{
    updateLayoutData();
    return GridNavigation(m_layout).indexPathAfterIndexPath(path);
}

std::optional<LKNoteIndexPath> LKNoteCollectionView::indexPathBeforeIndexPath(const LKNoteIndexPath &path)
{
    updateLayoutData();
    return GridNavigation(m_layout).indexPathBeforeIndexPath(path);
}

std::optional<LKNoteIndexPath> LKNoteCollectionView::indexPathAboveIndexPath(const LKNoteIndexPath &path)
{
    updateLayoutData();
    return GridNavigation(m_layout).indexPathAboveIndexPath(path);
}

std::optional<LKNoteIndexPath> LKNoteCollectionView::indexPathBelowIndexPath(const LKNoteIndexPath &path)
{
    updateLayoutData();
    return GridNavigation(m_layout).indexPathBelowIndexPath(path);
}

std::optional<LKNoteIndexPath> LKNoteCollectionView::indexPathForIndexInRow(std::ptrdiff_t indexInRow,
                                                                            std::ptrdiff_t row,
                                                                            std::ptrdiff_t box)
{
    updateLayoutData();
    return GridNavigation(m_layout).indexPathForIndexInRow(indexInRow, row, box);
}

// Keys ------------------------------------------------------------------------------------------

void LKNoteCollectionView::keyPressEvent(QKeyEvent *event)
{
    // Done once for the whole handler: moveSelectionWithKey uses GridNavigation directly and
    // relies on this call for current rows.
    updateLayoutData();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool spread = viewMode() == LKNoteCollectionViewMode::Spread;
    const int key = event->key();
    const QString text = event->text();
    // Set when exactly one note is selected. Return and the slash keys need one definite note;
    // with none or several, Return falls through to the delegate.
    const std::optional<LKNoteIndexPath> only =
        m_selection.count() == 1 ? m_selection.first() : std::optional<LKNoteIndexPath>();

    // In a stack the first Return brings a buried note to the front and the next one edits it.
    // Shift, or Spread mode where nothing is buried, goes straight to editing.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && only) {
        const LKNoteCollectionNote &note = *noteAtIndexPath(*only);
        if (spread || shift || StackState::isAtFront(note))
            editNote(*only);
        else
            flipToNote(*only);
        event->accept();
        return;
    }
    // In Spread mode Escape drops the selection; in the stacks it straightens the cards and keeps
    // the selection. The key counts as handled even when there was nothing to undo.
    if (key == Qt::Key_Escape) {
        if (spread) {
            clearSelection();
        } else {
            unflipCells();
            unflapCells();
            unsquashCells();
        }
        event->accept();
        return;
    }
    // Compared by the text typed and not by key code, so it works wherever the keyboard layout
    // puts these characters. In Spread mode the key is used up without effect.
    if ((text == QStringLiteral("/") || text == QStringLiteral("?")) && only) {
        if (!spread) {
            const LKNoteCollectionNote &note = *noteAtIndexPath(*only);
            // On an exposed note the key alternates: the first press lifts a card through
            // flapNote, the next finds the note flapped and goes to flipToNote, which puts the
            // cards down. A note that is not exposed is brought forward first.
            if (!note.isExposed || noteIsFlapped(note))
                flipToNote(*only);
            else
                flapNote(*only);
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        // Control extends the selection and Shift brings the reached note to the front, which
        // differs from the mouse, where Shift extends.
        moveSelectionWithKey(key, ctrl, shift);
        event->accept();
        return;
    }
    // Delete, Backspace, Return with other than one note: the notes
    // browser's; the rest is the scroll area's.
    if (m_delegate && m_delegate->noteCollectionViewKeyDown(*this, key)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Moves or extends the selection by one step from one of its ends: Up and Left start at the first
// selected note, Down and Right at the last. With notes 2 to 4 of a box selected, Left asks for
// the neighbour of 2 and Right for the neighbour of 4. The caller must have updated the layout
// data.
void LKNoteCollectionView::moveSelectionWithKey(int key, bool extend, bool bringToFront)
{
    // With nothing selected, Right selects the first note itself. The other arrows take that note
    // as their starting point and look for its neighbour.
    if (key == Qt::Key_Right && m_selection.isEmpty()) {
        selectFirstNoteIfNoSelection();
        return;
    }
    // With nothing selected the keys start from the first note of the
    // first box, when there is one.
    const std::optional<LKNoteIndexPath> origin = noteAtIndexPath(LKNoteIndexPath{0, 0})
                                                      ? std::optional<LKNoteIndexPath>(LKNoteIndexPath{0, 0})
                                                      : std::nullopt;
    const bool fromFirst = key == Qt::Key_Up || key == Qt::Key_Left;
    const std::optional<LKNoteIndexPath> start =
        m_selection.isEmpty() ? origin : (fromFirst ? m_selection.first() : m_selection.last());
    std::optional<LKNoteIndexPath> target;
    if (start) {
        GridNavigation navigation(m_layout);
        switch (key) {
        case Qt::Key_Up:
            target = navigation.indexPathAboveIndexPath(*start);
            break;
        case Qt::Key_Down:
            target = navigation.indexPathBelowIndexPath(*start);
            break;
        case Qt::Key_Left:
            target = navigation.indexPathBeforeIndexPath(*start);
            break;
        default:
            target = navigation.indexPathAfterIndexPath(*start);
            break;
        }
    }
    // At the edge of the grid the selection stays as it was, since nothing has been cleared yet.
    if (!target) {
        beep();
        return;
    }
    if (!extend)
        clearSelection();
    // When extending, the range runs from the starting note to the target and the old selection is
    // kept; otherwise the target alone is selected.
    setNotesSelected(true, extend ? *start : *target, *target);
    notifyDelegateOfSelectionChange();
    // Looked up by the target's path after the selection is set; the whole row is scrolled into
    // view, not just the card.
    const LKNoteCollectionNote &note = *noteAtIndexPath(*target);
    ensureVisible(m_layout.rectForRow(note.rowIndexInBox, target->box), 0, 0);
    if (bringToFront)
        flipToNote(*target);
}

void LKNoteCollectionView::focusInEvent(QFocusEvent *event)
{
    LKLayerView::focusInEvent(event);
    scheduleSelectionAppearance();
}

void LKNoteCollectionView::focusOutEvent(QFocusEvent *event)
{
    LKLayerView::focusOutEvent(event);
    scheduleSelectionAppearance();
}

// Batch updates, moves, scrolling ---------------------------------------------------------------

void LKNoteCollectionView::beginUpdates()
{
    // Batches nest by counting. For begin, begin, end, end the depth goes 1, 2, 1, 0: the first
    // begin opens the batch, the last end applies it, and the inner pair does nothing but count.
    if (m_batchDepth++ > 0)
        return;
    // Stays open until the outermost endUpdates commits it, so each beginUpdates needs its
    // endUpdates.
    LKLayerTransaction::begin(environment());
    m_batch = std::make_unique<BatchUpdate>();
}

// Only notes the paths down; the boxes keep their notes until the outermost endUpdates.
void LKNoteCollectionView::deleteNotesAtIndexPaths(const QList<IndexPath> &paths)
{
    if (!m_batch) {
        systemLog(QStringLiteral("Refused a deletion of notes from the card grid outside a batch update."));
        return;
    }
    m_batch->deleteNotes(notePaths(paths));
}

// Only notes the paths down. The facet counts are asked for in endUpdates, so by then the data
// source's own lists must already hold the new notes.
void LKNoteCollectionView::insertNotesAtIndexPaths(const QList<IndexPath> &paths)
{
    if (!m_batch) {
        systemLog(QStringLiteral("Refused an insertion of notes into the card grid outside a batch update."));
        return;
    }
    m_batch->insertNotes(notePaths(paths));
}

// Closes one level and, at the outermost, carries the batch out: old paths are dropped, the boxes
// are changed, headers and cells are renumbered to match, then the transaction is committed and
// the grid laid out.
void LKNoteCollectionView::endUpdates()
{
    if (m_batchDepth == 0) {
        systemLog(QStringLiteral("Ignored the end of a card grid batch update that was not begun."));
        return;
    }
    if (--m_batchDepth > 0)
        return;
    // Moved out before the work starts, so the member is null from here on: a deletion or
    // insertion asked for during the work is refused, not added to a batch already being applied.
    const std::unique_ptr<BatchUpdate> batch = std::move(m_batch);
    if (batch->straightenCells()) {
        unsquashCells();
        unflapCells();
        m_layout.setLayoutDataNeedsUpdate(true);
    }
    // The selection and the paths held for later name notes of the old
    // numbering: they go before the notes move.
    clearSelection();
    forgetNotePaths();
    // How far a note of each box can move: one place per change of its box.
    std::map<std::size_t, std::size_t> reach;
    // Two deletions and one insertion in a box give a reach of 3: no note that stays in it can end
    // up more than three places from where it was.
    for (const LKNoteIndexPath &path : batch->deleted())
        ++reach[path.box];
    for (const LKNoteIndexPath &path : batch->inserted())
        ++reach[path.box];
    std::vector<std::size_t> touched;
    {
        // The scope ends right after apply, so that switching actions off covers the change of the
        // boxes and the removal of cells, not the steps that follow.
        LKLayerTransaction::Scope transaction(environment());
        LKLayerTransaction::setDisableActions(environment(), true);
        touched = batch->apply(
            m_layout.boxesForChange(), [this](LKNoteCollectionNote &note) { removeCells(note); },
            [this](const LKNoteIndexPath &path) {
                // Without a data source an inserted note gets no facets.
                return m_dataSource ? m_dataSource->numberOfFacetsAtNoteIndexPath(*this, indexPath(path))
                                    : std::size_t(0);
            });
    }
    for (const std::size_t box : touched)
        reloadHeaderForBox(box);
    // Has to follow apply, because it looks for cells under the new numbering. The indexes in
    // touched must be ascending for it.
    rebuildRenderedNotes(touched, &reach);
    m_turnAfterLayout = true;
    LKLayerTransaction::commit(environment());
    // The batch may have brought the first note or taken the last, which decides whether the grid
    // accepts the focus.
    updateFocusPolicy();
    updateLayout();
}

// Brings m_lastRenderedNotes in line with renumbered boxes: entries of the changed boxes are taken
// out, the notes in them that own cells are found again and updated, and the list is sorted. The
// boxes must come in ascending order, as they are looked up by binary search. Pass a null reach
// when notes may have moved any distance.
void LKNoteCollectionView::rebuildRenderedNotes(const std::vector<std::size_t> &boxes,
                                                const std::map<std::size_t, std::size_t> *reach)
{
    // The notes with cells in the changed boxes have new paths; the other
    // boxes' stay as they were. With a reach, a note moved at most that
    // many places within its box: only that far around the notes that had
    // cells is looked at, and a box without cells has none now. Without
    // one (a move, which may carry a note anywhere) every note is.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> hadCells; // first and last note
    // The predicate does two jobs: it removes the stale entries and, on the way, records for each
    // changed box the span of notes that had cells.
    std::erase_if(m_lastRenderedNotes, [&](const LKNoteIndexPath &path) {
        if (!std::binary_search(boxes.begin(), boxes.end(), path.box))
            return false;
        // A box seen for the first time starts with the one note as both ends; later notes widen
        // the span. Entries for notes 12, 10 and 15 give 10 to 15.
        const auto [range, fresh] = hadCells.try_emplace(path.box, path.note, path.note);
        range->second.first = std::min(range->second.first, path.note);
        range->second.second = std::max(range->second.second, path.note);
        return true;
    });
    for (const std::size_t b : boxes) {
        std::vector<LKNoteCollectionNote> *notes = m_layout.notesOfBox(b);
        if (!notes)
            continue;
        std::size_t first = 0;
        std::size_t end = notes->size();
        if (reach) {
            const auto had = hadCells.find(b);
            // With no cells before the batch there can be none now, because applying it removes
            // cells and moves notes but makes no cells. The box need not be searched.
            if (had == hadCells.end())
                continue;
            const auto found = reach->find(b);
            const std::size_t far = found == reach->end() ? 0 : found->second;
            // The indexes are unsigned, so the subtraction is guarded: a span starting at 10 with
            // reach 3 begins at 7, one starting at 2 begins at 0.
            first = had->second.first > far ? had->second.first - far : 0;
            // One past the last candidate, held to the box's new size. A span ending at 15 with
            // reach 3 gives 19, so note 18 is the last one looked at.
            end = std::min(end, had->second.second + far + 1);
        }
        for (std::size_t n = first; n < end; ++n) {
            if ((*notes)[n].cells.empty())
                continue;
            updateCells((*notes)[n]);
            m_lastRenderedNotes.push_back({b, n});
        }
    }
    // Entries were appended box by box behind those of the unchanged boxes, so the order by path
    // has to be restored.
    std::sort(m_lastRenderedNotes.begin(), m_lastRenderedNotes.end(), LKNoteIndexPathLess());
}

// Moves notes together with their cells and selection state, outside the batch mechanism. Throws
// for a path that is too short to name a note, before anything has changed.
void LKNoteCollectionView::moveNotesAtIndexPaths(const QList<IndexPath> &from, const QList<IndexPath> &to)
{
    const std::vector<LKNoteIndexPath> sources = notePaths(from);
    const std::vector<LKNoteIndexPath> destinations = notePaths(to);
    // Checked whole against the boxes as they are: a refused move leaves
    // every note where it was.
    if (sources.size() != std::size_t(from.size()) || destinations.size() != std::size_t(to.size()))
        throw Exception(QStringLiteral("NSInternalInconsistencyException"),
                        QStringLiteral("A path of a move is not a note path"));
    BatchUpdate::checkMove(m_layout.boxes(), sources, destinations);
    // Comes after the checks, so a refused move leaves the pending requests alone as well.
    forgetNotePaths();
    const std::vector<std::size_t> touched =
        BatchUpdate::move(m_layout.boxesForChange(), sources, destinations);
    // The selection state travels with the notes themselves, so the selection is read back from
    // them. This is why it survives a move, while endUpdates has to clear it.
    m_selection.readFromNotes();
    for (const std::size_t box : touched)
        reloadHeaderForBox(box);
    // No reach is given, since a moved note can land at any distance: each touched box is searched
    // from end to end.
    rebuildRenderedNotes(touched, nullptr);
    m_turnAfterLayout = true;
}

// Joins the rows of the notes into one rectangle and makes that visible. Paths that name no note
// are skipped, and if none is left the grid does not scroll.
void LKNoteCollectionView::scrollToNotesAtIndexPaths(const QList<IndexPath> &paths)
{
    if (paths.isEmpty())
        return;
    updateLayoutData();
    QRectF area;
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        const std::optional<LKNoteIndexPath> path = notePath(*it);
        const LKNoteCollectionNote *note = path ? noteAtIndexPath(*path) : nullptr;
        if (!note)
            continue;
        // Uniting with the null rectangle gives the row itself, so the origin of the scene is not
        // drawn into the area.
        area = area.united(m_layout.rectForRow(note->rowIndexInBox, path->box));
    }
    if (!area.isNull())
        ensureVisible(area, 0, 0);
}

// Mouse -------------------------------------------------------------------------------------------

void LKNoteCollectionView::mousePressEvent(QMouseEvent *event)
{
    // Ends a flap or edit still waiting from an earlier click. It has to come before setFocus,
    // which by way of focusInEvent schedules the update of the selection's appearance.
    cancelRequests();
    if (event->button() != Qt::LeftButton) {
        // The right button's menu follows as a context-menu event.
        event->ignore();
        return;
    }
    if (acceptsFirstResponder())
        setFocus(Qt::MouseFocusReason);
    m_mouseDownPoint = gridPoint(event->position());
    m_clickCount = 1;
    m_mouseDownNote = noteAtPoint(m_mouseDownPoint);
    // Holding is offered on unselected notes only: a press on a selected one is the start of a
    // possible drag. The path is copied into the request because m_mouseDownNote can be reset
    // before it runs.
    if (m_mouseDownNote && !noteAtIndexPath(*m_mouseDownNote)->isSelected()) {
        const LKNoteIndexPath held = *m_mouseDownNote;
        environment().scheduler().schedule(
            ClickAndHoldDelay, [this, held] { handleClickAndHold(held); }, FireMode::Default, this, HoldKey);
    }
    event->accept();
}

void LKNoteCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double click, release. The first release may have scheduled a flap;
    // it is cancelled here, so that a double click edits without flapping.
    cancelRequests();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseDownPoint = gridPoint(event->position());
    // The release that follows reads this count and schedules the edit in place of a plain click.
    m_clickCount = 2;
    if (showBoxHeaders()) {
        // A tiny rectangle at the point narrows the search to the boxes there; the exact test
        // against each header comes next.
        const auto [first, end] = m_layout.boxesInRect(QRectF(m_mouseDownPoint, QSizeF(0.5, 0.5)));
        for (std::size_t b = first; b < end; ++b) {
            if (m_layout.rectForHeaderInBox(b).contains(m_mouseDownPoint)) {
                if (m_delegate)
                    m_delegate->headerOfBoxWasClicked(*this, b);
                break;
            }
        }
    }
    event->accept();
}

// Selects the held note alone while the button is still down. A mouse move after this finds the
// pressed note selected and starts a drag, where it would otherwise leaf through the stacks.
void LKNoteCollectionView::handleClickAndHold(const LKNoteIndexPath &path)
{
    cancelRequests();
    if (!noteAtIndexPath(path))
        return;
    clearSelection();
    flipToNote(path);
    m_selection.setNoteState(path, 1);
    notifyDelegateOfSelectionChange();
}

void LKNoteCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    // Movement of whatever size ends a press-and-hold, even when it stays within the drag
    // threshold below.
    cancelRequests();
    // The count is 0 when no press is being followed, and m_dragging covers moves that arrive
    // while a drag is already running.
    if (!(event->buttons() & Qt::LeftButton) || m_clickCount == 0 || m_dragging) {
        event->accept();
        return;
    }
    const QPointF p = gridPoint(event->position());
    // Measured on each axis by itself, not as a distance: the pointer has to leave a square around
    // the press point before the move counts.
    if (std::abs(p.x() - m_mouseDownPoint.x()) <= DragThreshold &&
        std::abs(p.y() - m_mouseDownPoint.y()) <= DragThreshold)
        return;
    const LKNoteCollectionNote *pressed = m_mouseDownNote ? noteAtIndexPath(*m_mouseDownNote) : nullptr;
    if (pressed && pressed->isSelected()) {
        // Runs the whole drag before it returns, and a drop can change the notes meanwhile, so
        // pressed must not be used afterwards.
        startDraggingSelection();
        return;
    }
    // From an unselected note or empty space: leaf through the stacks
    // under the pointer.
    if (const std::optional<LKNoteIndexPath> under = noteAtPoint(p))
        flipToNote(*under);
    event->accept();
}

// Decides what a click meant, in order: double click, Control, Shift, Spread mode, empty space, a
// note already selected in front, and last a plain selection. Each case returns, so an earlier one
// wins; Control with Shift toggles.
void LKNoteCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    cancelRequests();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF p = gridPoint(event->position());
    const std::optional<LKNoteIndexPath> clicked = noteAtPoint(p);
    // The event's own modifiers: the same as the keyboard's at a click.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Taken and set back to 0 at once, so a release without a press of its own, as after a drag,
    // falls out at the test for 1 below.
    const int clicks = m_clickCount;
    m_clickCount = 0;
    event->accept();
    // The click after the first release has already selected the note; all that is left is the
    // edit. A double click with Control or Shift held does not edit.
    if (clicks == 2) {
        if (clicked && !ctrl && !shift) {
            const LKNoteIndexPath path = *clicked;
            environment().scheduler().schedule(
                EditDelay, [this, path] { editNote(path); }, FireMode::Default, this, EditKey);
        }
        return;
    }
    if (clicks != 1)
        return;
    if (ctrl) {
        if (clicked && m_selection.toggle(*clicked))
            notifyDelegateOfSelectionChange();
        return;
    }
    if (shift) {
        if (clicked && m_selection.extend(*clicked, selectingState()))
            notifyDelegateOfSelectionChange();
        return;
    }
    // No stacks to arrange here: the clicked note becomes the whole selection, and a click beside
    // the notes clears it.
    if (viewMode() == LKNoteCollectionViewMode::Spread) {
        clearSelection();
        if (clicked)
            setNotesSelected(true, *clicked, *clicked);
        notifyDelegateOfSelectionChange();
        return;
    }
    // A click beside the notes clears the selection and also straightens the stacks.
    if (!clicked) {
        clearSelection();
        unflapCells();
        unflipCells();
        unsquashCells();
        notifyDelegateOfSelectionChange();
        return;
    }
    const LKNoteCollectionNote &note = *noteAtIndexPath(*clicked);
    // A click on a front card that is already selected flaps it, and other selected notes stay
    // selected. The delay leaves time for a second click, which cancels the flap and edits.
    if (StackState::isAtFront(note) && note.isSelected()) {
        const LKNoteIndexPath path = *clicked;
        environment().scheduler().schedule(
            FlapDelay, [this, path] { flapNote(path); }, FireMode::Default, this, FlapKey);
        return;
    }
    // An exposed, squashed note can be seen where it stands, so it is selected without rearranging
    // the row.
    if (!(note.isExposed && note.isSquashed()))
        flipToNote(*clicked);
    clearSelection();
    m_selection.setNoteState(*clicked, 1);
    m_selection.setAnchors(*clicked, std::nullopt);
    notifyDelegateOfSelectionChange();
}

// The order of the tests makes the kinds exclusive: a card wins over its box, and a header over
// the tray. With headers turned off, a point in a box outside its cards counts as tray.
LKNoteCollectionContextTarget LKNoteCollectionView::contextTargetAtPoint(const QPointF &point)
{
    using Kind = LKNoteCollectionContextTarget::Kind;
    if (const std::optional<LKNoteIndexPath> under = noteAtPoint(point))
        return {Kind::Note, under->box, under->note};
    updateLayoutData();
    const auto [first, end] = m_layout.boxesInRect(QRectF(point, QSizeF(0.5, 0.5)));
    for (std::size_t b = first; b < end; ++b) {
        if (showBoxHeaders() && m_layout.rectForHeaderInBox(b).contains(point))
            return {Kind::Header, b, 0};
        if (m_layout.rectForBox(b).contains(point))
            return {Kind::Tray, b, 0};
    }
    return {};
}

void LKNoteCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    cancelRequests();
    if (acceptsFirstResponder())
        setFocus(Qt::MouseFocusReason);
    event->accept();
    LKNoteCollectionContextTarget target;
    QPoint where = event->globalPos();
    // Three origins for the menu: the pointer, or from the keyboard the last selected note, or
    // without a selection the middle of the viewport with an Empty target.
    if (event->reason() == QContextMenuEvent::Mouse) {
        target = contextTargetAtPoint(gridPoint(event->pos()));
    } else if (!m_selection.isEmpty()) {
        // From the keyboard: the menu of the last selected note, at its row.
        const LKNoteIndexPath last = *m_selection.last();
        target = {LKNoteCollectionContextTarget::Kind::Note, last.box, last.note};
        const QRectF row = m_layout.rectForRow(noteAtIndexPath(last)->rowIndexInBox, last.box);
        where = viewport()->mapToGlobal(mapFromScene(row.center()));
    } else {
        where = viewport()->mapToGlobal(viewport()->rect().center());
    }
    if (target.kind == LKNoteCollectionContextTarget::Kind::Note) {
        const LKNoteIndexPath path{target.box, target.note};
        // A click on a card that is already selected keeps the whole selection, so that the menu
        // can act on several notes.
        if (!noteAtIndexPath(path)->isSelected()) {
            // The menu acts on the card under the pointer: it alone is selected.
            clearSelection();
            m_selection.setNoteState(path, 1);
            m_selection.setAnchors(path, std::nullopt);
            notifyDelegateOfSelectionChange();
        }
    }
    // Asked after the selection has been changed and announced, so the delegate builds the menu
    // for the selection the user now sees.
    if (m_delegate)
        m_delegate->noteCollectionViewContextMenu(*this, target, where);
}

// Swipe ---------------------------------------------------------------------------------------------

void LKNoteCollectionView::wheelEvent(QWheelEvent *event)
{
    // Touchpads report pixels; where there are none, the wheel's angle is used for both axes.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const double dx = pixels.isNull() ? angle.x() : pixels.x();
    const double dy = pixels.isNull() ? angle.y() : pixels.y();
    const Qt::ScrollPhase phase = event->phase();
    // Whether a gesture may become a swipe is settled at its beginning and holds to its end. A
    // mouse wheel that reports no phases does not start tracking here and simply scrolls.
    if (phase == Qt::ScrollBegin) {
        m_swipeTracking = viewMode() == LKNoteCollectionViewMode::Stacked && m_swipeEnabled;
        m_swipeDone = false;
    }
    if (m_swipeTracking && (phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate)) {
        // The first movement decides. An update of (0, 3) ends tracking and the gesture scrolls;
        // after (4, 0) has swiped, a later (6, 2) is swallowed and does not scroll.
        if (dy != 0 && !m_swipeDone) {
            // Any vertical movement: an ordinary scroll.
            m_swipeTracking = false;
        } else {
            // One action a gesture; the rest of it is used up here.
            if (dx != 0 && !m_swipeDone) {
                m_swipeDone = true;
                swipe(event, dx);
            }
            event->accept();
            return;
        }
    }
    // Momentum is swallowed too, or the grid would coast after a swipe. Tracking lasts until the
    // end phase, since momentum events may still come.
    if (m_swipeTracking && (phase == Qt::ScrollEnd || phase == Qt::ScrollMomentum)) {
        if (phase == Qt::ScrollEnd)
            m_swipeTracking = false;
        event->accept();
        return;
    }
    LKLayerView::wheelEvent(event);
}

// A negative dx flips to the note under the pointer unless it is flipped already. A positive dx
// flaps an exposed squashed note, or else goes back by one: it flips to the next note of the row,
// if that one is flipped.
void LKNoteCollectionView::swipe(QWheelEvent *event, double dx)
{
    const QPointF q = gridPoint(event->position());
    const std::optional<LKNoteIndexPath> under = noteAtPoint(q);
    const LKNoteCollectionNote *note = under ? noteAtIndexPath(*under) : nullptr;
    if (dx < 0) {
        if (note && !note->isFlipped)
            flipToNote(*under);
        return;
    }
    if (note && note->isExposed && note->isSquashed()) {
        flapNote(*under);
        return;
    }
    // An unflipped note has nothing to go back from.
    if (note && !note->isFlipped)
        return;
    const LKNoteCollectionHit hit = m_layout.boxIndexAndRowIndexForPoint(q);
    if (hit.box == LKNoteCollectionLayout::NotFound)
        return;
    const std::vector<LKNoteIndexPath> row = notesInRow(hit.row, hit.box);
    if (row.empty())
        return;
    // In a row of notes 4 to 7, a pointer over 5 gives 6 as target. Over 7, which has no
    // successor, or over no note at all, the first of the row, 4, is taken.
    LKNoteIndexPath target = row.front();
    if (under) {
        const auto it = std::find(row.begin(), row.end(), *under);
        if (it != row.end() && it + 1 != row.end())
            target = *(it + 1);
    }
    if (noteAtIndexPath(target)->isFlipped)
        flipToNote(target);
}

// Drag source -----------------------------------------------------------------------------------------

bool LKNoteCollectionView::writeSelectedNotesToPasteboard(QMimeData *data)
{
    // False when there is no data source or it declines; startDraggingSelection then starts no
    // drag.
    return m_dataSource && data && m_dataSource->writeNotesWithIndexPaths(*this, selectionIndexPaths(), data);
}

void LKNoteCollectionView::startDraggingSelection()
{
    // Set before anything else, as drag->exec below runs an event loop and mouseMoveEvent must not
    // start a second drag from within it.
    m_dragging = true;
    unflipCells();
    unflapCells();
    unsquashCells();
    auto data = std::make_unique<QMimeData>();
    if (!writeSelectedNotesToPasteboard(data.get())) {
        m_dragging = false;
        return;
    }
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release. Qt disposes of the drag object
    // itself once it has run.
    drag->setMimeData(data.release());
    const QImage image = draggedNotesImage();
    drag->setPixmap(QPixmap::fromImage(image));
    // The hot spot is the picture's top right corner, (72, 0), so the cards hang to the left of
    // the pointer and leave the drop place in view.
    drag->setHotSpot(QPoint(image.width(), 0));
    // Copy, move and link: Qt cannot tell a drop here from one in another
    // program before it happens, so the two masks are one.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    // However the drag ended, an autoscroll step still waiting must not scroll the grid
    // afterwards.
    environment().scheduler().cancelPreviousRequests(this, AutoscrollKey);
    m_dragging = false;
    // The release that ended the drag belongs to the drag, so the count is cleared here and not in
    // mouseReleaseEvent.
    m_clickCount = 0;
}

// Drop target -------------------------------------------------------------------------------------------

bool LKNoteCollectionView::acceptsDragFrom(const QDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasFormat(NoteIndexPathsMimeType))
        return false;
    // Notes of another grid, program or instance name notes of their own
    // lists: never taken here.
    const QObject *source = event->source();
    // The source is null for a drag from another program. The grid's own child widgets count as
    // the grid itself.
    return source == this ||
           (source && source->isWidgetType() && isAncestorOf(static_cast<const QWidget *>(source)));
}

// Works out the place under the pointer, written to path, and the one action to carry out there.
// The path can be set even when the answer is to ignore, so callers check both.
Qt::DropAction LKNoteCollectionView::dropOperation(QDropEvent *event, std::optional<LKNoteIndexPath> *path)
{
    *path = dropIndexPathForPoint(gridPoint(event->position()));
    if (!*path || !m_dataSource)
        return Qt::IgnoreAction;
    // Alt stands for the copy key.
    const bool copy = event->modifiers() & Qt::AltModifier;
    const Qt::DropActions allowed = m_dataSource->validateDrop(
        *this, event->mimeData(), copy ? Qt::CopyAction : Qt::MoveAction, indexPath(**path));
    // The wish comes first, then whatever is allowed: with Alt held and only a move allowed it is
    // a move; without Alt and only a copy allowed it is a copy.
    if (copy && (allowed & Qt::CopyAction))
        return Qt::CopyAction;
    if (allowed & Qt::MoveAction)
        return Qt::MoveAction;
    if (allowed & Qt::CopyAction)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

void LKNoteCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDragFrom(event)) {
        event->ignore();
        return;
    }
    // Taken so that the moves come; each move says whether a drop may land.
    dragMoveEvent(event);
    // Has to come after dragMoveEvent, which ignores the event where nothing may land; Qt would
    // then send no further moves.
    event->accept();
}

void LKNoteCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDragFrom(event)) {
        event->ignore();
        return;
    }
    // Kept in viewport coordinates: the autoscroll timer compares it with the viewport's edges
    // while the pointer rests and no moves arrive.
    m_lastDragPoint = event->position();
    std::optional<LKNoteIndexPath> path;
    const Qt::DropAction action = dropOperation(event, &path);
    showDropCursorForIndexPath(action == Qt::IgnoreAction ? std::nullopt : path);
    const double y = m_lastDragPoint.y();
    // Scheduled only when the view has nothing pending, so a stream of moves near the edge does
    // not keep putting the next step off.
    if ((y < AutoscrollMargin || y > viewport()->height() - AutoscrollMargin) &&
        !environment().scheduler().hasPendingRequests(this))
        environment().scheduler().schedule(
            AutoscrollInterval, [this] { autoscrollDuringDrag(); }, FireMode::Common, this, AutoscrollKey);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The chosen action can differ from the proposed one, so it is set and the event then accepted
    // with plain accept(); acceptProposedAction() would put the proposed one back.
    event->setDropAction(action);
    event->accept();
}

// One step, which schedules the next for as long as the pointer stays near an edge. In a viewport
// 600 high, a y of 20 scrolls by -12, 580 by 12, and 300 ends the chain.
void LKNoteCollectionView::autoscrollDuringDrag()
{
    const double y = m_lastDragPoint.y();
    int step = 0;
    if (y < AutoscrollMargin)
        step = -AutoscrollStep;
    else if (y > viewport()->height() - AutoscrollMargin)
        step = AutoscrollStep;
    if (step == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + step);
    // The bar holds its value to its range, so an unchanged value means the end is reached and
    // further steps would do nothing.
    if (bar->value() == before)
        return;
    // Leaves a single step waiting, even if one was scheduled in the meantime.
    environment().scheduler().cancelPreviousRequests(this, AutoscrollKey);
    environment().scheduler().schedule(
        AutoscrollInterval, [this] { autoscrollDuringDrag(); }, FireMode::Common, this, AutoscrollKey);
}

void LKNoteCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    environment().scheduler().cancelPreviousRequests(this, AutoscrollKey);
    hideDropCursor();
    event->accept();
}

// Place and action are worked out afresh and not taken from the last move, since the grid may have
// scrolled under a resting pointer. The cursor goes first, before the data source changes any
// notes.
void LKNoteCollectionView::dropEvent(QDropEvent *event)
{
    environment().scheduler().cancelPreviousRequests(this, AutoscrollKey);
    hideDropCursor();
    if (!acceptsDragFrom(event)) {
        event->ignore();
        return;
    }
    std::optional<LKNoteIndexPath> path;
    const Qt::DropAction action = dropOperation(event, &path);
    // No place under the pointer: nothing lands anywhere.
    if (!path || action == Qt::IgnoreAction || !m_dataSource) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    if (m_dataSource->acceptDrop(*this, event->mimeData(), action, indexPath(*path)))
        event->accept();
    else
        event->ignore();
}

// The note index in the answer is the place to insert at, so it runs up to and including the
// number of notes in the box. Over a card it is the place before it, or after it when the card is
// flipped: over note 4 that is 4, or 5 if flipped.
std::optional<LKNoteIndexPath> LKNoteCollectionView::dropIndexPathForPoint(const QPointF &point)
{
    if (!QRectF(QPointF(0, 0), frame().size()).contains(point))
        return std::nullopt;
    if (const std::optional<LKNoteIndexPath> under = noteAtPoint(point)) {
        if (noteAtIndexPath(*under)->isFlipped)
            return LKNoteIndexPath{under->box, under->note + 1};
        return under;
    }
    const LKNoteCollectionHit hit = m_layout.boxIndexAndRowIndexForPoint(point);
    if (hit.box == LKNoteCollectionLayout::NotFound) {
        // Over a box's header or margins: its first place.
        const auto [first, end] = m_layout.boxesInRect(QRectF(point, QSizeF(0.5, 0.5)));
        for (std::size_t b = first; b < end; ++b)
            if (m_layout.rectForBox(b).contains(point))
                return LKNoteIndexPath{b, 0};
        return std::nullopt;
    }
    // Between cards the place comes from the cards' x positions. A note with cells counts where
    // its last cell really stands, since stacking shifts cards; one without cells counts at its
    // layout position.
    std::vector<DropTarget::RowNote> row;
    for (const LKNoteIndexPath &path : notesInRow(hit.row, hit.box)) {
        const LKNoteCollectionNote *note = noteAtIndexPath(path);
        const double x = note->cells.empty() ? m_layout.positionOfNote(path.note, path.box).x()
                                             : note->cells.back()->position().x();
        row.push_back({path.note, x});
    }
    return LKNoteIndexPath{hit.box, DropTarget::indexForPointInRow(row, point.x())};
}

void LKNoteCollectionView::showDropCursorForPoint(const QPointF &point)
{
    showDropCursorForIndexPath(dropIndexPathForPoint(point));
}

// Shows the mark, or takes it away when there is no place, the box does not exist or the data
// source does not allow reordering in it. These conditions are checked on each call, so callers
// can pass on whatever they have.
void LKNoteCollectionView::showDropCursorForIndexPath(const std::optional<LKNoteIndexPath> &path)
{
    if (!path || path->box >= numberOfBoxes() || !m_dataSource ||
        !m_dataSource->canReorderNotesInBox(*this, path->box)) {
        hideDropCursor();
        return;
    }
    const std::size_t count = m_layout.boxes()[path->box].notes.size();
    const std::optional<DropTarget::CursorReference> reference =
        DropTarget::cursorReference(path->note, count);
    if (!reference) {
        hideDropCursor();
        return;
    }
    // Row and position are read from the layout next, so it has to be current.
    updateLayoutData();
    const LKNoteCollectionNote &note = m_layout.boxes()[path->box].notes[reference->noteIndex];
    const double x0 = m_layout.positionOfNote(reference->noteIndex, path->box).x();
    const QRectF content = m_layout.contentRectForRow(note.rowIndexInBox, path->box);
    const QPointF position = DropTarget::cursorPosition(x0, reference->factor, content, maximumNotesPerRow());
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    // Made at the first place shown, then merely moved until hideDropCursor takes it away.
    if (!m_dropCursor) {
        auto cursor = std::make_unique<LKLayer>(environment());
        cursor->setBounds(gridrects::integral(QRectF(0, 0, noteWidth() * 0.5, noteHeight() * 0.5)));
        // The anchor is the middle of the left edge, where the picture has its bar, so the
        // position set below is the bar's own.
        cursor->setAnchorPoint(QPointF(0, 0.5));
        cursor->setContents(dropCursorImage());
        cursor->setContentsGravity(LKContentsGravity::TopLeft);
        cursor->setZPosition(500);
        // The root layer takes ownership; the member is a plain pointer, valid until the layer is
        // removed.
        m_dropCursor = rootLayer()->addSublayer(std::move(cursor));
    }
    m_dropCursor->setPosition(position);
}

void LKNoteCollectionView::hideDropCursor()
{
    if (!m_dropCursor)
        return;
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    m_dropCursor->removeFromSuperlayer();
    // Cleared together with the removal, so that the next showDropCursorForIndexPath makes a new
    // layer and does not use the removed one.
    m_dropCursor = nullptr;
}

// Pictures ----------------------------------------------------------------------------------------------

QImage LKNoteCollectionView::draggedNotesImage()
{
    // Three cards fanned a little, as a stack picked up.
    QImage image(72, 84, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn from the back, so card 0 ends on top. The angles are -8 degrees for card 2, 0 for card
    // 1 and 8 for card 0.
    for (int i = 2; i >= 0; --i) {
        painter.save();
        // The origin moves to the card's centre, so the rotation turns each card about its middle.
        painter.translate(36, 44);
        painter.rotate(-8.0 * i + 8.0);
        const QRectF card(-24, -32, 48, 64);
        painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
        painter.setBrush(i == 0 ? QColor(255, 253, 244) : QColor(236, 233, 222));
        painter.drawRoundedRect(card, 3, 3);
        if (i == 0) {
            painter.setPen(QPen(QColor(150, 180, 215), 1));
            // Five ruled lines at y -16, -6, 4, 14 and 24, within the front card's -32 to 32.
            for (int line = 0; line < 5; ++line)
                painter.drawLine(QPointF(-18, -16 + line * 10), QPointF(18, -16 + line * 10));
        }
        painter.restore();
    }
    return image;
}

QImage LKNoteCollectionView::dropCursorImage()
{
    // A bright upright bar with round ends at the left edge: where the
    // dropped notes will stand.
    QImage image(24, 210, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A translucent halo 12 wide goes down first; the solid bar, 6 wide from x 3 to 9, is painted
    // over its middle. Each corner radius is half the width, which makes the ends round.
    painter.setBrush(QColor(80, 160, 255, 90));
    painter.drawRoundedRect(QRectF(0, 4, 12, 202), 6, 6);
    painter.setBrush(QColor(40, 130, 255));
    painter.drawRoundedRect(QRectF(3, 8, 6, 194), 3, 3);
    return image;
}

} // namespace lk
