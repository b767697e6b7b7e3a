/*
 * Tells clicks from drags by how far the pointer has moved since the press; mouseDown must come
 * first, as it resets the drag flag that mouseDragged and mouseUp read.
 */
#include "editor/VideoClickLogic.h"

#include <cmath>

namespace lk {

void VideoClickLogic::mouseDown(QPointF windowPoint)
{
    m_beganDragging = false;
    m_mouseDownLocation = windowPoint;
}

bool VideoClickLogic::mouseDragged(QPointF windowPoint)
{
    if (m_beganDragging)
        return false;
    const QPointF moved = windowPoint - m_mouseDownLocation;
    // Each axis is tested alone: a move of (15, 15) is still a click, (20, 0) a drag.
    if (std::abs(moved.x()) < DragThreshold && std::abs(moved.y()) < DragThreshold)
        return false;
    m_beganDragging = true;
    return true;
}

VideoClickLogic::UpAction VideoClickLogic::mouseUp(int clickCount) const
{
    if (m_beganDragging)
        return UpAction::None;
    if (clickCount == 1)
        return UpAction::ToggleLater;
    if (clickCount == 2)
        return UpAction::Restart;
    return UpAction::None;
}

bool VideoClickLogic::isAtEnd(double currentSeconds, double durationSeconds)
{
    const double left = durationSeconds - currentSeconds;
    if (!std::isfinite(left))
        return false;
    // Truncating makes 0.9 s left count as the end, but not 1.0 s.
    return std::trunc(left) == 0.0;
}

} // namespace lk
