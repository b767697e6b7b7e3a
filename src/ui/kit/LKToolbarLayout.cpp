/*
 * Computes view and label frames in two passes over the items. The first adds up view widths to
 * find what a flexible space gets; the second moves a running x from the left edge and appends one
 * entry per item to both frame lists, so their indexes match the input's.
 */
#include "ui/kit/LKToolbarLayout.h"

#include <cmath>

namespace lk {

namespace {

// A rectangle of the y-up bar as Qt's y-down one.
QRect toYDown(const QRectF &yUp, double barHeight)
{
    return integralRect(QRectF(yUp.x(), barHeight - (yUp.y() + yUp.height()), yUp.width(), yUp.height()));
}

} // namespace

ToolbarLayout layoutToolbar(const ToolbarLayoutInput &input)
{
    ToolbarLayout out;
    const double barWidth = input.barSize.width(), barHeight = input.barSize.height();
    double viewWidth = 0;
    int views = 0, spaces = 0;
    for (const ToolbarLayoutItem &item : input.items) {
        if (item.hasView) {
            viewWidth += item.viewSize.width();
            ++views;
        } else {
            ++spaces;
        }
    }
    double free = barWidth - viewWidth - 2 * input.barItemPadding * (views - 1) - input.edgePaddingLeft -
                  input.edgePaddingRight;
    // Without views the padding term turns positive (-2 * 30 * -1 = +60), so the leftover is
    // forced to 0.
    if (free < 0 || views == 0)
        free = 0;
    out.flexibleSpaceWidth = std::floor(float(spaces > 0 ? free / spaces : free));

    double x = input.edgePaddingLeft;
    for (int i = 0; i < input.items.size(); ++i) {
        const ToolbarLayoutItem &item = input.items[i];
        if (!item.hasView) {
            x += out.flexibleSpaceWidth;
            out.viewFrames.append(std::nullopt);
            out.labelFrames.append(std::nullopt);
            continue;
        }
        if (i > 0)
            x += input.barItemPadding;
        const QSizeF size = item.viewSize;
        // With a bar 30 high, a view 20 high and an offset of 5, y is 10, and toYDown() puts the
        // top at 30 - (10 + 20) = 0.
        const double y = (barHeight - size.height()) * 0.5 + input.verticalOffset;
        const QRectF view(x, y, size.width(), size.height());
        out.viewFrames.append(toYDown(view, barHeight));
        x += size.width() + input.barItemPadding;
        if (input.showsLabels && item.labelSize) {
            const QSizeF label = *item.labelSize;
            // Centred on the view, so a wider label reaches out equally on both sides.
            const QRectF labelRect(view.x() - (label.width() - size.width()) / 2, view.y() - label.height(),
                                   label.width(), label.height());
            out.labelFrames.append(toYDown(labelRect, barHeight));
        } else {
            out.labelFrames.append(std::nullopt);
        }
    }
    return out;
}

} // namespace lk
