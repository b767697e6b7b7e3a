/*
 * Rectangle arithmetic in which each result depends on the arguments alone. The small functions
 * shift an edge or place one item. restoredFrame works in stages that build on each other: it
 * picks a screen, bounds the size to it, then moves the frame inside.
 */
#include "mainwindow/LKMainWindowGeometry.h"

#include <cmath>

namespace lk::LKMainWindowGeometry {

QRectF contentRectForFrameRect(const QRectF &baseContent, double toolbarHeight)
{
    // Single precision on purpose: the platform's geometry type of the
    // window this layout comes from rounds the half there.
    const float half = float(toolbarHeight) * 0.5f;
    // lround takes halves away from zero: a toolbar height of 37 gives 18.5, so the top rises by
    // 19 and the height grows by 19.
    const double grow = double(std::lround(half));
    QRectF content = baseContent;
    content.setTop(content.top() - grow);
    return content;
}

QRectF frameRectForContentRect(const QRectF &baseFrame, double toolbarHeight)
{
    QRectF frame = baseFrame;
    frame.setTop(frame.top() + toolbarHeight * 0.5);
    return frame;
}

QRectF toolbarFrame(const QRectF &toolbar, double topInset)
{
    QRectF frame = toolbar;
    frame.moveTop(topInset);
    return frame;
}

QRectF windowButtonFrame(WindowButton button, const QSizeF &windowSize, const QSizeF &buttonSize,
                         double toolbarHeight)
{
    const double bottom = 10.0 + toolbarHeight * 0.5;
    const int index = int(button);
    const double x =
        button == WindowButton::FullScreen ? windowSize.width() - 30.0 : double(float(index) * 20.0f + 15.0f);
    return QRectF(x, bottom - buttonSize.height(), buttonSize.width(), buttonSize.height());
}

QRectF sheetRect(const QRectF &proposed, double contentTop)
{
    return QRectF(proposed.x(), contentTop + 1.0, proposed.width(), 0.0);
}

unsigned fullScreenPresentationOptions(unsigned proposed, bool isMainWindow)
{
    return isMainWindow ? proposed | AutoHideToolbarOption : proposed;
}

int secondPaneWidth(int splitWidth, int firstPaneWidth, int handleWidth)
{
    // Not clamped: the result is negative when the first pane and handle are wider than the split
    // view.
    return splitWidth - firstPaneWidth - handleWidth;
}

QRect restoredFrame(const QRect &saved, const QList<QRect> &screens, const QSize &minimumSize)
{
    if (!saved.isValid() || screens.isEmpty())
        return {};
    QRect screen = screens.first();
    qint64 mostCovered = 0;
    for (const QRect &candidate : screens) {
        const QRect covered = candidate.intersected(saved);
        // Widening before the multiplication keeps a large area from overflowing int.
        const qint64 area = covered.isValid() ? qint64(covered.width()) * covered.height() : 0;
        // The strict comparison keeps the earlier screen on a tie, and leaves mostCovered at 0
        // when no screen overlaps.
        if (area > mostCovered) {
            mostCovered = area;
            screen = candidate;
        }
    }
    if (!screen.isValid())
        return {};
    // Bounding comes last so the screen beats the minimum: 640 by 420 on a 600 by 400 screen gives
    // 600 by 400.
    QSize size = saved.size().expandedTo(minimumSize).boundedTo(screen.size());
    QRect frame(saved.topLeft(), size);
    if (mostCovered == 0)
        frame.moveCenter(screen.center());
    // Inside the screen: the right and bottom edges first, so that the top
    // left corner (the title bar) wins when both are out.
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.bottom() > screen.bottom())
        frame.moveBottom(screen.bottom());
    // The size already fits the screen, so these moves cannot push the right or bottom edge out
    // again.
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    return frame;
}

} // namespace lk::LKMainWindowGeometry
