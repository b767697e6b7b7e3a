/*
 * Computes the rectangles, lines and sizes of a facet card from plain numbers, keeping no state
 * between calls. Drawing and hit testing start from the view's size: the card is inset from it,
 * and the border, header and header lines are derived from the card, so an empty card empties them
 * too. Placement and split functions first replace or refuse unusable numbers and then round. The
 * rounding differs on purpose between them: outward for drawn rectangles, to the nearest pixel for
 * a stored split ratio, and down when panes are rescaled.
 */
#include "editor/FacetCardGeometry.h"

#include "ui/kit/IntegralRect.h"

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// At least the minimum; NaN counts as below it.
qreal atLeast(qreal value, qreal minimum)
{
    return value >= minimum ? value : minimum;
}

qreal clampedOrMinimum(qreal value, qreal minimum, qreal maximum)
{
    // std::clamp would hand a NaN back unchanged, because every comparison with it is false.
    // Infinities need no such care and end at a bound.
    if (std::isnan(value))
        return minimum;
    return std::clamp(value, minimum, maximum);
}

// A size a face can take: a NaN, infinite or negative extent (a broken
// preference, say) becomes the smallest card's.
QSizeF usableSize(const QSizeF &size)
{
    const auto fix = [](qreal v, qreal minimum) { return std::isfinite(v) && v >= 0 ? v : minimum; };
    return {fix(size.width(), FacetCardGeometry::kMinCardWidth),
            fix(size.height(), FacetCardGeometry::kMinCardHeight)};
}

} // namespace

QRectF FacetCardGeometry::integral(const QRectF &rect)
{
    if (!isFinite(rect) || rect.width() <= 0 || rect.height() <= 0)
        return {};
    return integralRectF(rect);
}

QRectF FacetCardGeometry::cardRect(const QSizeF &viewSize)
{
    // A view of 400 by 500 gives a card at 15, 15 of 370 by 470. A view 30 wide or less leaves no
    // width, and integral() returns an empty rectangle.
    return integral(QRectF(QPointF(0, 0), viewSize)
                        .adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin));
}

QRectF FacetCardGeometry::cardBorderRect(const QSizeF &viewSize)
{
    const QRectF card = cardRect(viewSize);
    return card.isEmpty() ? card : card.adjusted(0.5, 0.5, -0.5, -0.5);
}

QRectF FacetCardGeometry::headerRect(const QSizeF &viewSize)
{
    const QRectF card = cardRect(viewSize);
    if (card.isEmpty())
        return card;
    return {card.left(), card.top(), card.width(), std::min(kHeaderHeight, card.height())};
}

FacetCardGeometry::HeaderLines FacetCardGeometry::headerLines(const QSizeF &viewSize)
{
    const QRectF header = headerRect(viewSize);
    if (header.isEmpty())
        return {};
    // The lines sit on half-pixel centres counted from the card's bottom
    // (its upward y); mirrored into the view, the bottom line covers the
    // header's last row of pixels.
    const qreal height = viewSize.height();
    const qreal bottomUp = height - header.bottom();
    // In a view 500 high the header ends at 57, so bottomUp is 443 and y is 56.5, the centre of
    // pixel row 56.
    const qreal y = height - (std::round(bottomUp) + 0.5);
    const qreal x = std::round(header.right() - kHeaderEndSectionWidth) + 0.5;
    return {QLineF(header.left(), y, header.right(), y), QLineF(x, y, x, header.top())};
}

QRectF FacetCardGeometry::dropZoneRect(const QSizeF &viewSize, std::optional<qreal> audioRight)
{
    const qreal audio = audioRight.value_or(0.0);
    const qreal left = audio + 10.0;
    // The 45 is the 10 left of the zone plus 35 at its right. A view 400 wide without audio
    // controls gives 10 to 365; with audioRight at 120 it gives 130 to 365, and from 355 on the
    // zone is empty.
    const qreal width = viewSize.width() - audio - 45.0;
    const qreal height = 45.0;
    const qreal bottomGap = 53.0; // from the view's bottom edge
    return integral(QRectF(left, viewSize.height() - bottomGap - height, width, height));
}

bool FacetCardGeometry::dropZoneContains(const QSizeF &viewSize, std::optional<qreal> audioRight,
                                         const QPointF &point)
{
    const QRectF zone = dropZoneRect(viewSize, audioRight);
    // An empty zone has equal left and right edges, so no point passes.
    return point.x() >= zone.left() && point.x() < zone.right() && point.y() >= zone.top() &&
           point.y() < zone.bottom();
}

QRectF FacetCardGeometry::gripRect(const QSizeF &viewSize)
{
    return {viewSize.width() - kGripSize, viewSize.height() - kGripSize, kGripSize, kGripSize};
}

bool FacetCardGeometry::gripContains(const QSizeF &viewSize, const QPointF &point)
{
    // Half-open like pixels: the view's last column and row are inside, a
    // point on the view's right or bottom edge is not.
    const QRectF grip = gripRect(viewSize);
    return point.x() >= grip.left() && point.x() < grip.right() && point.y() >= grip.top() &&
           point.y() < grip.bottom();
}

QSizeF FacetCardGeometry::allowedSize(const QSizeF &desired)
{
    // An infinite extent becomes the maximum here, whereas usableSize() turns it into the minimum.
    return {clampedOrMinimum(desired.width(), kMinCardWidth, kMaxCardWidth),
            clampedOrMinimum(desired.height(), kMinCardHeight, kMaxCardHeight)};
}

QRectF FacetCardGeometry::resizeOutline(const QSizeF &viewSize, const QPointF &point)
{
    Q_UNUSED(viewSize); // the top-left corner, which stays, is the view's origin
    // A pointer at 500, 2000 gives an outline of 500 by 1500; one left of or above the view gives
    // the smallest card.
    const QSizeF size = allowedSize(QSizeF(atLeast(point.x(), 1.0), atLeast(point.y(), 1.0)));
    return {QPointF(0, 0), size};
}

FacetCardGeometry::Shadow FacetCardGeometry::selectedShadow(const Shadow &base)
{
    QColor black(Qt::black);
    black.setAlphaF(0.9f);
    // The base shadow's colour is not carried over, only its offset and blur.
    return {QPointF(base.offset.x(), base.offset.y() * 3), base.blurRadius * 2, black};
}

qreal FacetCardGeometry::faceOpacity(bool selected, bool anySelected)
{
    return !selected && anySelected ? 0.9 : 1.0;
}

QRectF FacetCardGeometry::frontFrame(const QRectF &currentFrame, const QSizeF &size,
                                     std::optional<QRectF> itemBounds)
{
    QRectF frame(currentFrame.topLeft(), usableSize(size));
    if (itemBounds)
        frame.moveTo(itemBounds->center().x() - frame.width() / 2, itemBounds->top() + kCardTopGap);
    // Rounding outward can widen the frame: a card 361 wide centred in an item from 0 to 500 spans
    // 69.5 to 430.5 and becomes 69 to 431.
    return integral(frame);
}

QRectF FacetCardGeometry::backFrame(const QRectF &currentFrame, const QSizeF &size,
                                    std::optional<QRectF> itemBounds)
{
    const QSizeF usable = usableSize(size);
    if (!itemBounds)
        return {currentFrame.topLeft(), usable};
    // The origin is rounded where the card's upward y has it: at the card's
    // bottom edge, measured from the item's bottom.
    const qreal x = std::round(float(itemBounds->center().x() - usable.width() / 2));
    // For an item 600 high with its top at 0 and a card 450.4 high, 129.6 rounds to 130. The top
    // is then 19.6, and the card's bottom edge lies on the whole pixel 470.
    const qreal bottomUp = std::round(float(itemBounds->height() - usable.height() - kCardTopGap));
    const qreal top = itemBounds->top() + itemBounds->height() - bottomUp - usable.height();
    return {x, top, usable.width(), usable.height()};
}

bool FacetCardGeometry::isUsableSplitRatio(qreal ratio)
{
    // The limits are 1/14 and 14, so the 0 of a missing preference is refused.
    return std::isfinite(ratio) && ratio >= 1.0 / kMaxSplitRatio && ratio <= kMaxSplitRatio;
}

std::optional<float> FacetCardGeometry::splitRatio(qreal textHeight, qreal mediaHeight)
{
    // A media height of zero makes this infinite or NaN, and the check below refuses both.
    const float ratio = float(textHeight) / float(mediaHeight);
    if (!isUsableSplitRatio(ratio))
        return std::nullopt;
    return ratio;
}

std::optional<FacetCardGeometry::PaneHeights>
FacetCardGeometry::panesForRatio(qreal ratio, qreal splitHeight, qreal dividerThickness)
{
    if (!isUsableSplitRatio(ratio))
        return std::nullopt;
    const qreal available = splitHeight - dividerThickness;
    // Written as a negation so that a NaN height also ends here. It also guarantees that the clamp
    // below has a lower bound no greater than its upper one.
    if (!(available >= 2 * kMinPaneHeight))
        return PaneHeights{kMinPaneHeight, kMinPaneHeight};
    // To the nearest pixel, not down: a ratio stored from whole-pixel panes
    // then gives those same panes back, instead of losing a pixel to float
    // rounding each time the card is shown.
    const float share = float(ratio) / (1.0f + float(ratio));
    // With 600 available, a ratio of 2 gives 400 and 200. A ratio of 14 would give 560, is held at
    // 500 and leaves 100 for the media pane, which takes the remainder so that the two always fill
    // the space.
    const qreal text =
        std::clamp<qreal>(std::round(float(available) * share), kMinPaneHeight, available - kMinPaneHeight);
    return PaneHeights{text, available - text};
}

FacetCardGeometry::PaneHeights FacetCardGeometry::resizedPanes(const PaneHeights &panes, qreal oldHeight,
                                                               qreal newHeight, qreal dividerThickness)
{
    const float oldRoom = float(oldHeight - dividerThickness);
    const float scale = float(newHeight - dividerThickness) / oldRoom;
    if (!(oldRoom > 0) || !std::isfinite(scale))
        return {atLeast(panes.text, kMinPaneHeight), atLeast(panes.media, kMinPaneHeight)};
    // Each pane is rounded down by itself, so the sum can fall short of the new room: growing from
    // 600 to 900, panes of 401 and 199 become 601 and 298. Raising a pane to the minimum can
    // instead make the sum exceed it.
    const auto resized = [scale](qreal h) { return atLeast(std::floor(float(h) * scale), kMinPaneHeight); };
    return {resized(panes.text), resized(panes.media)};
}

qreal FacetCardGeometry::clampDividerPosition(qreal position, qreal splitHeight)
{
    const qreal lowest = kMinPaneHeight;
    const qreal highest = splitHeight - kMinPaneHeight;
    // Tested before clamping, which needs ordered bounds. A height of 600 allows 100 to 500; a
    // height of 150 has no valid range and gives 75.
    if (!(highest >= lowest))
        return std::isfinite(splitHeight) && splitHeight > 0 ? splitHeight / 2 : 0;
    return clampedOrMinimum(position, lowest, highest);
}

FacetCardGeometry::InsertButtons FacetCardGeometry::insertButtons(const QRectF &faceFrame,
                                                                  const QSizeF &beforeSize,
                                                                  const QSizeF &afterSize)
{
    const qreal middle = faceFrame.center().y();
    // For a face starting at 100 and a button 30 wide, the left edge is 75 and the right edge 105,
    // 5 inside the face.
    const QRectF before(faceFrame.left() - beforeSize.width() + kInsertButtonOverlap,
                        middle - beforeSize.height() / 2, beforeSize.width(), beforeSize.height());
    const QRectF after(faceFrame.right() - kInsertButtonOverlap, middle - afterSize.height() / 2,
                       afterSize.width(), afterSize.height());
    return {integral(before), integral(after)};
}

} // namespace lk
