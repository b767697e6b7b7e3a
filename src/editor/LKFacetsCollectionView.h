#pragma once

// Lays out the facet cards of the note being edited, one
// LKFacetsCollectionViewItem per facet, in a wrapping grid inside the note
// editor's scroll area.
//
//     auto *grid = new LKFacetsCollectionView(environment);
//     scrollArea->setWidget(grid);
//     grid->setContent(note->orderedNoteFacets());
//
// - One card size for every facet of every note: read from the user
//   default "LKUserDefaultFacetViewSize" at each content change, changed
//   for every card when the user resizes one by its corner, and stored
//   again then. The grid's cells are the card plus (70, 40).
// - Items are pooled: a content change re-points the items it has (item i
//   shows facet i), makes the ones it lacks and hides the rest, so
//   stepping through notes of the same shape builds no widgets. An item
//   whose facet stays keeps its field untouched.
// - A content change hides the grid for 0.3 s (the old layout is never
//   seen while the new cards come up) and clears the selection.
// - At most one facet is selected: the one whose card took the focus.
// - flipAllFacetsToBack flips the cards one every 0.35 s, starting at the
//   given card, back to the first, then on from the card after it.
//
// Deferred steps run on the environment's scheduler with this view as
// their target; they are cancelled when it goes. Threads: main thread only.

#include "foundation/NotificationCenter.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QGraphicsOpacityEffect;
class QMimeData;

namespace lk {

class AlertPresenter;
class Environment;
class LKFacetsCollectionViewItem;
class LKNoteFacet;

class LKFacetsCollectionView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double HiddenAfterContentChange = 0.3;
    static constexpr double FlipAllStep = 0.35;

    explicit LKFacetsCollectionView(Environment &environment, QWidget *parent = nullptr);
    ~LKFacetsCollectionView() override;

    Environment &environment() const { return m_environment; }
    void setAlertPresenter(AlertPresenter *presenter);

    // The facets shown, in order.
    void setContent(const QList<LKNoteFacet *> &facets);
    int count() const { return m_count; }
    LKFacetsCollectionViewItem *itemAtIndex(int index) const;
    int indexOfItem(const LKFacetsCollectionViewItem *item) const;
    // Every item made so far, shown or not (the pool).
    int pooledItemCount() const { return int(m_items.size()); }

    // --- Selection ---
    LKFacetsCollectionViewItem *selectedItem() const;
    int selectedIndex() const;
    void selectItem(LKFacetsCollectionViewItem *item);
    void clearSelection();

    // --- Card size ---
    QSize facetViewSize() const { return m_facetViewSize; }
    void setFacetViewSize(const QSize &size);
    QSize minItemSize() const;
    // Reads the stored size (or the default) and applies it.
    void applyStoredFacetViewSize();
    // Where an item lies in the grid.
    QRect frameForItemAtIndex(int index) const;

    // --- Flip all ---
    void flipAllFacetsToBack(bool toBack, int beginAtIndex);

    // --- Reordering by drag ---
    // Starts dragging the item's card (from its handle).
    void startReorderDrag(LKFacetsCollectionViewItem *item);
    // What a drag of the item at index carries.
    QMimeData *reorderDragData(int index) const;
    // The gap (0 to count) a drop at a point of this view lands in.
    int gapAt(const QPoint &point) const;
    // Takes a drop at a gap: only this grid's own drag of one of its
    // facets moves anything. Whether a facet moved.
    bool acceptReorderDrop(const QMimeData *data, int gap);

    // Relabels every item (numbers, roles).
    void refreshLabels();
    // Stores every item's text (when it changed).
    bool commitText();

signals:
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutItems();
    void facetViewWasResizedByUser(const Notification &notification);
    void selectionDidChange();

    Environment &m_environment;
    AlertPresenter *m_alerts = nullptr;
    QList<LKFacetsCollectionViewItem *> m_items;
    int m_count = 0;
    QPointer<LKFacetsCollectionViewItem> m_selected;
    QSize m_facetViewSize;
    QGraphicsOpacityEffect *m_hiddenEffect = nullptr; // owned by this widget while set
    ObserverToken m_resizeObserver;
    // Ties a reorder drag to this grid.
    quint64 m_dragToken = 0;
};

} // namespace lk
