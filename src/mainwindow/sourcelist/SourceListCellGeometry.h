#pragma once

// Where the source-list cell puts its parts and which colours its badges
// take. A case row reads, left to right: an 18-point icon, the title
// (truncated at the tail), the due badge and the count badge; the two badges
// form one pill with a 1-point gap. Rectangles are in the cell's
// coordinates (y down), made integral (outward) like the platform's.
//
//     QRectF count = countFrame(cell, countTextSize);
//     QRectF due = dueCountFrame(count, dueTextSize);
//     QRectF title = titleRect(cell, iconWidth, allCountsFrame(count, due));
//
// Threads: any.

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lk::sourcelist {

constexpr double IconSize = 18;
constexpr double IconGap = 3;        // added to the icon width for its slice; icon inset
constexpr double BadgeRightGap = 10; // count badge to the cell's right edge
constexpr double BadgePadding = 12;  // added to the text width
constexpr double BadgeGap = 1;       // between the two badges
constexpr double BadgeRadius = 4;
constexpr double BadgeFontSize = 9;

// The platform's integral rectangle: origin floored, far edges ceiled.
QRectF integralRect(const QRectF &rect);

QRectF countFrame(const QRectF &cell, const QSizeF &countText);
QRectF dueCountFrame(const QRectF &countFrame, const QSizeF &dueText);
// The count frame, united with the due frame when there is one.
QRectF allCountsFrame(const QRectF &countFrame, const std::optional<QRectF> &dueFrame);

// Where the title is drawn: past the icon slice (none: no slice), inset 5
// from the left and 2 from the top, 4 shorter, ending at the badges.
QRectF titleRect(const QRectF &cell, std::optional<double> iconWidth, const std::optional<QRectF> &badges);
// Where the title is edited: as above, but the slice is always taken (3
// points without an icon) and without badges the field is 10 points narrower.
QRectF editingRect(const QRectF &cell, std::optional<double> iconWidth, const std::optional<QRectF> &badges);
// The icon's top-left corner in its slice (y down): inset 3, centred one
// point above the middle, rounding up.
QPointF iconOrigin(const QRectF &cell);
// A group heading: the cell moved down by d and shortened by 2d, with d
// half the spare height, floored.
QRectF groupTitleRect(const QRectF &cell, double titleHeight);

struct BadgeColors
{
    QColor text;
    QColor countFill; // the right badge
    QColor dueFill;   // the left badge
};
// By whether the application is active and the row highlighted (selected).
BadgeColors badgeColors(bool applicationActive, bool highlighted);

} // namespace lk::sourcelist
