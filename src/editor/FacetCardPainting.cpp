/*
 * Builds the two paper textures in memory and keeps a card's blurred shadow between paints. Both
 * textures come from one noise routine and differ only in their base colour. The shadow's shape is
 * rendered and blurred again when its signature changes; otherwise the stored image is simply
 * drawn.
 */
#include "editor/FacetCardPainting.h"

#include "ui/kit/layers/ImageBlur.h"

#include <QPainter>

#include <cstdint>

namespace lk::FacetCardPainting {

namespace {

QPixmap grainTexture(QRgb base)
{
    QImage image(64, 64, QImage::Format_RGB32);
    std::uint32_t seed = 0x2545F491u;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte, 0 to 255, becomes a step from -3 to 3, added alike to red, green and
            // blue so that only the brightness varies. Base channels must stay within 3 to 252, as
            // qRgb() keeps just the low 8 bits.
            const int grain = int((seed >> 24) % 7) - 3;
            line[x] = qRgb(qRed(base) + grain, qGreen(base) + grain, qBlue(base) + grain);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

const QPixmap &frontTexture()
{
    // Built on the first call, not at load time: a QPixmap needs a running QGuiApplication.
    static const QPixmap texture = grainTexture(qRgb(232, 228, 218));
    return texture;
}

const QPixmap &backTexture()
{
    static const QPixmap texture = grainTexture(qRgb(200, 212, 226));
    return texture;
}

void ShadowCache::paint(QPainter &painter, const QSize &viewSize, const QRectF &card,
                        const FacetCardGeometry::Shadow &shadow)
{
    if (card.isEmpty() || shadow.color.alpha() == 0)
        return;
    // The offset is not part of the key, since it only moves the finished image when drawn.
    const QString signature = QStringLiteral("%1x%2 %3 %4")
                                  .arg(viewSize.width())
                                  .arg(viewSize.height())
                                  .arg(shadow.blurRadius)
                                  .arg(shadow.color.rgba());
    if (signature != m_signature) {
        QImage shape(viewSize, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(shadow.color);
        shapePainter.drawRoundedRect(card, FacetCardGeometry::kCornerRadius,
                                     FacetCardGeometry::kCornerRadius);
        shapePainter.end();
        m_image = blurredImage(shape, shadow.blurRadius);
        m_signature = signature;
    }
    painter.drawImage(shadow.offset, m_image);
}

} // namespace lk::FacetCardPainting
