/*
 * Computes, from a cell rectangle and measured text sizes, where a source-list row's badges,
 * title, editor and icon go, and picks the badge colours. The badge frames are built from right to
 * left: countFrame hangs off the cell's right edge, dueCountFrame off the count badge, and the
 * union of both limits the title. The functions keep no state, but the title must come after the
 * badges because it takes their left edge as its right end.
 */
#include "mainwindow/sourcelist/SourceListCellGeometry.h"

#include "ui/kit/IntegralRect.h"

#include <cmath>

namespace lk::sourcelist {

namespace {

double floorf32(double value)
{
    // Narrowing to single precision comes before the floor and can change the result: 169.99999999
    // becomes 170 as a float and stays 170, where a floor in double would give 169.
    return double(std::floor(float(value)));
}

QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

QColor badgeBlue(double brightness)
{
    // Only hue and saturation of this base survive; its own brightness is replaced, so the two
    // badge fills differ in brightness alone.
    const QColor base = QColor::fromRgbF(0.525f, 0.592f, 0.733f);
    return QColor::fromHsvF(base.hsvHueF(), base.hsvSaturationF(), float(brightness), 1.0f);
}

} // namespace

QRectF integralRect(const QRectF &rect)
{
    // An empty rectangle loses its origin as well and comes back as the null rectangle.
    return rect.isEmpty() ? QRectF() : integralRectF(rect);
}

QRectF countFrame(const QRectF &cell, const QSizeF &countText)
{
    const double width = countText.width() + BadgePadding;
    // A cell 200 wide and 20 high at the origin with a text of 8 by 11 gives width 20, x 170 and y
    // floor(4.5) = 4.
    const double x = floorf32(cell.x() + cell.width() - width - BadgeRightGap);
    const double y = cell.y() + floorf32((cell.height() - countText.height()) * 0.5);
    return integralRect(QRectF(x, y, width, countText.height()));
}

QRectF dueCountFrame(const QRectF &count, const QSizeF &dueText)
{
    const double width = dueText.width() + BadgePadding;
    const double x = floorf32(count.x() - width - BadgeGap);
    return integralRect(QRectF(x, count.y(), width, dueText.height()));
}

QRectF allCountsFrame(const QRectF &count, const std::optional<QRectF> &due)
{
    return due ? count.united(*due) : count;
}

static QRectF insetTitle(const QRectF &rest, const QRectF &cell)
{
    // The width is not reduced by the 5-point shift, so the right edge overshoots; the
    // intersection brings it back to the cell's edge.
    return QRectF(rest.x() + 5, rest.y() + 2, rest.width(), rest.height() - 4).intersected(cell);
}

QRectF titleRect(const QRectF &cell, std::optional<double> iconWidth, const std::optional<QRectF> &badges)
{
    QRectF rest = cell;
    if (iconWidth) {
        const double slice = *iconWidth + IconGap;
        rest.setLeft(rest.left() + slice);
    }
    QRectF title = insetTitle(rest, cell);
    if (badges)
        title.setRight(badges->left());
    return title;
}

QRectF editingRect(const QRectF &cell, std::optional<double> iconWidth, const std::optional<QRectF> &badges)
{
    QRectF rest = cell;
    rest.setLeft(rest.left() + iconWidth.value_or(0) + IconGap);
    QRectF title = insetTitle(rest, cell);
    if (badges)
        title.setRight(badges->left());
    else
        title.setWidth(title.width() - BadgeRightGap);
    return title;
}

QPointF iconOrigin(const QRectF &cell)
{
    // The platform places the lower-left corner at y - 1 + ceil((h + 18) / 2)
    // in flipped coordinates; the top-left is 18 above it.
    const double bottom = cell.y() - 1 + std::ceil((cell.height() + IconSize) * 0.5);
    // For a height of 20 the bottom lies at y - 1 + 19, which puts the icon's top at the cell's y.
    return QPointF(cell.x() + IconGap, bottom - IconSize);
}

QRectF groupTitleRect(const QRectF &cell, double titleHeight)
{
    // A cell of 20 with a title of 15 gives d = 2 and a height of 16. A title taller than the cell
    // makes d negative, so the rectangle grows beyond the cell on both sides.
    const double d = std::floor((cell.height() - titleHeight) * 0.5);
    return QRectF(cell.x(), cell.y() + d, cell.width(), cell.height() - 2 * d);
}

BadgeColors badgeColors(bool active, bool highlighted)
{
    BadgeColors colors;
    if (!highlighted)
        colors.text = Qt::white;
    else if (active)
        colors.text = QColor::fromRgbF(0.525f, 0.592f, 0.733f);
    else
        colors.text = white(0.604);
    if (!active && highlighted) {
        colors.countFill = Qt::white;
        colors.dueFill = Qt::white;
    } else if (!active) {
        colors.countFill = white(0.7);
        colors.dueFill = white(0.8);
    } else if (highlighted) {
        colors.countFill = white(0.95);
        colors.dueFill = Qt::white;
    } else {
        colors.countFill = badgeBlue(0.7);
        colors.dueFill = badgeBlue(0.8);
    }
    return colors;
}

} // namespace lk::sourcelist
