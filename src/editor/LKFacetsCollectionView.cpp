/*
 * Keeps a pool of card items, points them at the facets given to setContent and places them in
 * wrapping rows. Only the first m_count items count as shown; lookups, layout, selection and drops
 * go no further than that. One card size is shared by the pool, and each path that changes it ends
 * in layoutItems. A reorder drag carries an index and this grid's token; a drop turns the point
 * into a gap and asks the note to move the facet. Delayed work is scheduled with the view as
 * target, so the destructor can cancel it together.
 */
#include "editor/LKFacetsCollectionView.h"

#include "editor/FacetReorder.h"
#include "editor/FacetViewSizeDefault.h"
#include "editor/LKFacetView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QRandomGenerator>
#include <QResizeEvent>

namespace lk {

namespace {

const QString RevealKey = QStringLiteral("reveal");

} // namespace

LKFacetsCollectionView::LKFacetsCollectionView(Environment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("facetsCollectionView"));
    // The cards inside take the focus; the grid itself never does.
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    // Setting the lowest bit keeps the token from ever being 0, the value the field has before
    // this line.
    m_dragToken = QRandomGenerator::global()->generate64() | 1;
    // The callback holds a bare this, so the destructor has to remove the observer. It checks for
    // itself which card sent the notification.
    m_resizeObserver = environment.notificationCenter().addObserver(
        LKFacetView::WasResizedByUserNotification, nullptr,
        [this](const Notification &notification) { facetViewWasResizedByUser(notification); });
    // m_facetViewSize starts as an invalid QSize, so this first call takes the stored or default
    // size before any item exists.
    applyStoredFacetViewSize();
}

LKFacetsCollectionView::~LKFacetsCollectionView()
{
    m_environment.notificationCenter().removeObserver(m_resizeObserver);
    // Drops the pending reveal and the pending flips, whose callbacks reach into this view.
    m_environment.scheduler().cancelPreviousRequests(this);
    // Items go before the widgets they own are torn down by QWidget.
    qDeleteAll(m_items);
    m_items.clear();
}

void LKFacetsCollectionView::setAlertPresenter(AlertPresenter *presenter)
{
    // Kept as well as passed on, because items made later by setContent take it from here.
    m_alerts = presenter;
    for (LKFacetsCollectionViewItem *item : std::as_const(m_items))
        item->setAlertPresenter(presenter);
}

// --- Content --------------------------------------------------------------------------------------

void LKFacetsCollectionView::setContent(const QList<LKNoteFacet *> &facets)
{
    // What was typed reaches the facets it was typed into before any item
    // is pointed elsewhere.
    for (int i = 0; i < m_count; ++i) {
        LKFacetsCollectionViewItem *item = m_items.at(i);
        // An item that keeps its facet is skipped, so its typing goes on undisturbed.
        if (i >= facets.size() || item->representedObject() != facets.at(i))
            item->commitText();
    }
    // Hidden while the new cards come up, shown again 0.3 s later. One
    // effect is kept and switched on and off.
    if (!m_hiddenEffect) {
        m_hiddenEffect = new QGraphicsOpacityEffect(this);
        m_hiddenEffect->setOpacity(0.0);
        setGraphicsEffect(m_hiddenEffect);
    }
    // Opacity 0 hides the grid without hide(), so the cards still count as visible to Qt and can
    // be laid out and focused meanwhile.
    m_hiddenEffect->setEnabled(true);
    Scheduler &scheduler = m_environment.scheduler();
    // A second change restarts the wait: with changes at 0 s and 0.2 s the grid shows again at 0.5
    // s, not at 0.3 s.
    scheduler.cancelPreviousRequests(this, RevealKey);
    scheduler.schedule(
        HiddenAfterContentChange,
        [this] {
            if (m_hiddenEffect)
                m_hiddenEffect->setEnabled(false);
        },
        FireMode::Default, this, RevealKey);

    // Comes before new items are made, so that they are given the size now in force.
    applyStoredFacetViewSize();
    while (m_items.size() < facets.size()) {
        auto *item = new LKFacetsCollectionViewItem(m_environment, this);
        item->setAlertPresenter(m_alerts);
        item->setFacetViewSize(m_facetViewSize);
        m_items.append(item);
    }
    // Set before the items are re-pointed; from here on indexes from m_count upward belong to
    // spare items.
    m_count = int(facets.size());
    for (int i = 0; i < m_items.size(); ++i) {
        LKFacetsCollectionViewItem *item = m_items.at(i);
        if (i < m_count) {
            item->setRepresentedObject(facets.at(i));
            item->view()->show();
        } else {
            // A spare item lets go of its facet, so it can neither read nor write one while
            // hidden.
            item->setRepresentedObject(nullptr);
            item->view()->hide();
        }
    }
    // The selected item may now show a different facet, so the selection is not carried over.
    clearSelection();
    layoutItems();
}

LKFacetsCollectionViewItem *LKFacetsCollectionView::itemAtIndex(int index) const
{
    return index >= 0 && index < m_count ? m_items.at(index) : nullptr;
}

int LKFacetsCollectionView::indexOfItem(const LKFacetsCollectionViewItem *item) const
{
    // Spare items are not searched, so a hidden one gives -1. selectedItem and startReorderDrag
    // rely on that.
    for (int i = 0; i < m_count; ++i) {
        if (m_items.at(i) == item)
            return i;
    }
    return -1;
}

void LKFacetsCollectionView::refreshLabels()
{
    for (int i = 0; i < m_count; ++i)
        m_items.at(i)->refreshLabels();
}

bool LKFacetsCollectionView::commitText()
{
    bool wrote = false;
    // The call stands left of the ||, so an earlier true does not keep later cards from storing
    // their text.
    for (int i = 0; i < m_count; ++i)
        wrote = m_items.at(i)->commitText() || wrote;
    return wrote;
}

// --- Selection ------------------------------------------------------------------------------------

LKFacetsCollectionViewItem *LKFacetsCollectionView::selectedItem() const
{
    // The pointer becomes null when the item is deleted, and an item that has gone back to the
    // spares is reported as no selection.
    LKFacetsCollectionViewItem *item = m_selected;
    return item && indexOfItem(item) >= 0 ? item : nullptr;
}

int LKFacetsCollectionView::selectedIndex() const
{
    return m_selected ? indexOfItem(m_selected) : -1;
}

void LKFacetsCollectionView::selectItem(LKFacetsCollectionViewItem *item)
{
    if (m_selected == item)
        return;
    m_selected = item;
    selectionDidChange();
}

void LKFacetsCollectionView::clearSelection()
{
    if (!m_selected)
        return;
    m_selected = nullptr;
    selectionDidChange();
}

void LKFacetsCollectionView::selectionDidChange()
{
    // The card that loses the selection has to change its look as well as the one that gains it,
    // so the shown cards are all updated.
    for (int i = 0; i < m_count; ++i)
        m_items.at(i)->facetView()->updateAppearance();
    emit selectionChanged();
}

// --- Card size ------------------------------------------------------------------------------------

QSize LKFacetsCollectionView::minItemSize() const
{
    return LKFacetsCollectionViewItem::minimumSizeForFacetViewSize(m_facetViewSize);
}

void LKFacetsCollectionView::applyStoredFacetViewSize()
{
    // A missing default, or one that parse refuses, gives way to the built-in size.
    const std::optional<QSize> stored =
        facetviewsize::parse(m_environment.userDefaults().stringForKey(facetviewsize::DefaultsKey));
    const QSize size = stored.value_or(LKFacetsCollectionViewItem::defaultFacetViewSize());
    if (size != m_facetViewSize)
        setFacetViewSize(size);
}

void LKFacetsCollectionView::setFacetViewSize(const QSize &size)
{
    // Applies the size without storing it; the next setContent goes back to the stored size unless
    // that was changed too.
    m_facetViewSize = size;
    for (LKFacetsCollectionViewItem *item : std::as_const(m_items))
        item->setFacetViewSize(size);
    layoutItems();
}

void LKFacetsCollectionView::facetViewWasResizedByUser(const Notification &notification)
{
    // Only a card of this grid.
    const void *sender = notification.object;
    LKFacetView *face = nullptr;
    // The sender is compared by address only, and spare items are left out.
    for (int i = 0; i < m_count && !face; ++i) {
        if (m_items.at(i)->facetView() == sender)
            face = m_items.at(i)->facetView();
    }
    if (!face)
        return;
    // Writing the size out and parsing it back applies the same limits as for a stored size. What
    // is applied now is what a later start reads, and a refused size changes nothing.
    const std::optional<QSize> allowed = facetviewsize::parse(facetviewsize::format(face->size()));
    if (!allowed)
        return;
    setFacetViewSize(*allowed);
    UserDefaults &defaults = m_environment.userDefaults();
    defaults.setObject(facetviewsize::format(*allowed), facetviewsize::DefaultsKey);
    defaults.synchronize();
}

// --- Layout ---------------------------------------------------------------------------------------

QRect LKFacetsCollectionView::frameForItemAtIndex(int index) const
{
    const QSize cell = minItemSize();
    // With a width of 1000 and cells of 370 by 240 there are 2 columns. Five cards leave a left
    // margin of (1000 - 740) / 2 = 130, so index 3 lies at (500, 240). A single card is centred
    // alone, at 315. A view narrower than a cell still has one column.
    const int columns = qMax(1, width() / qMax(1, cell.width()));
    const int used = qMin(columns, qMax(1, m_count));
    const int left = qMax(0, (width() - used * cell.width()) / 2);
    return QRect(QPoint(left + (index % columns) * cell.width(), (index / columns) * cell.height()), cell);
}

void LKFacetsCollectionView::layoutItems()
{
    const QSize cell = minItemSize();
    const int columns = qMax(1, width() / qMax(1, cell.width()));
    // Rounds up: 5 cards in 2 columns take 3 rows, and no cards take 0.
    const int rows = (m_count + columns - 1) / columns;
    // One cell is the least width, so the view can shrink to a single column. If this causes a
    // resize, the nested layout finds the same columns and settles.
    setMinimumSize(cell.width(), rows * cell.height());
    for (int i = 0; i < m_count; ++i) {
        LKFacetsCollectionViewItem *item = m_items.at(i);
        item->view()->setGeometry(frameForItemAtIndex(i));
        item->adjustFacetViewSize();
    }
}

void LKFacetsCollectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

// --- Reordering ---------------------------------------------------------------------------------

QMimeData *LKFacetsCollectionView::reorderDragData(int index) const
{
    // The caller owns the result; startReorderDrag hands it to its QDrag.
    auto *data = new QMimeData;
    data->setData(facetreorder::IndexPasteboardType, facetreorder::encode(m_dragToken, index));
    return data;
}

void LKFacetsCollectionView::startReorderDrag(LKFacetsCollectionViewItem *item)
{
    const int index = indexOfItem(item);
    if (index < 0)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(reorderDragData(index));
    // A small picture of the card's front: 0.3 times its size.
    const QPixmap front = item->facetView()->grab();
    if (!front.isNull())
        drag->setPixmap(front.scaled(front.size() * 0.3, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Runs until the drag ends, with the drop handled inside the call. The result is not needed,
    // since acceptReorderDrop makes the move.
    drag->exec(Qt::MoveAction);
}

int LKFacetsCollectionView::gapAt(const QPoint &point) const
{
    for (int i = 0; i < m_count; ++i) {
        const QRect frame = frameForItemAtIndex(i);
        // In a cell spanning x 130 to 499 the centre is 314, so a drop at 400 falls after the card
        // and one at 200 before it. A point outside the cells means the end.
        if (frame.contains(point))
            return point.x() > frame.center().x() ? i + 1 : i;
    }
    return m_count;
}

bool LKFacetsCollectionView::acceptReorderDrop(const QMimeData *data, int gap)
{
    if (!data || !data->hasFormat(facetreorder::IndexPasteboardType))
        return false;
    const std::optional<int> source =
        facetreorder::decode(data->data(facetreorder::IndexPasteboardType), m_dragToken);
    if (!source)
        return false;
    // Turns a gap between cards into a source and destination index; without a move nothing is
    // changed.
    const std::optional<facetreorder::Move> move = facetreorder::moveForDrop(*source, gap, m_count);
    LKNoteFacet *facet = move ? m_items.at(move->source)->representedObject() : nullptr;
    if (!facet || !facet->note())
        return false;
    // Typed text is stored while the items still match the facets they were typed into. The move
    // itself is made in the note, and no item is re-pointed here.
    commitText();
    facet->note()->moveNoteFacetAtIndex(move->source, move->destination);
    return true;
}

void LKFacetsCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only this grid's own drag of a card.
    const QMimeData *data = event->mimeData();
    if (data && data->hasFormat(facetreorder::IndexPasteboardType) &&
        facetreorder::decode(data->data(facetreorder::IndexPasteboardType), m_dragToken))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LKFacetsCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt sends move events only after the enter event was accepted, so the token was already
    // checked there.
    event->acceptProposedAction();
}

void LKFacetsCollectionView::dropEvent(QDropEvent *event)
{
    if (acceptReorderDrop(event->mimeData(), gapAt(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- Flip all -------------------------------------------------------------------------------------

void LKFacetsCollectionView::flipAllFacetsToBack(bool toBack, int beginAtIndex)
{
    // Also catches the -1 that indexOfItem gives for an item not shown.
    if (beginAtIndex < 0 || beginAtIndex >= m_count)
        return;
    const auto flipLater = [this, toBack](int index, double delay) {
        QPointer<LKFacetsCollectionViewItem> item = m_items.at(index);
        m_environment.scheduler().schedule(
            delay,
            [item, toBack] {
                if (!item)
                    return;
                if (toBack)
                    item->flipToBack();
                else
                    item->flipToFront();
            },
            FireMode::Default, this, QStringLiteral("flipAll"));
    };
    // Starting at 2 of 5 cards, cards 2, 1 and 0 flip at 0, 0.35 and 0.7 s.
    for (int i = beginAtIndex; i >= 0; --i)
        flipLater(i, FlipAllStep * (beginAtIndex - i));
    // The first pass used the steps 0 to beginAtIndex, so the plain index goes on without a pause:
    // cards 3 and 4 flip at 1.05 and 1.4 s.
    for (int i = beginAtIndex + 1; i < m_count; ++i)
        flipLater(i, FlipAllStep * i);
}

} // namespace lk
