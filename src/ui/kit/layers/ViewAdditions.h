#pragma once

// Snapshot operations on any widget, used where a live view is animated as
// a picture (the card flip, the slide layers) or dragged as one, and the
// focus test of the editor's commands.
//
// Snapshots draw the widget and its children as they are at the call, at
// the widget's device pixel ratio (QWidget::grab), and are not kept up to
// date. Their size is the widget's size in points: the image carries the
// ratio (deviceIndependentSize() is the size in points), the layer's bounds
// are the widget's rectangle at (0, 0) and its contentsScale the ratio; its
// position is left at (0, 0) for the caller to place.
//
// A widget of zero size, or one hidden by hide() (itself or an ancestor
// below its window), gives an image of size 0 and a layer with empty
// bounds and no contents.
//
// Threads: main thread only.

#include "foundation/Environment.h"
#include "ui/kit/layers/LKLayer.h"

#include <QImage>

#include <memory>

class QWidget;

namespace lk::ViewAdditions {

std::unique_ptr<LKLayer> layerFromContents(QWidget *view, Environment &environment);
QImage imageFromContents(QWidget *view);
// True when the focus widget of the view's window is the view or inside it;
// false when it is the window itself (a window that took the focus), or
// when the window has no focus widget.
bool enclosesFirstResponder(const QWidget *view);

} // namespace lk::ViewAdditions
