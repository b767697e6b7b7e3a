/*
 * Shows cases and their notes as a tree, painting both kinds of row itself and passing clicks,
 * keys and edit requests to an outline delegate. Top-level rows are cases and their children are
 * notes, and isCaseRow decides which path drawing, mouse handling and editing take. Cell editing
 * passes through the delegate's outlineShouldEditCell, whether the tree starts it or Tab moves it
 * on through closeEditor and editCell. The item delegate reads heights, font and focus back from
 * the view, so changes to these need a new layout or a repaint.
 */
#include "notesbrowser/list/LKNoteCollectionOutlineView.h"

#include "notesbrowser/browser/LKNotesListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace lk {

namespace {

QColor whiteLevel(double level, double alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

const QColor BackgroundColor = whiteLevel(0.22);
const QColor CaseRowColor = whiteLevel(0.28);

} // namespace

// --- The outline -------------------------------------------------------------------------------

LKNoteCollectionOutlineView::LKNoteCollectionOutlineView(QWidget *parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("notesOutlineView"));
    setItemDelegate(new LKNotesCollectionOutlineViewCell(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Double-click is left out of the triggers because mouseDoubleClickEvent uses it to open a
    // note or a case.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setExpandsOnDoubleClick(false);
    setAllColumnsShowFocus(true);
    // Case rows and note rows have different heights, so the tree must ask for the size of each
    // row instead of reusing the first one's.
    setUniformRowHeights(false);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(true);
    // The cells draw the selection themselves.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, BackgroundColor);
    colours.setColor(QPalette::AlternateBase, BackgroundColor);
    colours.setColor(QPalette::Highlight, BackgroundColor);
    colours.setColor(QPalette::Text, whiteLevel(0.9));
    setPalette(colours);
    m_cellFont = font();
}

void LKNoteCollectionOutlineView::setMainRowHeight(double height)
{
    if (qFuzzyCompare(height, m_mainRowHeight))
        return;
    m_mainRowHeight = height;
    // The new height takes effect when the layout asks the item delegate's sizeHint again; a
    // repaint alone would keep the old rows.
    scheduleDelayedItemsLayout();
}

void LKNoteCollectionOutlineView::setTitleRowHeight(double height)
{
    if (qFuzzyCompare(height, m_titleRowHeight))
        return;
    m_titleRowHeight = height;
    scheduleDelayedItemsLayout();
}

void LKNoteCollectionOutlineView::setCellFont(const QFont &font)
{
    if (font == m_cellFont)
        return;
    m_cellFont = font;
    // A repaint is enough here, since sizeHint depends on the row heights and not on the font.
    viewport()->update();
}

int LKNoteCollectionOutlineView::firstFacetColumn() const
{
    return LKNotesListModel::FirstFacetColumn;
}

int LKNoteCollectionOutlineView::lastVisualColumn() const
{
    // Columns can be moved and hidden, so this walks from the right in visual order and returns a
    // logical index. With logical columns shown in the order 0, 2, 1 and column 1 hidden, the
    // answer is 2; with every column hidden it is -1.
    for (int visual = header()->count() - 1; visual >= 0; --visual) {
        const int logical = header()->logicalIndex(visual);
        if (!header()->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

QModelIndex LKNoteCollectionOutlineView::nextSelectableRow(int step) const
{
    QModelIndex row = currentIndex().siblingAtColumn(0);
    if (!row.isValid())
        return {};
    do {
        // indexBelow and indexAbove follow the rows as laid out, so notes under a collapsed case
        // are passed over. The loop runs on past case rows until it meets a note or leaves the
        // list, when row becomes invalid.
        row = step > 0 ? indexBelow(row) : indexAbove(row);
    } while (row.isValid() && isCaseRow(row));
    return row;
}

void LKNoteCollectionOutlineView::editLastRow()
{
    if (!model())
        return;
    QModelIndex last;
    // Steps through every laid-out row to find the last one. If that is a case row, because the
    // case is empty or collapsed, nothing is edited.
    for (QModelIndex row = model()->index(0, 0); row.isValid(); row = indexBelow(row))
        last = row;
    if (!last.isValid() || isCaseRow(last))
        return;
    editCell(last.siblingAtColumn(firstFacetColumn()));
}

void LKNoteCollectionOutlineView::editCell(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Selects and scrolls before the delegate is asked, so the row becomes current even when the
    // cell may not be edited.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    // Calls the base edit directly, because the override below would put the same question to the
    // delegate a second time. AllEditTriggers starts editing whatever triggers the view has set.
    if (m_delegate && m_delegate->outlineShouldEditCell(index))
        QTreeView::edit(index, AllEditTriggers, nullptr);
}

void LKNoteCollectionOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    // Note rows keep the tree's column-by-column drawing. A case row is painted across all
    // columns, so the background, branch arrow and text that the base would draw must be done
    // here.
    if (!isCaseRow(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, CaseRowColor);
    painter->setPen(QPen(whiteLevel(0.12), 1));
    // Thin separators 1.5 points inside the row, the first row's only below.
    const double top = row.top() + SeparatorInset;
    const double bottom = row.top() + row.height() - SeparatorInset;
    // For a row at y 20 with a height of 21, the lines run at 21.5 and 39.5.
    if (index.row() != 0)
        painter->drawLine(QPointF(row.left(), top), QPointF(row.left() + row.width(), top));
    painter->drawLine(QPointF(row.left(), bottom), QPointF(row.left() + row.width(), bottom));
    painter->restore();
    // The arrow's position comes from the tree column's place in the viewport, so it follows
    // horizontal scrolling. A negative treePosition means that no column was set, and column 0 is
    // used.
    const int x = columnViewportPosition(treePosition() < 0 ? 0 : treePosition());
    const QRect branch(x, row.top(), indentation(), row.height());
    drawBranches(painter, branch, index);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: a branch from 0 with a
    // width of 20 has right() 19, and the text starts at 20.
    const QRect text(branch.right() + 1, row.top(), viewport()->width() - branch.right() - 1, row.height());
    LKNotesCollectionOutlineViewHeaderCell::draw(painter, text, index.data(Qt::DisplayRole).toString(),
                                                 index.data(LKNotesListModel::CaptionRole).toString());
}

void LKNoteCollectionOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class is not called for this click, as its press handling would change the
    // selection. Case rows and other buttons still go to the tree.
    if (index.isValid() && !isCaseRow(index) && index.column() == LKNotesListModel::FlaggedColumn &&
        event->button() == Qt::LeftButton && m_delegate) {
        // The flag toggles in place; the selection stays.
        m_delegate->outlineToggleFlag(index);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void LKNoteCollectionOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The box number passed on below is the row of a case, which for a note is its parent's row.
    // Clicks on no row, or with no delegate set, stay with the tree.
    if (!index.isValid() || !m_delegate || event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // Every column of a note opens it, the flag column too (its first
    // click has toggled the flag).
    if (isCaseRow(index))
        m_delegate->headerOfBoxWasClicked(index.row());
    else
        m_delegate->outlineWantsToEditNote(index.parent().row(), index.row());
    event->accept();
}

void LKNoteCollectionOutlineView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // While a cell is being edited these keys are not offered to the delegate, so Backspace
        // cannot act on the note. A key that the delegate declines falls through to the tree.
        if (state() != EditingState && m_delegate && m_delegate->outlineKeyPressed(event->key())) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

bool LKNoteCollectionOutlineView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Qt calls edit for many events that start no editing. Checking the trigger first means the
    // delegate, which may ask the person a question, is consulted only when an editor could really
    // open.
    const bool wouldEdit = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (wouldEdit && index.isValid()) {
        if (isCaseRow(index))
            return false;
        if (m_delegate && !m_delegate->outlineShouldEditCell(index))
            return false;
    }
    return QTreeView::edit(index, trigger, event);
}

void LKNoteCollectionOutlineView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Read before the editor closes, so that the moves below start from the cell that was edited.
    const QModelIndex edited = currentIndex();
    const bool tab = hint == QAbstractItemDelegate::EditNextItem;
    const bool backTab = hint == QAbstractItemDelegate::EditPreviousItem;
    // Tab hints are replaced by NoHint, otherwise the base class would move to a neighbouring cell
    // on its own before the steps below choose one. Other hints pass unchanged and need nothing
    // more.
    QTreeView::closeEditor(editor, (tab || backTab) ? QAbstractItemDelegate::NoHint : hint);
    if ((!tab && !backTab) || !edited.isValid())
        return;

    const int visual = header()->visualIndex(edited.column());
    if (tab) {
        // Leaving the last shown column goes to the first facet of the next note, wherever that
        // column now stands visually.
        if (edited.column() == lastVisualColumn()) {
            QModelIndex next = nextSelectableRow(1);
            if (!next.isValid()) {
                // Tab out of the very last cell: a new note, and the list
                // keeps the keyboard.
                setFocus(Qt::TabFocusReason);
                if (m_delegate)
                    m_delegate->outlineWantsNewNote();
                return;
            }
            editCell(next.siblingAtColumn(firstFacetColumn()));
            return;
        }
        // Moves right in visual order, over hidden columns and cells the delegate refuses. If none
        // is left in this row, no editor opens.
        for (int v = visual + 1; v < header()->count(); ++v) {
            const int logical = header()->logicalIndex(v);
            if (header()->isSectionHidden(logical))
                continue;
            const QModelIndex cell = edited.siblingAtColumn(logical);
            if (m_delegate && m_delegate->outlineShouldEditCell(cell)) {
                editCell(cell);
                return;
            }
        }
        return;
    }
    // Going back from the first facet changes rows, so columns standing to the left of it are not
    // visited. On the first note there is no previous row and editing simply ends.
    if (edited.column() == firstFacetColumn()) {
        const QModelIndex previous = nextSelectableRow(-1);
        if (previous.isValid())
            editCell(previous.siblingAtColumn(lastVisualColumn()));
        return;
    }
    for (int v = visual - 1; v >= 0; --v) {
        const int logical = header()->logicalIndex(v);
        if (header()->isSectionHidden(logical))
            continue;
        const QModelIndex cell = edited.siblingAtColumn(logical);
        if (m_delegate && m_delegate->outlineShouldEditCell(cell)) {
            editCell(cell);
            return;
        }
    }
}

// --- The cells ---------------------------------------------------------------------------------

LKNotesCollectionOutlineViewCell::LKNotesCollectionOutlineViewCell(LKNoteCollectionOutlineView *outline)
    : QStyledItemDelegate(outline), m_outline(outline)
{
}

QColor LKNotesCollectionOutlineViewCell::highlightColor()
{
    return whiteLevel(0.2);
}

QColor LKNotesCollectionOutlineViewCell::inactiveHighlightColor()
{
    return whiteLevel(0.5);
}

// The selected and focused arguments must match those used for the fill in paint, as the text
// colour is chosen to contrast with it.
QColor LKNotesCollectionOutlineViewCell::textColor(bool selected, bool focused)
{
    // Black reads on the light inactive highlight; on the dark active one
    // it would not, and the text stays light there.
    return selected && !focused ? QColor(Qt::black) : whiteLevel(0.9);
}

QColor LKNotesCollectionOutlineViewCell::emptyColor()
{
    return QColor::fromRgbF(0, 0, 0, 0.05f);
}

void LKNotesCollectionOutlineViewCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    // Under a model of another class the cast gives null, and no column is then treated as tags.
    const auto *model = qobject_cast<const LKNotesListItemModel *>(index.model());
    const bool tags = model && index.column() == model->rows().tagsColumn();
    const bool empty = index.data(LKNotesListModel::IsEmptyRole).toBool();
    // The tags cell counts as unselected for both fill and text colour.
    const bool selected = (option.state & QStyle::State_Selected) && !tags;
    // An open editor is a child that holds the focus itself, so it is counted too; otherwise the
    // highlight would turn inactive as soon as editing began.
    const bool focused = m_outline->hasFocus() || m_outline->isAncestorOf(QApplication::focusWidget());
    painter->save();
    // The empty tint comes first, so an empty cell shows it even when selected.
    if (empty)
        painter->fillRect(option.rect, emptyColor());
    else if (selected)
        painter->fillRect(option.rect, focused ? highlightColor() : inactiveHighlightColor());

    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QPixmap>()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        if (!pixmap.isNull()) {
            // The size in device-independent units keeps the mark centred on high-density screens,
            // where the pixmap holds more pixels than it covers.
            const QSize size = pixmap.deviceIndependentSize().toSize();
            const QPoint at(option.rect.center().x() - size.width() / 2, option.rect.top() + 3);
            painter->drawPixmap(at, pixmap);
        }
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        painter->setFont(tags ? option.font : m_outline->cellFont());
        painter->setPen(textColor(selected, focused));
        const QRect area = option.rect.adjusted(4, 2, -4, -2);
        const QFontMetrics metrics(painter->font());
        // As many whole lines as the row holds, the last one elided.
        const int lines = std::max(1, area.height() / std::max(1, metrics.lineSpacing()));
        QStringList shown;
        QString rest = text;
        // Line breaks in the text become spaces, so that a facet with many short lines cannot
        // exceed the number of lines counted above.
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
            if (line == lines - 1) {
                shown.append(metrics.elidedText(rest, Qt::ElideRight, area.width()));
                break;
            }
            int fit = rest.size();
            // Shortens the piece by a quarter until it fits, for example 40, 30, 22, 16
            // characters. This measures few strings but may stop short of the widest fit. At least
            // one character stays, so each pass uses up some text and the loop ends.
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > area.width())
                fit = std::max(1, fit * 3 / 4);
            // Prefers to break after the last space in the piece. A single long word has none and
            // is cut where it fits.
            const int space = rest.left(fit).lastIndexOf(QLatin1Char(' '));
            if (fit < rest.size() && space > 0)
                fit = space + 1;
            shown.append(rest.left(fit).trimmed());
            rest = rest.mid(fit);
        }
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, shown.join(QLatin1Char('\n')));
    }
    painter->restore();
}

QSize LKNotesCollectionOutlineViewCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // By the row's kind alone: no note is read to lay out the list.
    const double height = LKNoteCollectionOutlineView::isCaseRow(index) ? m_outline->titleRowHeight()
                                                                        : m_outline->mainRowHeight();
    // Rounds up so that a fractional height is never cut: 20.8 gives 21. The width of 100 is fixed
    // and does not reflect the cell's contents.
    return QSize(100, int(std::ceil(height)));
}

QWidget *LKNotesCollectionOutlineViewCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The editor would otherwise take on the outline's dark palette. An editor that is not a
    // QLineEdit is returned as the base made it.
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        QPalette colours = line->palette();
        colours.setColor(QPalette::Base, Qt::white);
        colours.setColor(QPalette::Text, Qt::black);
        line->setPalette(colours);
        line->setFrame(false);
    }
    return editor;
}

// --- Case rows ---------------------------------------------------------------------------------

void LKNotesCollectionOutlineViewHeaderCell::draw(QPainter *painter, const QRect &frame, const QString &title,
                                                  const QString &caption)
{
    // Font and pen are changed below, and the painter goes on to other rows, so its state is put
    // back at the end.
    painter->save();
    QFont font = QApplication::font();
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(whiteLevel(0.85));
    if (!title.isEmpty())
        painter->drawText(frame.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    // With a frame 300 wide the caption ends at 286, while the title starts 5 from the left.
    painter->drawText(frame.adjusted(0, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter, caption);
    painter->restore();
}

} // namespace lk
