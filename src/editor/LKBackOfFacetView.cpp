/*
 * Places the back face within its parent and paints it from the bottom layer up.
 */
#include "editor/LKBackOfFacetView.h"

#include "editor/FacetCardGeometry.h"
#include "editor/LKFacetView.h"

#include <QPainter>
#include <QPainterPath>

namespace lk {

using Geometry = FacetCardGeometry;

LKBackOfFacetView::LKBackOfFacetView(QWidget *parent) : LKCenteredView(parent) {}

void LKBackOfFacetView::setSize(const QSize &size)
{
    // Without a parent there are no bounds to centre in, so backFrame gets an empty optional along
    // with the present geometry.
    std::optional<QRectF> itemBounds;
    if (QWidget *parent = parentWidget())
        itemBounds = QRectF(parent->rect());
    setGeometry(Geometry::backFrame(QRectF(geometry()), QSizeF(size), itemBounds).toRect());
}

void LKBackOfFacetView::paintEvent(QPaintEvent *)
{
    const QRectF card = Geometry::cardRect(QSizeF(size()));
    // When the widget leaves no room for a card, the shadow is skipped too.
    if (card.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes down first, so that the paper and border drawn next cover whatever part of
    // it lies under the card.
    m_shadowCache.paint(painter, size(), card, LKFacetView::baseShadow());

    QPainterPath outline;
    outline.addRoundedRect(card, Geometry::kCornerRadius, Geometry::kCornerRadius);
    painter.fillPath(outline, QBrush(FacetCardPainting::backTexture()));
    // The stroke is centred on the card's edge: half of it lies outside.
    painter.setPen(QPen(Qt::black, Geometry::kBackBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

} // namespace lk
