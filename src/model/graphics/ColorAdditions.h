#pragma once

#include <QColor>
#include <QString>

namespace lk::ColorAdditions {

// The colour as CSS text "rgba(r,g,b,a)": red, green and blue as whole
// numbers 0-255 (halves away from zero), alpha with six decimals.
QString CSSString(const QColor &color);

// The colour's red, green, blue and alpha as an RGB colour, for painting
// (the counterpart of a device-RGB colour). An invalid colour stays invalid.
QColor rgbColorFromColor(const QColor &color);

} // namespace lk::ColorAdditions
