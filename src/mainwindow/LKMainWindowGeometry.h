#pragma once

// The main window's geometry as plain functions, so that the layout can be
// checked from a table without a window.
//
// Coordinates are Qt's: y grows downward, and the rectangles of a window
// are in the coordinates of its client area. The window gives its content
// area half a toolbar height more room at the top than a plain window would,
// so that the toolbar band sits over the top of the content and the two
// read as one surface.
//
// On Linux the window manager draws the title bar and its buttons (native
// decorations), so the toolbar band lies in the client area below it. The
// title-bar placement of the buttons (windowButtonFrame) and of the band
// (ToolbarTopInset) is kept here for a window that draws its own title bar.
//
// Threads: any; no state.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace lk::LKMainWindowGeometry {

// Where the toolbar's top edge lies below the top of a self-drawn title area.
inline constexpr double ToolbarTopInset = 6.0;
// The presentation option that hides the toolbar in full screen until the
// pointer reaches the top edge.
inline constexpr unsigned AutoHideToolbarOption = 2048;

// The standard window buttons, in their order.
enum class WindowButton
{
    Close = 0,
    Miniaturize = 1,
    Zoom = 2,
    FullScreen = 3,
};

// The content rectangle for a frame: the plain window's content rectangle
// (baseContent) reaching toolbarHeight / 2 further up, the half computed in
// single precision and rounded to the nearest whole number. Its bottom edge
// stays where it is.
QRectF contentRectForFrameRect(const QRectF &baseContent, double toolbarHeight);

// The frame rectangle for a content rectangle: the plain window's frame
// (baseFrame) less toolbarHeight / 2 at the top, not rounded; the inverse
// of the above up to that rounding.
QRectF frameRectForContentRect(const QRectF &baseFrame, double toolbarHeight);

// The toolbar keeps its x, width and height; its top edge goes topInset
// below the top of the area it is laid out in.
QRectF toolbarFrame(const QRectF &toolbar, double topInset = ToolbarTopInset);

// A standard button of the given size in a window of the given size: its
// bottom edge 10 + toolbarHeight / 2 below the window's top edge (on a line
// through the middle of the toolbar), x 15, 35 and 55 for close, miniaturise
// and zoom, and 30 from the right edge for full screen.
QRectF windowButtonFrame(WindowButton button, const QSizeF &windowSize, const QSizeF &buttonSize,
                         double toolbarHeight);

// Where a sheet of the window slides out: the proposed x and width, one
// point below the content rectangle's top edge, height 0.
QRectF sheetRect(const QRectF &proposed, double contentTop);

// The presentation options of full screen: for the main window, with the
// toolbar hiding itself; for any other window, as proposed.
unsigned fullScreenPresentationOptions(unsigned proposed, bool isMainWindow);

// The width the second pane of a split view gets when the view resizes:
// the first pane keeps its width, the second takes the rest.
int secondPaneWidth(int splitWidth, int firstPaneWidth, int handleWidth);

// The frame a window saved in an earlier run gets among the screens present
// now (their available areas, the primary first): on the screen that holds
// the most of it, or the primary screen when it lies on none (a monitor
// that is gone), at least minimumSize (unless the screen is smaller), no
// larger than that screen, and moved inside it. An empty saved frame or
// no screen: an empty rectangle (keep the window's own).
QRect restoredFrame(const QRect &saved, const QList<QRect> &screens, const QSize &minimumSize);

} // namespace lk::LKMainWindowGeometry
