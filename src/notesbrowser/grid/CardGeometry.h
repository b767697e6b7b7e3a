#pragma once

// Where a card's parts go inside its bounds: the text above, the media below
// (image and video poster side by side in height when there are both), the
// audio badge in the far corner and the small badges in a row. Plain
// geometry, so that the drawing (on any thread) and the tests read the same
// numbers.
//
// All rectangles are in the cell's bounds coordinates, y growing downward
// (the space the front is drawn in). An absent part answers the null
// rectangle (QRectF(), isNull()), and nothing is drawn into it.
//
// Threads: any; the type is a value.

#include <QRectF>
#include <QString>

namespace lk {

class CardGeometry
{
public:
    // The metrics of a card, in points.
    static constexpr double TextMediaGap = 28;
    static constexpr double ImageVideoGap = 12;
    static constexpr double BorderWithoutText = 10;
    static constexpr double BorderWithText = 6;
    static constexpr double ContentInset = 44;
    static constexpr double SmallBadgeSize = 12;
    static constexpr double SmallBadgeSpacing = 4;
    static constexpr double AudioBadgeSize = 32;
    static constexpr double AudioBadgeMargin = 40;
    static constexpr double BottomBadgeMargin = 36;

    // hasText is false for blank text (see isBlankText): such a card lays
    // out as one without text, though its media keep the with-text border.
    CardGeometry(const QRectF &bounds, bool hasText, bool hasImage, bool hasVideoPoster);

    // Nil, empty, or only white space and line breaks.
    static bool isBlankText(const QString &text);
    // Border of the image and the poster: thinner when the cell has a text
    // at all, even a blank one.
    static double borderWidth(bool textIsNull);
    // The smallest rectangle with whole-point edges that holds rect.
    static QRectF integral(const QRectF &rect);

    QRectF bounds() const { return m_bounds; }
    QRectF contentRect() const;
    QRectF textRect() const;
    QRectF mediaRect() const;
    QRectF imageRect() const;
    QRectF videoPosterImageRect() const;
    QRectF audioBadgeRect() const;
    QRectF bottomBadgeRectAtIndex(qint64 index) const;
    // rect mirrored top to bottom in the bounds.
    QRectF flipRect(const QRectF &rect) const;

private:
    QRectF m_bounds;
    bool m_hasText;
    bool m_hasImage;
    bool m_hasVideoPoster;
};

} // namespace lk
