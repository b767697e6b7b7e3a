/*
 * Divides a card's bounds into rectangles for its text, image, video poster and badges. The bounds
 * and the presence flags are set at construction and the rectangles are worked out from them on
 * request, so the calls need no order. The inset content area is split between text and media, and
 * the media area again between poster and image; a part with no neighbour takes the whole area.
 * The badges are placed from the bounds directly.
 */
#include "notesbrowser/grid/CardGeometry.h"

#include "notesbrowser/grid/GridRects.h"

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

// The thirds are single-precision numbers in the card's original drawing
// code; keeping them so keeps every rounded edge where it was.
constexpr double OneThird = static_cast<double>(0.33333331f);
constexpr double TwoThirds = static_cast<double>(0.66666669f);

// The slice of height amount (clamped to the rectangle) touching its top or
// its bottom edge.
QRectF sliceAtTop(const QRectF &rect, double amount)
{
    // Content 30 high would give the text 10 - 14 = -4; the clamp turns that into a zero height.
    amount = std::clamp(amount, 0.0, rect.height());
    return QRectF(rect.x(), rect.y(), rect.width(), amount);
}

QRectF sliceAtBottom(const QRectF &rect, double amount)
{
    amount = std::clamp(amount, 0.0, rect.height());
    return QRectF(rect.x(), rect.y() + rect.height() - amount, rect.width(), amount);
}

} // namespace

CardGeometry::CardGeometry(const QRectF &bounds, bool hasText, bool hasImage, bool hasVideoPoster)
    : m_bounds(bounds), m_hasText(hasText), m_hasImage(hasImage), m_hasVideoPoster(hasVideoPoster)
{
}

bool CardGeometry::isBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

double CardGeometry::borderWidth(bool textIsNull)
{
    return textIsNull ? BorderWithoutText : BorderWithText;
}

QRectF CardGeometry::integral(const QRectF &rect)
{
    return gridrects::integral(rect);
}

QRectF CardGeometry::contentRect() const
{
    return m_bounds.adjusted(ContentInset, ContentInset, -ContentInset, -ContentInset);
}

QRectF CardGeometry::textRect() const
{
    if (!m_hasText)
        return {};
    const QRectF content = contentRect();
    if (!m_hasImage && !m_hasVideoPoster)
        return content;
    // Half the gap comes off here and half off the media: content 300 high gives the text about
    // 100 - 14 = 86.
    return integral(sliceAtTop(content, content.height() * OneThird - TextMediaGap * 0.5));
}

QRectF CardGeometry::mediaRect() const
{
    if (!m_hasImage && !m_hasVideoPoster)
        return {};
    const QRectF content = contentRect();
    if (!m_hasText)
        return content;
    // For content 300 high this is about 200 - 14 = 186, then 176 once the bottom edge has come
    // in.
    const QRectF slice = sliceAtBottom(content, content.height() * TwoThirds - TextMediaGap * 0.5);
    // Only the bottom edge comes in, by 10.
    return integral(slice.adjusted(0, 0, 0, -10));
}

QRectF CardGeometry::imageRect() const
{
    if (!m_hasImage)
        return {};
    const QRectF media = mediaRect();
    if (!m_hasVideoPoster)
        return media;
    // The image takes the lower half and the poster the upper: media 176 high gives each 88 - 6 =
    // 82, which leaves the gap of 12.
    return integral(sliceAtBottom(media, media.height() * 0.5 - ImageVideoGap * 0.5));
}

QRectF CardGeometry::videoPosterImageRect() const
{
    if (!m_hasVideoPoster)
        return {};
    const QRectF media = mediaRect();
    if (!m_hasImage)
        return media;
    return integral(sliceAtTop(media, media.height() * 0.5 - ImageVideoGap * 0.5));
}

QRectF CardGeometry::audioBadgeRect() const
{
    return QRectF(m_bounds.right() - AudioBadgeMargin - AudioBadgeSize,
                  m_bounds.bottom() - AudioBadgeSize - AudioBadgeMargin, AudioBadgeSize, AudioBadgeSize);
}

QRectF CardGeometry::bottomBadgeRectAtIndex(qint64 index) const
{
    // Index 0 is the rightmost badge and each further one stands 16 to the left: with the right
    // edge at 388, x is 336, then 320.
    const double x = m_bounds.right() - BottomBadgeMargin -
                     (SmallBadgeSize + SmallBadgeSpacing) * static_cast<double>(index + 1);
    return integral(QRectF(x, BottomBadgeMargin, SmallBadgeSize, SmallBadgeSize));
}

QRectF CardGeometry::flipRect(const QRectF &rect) const
{
    // The distance to the bottom edge becomes the new y, a mirror image for bounds that start at y
    // 0: in a height of 388, a rectangle from 44 to 130 moves to 258.
    return QRectF(rect.x(), m_bounds.bottom() - rect.bottom(), rect.width(), rect.height());
}

} // namespace lk
