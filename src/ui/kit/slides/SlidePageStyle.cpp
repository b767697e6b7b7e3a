/*
 * Turns a slide's size into the rectangles, slit lines, font size and colours of its page, keeping
 * no state. The side margin and the role band are shared by the row container and the role labels,
 * so changing either moves both together. Control runs from rowContainer to rowRects, and each row
 * is then divided by textBox, imageBox and choiceBadgeRect, with pictureAreas splitting an image
 * box further. Box widths and heights are held at zero or more, so a tiny slide gives empty boxes,
 * not inverted ones.
 */
#include "ui/kit/slides/SlidePageStyle.h"

#include <algorithm>
#include <cmath>

namespace lk::SlidePageStyle {

namespace {

double marginX(const QSizeF &slide)
{
    return std::round(slide.width() * 0.04);
}
double roleBand(const QSizeF &slide)
{
    return std::round(slide.height() * 0.09);
}

} // namespace

QString defaultFontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QColor defaultBackgroundColor()
{
    return QColor(251, 250, 245);
}
QColor printBorderColor()
{
    return QColor(211, 211, 211);
}
QColor roleLabelColor()
{
    return QColor(120, 120, 120);
}
QColor correctChoiceBorder()
{
    return QColor(0, 180, 0);
}
QColor correctChoiceFill()
{
    // 180 / 255.0 is the green of correctChoiceBorder() as a fraction, because fromRgbF takes 0 to
    // 1; change the two together.
    return QColor::fromRgbF(0, 180 / 255.0, 0, 0.2);
}
QColor wrongChoiceBorder()
{
    return QColor(255, 0, 0);
}
QColor wrongChoiceFill()
{
    return QColor::fromRgbF(1, 0, 0, 0.2);
}

// A slide of 1000 x 700 has a margin of 40 and a band of 63, which leaves a container of 920 x 574
// at (40, 63).
QRectF rowContainer(const QSizeF &slide)
{
    const double mx = marginX(slide);
    const double band = roleBand(slide);
    const double w = std::max(0.0, slide.width() - 2 * mx);
    const double h = std::max(0.0, slide.height() - 2 * band);
    return QRectF(mx, band, w, h);
}

QList<QRectF> rowRects(const QRectF &container, int count)
{
    QList<QRectF> rows;
    if (count <= 0)
        return rows;
    // Rounding down keeps the rows within 90 percent in total, so the gap below stays positive: 4
    // rows take 22 percent each, not 22.5.
    const double percent = std::floor(90.0 / count);
    const double rowHeight = container.height() * percent / 100.0;
    const double gap = (container.height() - count * rowHeight) / count;
    for (int i = 0; i < count; ++i) {
        // Half a gap goes above the first row and half below the last. With 3 rows in a container
        // 574 high at 63, rowHeight is 172.2 and gap about 19.13, so the tops are 73, 264 and 455.
        // Rounding happens only here, so its error does not add up from row to row.
        const double top = container.top() + gap / 2 + i * (rowHeight + gap);
        rows.append(QRectF(container.left(), std::round(top), container.width(), std::round(rowHeight)));
    }
    return rows;
}

// The insets are shares of the row. In a row 920 wide, TextAndPictures insets 37 at the left and
// 478 at the right, leaving 405 for the text; imageBox starts at 52 percent, so about 4 percent
// stays free between them.
QRectF textBox(const QRectF &row, RowVariant variant, bool multipleChoice)
{
    const double w = row.width();
    const double h = row.height();
    double left = 0, right = 0, top = std::round(h * 0.05), bottom = std::round(h * 0.05);
    switch (variant) {
    case RowVariant::TextAndPictures:
        left = std::round(w * 0.04);
        right = std::round(w * 0.52);
        break;
    case RowVariant::TextOnly:
        left = std::round(w * 0.10);
        right = std::round(w * 0.10);
        break;
    case RowVariant::PicturesOnly:
        return {};
    case RowVariant::Column:
        left = std::round(w * 0.10);
        right = std::round(w * 0.10);
        // The text ends at about 28 percent of the row's height, just above the 30 percent at
        // which imageBox starts its column.
        bottom = std::round(h * 0.72);
        break;
    }
    if (multipleChoice)
        left = std::max(left, ChoiceBadgeRoom);
    return QRectF(row.left() + left, row.top() + top, std::max(0.0, w - left - right),
                  std::max(0.0, h - top - bottom));
}

QRectF imageBox(const QRectF &row, RowVariant variant, bool multipleChoice)
{
    const double w = row.width();
    const double h = row.height();
    double left = 0, right = 0, top = std::round(h * 0.05), bottom = std::round(h * 0.05);
    switch (variant) {
    case RowVariant::TextAndPictures:
        left = std::round(w * 0.52);
        right = std::round(w * 0.04);
        break;
    case RowVariant::TextOnly:
        return {};
    case RowVariant::PicturesOnly:
        left = std::round(w * 0.04);
        right = 0;
        break;
    case RowVariant::Column:
        left = std::round(w * 0.10);
        right = std::round(w * 0.10);
        top = std::round(h * 0.30);
        break;
    }
    if (multipleChoice)
        left = ChoiceBadgeRoom;
    return QRectF(row.left() + left, row.top() + top, std::max(0.0, w - left - right),
                  std::max(0.0, h - top - bottom));
}

QList<QRectF> pictureAreas(const QRectF &box, int count)
{
    // A count of zero or one gets the whole box. Any higher count gets two halves: a box 408 wide
    // gives two areas of 200 with 8 between them.
    if (count <= 1)
        return {box};
    const double gap = 8;
    const double half = std::max(0.0, (box.width() - gap) / 2);
    return {QRectF(box.left(), box.top(), half, box.height()),
            QRectF(box.left() + half + gap, box.top(), half, box.height())};
}

QRectF choiceBadgeRect(const QRectF &row)
{
    // Rows at least 60 high get the full 36; a row 40 high gets 24. With the inset of 7 the badge
    // ends at 43 or less, inside ChoiceBadgeRoom.
    const double side = std::floor(std::min(36.0, row.height() * 0.6));
    return QRectF(row.left() + 7, std::floor(row.center().y() - side / 2), side, side);
}

double roleFontSize(const QSizeF &slide)
{
    // The minimum of 8 takes over on slides less than 250 high; a height of 700 gives 21.
    return std::max(8.0, std::round(slide.height() * 0.03));
}

QRectF currentRoleRect(const QSizeF &slide)
{
    const double mx = marginX(slide);
    const double band = roleBand(slide);
    // Ends at the middle of the slide, where nextRoleRect begins, so a long role has half the
    // width less the margin.
    return QRectF(mx, 0, std::max(0.0, slide.width() / 2 - mx), band);
}

QRectF nextRoleRect(const QSizeF &slide)
{
    const double mx = marginX(slide);
    const double band = roleBand(slide);
    return QRectF(slide.width() / 2, slide.height() - band, std::max(0.0, slide.width() / 2 - mx), band);
}

// The slits come in the order top left, top right, bottom left, bottom right. Each runs at 45
// degrees, crosses the container's edges d / 2 from the corner and sticks out d / 2 beyond them.
// For 1000 x 700, d is 35.
QList<QLineF> tuckSlits(const QSizeF &slide)
{
    const QRectF c = rowContainer(slide);
    const double d = std::round(std::min(slide.width(), slide.height()) * 0.05);
    return {
        QLineF(c.left() - d / 2, c.top() + d, c.left() + d, c.top() - d / 2),
        QLineF(c.right() - d, c.top() - d / 2, c.right() + d / 2, c.top() + d),
        QLineF(c.left() - d / 2, c.bottom() - d, c.left() + d, c.bottom() + d / 2),
        QLineF(c.right() - d, c.bottom() + d / 2, c.right() + d / 2, c.bottom() - d),
    };
}

} // namespace lk::SlidePageStyle
