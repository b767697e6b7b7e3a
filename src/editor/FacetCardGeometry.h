#pragma once

// The geometry of a facet card, apart from any widget: where the front face
// draws its card, header lines and drop zone, where the resize grip lies,
// how big a card may be, where a card sits in its item, how the split
// between the text pane and the media pane is kept, and where the two
// insert buttons go beside the card.
//
// Coordinates are Qt's: origin at the top left, y growing downward, one
// unit per logical pixel. The card's numbers were worked out with y growing
// upward (the header is "at the top edge", the drop zone "53 from the
// bottom"); they are turned around once, here, so the widgets never flip
// anything. Rectangles a widget draws are relative to that widget (its
// rect(), origin 0, 0).
//
//     const QRectF card = FacetCardGeometry::cardRect(size());
//     painter.drawRoundedRect(card, FacetCardGeometry::kCornerRadius, ...);
//     if (FacetCardGeometry::gripContains(size(), event->position())) ...
//
// "Integral" means the smallest rectangle with whole-number edges that
// holds the given one (left and top rounded down, right and bottom up);
// an empty rectangle stays empty. Rounding outward this way gives the same
// edges whichever way y runs, so it commutes with the flip.
//
// Bad input never gives a rectangle with NaN in it: a NaN or infinite card
// size is taken as the smallest card, and a split ratio that is not a
// positive finite number no larger than kMaxSplitRatio (or its inverse) is
// refused, so a stale or hostile preference cannot squeeze a pane below
// kMinPaneHeight.
//
// View sizes are whole pixels (a widget's size), so the flip between the
// two ways of counting y moves edges by whole pixels only.
//
// Pure functions; any thread.

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lk {

class FacetCardGeometry
{
public:
    // The drawn card sits this far inside the face on every side; the
    // margin holds its shadow.
    static constexpr qreal kCardMargin = 15.0;
    static constexpr qreal kCornerRadius = 5.0;
    static constexpr qreal kHeaderHeight = 42.0;
    // The header's last section (right of the vertical separator).
    static constexpr qreal kHeaderEndSectionWidth = 104.0;
    static constexpr qreal kHeaderLineWidth = 0.5;
    static constexpr qreal kFrontBorderWidth = 3.0;
    static constexpr qreal kBackBorderWidth = 4.0;

    static constexpr qreal kGripSize = 40.0;

    static constexpr qreal kMinCardWidth = 360.0;
    static constexpr qreal kMaxCardWidth = 1000.0;
    static constexpr qreal kMinCardHeight = 450.0;
    static constexpr qreal kMaxCardHeight = 1500.0;
    // The card's top lies this far below the top of its item.
    static constexpr qreal kCardTopGap = 20.0;

    static constexpr qreal kMinPaneHeight = 100.0;
    // The largest text/media (or media/text) ratio a divider drag can make
    // on the tallest card: both panes at least kMinPaneHeight.
    static constexpr qreal kMaxSplitRatio = (kMaxCardHeight - kMinPaneHeight) / kMinPaneHeight;

    // How far an insert button overlaps the card face's frame.
    static constexpr qreal kInsertButtonOverlap = 5.0;

    // --- Drawing the front and back faces (view of size viewSize) ---

    // The card: the view inset by kCardMargin, integral. Empty when the view
    // is too small to hold one.
    static QRectF cardRect(const QSizeF &viewSize);
    // The rectangle the black border is stroked along (half a pixel inside
    // the card, so the 3-pt line stays on it).
    static QRectF cardBorderRect(const QSizeF &viewSize);
    // The white header strip: the card's top kHeaderHeight (all of the card
    // when it is shorter).
    static QRectF headerRect(const QSizeF &viewSize);

    struct HeaderLines
    {
        QLineF bottom;    // along the header's bottom, its whole width
        QLineF separator; // from the bottom line up to the header's top
    };
    // The two grey kHeaderLineWidth lines of the header, on half-pixel
    // centres so they cover exactly one row / column of pixels.
    static HeaderLines headerLines(const QSizeF &viewSize);

    // Where media may be dropped: 45 high, its bottom 53 above the view's
    // bottom, from 10 right of the audio controls (or of the view's left
    // edge, when the face has none) to 35 left of the view's right edge.
    // audioRight is the right edge of the audio controls' frame, in the
    // view. Empty when nothing is left for it.
    static QRectF dropZoneRect(const QSizeF &viewSize, std::optional<qreal> audioRight);
    // Whether a drop at point lands in the drop zone (half-open, like
    // pixels: the zone's right and bottom edges are outside).
    static bool dropZoneContains(const QSizeF &viewSize, std::optional<qreal> audioRight,
                                 const QPointF &point);
    // The zone's label and outline carry a sharp white shadow one pixel
    // right of and below them (an engraved look on the texture).
    static constexpr QPointF kDropZoneShadowOffset{1.0, 1.0};

    // --- Corner resize ---

    // The bottom-right kGripSize square of the view, margin included.
    static QRectF gripRect(const QSizeF &viewSize);
    static bool gripContains(const QSizeF &viewSize, const QPointF &point);

    // A card size within kMin/kMax width and height.
    static QSizeF allowedSize(const QSizeF &desired);

    // The resize outline for the pointer at point (view coordinates): its
    // top-left corner stays at the view's, its bottom-right follows the
    // pointer as far as allowedSize() lets it. The outline may reach
    // beyond the view.
    static QRectF resizeOutline(const QSizeF &viewSize, const QPointF &point);

    // --- How selection shows ---

    struct Shadow
    {
        QPointF offset;
        qreal blurRadius = 0;
        QColor color;
        friend bool operator==(const Shadow &, const Shadow &) = default;
    };
    // The selected card's shadow, from the shadow every card carries: twice
    // the blur, three times as far down (the same distance across), black
    // at 0.9 alpha.
    static Shadow selectedShadow(const Shadow &base);
    // A card's opacity: the others go to 0.9 while one is selected; with
    // none selected every card is fully opaque.
    static qreal faceOpacity(bool selected, bool anySelected);

    // --- Placing a face in its item ---

    // The front face's frame for a new size: centred across the item, its
    // top kCardTopGap below the item's top, integral. Without an item
    // (nullopt) the frame keeps its origin.
    static QRectF frontFrame(const QRectF &currentFrame, const QSizeF &size,
                             std::optional<QRectF> itemBounds);
    // The back face's frame: placed like the front, but only its origin is
    // rounded (to the nearest whole number, in the card's upward-y terms);
    // the size stays exactly as given.
    static QRectF backFrame(const QRectF &currentFrame, const QSizeF &size,
                            std::optional<QRectF> itemBounds);

    // --- The split between the text pane (above) and the media pane ---

    // Whether a stored ratio (text height / media height) may be applied.
    // A missing preference reads as 0, which means "none stored".
    static bool isUsableSplitRatio(qreal ratio);
    // The ratio to store for the panes' current heights; nullopt when it
    // would not be usable.
    static std::optional<float> splitRatio(qreal textHeight, qreal mediaHeight);

    struct PaneHeights
    {
        qreal text = 0;
        qreal media = 0;
        friend bool operator==(const PaneHeights &, const PaneHeights &) = default;
    };
    // The panes for a stored ratio in a split view of splitHeight with a
    // divider of dividerThickness: the text pane ratio times the media
    // pane, to the nearest whole pixel, filling the split view, each at least
    // kMinPaneHeight (when the split view is too short for that, both are
    // kMinPaneHeight and the view clips them). nullopt when the ratio is
    // not usable: the panes stay as they are.
    static std::optional<PaneHeights> panesForRatio(qreal ratio, qreal splitHeight, qreal dividerThickness);
    // The panes after the split view went from oldHeight to newHeight: both
    // scaled by the same factor (in single precision, as stored), rounded
    // down, each at least kMinPaneHeight. A degenerate old height (no room
    // beyond the divider) keeps the panes' heights, raised to the minimum.
    static PaneHeights resizedPanes(const PaneHeights &panes, qreal oldHeight, qreal newHeight,
                                    qreal dividerThickness);
    // The positions the divider may take (its distance from the split
    // view's top): never within kMinPaneHeight of either end. When the view
    // is too short for that, its middle.
    static qreal clampDividerPosition(qreal position, qreal splitHeight);

    // --- The insert buttons beside the card (container coordinates) ---

    struct InsertButtons
    {
        QRectF before;
        QRectF after;
    };
    // Both buttons centred on the face's frame, overlapping it by
    // kInsertButtonOverlap at its left and right; integral.
    static InsertButtons insertButtons(const QRectF &faceFrame, const QSizeF &beforeSize,
                                       const QSizeF &afterSize);

    // --- Helpers ---

    static QRectF integral(const QRectF &rect);
};

} // namespace lk
