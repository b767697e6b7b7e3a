#pragma once

// The root view of a facet editor item: it holds the two faces of the facet
// card, of which one at a time is shown (the flip controller swaps them),
// and two small buttons beside the card that insert a new facet before or
// after this one.
//
// - The buttons sit centred on the card's height, overlapping the face's
//   frame by 5 at its left and right, and follow the face showing whenever
//   it or the container moves or changes size.
// - A click beside the card (in the item's empty space) ends any text
//   editing in the window and empties the facet selection. Whether the
//   click is beside the card is asked of the face showing; during a flip,
//   of the front face (both faces have the same frame).
// - When the container is taken out of its parent, the item is told, once
//   per removal.
//
// The container owns its faces and buttons (as children); a face that is
// not showing is hidden, not reparented. The item reaches the buttons to
// connect their clicks.
//
//     auto *container = new LKFacetContainerView(&item, front, back, collectionView);
//     connect(container->insertFacetAfterButton(), &QAbstractButton::clicked, ...);
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace lk {

class LKBackOfFacetView;
class LKFacetView;

// What the container needs from its facet editor item.
class LKFacetContainerViewOwner
{
public:
    virtual ~LKFacetContainerViewOwner() = default;
    // Empties the facets collection view's selection.
    virtual void clearCollectionViewSelection() = 0;
    // The container was taken out of its parent.
    virtual void viewWasRemovedFromSuperview() = 0;
};

class LKFacetContainerView : public QWidget
{
    Q_OBJECT

public:
    // Takes both faces as children; the back starts hidden.
    LKFacetContainerView(LKFacetContainerViewOwner *owner, LKFacetView *facetView,
                         LKBackOfFacetView *backView, QWidget *parent = nullptr);
    ~LKFacetContainerView() override;

    LKFacetView *facetView() const { return m_facetView; }
    LKBackOfFacetView *backView() const { return m_backView; }
    QAbstractButton *insertFacetBeforeButton() const { return m_insertBefore; }
    QAbstractButton *insertFacetAfterButton() const { return m_insertAfter; }

    // The face the buttons and clicks go by: the front while it is shown,
    // otherwise the back.
    QWidget *cardView() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeInsertButtons();

    LKFacetContainerViewOwner *m_owner = nullptr;
    QPointer<LKFacetView> m_facetView;
    QPointer<LKBackOfFacetView> m_backView;
    QAbstractButton *m_insertBefore = nullptr;
    QAbstractButton *m_insertAfter = nullptr;
    bool m_hadParent = false;
};

} // namespace lk
