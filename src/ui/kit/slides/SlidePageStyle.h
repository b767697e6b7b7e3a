#pragma once

// The look of a slide page: where the rows, the text and picture boxes, the
// choice badges, the role labels and the tuck slits go, and their colours.
// Everything scales with the slide's size, so that a slide on screen, in an
// exported image and on paper is the same page at another size.
//
// Coordinates are the slide's own pixels, y running down from the top-left
// corner.
//
// Pure functions; any thread.

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace lk::SlidePageStyle {

// The size facet text is measured at when a lone facet's layout is chosen.
constexpr double PageFontSize = 18;
// A lone facet whose text is shorter than this at PageFontSize puts its text
// above its pictures (the column layout).
constexpr double ColumnLayoutTextHeight = 70;
// Multiple-choice rows leave this much room at their left for the badge.
constexpr double ChoiceBadgeRoom = 50;
// The movie badge's side never exceeds this.
constexpr double MovieBadgeMaximumSide = 73;

// The family used when a facet names none that is installed.
QString defaultFontFamily();

QColor defaultBackgroundColor();
QColor printBorderColor(); // "lightgray"
constexpr double PrintBorderWidth = 2;
QColor roleLabelColor();
QColor correctChoiceBorder(); // rgb(0,180,0)
QColor correctChoiceFill();   // rgba(0,180,0,0.2)
QColor wrongChoiceBorder();   // red
QColor wrongChoiceFill();     // rgba(255,0,0,0.2)
constexpr double ChoiceBorderWidth = 2;
constexpr double RowCornerRadius = 8;

// The area the rows share: the slide less its margins and the bands of the
// two role labels.
QRectF rowContainer(const QSizeF &slide);

// The rows of n facets: each 90/n percent (whole percents) of the
// container's height, the rest spread evenly around them. A lone facet's
// row is 90 percent high too.
QList<QRectF> rowRects(const QRectF &container, int count);

// The boxes inside a row.
enum class RowVariant
{
    TextAndPictures, // text at the left, pictures at the right
    TextOnly,        // no pictures (or a print without them): text widened
    PicturesOnly,    // no text
    Column,          // one short text above its pictures
};
QRectF textBox(const QRectF &row, RowVariant variant, bool multipleChoice);
QRectF imageBox(const QRectF &row, RowVariant variant, bool multipleChoice);
// The areas of count (1 or 2) pictures in an image box.
QList<QRectF> pictureAreas(const QRectF &imageBox, int count);

// The choice badge at a row's left, centred on its height.
QRectF choiceBadgeRect(const QRectF &row);

// The two role labels: the current one at the top left, the next one at the
// bottom right; and their font size.
QRectF currentRoleRect(const QSizeF &slide);
QRectF nextRoleRect(const QSizeF &slide);
double roleFontSize(const QSizeF &slide);

// The tuck slits: one short cut across each corner of the row container,
// as if the overflowing card were tucked into the page.
QList<QLineF> tuckSlits(const QSizeF &slide);

} // namespace lk::SlidePageStyle
