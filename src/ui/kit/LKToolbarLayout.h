#pragma once

// Where a toolbar puts its views and labels, as a pure function of the bar
// and the items' sizes, so that it is checked from a table.
//
//     ToolbarLayoutInput in{QSizeF(300, 30)};
//     in.items = {ToolbarLayoutItem::space(), ToolbarLayoutItem::view(QSizeF(40, 20))};
//     ToolbarLayout out = layoutToolbar(in);   // out.viewFrames[1].x() == 290
//
// Rules: views left to right from edgePaddingLeft, each after the first
// item gets barItemPadding before it and every view barItemPadding after
// it; the width left over (bar width - view widths - 2 x padding x (views
// - 1) - edge paddings, not below 0, 0 without views) is shared equally
// among the flexible spaces, floored. A bar that begins with a flexible
// space therefore puts its first view one padding further right than the
// measure reserved, and may overflow: kept as designed.
//
// The rules are written for a bar whose y grows upwards (verticalOffset
// moves views up, labels hang below their view); the results are in Qt's
// coordinates (y down, origin at the bar's top left), converted once here.
// Frames are widened to whole-number edges.

#include "ui/kit/IntegralRect.h"

#include <QList>
#include <QRect>
#include <QSizeF>

#include <optional>

namespace lk {

struct ToolbarLayoutItem
{
    bool hasView = false;
    QSizeF viewSize;
    // The label's fitted size when the item has a title (and a view).
    std::optional<QSizeF> labelSize;

    static ToolbarLayoutItem space() { return {}; }
    static ToolbarLayoutItem view(QSizeF size, std::optional<QSizeF> label = std::nullopt)
    {
        return {true, size, label};
    }
};

struct ToolbarLayoutInput
{
    QSizeF barSize;
    QList<ToolbarLayoutItem> items;
    double verticalOffset = 5.0;
    double barItemPadding = 30.0;
    double edgePaddingLeft = 0;
    double edgePaddingRight = 0;
    bool showsLabels = true;
};

struct ToolbarLayout
{
    // One entry per item: the view's frame, none for a flexible space.
    QList<std::optional<QRect>> viewFrames;
    // One entry per item: the label's frame, none when no label is made.
    QList<std::optional<QRect>> labelFrames;
    double flexibleSpaceWidth = 0;
};

ToolbarLayout layoutToolbar(const ToolbarLayoutInput &input);


} // namespace lk
