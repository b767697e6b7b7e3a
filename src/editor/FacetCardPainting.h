#pragma once

// What the front and back faces of a facet card paint alike: the paper of
// each face and the soft shadow the card casts into its 15-pt margin.
//
//     painter.fillPath(outer, QBrush(FacetCardPainting::backTexture()));
//     m_shadow.paint(painter, size(), card, LKFacetView::baseShadow());
//
// Threads: main thread only (the textures are pixmaps).

#include "editor/FacetCardGeometry.h"

#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;

namespace lk::FacetCardPainting {

// A warm light grey with a fine, fixed grain; made once per run (no image
// file to load or to lose).
const QPixmap &frontTexture();
// The back's paper: a cooler blue-grey with the same grain, so that a
// turned card is told from its front at a glance.
const QPixmap &backTexture();

// The card's shadow, blurred once per size and shadow, then drawn from the
// cache on every paint.
class ShadowCache
{
public:
    void paint(QPainter &painter, const QSize &viewSize, const QRectF &card,
               const FacetCardGeometry::Shadow &shadow);

private:
    QImage m_image;
    QString m_signature;
};

} // namespace lk::FacetCardPainting
