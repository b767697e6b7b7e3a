/*
 * Converts a colour from whatever spec it holds to RGB, as CSS text or as a QColor.
 */
#include "model/graphics/ColorAdditions.h"

#include <cmath>

namespace lk::ColorAdditions {

QString CSSString(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Scales a 0-1 channel to 0-255; 0.5 gives 127.5, which lround takes to 128.
    const auto component = [](float value) { return static_cast<int>(std::lround(static_cast<float>(value * 255))); };
    // QString::asprintf formats in the C locale: always a decimal point.
    return QString::asprintf("rgba(%d,%d,%d,%f)", component(rgb.redF()), component(rgb.greenF()),
                             component(rgb.blueF()), static_cast<double>(rgb.alphaF()));
}

QColor rgbColorFromColor(const QColor &color)
{
    if (!color.isValid())
        return color;
    return color.toRgb();
}

} // namespace lk::ColorAdditions
