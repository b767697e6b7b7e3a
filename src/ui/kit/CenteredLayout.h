#pragma once

// Where a centred view goes in its parent, as a pure function.
//
//     QPoint origin = centeredOrigin(QSizeF(300, 200), QSizeF(100, 100), true, true);  // (100, 50)
//
// The view is centred on both axes. Pinned left, its x is never below 0;
// pinned top, its top edge never lies above the parent's top (the rule
// keeps the maximum y edge of a y-up parent inside, which is the top).
// The rules and their rounding (nearest whole number, halves away from
// zero) work in y-up coordinates as designed; the result is converted
// once, here, to Qt's y-down origin in the parent.

#include <QPoint>
#include <QSizeF>

namespace lk {

QPoint centeredOrigin(QSizeF parent, QSizeF size, bool pinLeft, bool pinTop);

} // namespace lk
