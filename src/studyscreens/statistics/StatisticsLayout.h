#pragma once

// The statistics overlay's panels, placed as they are drawn: frames and
// positions in points, y down, inside the 1020 x 600 graphs area. Laid out
// y-up (as the panels were designed) and converted once here.
//
// Threads: any.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lk::statistics_layout {

inline constexpr double GraphsWidth = 1020;
inline constexpr double GraphsHeight = 600;
inline constexpr QSizeF PanelSize{500, 600};
inline constexpr QSizeF ScoreBoxSize{180, 100};

// A y-up frame or position inside a parent of the given height, y down.
QRectF flippedFrame(const QRectF &yUpFrame, double parentHeight);
QPointF flippedPosition(const QPointF &yUpPosition, double parentHeight);

struct Layout
{
    QPointF currentPanelPosition; // centres, in the graphs area
    QPointF historyPanelPosition;
    QRectF titleFrame; // in a panel: above its top edge
    QRectF correctBoxFrame;
    QRectF wrongBoxFrame;
    QRectF unstudiedFrame;
    QPointF piePosition; // chart centres, in their panels
    QPointF scoreChartPosition;
    QPointF retentionChartPosition;
    // In a score box.
    QRectF numberFrame;
    QRectF percentageFrame;
    QRectF iconFrame(const QSizeF &iconSize) const;
};

const Layout &layout();

} // namespace lk::statistics_layout
