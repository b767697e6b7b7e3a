/*
 * Checks the card's layout arithmetic against fixed figures: a view size goes in, and the card,
 * header, drop zone, grip, resize outline, face frames, pane heights and insert buttons come out.
 * The tests call static functions and share no fixture, so none depends on another having run.
 * Most walk a table of cases and name the current row with SCOPED_TRACE, so a failure tells which
 * row broke. Infinite, NaN and too small values appear beside the ordinary ones, because the
 * geometry must answer them with a defined result too.
 */
#include "editor/FacetCardGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// The expected figures were worked out with y growing upward, the way the
// card is designed (header at the top edge, drop zone 53 above the bottom),
// and turned into Qt's downward y by hand: a rectangle (x, y, w, h) in a
// view of height H lies at (x, H - y - h, w, h). The comments keep the
// upward figures, so a wrong flip shows.

using lk::FacetCardGeometry;
using G = FacetCardGeometry;

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of the printed type, here
// the global one. Moved into the unnamed namespace below, these printers would not be found and a
// failed comparison would not show its figures.
static void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

static void PrintTo(const QSizeF &s, std::ostream *os)
{
    *os << "QSizeF(" << s.width() << ", " << s.height() << ")";
}

static void PrintTo(const QLineF &l, std::ostream *os)
{
    *os << "QLineF(" << l.x1() << ", " << l.y1() << " -> " << l.x2() << ", " << l.y2() << ")";
}

namespace {

// NaN makes each ordered comparison false, so a bounds check written the wrong way round lets it
// through. The rows that use it pin the result down.
constexpr qreal kNaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal kInf = std::numeric_limits<qreal>::infinity();

// One view size with the shapes expected from it. An empty initializer gives a null rectangle or
// line, which is the expected answer when no card fits.
struct CardCase
{
    const char *what;
    QSizeF view;
    QRectF card;
    QRectF header;
    QLineF headerBottom;
    QLineF separator;
};

TEST(FacetCardGeometry, CardHeaderAndLines)
{
    // The card is the view less 15 on each side, so 600 x 800 gives 570 x 770. At a width of 30
    // nothing is left (30 - 15 - 15 = 0), and the lines must then be null as well, not drawn at
    // stray positions.
    const CardCase cases[] = {
        // Upward: card (15, 15, 570, 770), header slice from y 743 to 785,
        // bottom line at 743.5, separator at x 585 - 104 + 0.5, up to 785.
        {"usual card", {600, 800}, {15, 15, 570, 770}, {15, 15, 570, 42}, {15, 56.5, 585, 56.5},
         {481.5, 56.5, 481.5, 15}},
        // Upward: card (15, 15, 971, 1471), header from 1444 to 1486.
        {"largest card", {1001, 1501}, {15, 15, 971, 1471}, {15, 15, 971, 42}, {15, 56.5, 986, 56.5},
         {882.5, 56.5, 882.5, 15}},
        // A card shorter than the header is all header.
        {"card shorter than the header", {200, 60}, {15, 15, 170, 30}, {15, 15, 170, 30}, {15, 44.5, 185, 44.5},
         {81.5, 44.5, 81.5, 15}},
        {"no room for a card", {30, 500}, {}, {}, {}, {}},
    };
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G::cardRect(c.view), c.card);
        EXPECT_EQ(G::headerRect(c.view), c.header);
        // Both lines derive from the header: the bottom one lies at its lower edge less 0.5, and
        // the separator runs from there up to the card's top. In the short card the header ends at
        // 45, so both use 44.5.
        const G::HeaderLines lines = G::headerLines(c.view);
        EXPECT_EQ(lines.bottom, c.headerBottom);
        EXPECT_EQ(lines.separator, c.separator);
    }
}

TEST(FacetCardGeometry, HeaderBottomLineCoversTheHeadersLastPixelRow)
{
    // The 0.5 line on a half-pixel centre: one row, inside the white strip,
    // not the first row of the texture below it.
    const QRectF header = G::headerRect({600, 800});
    const QLineF bottom = G::headerLines({600, 800}).bottom;
    // QRectF::bottom() is y + height, without the -1 of the integer QRect, so the header ends at
    // 15 + 42 = 57 and the line's centre is 56.5.
    EXPECT_EQ(bottom.y1(), header.bottom() - 0.5);
    // The border is half a pixel inside the card on each side: 15 + 0.5 = 15.5, and 570 - 1 = 569.
    EXPECT_EQ(G::cardBorderRect({600, 800}), QRectF(15.5, 15.5, 569, 769));
}

// The right end of the audio controls is optional because a facet may have none; when given and
// above 0 it pushes the zone's left edge to 10 beyond it.
struct DropZoneCase
{
    const char *what;
    QSizeF view;
    std::optional<qreal> audioRight;
    QRectF zone;
};

TEST(FacetCardGeometry, DropZone)
{
    // The zone ends 35 before the view's right edge, at 565 in a view 600 wide. Controls ending at
    // 120.4 start it at 130.4, which is rounded outward to 130, so the width is 435. Controls
    // ending at 580 would start it at 590, past 565, and the answer is an empty rectangle.
    const DropZoneCase cases[] = {
        // Upward (10, 53, 555, 45): 98 above the bottom's 0.
        {"no audio controls", {600, 800}, std::nullopt, {10, 702, 555, 45}},
        {"audio controls at 0 count as none", {600, 800}, 0.0, {10, 702, 555, 45}},
        // Upward (130.4, 53, 434.6, 45), made integral outward.
        {"audio controls", {600, 800}, 120.4, {130, 702, 435, 45}},
        {"smallest card", {360, 450}, 100.0, {110, 352, 215, 45}},
        {"audio controls reaching past the zone's end", {600, 800}, 580.0, {}},
    };
    for (const DropZoneCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF zone = G::dropZoneRect(c.view, c.audioRight);
        EXPECT_EQ(zone, c.zone);
        // An empty zone is the null rectangle, whose right edge is 0, so the check of the fixed
        // right edge applies only where a zone exists.
        if (!zone.isEmpty()) {
            EXPECT_EQ(zone.right(), c.view.width() - 35);
        }
    }
}

TEST(FacetCardGeometry, DropsCountOnlyInsideTheZone)
{
    const QSizeF view(600, 800);
    // The zone spans x 10 to 565 and y 702 to 747, with the left and top edges inside and the
    // right and bottom ones outside. QRectF::contains() counts points on its edges as inside, so
    // it would not give the answer expected at 565 or 747.
    const struct
    {
        const char *what;
        std::optional<qreal> audioRight;
        QPointF point;
        bool inside;
    } cases[] = {
        {"middle of the zone", std::nullopt, {300, 720}, true},
        {"top-left pixel", std::nullopt, {10, 702}, true},
        {"bottom-right pixel", std::nullopt, {564.5, 746.5}, true},
        {"on the right edge", std::nullopt, {565, 720}, false},
        {"just below it", std::nullopt, {300, 747}, false},
        {"just above it", std::nullopt, {300, 701.5}, false},
        {"left of it, over the audio controls", 120.0, {100, 720}, false},
        {"in the header", std::nullopt, {300, 30}, false},
        {"no zone left", 580.0, {590, 720}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G::dropZoneContains(view, c.audioRight, c.point), c.inside);
    }
}

TEST(FacetCardGeometry, SelectionLook)
{
    // A shadow 2 below its card (upward: offset height -2) goes 6 below.
    const G::Shadow base{{1, 2}, 4, QColor(0, 0, 0, 128)};
    QColor black(Qt::black);
    // QColor keeps alpha as an integer, so the expected colour goes through setAlphaF() to pick up
    // the same rounding instead of being written as a number.
    black.setAlphaF(0.9f);
    EXPECT_EQ(G::selectedShadow(base), (G::Shadow{{1, 6}, 8, black}));

    EXPECT_EQ(G::faceOpacity(false, false), 1.0);
    EXPECT_EQ(G::faceOpacity(true, true), 1.0);
    // Of the three combinations checked, only a false first flag with a true second one dims the
    // face; the order of the arguments therefore matters.
    EXPECT_EQ(G::faceOpacity(false, true), 0.9);
}

TEST(FacetCardGeometry, GripIsTheBottomRightFortyPixelSquare)
{
    const QSizeF view(600, 800);
    EXPECT_EQ(G::gripRect(view), QRectF(560, 760, 40, 40));
    // The square reaches from 560 to 600 across and 760 to 800 down, without its far edges: 599.9
    // is in, 600 is out. A NaN coordinate must count as outside, so that a broken event starts no
    // resize.
    const struct
    {
        QPointF point;
        bool inside;
    } cases[] = {
        {{560, 760}, true},  {{599, 799}, true},  {{599.9, 799.9}, true}, {{580, 780}, true},
        {{559, 799}, false}, {{599, 759}, false}, {{600, 780}, false},    {{580, 800}, false},
        {{20, 20}, false},   {{kNaN, 780}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(G::gripContains(view, c.point), c.inside);
    }
}

TEST(FacetCardGeometry, AllowedSizeClampsToTheCardLimits)
{
    // Width is held to 360..1000 and height to 450..1500, each on its own: (-5, 2000) becomes
    // (360, 1500). Infinities go to the end they point at, and NaN goes to the minimum. A clamp
    // that returns its value when both comparisons fail would hand the NaN on.
    const struct
    {
        QSizeF desired;
        QSizeF allowed;
    } cases[] = {
        {{700, 900}, {700, 900}},       {{360, 450}, {360, 450}},     {{1000, 1500}, {1000, 1500}},
        {{359.9, 449.9}, {360, 450}},   {{1000.1, 1500.1}, {1000, 1500}},
        {{0, 0}, {360, 450}},           {{-5, 2000}, {360, 1500}},    {{kNaN, kNaN}, {360, 450}},
        {{kInf, -kInf}, {1000, 450}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.desired.width() << " x " << c.desired.height());
        EXPECT_EQ(G::allowedSize(c.desired), c.allowed);
    }
}

TEST(FacetCardGeometry, ResizeOutlineKeepsTheTopLeftCorner)
{
    const QSizeF view(600, 800);
    // The outline starts at (0, 0) and its size is the pointer's position, clamped to the limits
    // of allowedSize(). A pointer at (720, 10) therefore gives 720 x 450, and dragging past the
    // top-left corner never turns the outline over.
    const struct
    {
        const char *what;
        QPointF pointer;
        QRectF outline;
    } cases[] = {
        // Upward: pointer at y -100, 900 below the top at 800.
        {"within the limits, beyond the card", {700, 900}, {0, 0, 700, 900}},
        {"at the card's own corner", {600, 800}, {0, 0, 600, 800}},
        {"far out", {5000, 9000}, {0, 0, 1000, 1500}},
        {"above and left of the top-left corner", {-50, -50}, {0, 0, 360, 450}},
        {"on the top-left corner", {0, 0}, {0, 0, 360, 450}},
        {"only the height clamped", {720, 10}, {0, 0, 720, 450}},
        {"a broken pointer position", {kNaN, kInf}, {0, 0, 360, 1500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G::resizeOutline(view, c.pointer), c.outline);
    }
}

TEST(FacetCardGeometry, PlacesTheFrontFaceCentredBelowTheItemTop)
{
    const QRectF item(0, 0, 1200, 1000);
    const QRectF current(7, 9, 100, 100);
    // The x origin is half the spare width, (1200 - 600) / 2 = 300. A width of 601 gives 299.5 to
    // 900.5, which grows to 299..901, hence 602. A wider face gets a negative x and keeps its
    // 1300, so the width is not capped at 1000 here; only the broken size is raised to the
    // minimum.
    const struct
    {
        const char *what;
        QSizeF size;
        std::optional<QRectF> item;
        QRectF frame;
    } cases[] = {
        // Upward origin y = 1000 - 800 - 20 = 180.
        {"centred, 20 below the top", {600, 800}, item, {300, 20, 600, 800}},
        {"half-pixel centre made integral outward", {601, 800}, item, {299, 20, 602, 800}},
        {"wider than the item", {1300, 800}, item, {-50, 20, 1300, 800}},
        {"an item not at the origin", {600, 800}, QRectF(0, 50, 1200, 1000), {300, 70, 600, 800}},
        {"no item keeps the origin", {600, 800}, std::nullopt, {7, 9, 600, 800}},
        {"a broken size is the smallest card", {kNaN, -1}, item, {420, 20, 360, 450}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The current frame supplies just its origin, and only when there is no item; its own size
        // of 100 x 100 is dropped for the new one.
        EXPECT_EQ(G::frontFrame(current, c.size, c.item), c.frame);
    }
}

TEST(FacetCardGeometry, PlacesTheBackFaceRoundingOnlyItsOrigin)
{
    const QRectF item(0, 0, 1200, 1000);
    const QRectF current(7, 9, 100, 100);
    EXPECT_EQ(G::backFrame(current, {600, 800}, item), QRectF(300, 20, 600, 800));
    // x 299.5 rounds to 300; upward y 1000 - 800.4 - 20 = 179.6 rounds to
    // 180, so the top lands at 1000 - 180 - 800.4; the size is untouched.
    const QRectF back = G::backFrame(current, {601, 800.4}, item);
    EXPECT_EQ(back.x(), 300);
    // 800.4 has no exact binary form, so the top is compared with a tolerance. The x origin is a
    // whole number after rounding and can be compared directly.
    EXPECT_NEAR(back.y(), 19.6, 1e-9);
    EXPECT_EQ(back.size(), QSizeF(601, 800.4));
    EXPECT_EQ(G::backFrame(current, {600, 800}, std::nullopt), QRectF(7, 9, 600, 800));
}

TEST(FacetCardGeometry, StoredSplitRatioIsUsedOnlyWhenSane)
{
    // Ratios from 1/14 to 14 are accepted, both ends included. 0.07 lies just under 1/14 (about
    // 0.0714) and 14.01 just over the top, so these rows fix the limits closely.
    const struct
    {
        qreal ratio;
        bool usable;
    } cases[] = {
        {1.0, true},   {2.5, true},   {14.0, true},  {1.0 / 14, true}, {0.0, false},  {-1.0, false},
        {kNaN, false}, {kInf, false}, {-kInf, false}, {1e6, false},    {14.01, false}, {0.07, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
        EXPECT_EQ(G::isUsableSplitRatio(c.ratio), c.usable);
        const auto panes = G::panesForRatio(c.ratio, 500, 1);
        // A rejected ratio must yield no panes at all, so the caller can tell it from a split. The
        // assertion stops the test here, before a missing value could be read.
        ASSERT_EQ(panes.has_value(), c.usable);
        if (panes) {
            EXPECT_GE(panes->text, G::kMinPaneHeight);
            EXPECT_GE(panes->media, G::kMinPaneHeight);
            // The divider takes 1 of the 500, and the two panes must share the remaining 499
            // without losing a pixel to rounding.
            EXPECT_EQ(panes->text + panes->media, 499);
        }
    }
}

TEST(FacetCardGeometry, SplitRatioRoundTrip)
{
    EXPECT_EQ(G::splitRatio(300, 150), 2.0f);
    EXPECT_EQ(G::splitRatio(150, 300), 0.5f);
    // A pane of height 0 gives no ratio on either side: as divisor it would make the result
    // infinite, and as dividend it would make a ratio of 0, which isUsableSplitRatio() refuses.
    EXPECT_EQ(G::splitRatio(100, 0), std::nullopt);
    EXPECT_EQ(G::splitRatio(0, 100), std::nullopt);
    EXPECT_EQ(G::splitRatio(kNaN, 100), std::nullopt);

    // What is stored is applied back to the same panes.
    const G::PaneHeights dragged{333, 166};
    const auto stored = G::splitRatio(dragged.text, dragged.media);
    ASSERT_TRUE(stored);
    EXPECT_EQ(G::panesForRatio(*stored, 500, 1), dragged);
}

TEST(FacetCardGeometry, PanesForRatio)
{
    // A ratio of 2 splits 499 into 332.67 and 166.33: the text pane is rounded to 333 and the
    // media pane takes the rest. A ratio of 14 would leave the media pane 33, so it is raised to
    // 100 and the text pane gives way to 399. With a height of 150 both get 100, and their sum
    // exceeds the room.
    const struct
    {
        const char *what;
        qreal ratio;
        qreal height;
        G::PaneHeights panes;
    } cases[] = {
        {"two to one", 2.0, 500, {333, 166}},
        {"one to two", 0.5, 500, {166, 333}},
        {"media pane kept at its minimum", 14.0, 500, {399, 100}},
        {"text pane kept at its minimum", 1.0 / 14, 500, {100, 399}},
        {"too short for both minimums", 2.0, 150, {100, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G::panesForRatio(c.ratio, c.height, 1), c.panes);
    }
}

TEST(FacetCardGeometry, ResizedPanesScaleTogetherAndKeepTheirMinimum)
{
    const G::PaneHeights panes{300, 199};
    // Both heights are scaled by the room left after the divider, new over old. An old height of 1
    // leaves no room and would divide by zero, so the panes are returned as they were; a NaN
    // height is treated alike.
    const struct
    {
        const char *what;
        qreal oldHeight;
        qreal newHeight;
        G::PaneHeights resized;
    } cases[] = {
        // Scale 999 / 499: 600.6 and 398.4, rounded down.
        {"grown", 500, 1000, {600, 398}},
        // Scale 249 / 499: 149.7 and 99.3, the second raised to 100.
        {"shrunk below the minimum", 500, 250, {149, 100}},
        {"unchanged", 500, 500, {300, 199}},
        {"no room beyond the divider before", 1, 500, {300, 199}},
        {"a broken new height", 500, kNaN, {300, 199}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(G::resizedPanes(panes, c.oldHeight, c.newHeight, 1), c.resized);
    }
    // The minimum holds even when the height does not change: the NaN pane and the pane of 50 both
    // come back as 100.
    EXPECT_EQ(G::resizedPanes({kNaN, 50}, 500, 500, 1), (G::PaneHeights{100, 100}));
}

TEST(FacetCardGeometry, DividerKeepsAHundredFromEitherEnd)
{
    // In a height of 500 the divider stays within 100..400. A height of 150 cannot keep 100 on
    // both sides, so the divider goes to the middle, 75. A NaN position falls back to the lower
    // limit, and a NaN height gives 0.
    const struct
    {
        qreal position;
        qreal height;
        qreal clamped;
    } cases[] = {
        {250, 500, 250}, {50, 500, 100}, {450, 500, 400}, {100, 500, 100},
        {400, 500, 400}, {kNaN, 500, 100}, {120, 150, 75}, {10, kNaN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " in " << c.height);
        EXPECT_EQ(G::clampDividerPosition(c.position, c.height), c.clamped);
    }
}

TEST(FacetCardGeometry, InsertButtonsBesideTheCard)
{
    const QRectF face(300, 20, 600, 800);
    // Each button overlaps the face's frame by 5: the left one ends at 300 + 5 = 305, the right
    // one starts at 900 - 5 = 895. Vertically they are centred, 20 + 400 - 12 = 408 for a height
    // of 24.
    const struct
    {
        const char *what;
        QSizeF button;
        QRectF before;
        QRectF after;
    } cases[] = {
        // Upward, in an item 1000 high: face at y 180, button at
        // 180 + 400 - 12 = 568.
        {"even button", {24, 24}, {281, 408, 24, 24}, {895, 408, 24, 24}},
        // 407.5 made integral outward: one pixel taller.
        {"odd button", {25, 25}, {280, 407, 25, 26}, {895, 407, 25, 26}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const G::InsertButtons buttons = G::insertButtons(face, c.button, c.button);
        EXPECT_EQ(buttons.before, c.before);
        EXPECT_EQ(buttons.after, c.after);
    }

    // 10 pt outside the drawn card, which sits 15 inside the face.
    const QRectF drawn = G::cardRect(face.size()).translated(face.topLeft());
    const G::InsertButtons buttons = G::insertButtons(face, {24, 24}, {24, 24});
    EXPECT_EQ(drawn.left() - buttons.before.right(), 10);
    EXPECT_EQ(buttons.after.left() - drawn.right(), 10);
}

} // namespace
