#pragma once

// What a press on a facet's video means, apart from the widget: a single
// click toggles play and pause a moment later (so that a second click can
// still cancel it), a double click plays from the start, and a press that
// moves 20 points in either direction becomes a drag of the video file.
//
//     logic.mouseDown(windowPoint);
//     if (logic.mouseDragged(windowPoint)) startDrag();
//     switch (logic.mouseUp(clickCount)) { ... }
//
// Plain C++; no clock of its own (the view schedules ToggleLater after
// ClickDelaySeconds and cancels it on Restart).

#include <QPointF>

namespace lk {

class VideoClickLogic
{
public:
    static constexpr double ClickDelaySeconds = 0.2;
    static constexpr double DragThreshold = 20.0;

    enum class UpAction
    {
        None,        // after a drag, or a third click and beyond
        ToggleLater, // play or pause after ClickDelaySeconds
        Restart,     // cancel the pending toggle, play from 0 s
    };

    // Starts a press at a point in window coordinates.
    void mouseDown(QPointF windowPoint);
    // Whether this move turns the press into a drag (true once per press).
    bool mouseDragged(QPointF windowPoint);
    UpAction mouseUp(int clickCount) const;
    bool beganDragging() const { return m_beganDragging; }

    // Whether playing should begin from the start: the position is less
    // than one whole second away from the end. Never at the end for a
    // duration that is not a number.
    static bool isAtEnd(double currentSeconds, double durationSeconds);

private:
    QPointF m_mouseDownLocation;
    bool m_beganDragging = false;
};

} // namespace lk
