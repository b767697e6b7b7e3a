/*
 * Shows the source list as a tree and turns mouse, key and drag events into selection changes,
 * handler calls or questions to LKCasesSourceListModel. Drag and drop events go through
 * validate(), which finds the place under the pointer, tells the model where the drag comes from
 * and asks it for the operation; dragMoveEvent keeps the answer as m_dropIndicator, which
 * paintEvent draws over the rows. The selection model applies a change silently, trims it with the
 * filter and then signals the difference itself.
 */
#include "mainwindow/LKCasesOutlineView.h"

#include "mainwindow/LKCasesSourceListModel.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QSignalBlocker>

namespace lk {

using namespace sourcelist;

LKCasesSelectionModel::LKCasesSelectionModel(QAbstractItemModel *model, Filter filter, QObject *parent)
    : QItemSelectionModel(model, parent), m_filter(std::move(filter))
{
}

// The base class works out the proposal, because toggles and ranges depend on what is already
// selected. Its own signal would carry the unfiltered rows, so it is blocked, and the difference
// between the rows before and after is signalled once the blocker is gone.
void LKCasesSelectionModel::select(const QItemSelection &selection,
                                   QItemSelectionModel::SelectionFlags command)
{
    const QModelIndexList before = selectedRows();
    {
        // The proposal is applied, filtered, and reported once.
        const QSignalBlocker blocker(this);
        QItemSelectionModel::select(selection, command);
        const QModelIndexList proposed = selectedRows();
        const QModelIndexList kept = m_filter ? m_filter(proposed) : proposed;
        if (kept != proposed) {
            QItemSelection filtered;
            for (const QModelIndex &index : kept)
                filtered.select(index, index);
            // Calls the base class, not this override, so the filter does not run on its own
            // result. ClearAndSelect drops the refused rows.
            QItemSelectionModel::select(filtered, ClearAndSelect | Rows);
        }
    }
    const QModelIndexList after = selectedRows();
    const QSet<QPersistentModelIndex> was(before.begin(), before.end());
    const QSet<QPersistentModelIndex> now(after.begin(), after.end());
    // A proposal that the filter turned back into the old selection changes nothing and stays
    // silent. Sets are compared, so row order does not matter.
    if (was == now)
        return;
    QItemSelection added;
    QItemSelection removed;
    for (const QModelIndex &index : after) {
        if (!was.contains(index))
            added.select(index, index.siblingAtColumn(model()->columnCount(index.parent()) - 1));
    }
    for (const QModelIndex &index : before) {
        if (!now.contains(index))
            removed.select(index, index.siblingAtColumn(model()->columnCount(index.parent()) - 1));
    }
    emit selectionChanged(added, removed);
}

LKCasesOutlineView::LKCasesOutlineView(QWidget *parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("casesOutlineView"));
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(true);
    setIndentation(14);
    // Lets the view measure one row and use its height for the rest, so the delegate must give the
    // same height for each row.
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false); // drawn here, from the model's answer
    setDragDropMode(QAbstractItemView::DragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pane's background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
}

void LKCasesOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // LIBRARY never shows a disclosure triangle.
    if (index.data(LKCasesSourceListModel::HidesDisclosureRole).toBool())
        return;
    QTreeView::drawBranches(painter, rect, index);
}

void LKCasesOutlineView::mousePressEvent(QMouseEvent *event)
{
    // The base class would change the selection on this press. contextMenuEvent leaves a row that
    // is already selected as it is, so a multiple selection survives a right click.
    if (event->button() == Qt::RightButton) {
        event->accept(); // the context menu event does the work
        return;
    }
    QTreeView::mousePressEvent(event);
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
}

void LKCasesOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !selectionModel()->isSelected(index)) {
        selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (m_contextMenu)
        m_contextMenu->popup(event->globalPos());
    event->accept();
}

void LKCasesOutlineView::keyPressEvent(QKeyEvent *event)
{
    // While a title is being edited the keys fall through to the base class. Otherwise they are
    // used up here even when no handler is set.
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && state() != EditingState) {
        if (m_delete)
            m_delete();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool LKCasesOutlineView::focusNextPrevChild(bool next)
{
    if (!next && window()->isFullScreen())
        return true; // Shift-Tab stays in the list in full screen
    if (next && m_tabInto) {
        // Walks the focus chain for the widget Tab is about to reach: one that takes Tab focus and
        // is visible and enabled. The handler is called before the focus moves. Coming back round
        // to this view means there is no other.
        QWidget *candidate = nextInFocusChain();
        while (candidate && candidate != this &&
               (!(candidate->focusPolicy() & Qt::TabFocus) || !candidate->isVisible() ||
                !candidate->isEnabled()))
            candidate = candidate->nextInFocusChain();
        if (candidate && candidate != this)
            m_tabInto(candidate);
    }
    return QTreeView::focusNextPrevChild(next);
}

LKCasesSourceListModel *LKCasesOutlineView::sourceListModel() const
{
    return qobject_cast<LKCasesSourceListModel *>(model());
}

void LKCasesOutlineView::startDrag(Qt::DropActions)
{
    if (!model() || !selectionModel())
        return;
    // The rows in the order they are seen.
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    QMimeData *mime = rows.isEmpty() ? nullptr : model()->mimeData(rows);
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // The result is not used: the rows are moved when the model takes the drop, so nothing is
    // removed here afterwards.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

LKCasesOutlineView::DropPlace LKCasesOutlineView::dropPlaceAt(const QPoint &point) const
{
    DropPlace place;
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        // Below the rows: the end of STACKS.
        if (LKCasesSourceListModel *sourceList = sourceListModel()) {
            place.item = sourceList->stacksGroupIndex();
            place.childIndex = model() ? model()->rowCount(place.item) : 0;
            place.valid = place.item.isValid();
        }
        return place;
    }
    const QRect rect = visualRect(index);
    // A quarter of the row at each edge means the gap beside it, at least 2 pixels. For a row 20
    // high with its top at 100 the band is 5: y 100 to 104 is the gap above, 114 to 119 the gap
    // below, and the middle is onto the row.
    const int band = qMax(2, rect.height() / 4);
    place.valid = true;
    if (index.parent().isValid() && point.y() < rect.top() + band) {
        place.item = index.parent();
        place.childIndex = index.row();
    } else if (index.parent().isValid() && point.y() >= rect.bottom() - band && !isExpanded(index)) {
        // An open row is followed by its first child, not by its next sibling, so its lower edge
        // goes to the branch below and means onto the row. Top-level rows have no gaps at all.
        place.item = index.parent();
        place.childIndex = index.row() + 1;
    } else {
        place.item = index;
        place.childIndex = -1;
    }
    return place;
}

unsigned LKCasesOutlineView::validate(QDropEvent *event, DropPlace *place)
{
    LKCasesSourceListModel *sourceList = sourceListModel();
    if (!sourceList)
        return DragNone;
    *place = dropPlaceAt(event->position().toPoint());
    if (!place->valid)
        return DragNone;
    // Must come before dropOperation(), which uses the source to tell this list's rows and the
    // card grid from other drags. dropMimeData() relies on it too.
    sourceList->setDragSource(event->source());
    const bool alt = event->modifiers() & Qt::AltModifier;
    return sourceList->dropOperation(event->mimeData(), alt, place->item);
}

void LKCasesOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends move events only after the enter event was accepted, so it gets the same answer as
    // a move.
    dragMoveEvent(event);
}

void LKCasesOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    DropPlace place;
    const unsigned operation = validate(event, &place);
    m_dropIndicator = QRect();
    if (operation == DragNone) {
        event->ignore();
    } else {
        event->setDropAction(operation == DragCopy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        // For a gap this is the row now at that child index; past the last child there is none,
        // and the line goes to the foot of the viewport. A rect of height 0 is how paintEvent
        // knows to draw a line.
        const QRect row =
            visualRect(place.childIndex < 0 ? place.item : model()->index(place.childIndex, 0, place.item));
        if (place.childIndex < 0)
            m_dropIndicator = visualRect(place.item);
        else if (row.isValid())
            m_dropIndicator = QRect(row.left(), row.top(), row.width(), 0);
        else
            m_dropIndicator = QRect(0, viewport()->height() - 1, viewport()->width(), 0);
    }
    viewport()->update();
}

void LKCasesOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropIndicator = QRect();
    viewport()->update();
    event->accept();
}

void LKCasesOutlineView::dropEvent(QDropEvent *event)
{
    m_dropIndicator = QRect();
    viewport()->update();
    DropPlace place;
    const unsigned operation = validate(event, &place);
    if (operation == DragNone) {
        event->ignore();
        return;
    }
    // Alt travels as the copy action.
    const bool alt = event->modifiers() & Qt::AltModifier;
    // The model gets the state of the Alt key, not the operation, and works the operation out
    // again from it.
    const bool accepted = model()->dropMimeData(event->mimeData(), alt ? Qt::CopyAction : Qt::MoveAction,
                                                place.childIndex, 0, place.item);
    if (accepted) {
        event->setDropAction(operation == DragCopy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LKCasesOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (m_dropIndicator.isNull() && m_dropIndicator.width() == 0)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(56, 117, 215), 2));
    if (m_dropIndicator.height() == 0)
        painter.drawLine(m_dropIndicator.topLeft(), m_dropIndicator.topRight());
    else
        painter.drawRoundedRect(QRectF(m_dropIndicator).adjusted(1, 1, -1, -1), 4, 4);
}

} // namespace lk
