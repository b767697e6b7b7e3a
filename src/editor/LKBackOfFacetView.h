#pragma once

// The back face of a facet card: a card of its own paper with a heavy black
// border, placed in its item like the front face (centred across, its top
// 20 below the item's top). It casts the front's resting shadow into its
// 15-pt margin, so the card keeps its outline when turned. The controls on
// it belong to the facet editor item, which adds them as children.
//
//     auto *back = new LKBackOfFacetView(container);
//     back->setSize(front->size());
//
// Geometry comes from FacetCardGeometry. Threads: main thread only.

#include "editor/FacetCardPainting.h"
#include "ui/kit/LKCenteredView.h"

namespace lk {

class LKBackOfFacetView : public LKCenteredView
{
    Q_OBJECT

public:
    explicit LKBackOfFacetView(QWidget *parent = nullptr);

    // Places the card: centred across its parent, its top 20 below the
    // parent's top; only the origin is rounded, the size stays as given.
    void setSize(const QSize &size) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FacetCardPainting::ShadowCache m_shadowCache;
};

} // namespace lk
