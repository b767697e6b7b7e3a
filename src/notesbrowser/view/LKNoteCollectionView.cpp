/*
 * Lays out notes as stacks of cards in rows and boxes, and keeps card layers only for notes on
 * screen and one screen height above and below. Changes to data, mode, width or scroll position
 * mark the root layer as needing layout; layoutPass then reloads, updates the layout data, makes
 * the missing cells, drops the ones left behind and places headers and trays. m_layout holds the
 * notes and their state, while the root layer owns the cells and the notes hold plain pointers to
 * them, so cells must be removed before their notes are replaced. The setNote... methods change
 * state and flags on the cells; nothing turns on screen until updateTransformOfCellsForNotes runs.
 * m_lastRenderedNotes links one pass to the next and must stay sorted, because the set operations
 * depend on it.
 */
#include "notesbrowser/view/LKNoteCollectionView.h"

#include "foundation/Scheduler.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/grid/GridRects.h"
#include "notesbrowser/view/LKNoteCollectionViewBoxHeaderLayer.h"
#include "notesbrowser/view/LKNoteCollectionViewRowLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/media/ShortSounds.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace lk {

namespace {

// Orders by box first, then by note, so box 0 note 9 comes before box 1 note 0. The standard set
// algorithms below give correct results only for lists sorted by this same order, which is the
// order notesInRect builds.
bool pathLess(const LKNoteIndexPath &a, const LKNoteIndexPath &b)
{
    return a.box < b.box || (a.box == b.box && a.note < b.note);
}

// The paths of both sorted lists, sorted, each once.
std::vector<LKNoteIndexPath> sortedUnion(const std::vector<LKNoteIndexPath> &a,
                                         const std::vector<LKNoteIndexPath> &b)
{
    // std::set_union writes an element found in both lists once. A row that crosses the edge
    // between two areas is therefore not handled twice.
    std::vector<LKNoteIndexPath> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), pathLess);
    return out;
}

} // namespace

// The selection is given a callback instead of writing to the notes itself: through
// setNoteSelectionState a changed state reaches the note's cells as well as the note.
LKNoteCollectionView::LKNoteCollectionView(Environment &environment, QWidget *parent)
    : LKLayerView(environment, parent),
      m_selection(m_layout, [](LKNoteCollectionNote &note, int state) { setNoteSelectionState(note, state); })
{
    setOverlay(false);
    setBackgroundBrush(QColor(84, 88, 94));
    rootLayer()->setDelegate(this);
    // The grid's own layer never animates its size or place.
    rootLayer()->setActions(
        {{QStringLiteral("bounds"), std::nullopt}, {QStringLiteral("position"), std::nullopt}});
    // On the desktop the row follows the width.
    m_layout.setAutomaticallyAdjustNotesPerRow(true);
    // The height of 1 is a placeholder until the content size is calculated. The width is never
    // below MinimumWidth, even if the viewport is still narrower while the widget is being built.
    setFrame(QRectF(0, 0, std::max<double>(viewport()->width(), MinimumWidth), 1));
    updateContentSize();
    // Pointer moves withdraw pending clicks; notes dragged within the grid
    // drop here; the selection's look follows the application's state.
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The connection is kept so that the destructor can cut it by hand. Left to the QObject base,
    // it would last until after this class's members are destroyed, and the lambda uses them.
    m_appStateConnection = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                            [this] { updateSelectionAppearance(); });
    // The second function decides whether the action is available: selecting all is offered just
    // while the grid accepts being first responder.
    Responder::addAction(
        QStringLiteral("selectAll:"), [this](QObject *) { selectAll(); },
        [this](QAction *) { return acceptsFirstResponder(); });
    updateFocusPolicy();
}

LKNoteCollectionView::~LKNoteCollectionView()
{
    // Both sources of late calls are stopped first: the application state signal and the scheduled
    // removeHiddenCells, whose lambda holds this.
    QObject::disconnect(m_appStateConnection);
    environment().scheduler().cancelPreviousRequests(this);
    // Any batch left open is closed, so that its layer transaction ends.
    if (m_batchDepth > 0)
        LKLayerTransaction::commit(environment());
    // The layers outlive this part of the view (the base deletes them):
    // none may ask it anything then.
    rootLayer()->setDelegate(nullptr);
    // Covers cells, trays and headers alike, since all three are direct sublayers of the root and
    // have the view as their delegate.
    for (LKLayer *layer : rootLayer()->sublayers())
        layer->setDelegate(nullptr);
}

// Properties -------------------------------------------------------------------

void LKNoteCollectionView::setDataSource(LKNoteCollectionViewDataSource *dataSource)
{
    // Setting the same source again does nothing, so a caller that wants fresh data from an
    // unchanged source has to use setNeedsReload or one of the reload methods.
    if (dataSource == m_dataSource)
        return;
    m_dataSource = dataSource;
    setNeedsReload(true);
    updateLayout();
}

void LKNoteCollectionView::setViewMode(LKNoteCollectionViewMode mode)
{
    if (mode == viewMode())
        return;
    m_layout.setViewMode(mode);
    // Cards turned, flipped or flapped for one mode mean nothing in the
    // other: every card is made afresh at the next pass, in the new places.
    setNeedsReload(true);
    updateLayout();
}

void LKNoteCollectionView::setShowBoxHeaders(bool show)
{
    LKNoteCollectionLayoutMetrics metrics = m_layout.metrics();
    metrics.showBoxHeaders = show;
    m_layout.setMetrics(metrics);
}

// Raising the flag also marks the layout data as outdated, since new notes need new places. It
// does not ask for a pass: the setters above call updateLayout themselves afterwards. Lowering it
// leaves the layout data mark as it is.
void LKNoteCollectionView::setNeedsReload(bool needsReload)
{
    if (needsReload == m_needsReload)
        return;
    m_needsReload = needsReload;
    if (needsReload)
        m_layout.setLayoutDataNeedsUpdate(true);
}

// Frame and layout pass -----------------------------------------------------------

void LKNoteCollectionView::setFrame(const QRectF &frame)
{
    // The layout learns the frame before the root layer's bounds change, so that anything reacting
    // to the new bounds already finds the new measurements. The bounds start at zero whatever the
    // frame's origin is, because sublayers are placed in grid coordinates.
    m_layout.setFrame(frame);
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    rootLayer()->setBounds(QRectF(QPointF(0, 0), frame.size()));
}

void LKNoteCollectionView::followViewportWidth()
{
    // The height is kept here even though a new width can change the number of rows;
    // updateContentSize corrects it once the layout data has been worked out again.
    const double width = std::max<double>(viewport()->width(), MinimumWidth);
    if (width != frame().width())
        setFrame(QRectF(0, 0, width, frame().height()));
    updateLayout();
}

void LKNoteCollectionView::resizeEvent(QResizeEvent *event)
{
    LKLayerView::resizeEvent(event);
    followViewportWidth();
}

// The base has to scroll first: the calls after it read the visible rectangle by mapping the
// viewport, which would otherwise still give the old place. Scrolling also brings raised and
// squashed cards back to rest.
void LKNoteCollectionView::scrollContentsBy(int dx, int dy)
{
    LKLayerView::scrollContentsBy(dx, dy);
    updateLayout();
    unflapCells();
    unsquashCells();
}

void LKNoteCollectionView::updateLayout()
{
    rootLayer()->setNeedsLayout();
}

void LKNoteCollectionView::layoutIfNeeded()
{
    rootLayer()->layoutIfNeeded();
}

// noAnswer leaves a cell's change to the transaction in force, which may animate it or have its
// actions disabled; none rules out an animation for the other layers whatever the transaction
// says.
LKLayerAction LKNoteCollectionView::actionForLayer(LKLayer *layer, const QString &)
{
    // Cells move and turn with the transaction's duration; the grid's own
    // layer, the trays and the headers change at once.
    if (layer != rootLayer() && dynamic_cast<LKNoteCollectionViewCell *>(layer))
        return LKLayerAction::noAnswer();
    return LKLayerAction::none();
}

void LKNoteCollectionView::layoutSublayers(LKLayer *layer)
{
    if (layer == rootLayer())
        layoutPass();
}

QRectF LKNoteCollectionView::visibleDocumentRect() const
{
    // mapToScene gives a polygon, hence the bounding rectangle. Cutting it to the grid leaves an
    // empty rectangle when no part of the grid shows, and layoutPass then makes no cells.
    const QRectF shown = mapToScene(viewport()->rect()).boundingRect();
    return shown.intersected(QRectF(QPointF(0, 0), frame().size()));
}

QRectF LKNoteCollectionView::renderedRect() const
{
    const QRectF visible = visibleDocumentRect();
    // One visible height is added above and one below. With the visible area at y 600 and 400
    // high, this covers y 200 to 1400. It is not cut to the grid, so near the top y can be
    // negative.
    return QRectF(visible.x(), visible.y() - visible.height(), visible.width(), visible.height() * 3);
}

// The order matters: a reload replaces the notes, the layout data gives them rows and places, and
// only then can cells be made for the right notes. Old cells go last, compared against what this
// pass rendered.
void LKNoteCollectionView::layoutPass()
{
    // Steps within the pass can ask for layout again, for example through reloadData or setFrame.
    // A nested pass would work on half-updated lists, so it returns at once.
    if (m_inLayoutPass)
        return;
    m_inLayoutPass = true;
    ++m_layoutPasses;
    if (m_needsReload)
        reloadData();
    if (m_layout.layoutDataNeedsUpdate())
        updateLayoutData();
    if (m_turnAfterLayout) {
        // Notes shifted by a batch or move stand in new places of their rows.
        m_turnAfterLayout = false;
        // This has to follow updateLayoutData, because the turn of a card depends on its note's
        // place in the row, which is set there. Notes of the last pass suffice, as cells made
        // later in this pass get their turn on creation.
        updateTransformOfCellsForNotes(m_lastRenderedNotes, true);
    }

    // Spread shows the facets side by side, so all of them need cells. Stacked notes start with
    // the front card alone.
    const bool allFacets = viewMode() == LKNoteCollectionViewMode::Spread;
    const QRectF visibleRect = visibleDocumentRect();
    std::vector<LKNoteIndexPath> visible;
    std::vector<LKNoteIndexPath> nearby;
    if (!visibleRect.isEmpty()) {
        // The visible notes come first and are marked as on screen. A row that reaches into the
        // nearby area appears in both lists, but the second call finds its cells already made and
        // leaves their mark alone.
        visible = notesInRect(visibleRect);
        const std::vector<LKNoteIndexPath> made = makeCellsForNotes(visible, allFacets, true);
        updatePositionsOfCellsForNotes(made, true);
        updateTransformOfCellsForNotes(made, true);

        nearby = sortedUnion(notesInRect(visibleRect.translated(0, -visibleRect.height())),
                             notesInRect(QRectF(visibleRect.x(), visibleRect.bottom(), visibleRect.width(),
                                                visibleRect.height())));
        const std::vector<LKNoteIndexPath> madeNearby = makeCellsForNotes(nearby, allFacets, false);
        updatePositionsOfCellsForNotes(madeNearby, false);
        updateTransformOfCellsForNotes(madeNearby, false);
    }

    const std::vector<LKNoteIndexPath> rendered = sortedUnion(visible, nearby);
    std::vector<LKNoteIndexPath> gone;
    // Takes the notes of the last pass that are not rendered now. If notes 0 to 11 were rendered
    // before and 4 to 15 are now, notes 0 to 3 lose their cells, and 4 to 11 keep theirs without
    // being made again.
    std::set_difference(m_lastRenderedNotes.begin(), m_lastRenderedNotes.end(), rendered.begin(),
                        rendered.end(), std::back_inserter(gone), pathLess);
    removeCellsForNotes(gone);
    m_lastRenderedNotes = rendered;

    layoutBoxHeaderLayers();
    layoutRowLayers();
    m_inLayoutPass = false;
}

void LKNoteCollectionView::updateLayoutData()
{
    // Besides saving work, this return ends a loop of calls: updateContentSize below calls
    // calculateContentSize, which calls this method again.
    if (!m_layout.layoutDataNeedsUpdate())
        return;
    // In Spread the places depend on the number of facets, so unknown counts must be filled in
    // before the layout is calculated.
    if (viewMode() == LKNoteCollectionViewMode::Spread)
        askUnknownFacetCounts();
    if (m_layout.updateLayoutData()) {
        // A new number of notes a row: every stack back to rest.
        unflapCells();
        unsquashCells();
        unflipCells();
    }
    // Exposure compares neighbours in a row and therefore needs the row indexes that have just
    // been updated.
    updateExposureOfNotes();
    updateContentSize();
    // Only notes with cells have anything to move.
    updatePositionsOfCellsForNotes(m_lastRenderedNotes, true);
}

QSizeF LKNoteCollectionView::calculateContentSize()
{
    // The reload has to come before the layout data, or the size would be worked out from the old
    // notes.
    if (m_needsReload)
        reloadData();
    updateLayoutData();
    return m_layout.calculateContentSize();
}

void LKNoteCollectionView::updateContentSize()
{
    // Without a data source, or while it cannot yet give a number, the count is taken as 0. The
    // frame is then changed only if the layout holds no boxes either, so a grid with content keeps
    // its size while its source is loading.
    const std::size_t reported =
        m_dataSource ? m_dataSource->numberOfBoxesInNoteCollectionView(*this).value_or(0) : 0;
    // Until the boxes are loaded the content is not known.
    if (reported != numberOfBoxes())
        return;
    const QSizeF size = calculateContentSize();
    // Content may widen the frame but not narrow it, so the grid still fills the viewport when its
    // rows are short. Narrowing happens in followViewportWidth.
    setFrame(QRectF(frame().topLeft(), QSizeF(std::max(size.width(), frame().width()), size.height())));
}

// Content ------------------------------------------------------------------------------

std::vector<std::size_t> LKNoteCollectionView::facetCountsOfBox(std::size_t box)
{
    // The data source is used without a check here and in knownFacetCountsOfBox, so callers must
    // make sure there is one.
    const std::size_t count = m_dataSource->numberOfNotesInBox(*this, box);
    // Stacked, a note's place does not depend on its facets: they are asked
    // for the notes given cards (makeCellsForNotes), so that showing a box
    // costs its screen, not its notes.
    if (viewMode() == LKNoteCollectionViewMode::Stacked)
        return std::vector<std::size_t>(count, LKNoteCollectionNote::UnknownFacetCount);
    return knownFacetCountsOfBox(box, count);
}

std::vector<std::size_t> LKNoteCollectionView::knownFacetCountsOfBox(std::size_t box, std::size_t count)
{
    // The answer for the whole box is taken only if it has exactly one count per note. For a box
    // of 5 notes, an answer of 4 counts is dropped and the 5 notes are asked one by one, since the
    // counts could not be matched to notes.
    if (std::optional<std::vector<std::size_t>> counts = m_dataSource->facetCountsInBox(*this, box);
        counts && counts->size() == count)
        return std::move(*counts);
    std::vector<std::size_t> counts(count);
    for (std::size_t i = 0; i < count; ++i)
        counts[i] = m_dataSource->numberOfFacetsAtNoteIndexPath(*this, IndexPath{box, i});
    return counts;
}

void LKNoteCollectionView::askUnknownFacetCounts()
{
    if (!m_dataSource)
        return;
    for (std::size_t b = 0; b < numberOfBoxes(); ++b) {
        std::vector<LKNoteCollectionNote> &notes = *m_layout.notesOfBox(b);
        // A box whose counts are all known costs no question to the data source. In the other
        // boxes only the unknown counts are filled in; a count that is already known stays, even
        // if the new answer differs.
        if (std::all_of(notes.cbegin(), notes.cend(),
                        [](const LKNoteCollectionNote &n) { return n.knowsNumberOfFacets(); }))
            continue;
        const std::vector<std::size_t> counts = knownFacetCountsOfBox(b, notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (!notes[i].knowsNumberOfFacets())
                notes[i].numberOfFacets = counts[i];
    }
}

void LKNoteCollectionView::reloadData()
{
    // Lowered before the data source is asked: a request for another reload made during the
    // questions then raises the flag again and is not lost.
    m_needsReload = false;
    // New notes: nothing selected, nothing held for later.
    m_selection.forget();
    forgetNotePaths();
    // The notes hold the view's only pointers to their cells. This loop must run over the old
    // boxes before m_layout.reloadData replaces them, or the old cards would stay in the grid with
    // nothing left to remove them by.
    for (std::size_t b = 0; b < numberOfBoxes(); ++b)
        removeCellsForBox(b);
    m_lastRenderedNotes.clear();
    std::vector<std::vector<std::size_t>> boxes;
    if (m_dataSource) {
        const std::size_t count = m_dataSource->numberOfBoxesInNoteCollectionView(*this).value_or(0);
        boxes.reserve(count);
        for (std::size_t b = 0; b < count; ++b)
            boxes.push_back(facetCountsOfBox(b));
    }
    m_layout.reloadData(boxes);
    reloadAllBoxHeaders();
    m_layout.setLayoutDataNeedsUpdate(true);
    updateFocusPolicy();
    updateLayout();
}

void LKNoteCollectionView::reloadBox(std::size_t box)
{
    reloadBoxes({box});
}

// Indexes past the last box are skipped, and if none is left nothing is marked for layout.
// m_lastRenderedNotes may keep paths to notes that a reloaded box no longer has; the methods that
// walk it look each path up again and pass over missing notes.
void LKNoteCollectionView::reloadBoxes(const std::vector<std::size_t> &boxes)
{
    if (!m_dataSource)
        return;
    bool reloaded = false;
    for (const std::size_t box : boxes) {
        if (box >= numberOfBoxes())
            continue;
        // The cells have to go while the old notes still point to them; the next line but one pass
        // makes new ones for what is visible.
        removeCellsForBox(box);
        m_layout.reloadBox(box, facetCountsOfBox(box));
        reloadHeaderForBox(box);
        reloaded = true;
    }
    if (!reloaded)
        return;
    // The boxes' notes are new: their selection is gone; the other boxes'
    // notes stay where they were.
    m_selection.forgetBoxes(boxes);
    forgetNotePaths();
    m_layout.setLayoutDataNeedsUpdate(true);
    updateFocusPolicy();
    updateLayout();
}

// The indexes are final positions, and the data source must already count the new boxes, since box
// k is asked for by that index. Ascending order makes this work: with 2 boxes and indexes 3, 1, 1,
// box 1 is inserted first, giving 3 boxes, and then 3 is valid as the new end. Shifting the
// rendered paths along keeps the next pass from taking cells away from the wrong box.
void LKNoteCollectionView::insertBoxesAtIndexes(const std::vector<std::size_t> &indexes)
{
    if (m_dataSource) {
        std::vector<std::size_t> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (const std::size_t k : sorted) {
            // Past the end at its turn: nothing to insert before.
            if (k > numberOfBoxes())
                continue;
            m_layout.insertBox(k, facetCountsOfBox(k));
            // The notes with cells in the boxes below moved down a box.
            for (LKNoteIndexPath &path : m_lastRenderedNotes)
                if (path.box >= k)
                    ++path.box;
            reloadHeaderForBox(k);
        }
        // The boxes below moved down: selected paths are read again.
        m_selection.readFromNotes();
        forgetNotePaths();
    }
    m_layout.setLayoutDataNeedsUpdate(true);
    updateLayout();
}

// The note itself stays: it keeps its flip, squash and selection state, and cells made later take
// these over. A raised card does not stay raised, because that state lives in the cell. The facet
// count is asked at once, in Stacked mode too.
void LKNoteCollectionView::reloadNotesAtIndexPaths(const QList<IndexPath> &notePaths)
{
    for (const IndexPath &path : notePaths) {
        LKNoteCollectionNote *note = noteAtIndexPath(path);
        if (!note)
            continue;
        removeCells(*note);
        note->numberOfFacets = m_dataSource ? m_dataSource->numberOfFacetsAtNoteIndexPath(*this, path) : 0;
    }
    m_layout.setLayoutDataNeedsUpdate(true);
}

void LKNoteCollectionView::reloadHeaderForBox(std::size_t box)
{
    if (box >= numberOfBoxes())
        return;
    const LKNoteCollectionBox &stored = m_layout.boxes()[box];
    // The stored texts are the fallback. An answer without a value keeps the text the box has,
    // while an empty string is a real answer and replaces it.
    QString title = stored.title;
    QString infoString = stored.infoString;
    if (m_dataSource) {
        if (std::optional<QString> answer = m_dataSource->titleForBox(*this, box))
            title = *answer;
        if (std::optional<QString> answer = m_dataSource->infoStringForBox(*this, box))
            infoString = *answer;
    }
    m_layout.setBoxTexts(box, title, infoString);
    // A box outside the rendered area has no header layer. Its texts are still stored in the
    // layout, where layoutBoxHeaderLayers picks them up when the layer is made.
    if (LKNoteCollectionViewBoxHeaderLayer *header = boxHeaderLayerForBoxAtIndex(box)) {
        header->setTitle(title);
        header->setInfoString(infoString);
    }
}

void LKNoteCollectionView::reloadAllBoxHeaders()
{
    for (std::size_t b = 0; b < numberOfBoxes(); ++b)
        reloadHeaderForBox(b);
}

QString LKNoteCollectionView::titleForBox(std::size_t box) const
{
    return box < numberOfBoxes() ? m_layout.boxes()[box].title : QString();
}

// Queries ------------------------------------------------------------------------------

std::vector<LKNoteCollectionRowIndex> LKNoteCollectionView::rowIndexesInRect(const QRectF &rect)
{
    std::vector<LKNoteCollectionRowIndex> rows;
    const auto [firstBox, endBox] = m_layout.boxesInRect(rect);
    for (std::size_t b = firstBox; b < endBox; ++b) {
        const auto [first, end] = m_layout.rowsInRect(b, rect);
        for (std::size_t r = first; r < end; ++r)
            rows.push_back({b, r});
    }
    return rows;
}

// Returns nothing while headers are switched off, which makes layoutBoxHeaderLayers remove the
// header layers it still has.
std::vector<std::size_t> LKNoteCollectionView::boxHeaderIndexesInRect(const QRectF &rect)
{
    std::vector<std::size_t> boxes;
    if (!showBoxHeaders())
        return boxes;
    const auto [firstBox, endBox] = m_layout.boxesInRect(rect);
    for (std::size_t b = firstBox; b < endBox; ++b)
        if (LKNoteCollectionLayout::meets(m_layout.rectForHeaderInBox(b), rect))
            boxes.push_back(b);
    return boxes;
}

// Takes whole rows: a note counts even if the rectangle meets its row but not the note itself. The
// result is sorted by box and note without duplicates, as the set operations in layoutPass
// require.
std::vector<LKNoteIndexPath> LKNoteCollectionView::notesInRect(const QRectF &rect)
{
    std::vector<LKNoteIndexPath> notes;
    const auto [firstBox, endBox] = m_layout.boxesInRect(rect);
    for (std::size_t b = firstBox; b < endBox; ++b) {
        const auto [firstRow, endRow] = m_layout.rowsInRect(b, rect);
        // rowsInRect gives an end one past the last row, while notesInRows wants the last row
        // itself. An empty range must be left out before the subtraction, since an endRow of 0
        // would wrap round to a huge number.
        if (firstRow >= endRow)
            continue;
        const auto [first, end] = m_layout.notesInRows(b, firstRow, endRow - 1);
        for (std::size_t n = first; n < end; ++n)
            notes.push_back({b, n});
    }
    return notes;
}

std::vector<LKNoteIndexPath> LKNoteCollectionView::notesInRow(std::size_t row, std::size_t box) const
{
    std::vector<LKNoteIndexPath> notes;
    if (box >= numberOfBoxes() || row >= m_layout.boxes()[box].numberOfRows ||
        m_layout.boxes()[box].notes.empty())
        return notes;
    const auto [first, end] = m_layout.notesInRows(box, row, row);
    for (std::size_t n = first; n < end; ++n)
        notes.push_back({box, n});
    return notes;
}

LKNoteCollectionNote *LKNoteCollectionView::noteAtIndexPath(const IndexPath &path)
{
    // An empty path stands for the very first note. A path with a box or note index of NotFound
    // gives null instead. The pointer leads into the layout's own list of notes, so it must not be
    // kept across a reload or an insertion.
    if (path.length() == 0)
        return m_layout.noteAtIndexPath(LKNoteIndexPath{0, 0});
    const quint64 box = path.indexAtPosition(0);
    const quint64 note = path.indexAtPosition(1);
    if (box == IndexPath::NotFound || note == IndexPath::NotFound)
        return nullptr;
    return m_layout.noteAtIndexPath(LKNoteIndexPath{box, note});
}

// The layout narrows the search to one row, and the cells of that row then decide by their real,
// turned shape. Notes without cells cannot be hit.
std::optional<LKNoteIndexPath> LKNoteCollectionView::noteAtPoint(const QPointF &point)
{
    const LKNoteCollectionHit hit = m_layout.boxIndexAndRowIndexForPoint(point);
    if (hit.box == LKNoteCollectionLayout::NotFound)
        return std::nullopt;
    const std::vector<LKNoteIndexPath> row = notesInRow(hit.row, hit.box);
    // Upright notes on any of their cards, front to back.
    for (const LKNoteIndexPath &path : row) {
        const LKNoteCollectionNote *note = noteAtIndexPath(path);
        if (note->isFlipped)
            continue;
        for (LKNoteCollectionViewCell *cell : note->cells)
            if (cell->hitTest(point))
                return path;
    }
    if (viewMode() == LKNoteCollectionViewMode::Spread)
        return std::nullopt;
    // A flipped note on its back card only, the rear-most first.
    for (auto it = row.rbegin(); it != row.rend(); ++it) {
        // Walking backwards matches the stacking: among flipped notes the last one of the row has
        // the highest z position, so the first hit is the card lying on top.
        const LKNoteCollectionNote *note = noteAtIndexPath(*it);
        if (note->isFlipped && !note->cells.empty() && note->cells.back()->hitTest(point))
            return *it;
    }
    return std::nullopt;
}

LKNoteCollectionViewCell *LKNoteCollectionView::facetCellAtIndexPath(const IndexPath &cellPath)
{
    const LKNoteCollectionNote *note = noteAtIndexPath(cellPath);
    const quint64 facet = cellPath.indexAtPosition(2);
    // The limit is the number of cells made so far, not the number of facets. A stacked note with
    // 5 facets of which only the front card exists gives null for facet 1.
    if (!note || facet >= note->cells.size())
        return nullptr;
    return note->cells[facet];
}

std::vector<LKNoteCollectionViewCell *> LKNoteCollectionView::noteCellsAtIndexPath(const IndexPath &notePath)
{
    const LKNoteCollectionNote *note = noteAtIndexPath(notePath);
    return note ? note->cells : std::vector<LKNoteCollectionViewCell *>();
}

std::vector<LKNoteIndexPath> LKNoteCollectionView::allNotes() const
{
    std::vector<LKNoteIndexPath> notes;
    for (const LKNoteCollectionBox &box : m_layout.boxes())
        for (std::size_t n = 0; n < box.notes.size(); ++n)
            notes.push_back({box.index, n});
    return notes;
}

// Cells ----------------------------------------------------------------------------------

std::vector<LKNoteIndexPath>
LKNoteCollectionView::makeCellsForNotes(const std::vector<LKNoteIndexPath> &notes, bool allFacets,
                                        bool highPriority)
{
    // Collects the notes that received at least one new cell. Notes that already had enough cells,
    // or for which the data source gave none, are not reported.
    std::vector<LKNoteIndexPath> changed;
    if (!m_dataSource)
        return changed;
    const bool spread = viewMode() == LKNoteCollectionViewMode::Spread;
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    for (const LKNoteIndexPath &path : notes) {
        LKNoteCollectionNote *note = noteAtIndexPath(path);
        if (!note)
            continue;
        // Stacked boxes are loaded with unknown counts, so this is where a note's count is first
        // asked, when it is about to get a card.
        if (!note->knowsNumberOfFacets())
            note->numberOfFacets =
                m_dataSource->numberOfFacetsAtNoteIndexPath(*this, IndexPath{path.box, path.note});
        // With allFacets false, one existing cell is enough. With it true, the missing ones are
        // added: a note with 5 facets and 1 cell gets facets 1 to 4, and its front card is kept.
        if (!note->cells.empty() && (!allFacets || note->cells.size() >= note->numberOfFacets))
            continue;
        std::vector<LKNoteCollectionViewCell *> cells = note->cells;
        if (!cells.empty())
            cells.back()->setIsAtBack(false);
        // A note with no facets gets no cell, even when just the front card is wanted.
        const std::size_t end =
            allFacets ? note->numberOfFacets : std::min<std::size_t>(1, note->numberOfFacets);
        for (std::size_t f = cells.size(); f < end; ++f) {
            std::unique_ptr<LKNoteCollectionViewCell> cell =
                m_dataSource->cellAtIndexPath(*this, IndexPath{path.box, path.note, f});
            // No cell for this facet: none for the facets after it either,
            // so that cell i stays the cell of facet i.
            if (!cell)
                break;
            cell->setFlipped(note->isFlipped);
            cell->setIsOnScreen(highPriority);
            // Drawing in the background is ruled out in one case: when all the facets of a note
            // are made in Stacked mode.
            cell->setCanDrawInBackground(!allFacets || spread);
            cell->setSelectionState(note->selectionState);
            cell->setNoteHasMultipleFacets(f == 0 && (note->numberOfFacets > 1 || spread));
            cell->setIsInSpreadMode(spread);
            cell->setIsFirstInNote(f == 0);
            cell->setDelegate(this);
            // The root layer takes ownership; the vector keeps the plain pointer that addSublayer
            // returns.
            cells.push_back(
                static_cast<LKNoteCollectionViewCell *>(rootLayer()->addSublayer(std::move(cell))));
        }
        if (cells == note->cells)
            continue;
        const std::size_t firstNew = note->cells.size();
        // The new list must be in the note before the next calls: updateCells marks the last cell
        // as the back one, and stackedZPosition divides by the number of cells.
        note->cells = std::move(cells);
        updateCells(*note);
        // A new cell takes its place and turn before it is first drawn: it
        // has no earlier picture to move from.
        placeCells(path, *note);
        turnCells(path, *note);
        for (std::size_t f = firstNew; f < note->cells.size(); ++f)
            note->cells[f]->display();
        changed.push_back(path);
    }
    return changed;
}

void LKNoteCollectionView::removeCells(LKNoteCollectionNote &note)
{
    // The delegate is cleared first, so that a cell on its way out no longer asks the view
    // anything. The list is emptied at the end because its pointers must not be used once the
    // layers have left the grid.
    for (LKNoteCollectionViewCell *cell : note.cells) {
        cell->setDelegate(nullptr);
        cell->removeFromSuperlayer();
    }
    note.cells.clear();
}

void LKNoteCollectionView::removeCellsForNotes(const std::vector<LKNoteIndexPath> &notes)
{
    if (notes.empty())
        return;
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    for (const LKNoteIndexPath &path : notes)
        if (LKNoteCollectionNote *note = noteAtIndexPath(path))
            removeCells(*note);
}

void LKNoteCollectionView::removeCellsForBox(std::size_t box)
{
    if (box >= numberOfBoxes())
        return;
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    for (LKNoteCollectionNote &note : *m_layout.notesOfBox(box))
        if (!note.cells.empty())
            removeCells(note);
}

double LKNoteCollectionView::stackedZPosition(const LKNoteCollectionNote &note, std::size_t facet) const
{
    // Upright notes: the first of the row in front. Notes laid forward lie
    // over the ones laid forward before them. Within a note, front to back.
    const auto perRow = static_cast<double>(maximumNotesPerRow());
    // In a row of 4, the note at place 1 has base 3 when upright and 6 when flipped. The lowest
    // flipped base is 5 and the highest upright one 4, so flipped notes lie over all upright ones.
    const auto place = static_cast<double>(note.indexInRow);
    const double base = note.isFlipped ? perRow + 1 + place : perRow - place;
    // The amount taken off stays below 1, so a note's cards never reach the base of the note
    // behind it. Three cards on base 3 get 3, 2.75 and 2.5, while the next upright note starts at
    // 2.
    return base - static_cast<double>(facet) / static_cast<double>(note.cells.size() + 1);
}

void LKNoteCollectionView::placeCells(const LKNoteIndexPath &path, LKNoteCollectionNote &note)
{
    const bool spread = viewMode() == LKNoteCollectionViewMode::Spread;
    for (std::size_t i = 0; i < note.cells.size(); ++i) {
        const std::optional<LKCellPlacement> placement = CellTransforms::placementOfCell(m_layout, path, i);
        // Cells without a placement, and those after them, keep the bounds and position they have.
        if (!placement)
            return;
        LKNoteCollectionViewCell *cell = note.cells[i];
        cell->setBounds(placement->bounds);
        cell->setPosition(placement->position);
        cell->setZPosition(spread ? placement->zPosition.value_or(0) : stackedZPosition(note, i));
    }
}

void LKNoteCollectionView::turnCells(const LKNoteIndexPath &, LKNoteCollectionNote &note)
{
    const bool spread = viewMode() == LKNoteCollectionViewMode::Spread;
    const QSizeF cellSize(noteWidth(), noteHeight());
    for (std::size_t i = 0; i < note.cells.size(); ++i) {
        LKNoteCollectionViewCell *cell = note.cells[i];
        cell->setTransform(CellTransforms::transformOfCell(
            m_transformParameters, viewMode(), maximumNotesPerRow(), cellSize, note, i, cell->flappedUp()));
        // The z position is set again here because flipping a note changes its base, and a flip
        // leads to this method and not to placeCells.
        if (!spread)
            cell->setZPosition(stackedZPosition(note, i));
    }
}

void LKNoteCollectionView::updatePositionsOfCellsForNotes(const std::vector<LKNoteIndexPath> &notes,
                                                          bool animated)
{
    if (notes.empty())
        return;
    // The transaction covers the whole list, so the notes move together. Without animation,
    // actions are disabled, and cells coming in off screen do not glide to their places.
    LKLayerTransaction::Scope transaction(environment());
    if (animated)
        LKLayerTransaction::setAnimationDuration(environment(), CellTransforms::PositionAnimationDuration);
    else
        LKLayerTransaction::setDisableActions(environment(), true);
    for (const LKNoteIndexPath &path : notes)
        if (LKNoteCollectionNote *note = noteAtIndexPath(path))
            placeCells(path, *note);
}

void LKNoteCollectionView::updateTransformOfCellsForNotes(const std::vector<LKNoteIndexPath> &notes,
                                                          bool animated)
{
    if (notes.empty())
        return;
    LKLayerTransaction::Scope transaction(environment());
    if (animated)
        LKLayerTransaction::setAnimationDuration(environment(), CellTransforms::TransformAnimationDuration);
    else
        LKLayerTransaction::setDisableActions(environment(), true);
    for (const LKNoteIndexPath &path : notes)
        if (LKNoteCollectionNote *note = noteAtIndexPath(path))
            turnCells(path, *note);
}

// Cells go before the layout is emptied, since its notes are the way to find them. The reload flag
// is not raised, so the grid stays empty until a reload is asked for.
void LKNoteCollectionView::removeAllSublayers()
{
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    for (std::size_t b = 0; b < numberOfBoxes(); ++b)
        removeCellsForBox(b);
    m_layout.reloadData({});
    m_lastRenderedNotes.clear();
    for (LKNoteCollectionViewBoxHeaderLayer *header : m_boxHeaderLayers) {
        header->setDelegate(nullptr);
        header->removeFromSuperlayer();
    }
    m_boxHeaderLayers.clear();
    for (LKNoteCollectionViewRowLayer *row : m_rowLayers) {
        row->setDelegate(nullptr);
        row->removeFromSuperlayer();
    }
    m_rowLayers.clear();
}

// Gives up the cells one screen above and below and keeps the visible ones. The next layout pass
// makes the others again, as they are no longer listed as rendered.
void LKNoteCollectionView::didReceiveMemoryWarning()
{
    const std::vector<LKNoteIndexPath> visible = notesInRect(visibleDocumentRect());
    std::vector<LKNoteIndexPath> others;
    std::set_difference(m_lastRenderedNotes.begin(), m_lastRenderedNotes.end(), visible.begin(),
                        visible.end(), std::back_inserter(others), pathLess);
    removeCellsForNotes(others);
    m_lastRenderedNotes = visible;
}

// Note state ----------------------------------------------------------------------------

void LKNoteCollectionView::updateCells(LKNoteCollectionNote &note)
{
    for (std::size_t i = 0; i < note.cells.size(); ++i) {
        LKNoteCollectionViewCell *cell = note.cells[i];
        // The last cell is the back one. In a note with a single cell the same card is both front
        // and back.
        cell->setIsAtBack(i + 1 == note.cells.size());
        cell->setIsExposed(note.isExposed);
        cell->setIsSquashed(note.squashFactor != 0.0);
        cell->setFlipped(note.isFlipped);
        cell->setSelectionState(note.selectionState);
    }
}

// Changes the state and the cells' flags but not their transform. Callers follow it with
// updateTransformOfCellsForNotes to make the flip visible, as unflipCells does.
void LKNoteCollectionView::setNoteIsFlipped(LKNoteCollectionNote &note, bool flipped)
{
    if (note.isFlipped == flipped)
        return;
    note.isFlipped = flipped;
    updateCells(note);
}

void LKNoteCollectionView::setNoteSquashFactor(LKNoteCollectionNote &note, double factor)
{
    if (note.squashFactor == factor)
        return;
    note.squashFactor = factor;
    updateCells(note);
}

void LKNoteCollectionView::setNoteIsExposed(LKNoteCollectionNote &note, bool exposed)
{
    if (note.isExposed == exposed)
        return;
    note.isExposed = exposed;
    updateCells(note);
}

void LKNoteCollectionView::setNoteSelectionState(LKNoteCollectionNote &note, int state)
{
    if (note.selectionState == state)
        return;
    note.selectionState = state;
    updateCells(note);
}

bool LKNoteCollectionView::noteIsFlapped(const LKNoteCollectionNote &note)
{
    return std::any_of(note.cells.begin(), note.cells.end(),
                       [](const LKNoteCollectionViewCell *cell) { return cell->flappedUp(); });
}

// Resets and exposure -----------------------------------------------------------------

void LKNoteCollectionView::updateExposureOfNotes()
{
    // A note counts as exposed when no neighbour lying the same way covers it. In a row of three
    // upright notes only the first is exposed; with all three flipped, only the last. With
    // upright, upright, flipped, all three are, because the middle one differs from its next
    // neighbour. A note alone in its row is exposed.
    const std::size_t perRow = maximumNotesPerRow();
    const std::size_t boxes = numberOfBoxes();
    for (std::size_t b = 0; b < boxes; ++b) {
        const std::size_t count = m_layout.boxes()[b].notes.size();
        for (std::size_t i = 0; i < count; ++i) {
            LKNoteCollectionNote &note = *m_layout.noteAtIndexPath({b, i});
            // Neighbours count within the same row. With 4 notes a row, note 3 has no next
            // neighbour even if note 4 exists, because note 4 starts the next row.
            const bool hasPrevious = note.indexInRow != 0 && i > 0;
            const bool hasNext = i + 1 < count && note.indexInRow + 1 < perRow;
            const bool flipped = note.isFlipped;
            bool exposed = true;
            if (hasPrevious && hasNext) {
                const bool previous = m_layout.noteAtIndexPath({b, i - 1})->isFlipped;
                const bool next = m_layout.noteAtIndexPath({b, i + 1})->isFlipped;
                exposed = flipped != previous || flipped != next;
            } else if (hasPrevious) {
                exposed = flipped || m_layout.noteAtIndexPath({b, i - 1})->isFlipped;
            } else if (hasNext) {
                exposed = !flipped || !m_layout.noteAtIndexPath({b, i + 1})->isFlipped;
            }
            setNoteIsExposed(note, exposed);
        }
    }
}

// The state is reset for all notes in the grid, but only those with cells in the rendered area are
// turned. A note that comes into view later gets its transform from the reset state when its cell
// is made.
void LKNoteCollectionView::unflipCells()
{
    for (std::size_t b = 0; b < numberOfBoxes(); ++b) {
        const std::size_t count = m_layout.boxes()[b].notes.size();
        for (std::size_t n = 0; n < count; ++n)
            setNoteIsFlipped(*m_layout.noteAtIndexPath({b, n}), false);
    }
    updateTransformOfCellsForNotes(notesWithCellsIn(renderedRect()), true);
}

std::vector<LKNoteIndexPath> LKNoteCollectionView::notesWithCellsIn(const QRectF &rect)
{
    // The notes come straight from the layout, so each path names an existing note and the lookup
    // needs no null check.
    std::vector<LKNoteIndexPath> notes = notesInRect(rect);
    std::erase_if(notes,
                  [this](const LKNoteIndexPath &path) { return noteAtIndexPath(path)->cells.empty(); });
    return notes;
}

void LKNoteCollectionView::unsquashCells()
{
    std::vector<LKNoteIndexPath> changed;
    for (const LKNoteIndexPath &path : notesInRect(renderedRect())) {
        LKNoteCollectionNote &note = *noteAtIndexPath(path);
        if (note.squashFactor != 0.0) {
            setNoteSquashFactor(note, 0.0);
            changed.push_back(path);
        }
    }
    // Only the notes that changed turn: the others would get the turn
    // they have.
    updateTransformOfCellsForNotes(changed, true);
}

void LKNoteCollectionView::unflapCells()
{
    std::vector<LKNoteIndexPath> lowered;
    for (const LKNoteIndexPath &path : notesInRect(visibleDocumentRect())) {
        bool any = false;
        // A lowered flag alone moves nothing: turnCells reads flappedUp when it calculates the
        // transform, so the notes are collected here and turned together afterwards.
        for (LKNoteCollectionViewCell *cell : noteAtIndexPath(path)->cells) {
            if (cell->flappedUp()) {
                cell->setFlappedUp(false);
                any = true;
            }
        }
        if (any)
            lowered.push_back(path);
    }
    // Scrolling calls this method constantly. When nothing was raised, neither a transaction nor a
    // delayed removal is started.
    if (lowered.empty())
        return;
    updateTransformOfCellsForNotes(lowered, true);
    // After the lowering animation the hidden cards go.
    environment().scheduler().schedule(
        RemoveHiddenCellsDelay, [this] { removeHiddenCells(); }, FireMode::Common, this,
        QStringLiteral("removeHiddenCells"));
}

void LKNoteCollectionView::removeHiddenCells()
{
    // The mode may have changed since this was scheduled, and in Spread all the cards are in view.
    if (viewMode() == LKNoteCollectionViewMode::Spread)
        return;
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    for (const LKNoteIndexPath &path : m_lastRenderedNotes) {
        LKNoteCollectionNote *note = noteAtIndexPath(path);
        // A card may have been raised again during the delay, so the note's state is checked now
        // and such a note keeps its cards.
        if (!note || note->cells.size() < 2 || noteIsFlapped(*note))
            continue;
        for (std::size_t i = 1; i < note->cells.size(); ++i) {
            note->cells[i]->setDelegate(nullptr);
            note->cells[i]->removeFromSuperlayer();
        }
        // The front card keeps its z position, since facet 0 has nothing taken off its base.
        // updateCells then marks it as the back card too.
        note->cells.resize(1);
        updateCells(*note);
    }
}

// Trays and headers ------------------------------------------------------------------------

void LKNoteCollectionView::layoutRowLayers()
{
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    const std::vector<LKNoteCollectionRowIndex> needed = rowIndexesInRect(renderedRect());
    // Slot i belongs to needed[i]. Layers that already show a needed row keep it; a layer whose
    // row has left, or a second one for the same row, becomes spare and is given a missing row
    // before any new layer is made.
    std::vector<LKNoteCollectionViewRowLayer *> inUse(needed.size(), nullptr);
    std::vector<LKNoteCollectionViewRowLayer *> spare;
    for (LKNoteCollectionViewRowLayer *layer : m_rowLayers) {
        const LKNoteCollectionRowIndex shown{layer->box(), layer->row()};
        const auto found = std::find(needed.begin(), needed.end(), shown);
        const auto slot = static_cast<std::size_t>(found - needed.begin());
        if (found != needed.end() && !inUse[slot])
            inUse[slot] = layer;
        else
            spare.push_back(layer);
    }
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (inUse[i])
            continue;
        if (!spare.empty()) {
            inUse[i] = spare.back();
            spare.pop_back();
        } else {
            auto layer = std::make_unique<LKNoteCollectionViewRowLayer>(environment());
            layer->setDelegate(this);
            // Trays lie behind the cards, whose stacked z positions are above 0, and in front of
            // the headers at -200.
            layer->setZPosition(-100);
            inUse[i] =
                static_cast<LKNoteCollectionViewRowLayer *>(rootLayer()->insertSublayer(std::move(layer), 0));
        }
        inUse[i]->setBoxAndRow(needed[i].box, needed[i].row);
    }
    for (LKNoteCollectionViewRowLayer *layer : spare) {
        layer->setDelegate(nullptr);
        layer->removeFromSuperlayer();
    }
    const LKNoteCollectionLayoutMetrics &m = metrics();
    const QRectF grid(QPointF(0, 0), frame().size());
    for (LKNoteCollectionViewRowLayer *layer : inUse) {
        const std::size_t row = layer->row();
        const std::size_t box = layer->box();
        const QRectF rowRect = m_layout.rectForRow(row, box);
        const bool first = row == 0;
        const bool last = row + 1 == numberOfRowsInBox(box);
        // The outer rows of a box use its margins, the inner edges the row padding. For a first
        // row at y 100, 50 high, with a top margin of 20 and padding of 10 below, the tray starts
        // at y 80 and is 80 high.
        const double above = first ? m.rowMarginTop : m.rowPadding;
        const double below = last ? m.rowMarginBottom : m.rowPadding;
        const QRectF rect = gridrects::integral(
            QRectF(grid.x(), rowRect.y() - above, grid.width(), rowRect.height() + above + below));
        layer->setPosition(rect.topLeft());
        // The row's rectangle is passed in the tray's own coordinates. In the example above it
        // starts 20 below the tray's top edge.
        layer->setTray(rect.size(), first, last, rowRect.translated(-rect.topLeft()));
    }
    m_rowLayers = std::move(inUse);
}

void LKNoteCollectionView::layoutBoxHeaderLayers()
{
    LKLayerTransaction::Scope transaction(environment());
    LKLayerTransaction::setDisableActions(environment(), true);
    const std::vector<std::size_t> needed = boxHeaderIndexesInRect(renderedRect());
    std::vector<LKNoteCollectionViewBoxHeaderLayer *> inUse;
    for (LKNoteCollectionViewBoxHeaderLayer *layer : m_boxHeaderLayers) {
        // A header layer is bound to its box when it is made, so unlike trays it is not reused for
        // another box but removed.
        if (std::find(needed.begin(), needed.end(), layer->box()) != needed.end()) {
            inUse.push_back(layer);
        } else {
            layer->setDelegate(nullptr);
            layer->removeFromSuperlayer();
        }
    }
    for (const std::size_t box : needed) {
        const bool shown =
            std::any_of(inUse.begin(), inUse.end(), [box](const auto *layer) { return layer->box() == box; });
        if (shown)
            continue;
        auto layer = std::make_unique<LKNoteCollectionViewBoxHeaderLayer>(environment(), box);
        layer->setDelegate(this);
        layer->setZPosition(-200);
        inUse.push_back(static_cast<LKNoteCollectionViewBoxHeaderLayer *>(
            rootLayer()->insertSublayer(std::move(layer), 0)));
    }
    for (LKNoteCollectionViewBoxHeaderLayer *layer : inUse) {
        const QRectF rect = m_layout.rectForHeaderInBox(layer->box());
        layer->setBounds(QRectF(QPointF(0, 0), rect.size()));
        layer->setPosition(rect.topLeft());
        // The texts are set in each pass because a box index can change its meaning: after a box
        // is inserted at 1, the layer for index 1 belongs to the new box and the old texts have
        // moved on to index 2.
        const LKNoteCollectionBox &box = m_layout.boxes()[layer->box()];
        layer->setTitle(box.title);
        layer->setInfoString(box.infoString);
    }
    m_boxHeaderLayers = std::move(inUse);
}

// Returns null for a box whose header is not currently laid out, which callers must expect.
LKNoteCollectionViewBoxHeaderLayer *LKNoteCollectionView::boxHeaderLayerForBoxAtIndex(std::size_t box) const
{
    for (LKNoteCollectionViewBoxHeaderLayer *layer : m_boxHeaderLayers)
        if (layer->box() == box)
            return layer;
    return nullptr;
}

} // namespace lk
