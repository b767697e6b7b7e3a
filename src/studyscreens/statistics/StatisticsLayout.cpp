/*
 * Turns y-up design numbers into y-down frames and positions. makeLayout flips each one against
 * the height of its own parent (graphs area, panel or score box) and layout() keeps the result;
 * iconFrame depends on the icon's size, so it is worked out per call.
 */
#include "studyscreens/statistics/StatisticsLayout.h"

namespace lk::statistics_layout {

QRectF flippedFrame(const QRectF &yUpFrame, double parentHeight)
{
    // The origin moves from the bottom edge to the top, hence the height is subtracted too.
    return QRectF(yUpFrame.x(), parentHeight - yUpFrame.y() - yUpFrame.height(), yUpFrame.width(),
                  yUpFrame.height());
}

QPointF flippedPosition(const QPointF &yUpPosition, double parentHeight)
{
    return QPointF(yUpPosition.x(), parentHeight - yUpPosition.y());
}

QRectF Layout::iconFrame(const QSizeF &iconSize) const
{
    // Five points in from the left, its top 27 points below the box's top.
    const QRectF yUp(5, ScoreBoxSize.height() - 27, iconSize.width(), iconSize.height());
    // For a 22 point high icon, y = 100 - 73 - 22 = 5.
    return flippedFrame(yUp, ScoreBoxSize.height()).toAlignedRect();
}

namespace {

Layout makeLayout()
{
    const double panelHeight = PanelSize.height();
    Layout l;
    l.currentPanelPosition = flippedPosition({250, 300}, GraphsHeight);
    l.historyPanelPosition = flippedPosition({250 + 500 + 20, 300}, GraphsHeight);
    // y = 600 - 600 - 30 = -30, above the panel.
    l.titleFrame = flippedFrame({20, 600, 300, 30}, panelHeight);
    const QRectF correctUp(QPointF(60, 450), ScoreBoxSize);
    const QRectF wrongUp(QPointF(correctUp.right() + 20, 450), ScoreBoxSize);
    // Flipped, its top is 600 - 405 - 40 = 155, five below the boxes' end at 150.
    const QRectF unstudiedUp(wrongUp.right() - 205, correctUp.y() - 45, 200, 40);
    l.correctBoxFrame = flippedFrame(correctUp, panelHeight);
    l.wrongBoxFrame = flippedFrame(wrongUp, panelHeight);
    l.unstudiedFrame = flippedFrame(unstudiedUp, panelHeight);
    l.piePosition = flippedPosition({PanelSize.width() / 2, 230}, panelHeight);
    l.scoreChartPosition = flippedPosition({PanelSize.width() / 2 - 10, 440}, panelHeight);
    l.retentionChartPosition = flippedPosition({PanelSize.width() / 2 - 10, 160}, panelHeight);
    l.numberFrame = flippedFrame({10, 20, 160, 60}, ScoreBoxSize.height());
    l.percentageFrame = flippedFrame({130, 3, 50, 15}, ScoreBoxSize.height());
    return l;
}

} // namespace

const Layout &layout()
{
    // Built once, on the first call, even when several threads arrive together.
    static const Layout l = makeLayout();
    return l;
}

} // namespace lk::statistics_layout
