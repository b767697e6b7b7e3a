#include "model/transformers/LKColorRGBA.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lk {

namespace {
float componentFromText(const QString &part)
{
    bool ok = false;
    const float value = part.toFloat(&ok); // C locale, like the text we write
    return ok && std::isfinite(value) ? value : 0.0f;
}

float clamped(float component)
{
    return std::clamp(component, 0.0f, 1.0f);
}
} // namespace

LKColorRGBA LKColorRGBA::fromQColor(const QColor &color)
{
    if (!color.isValid())
        return {};
    const QColor rgb = color.toRgb();
    return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())};
}

QColor LKColorRGBA::toQColor() const
{
    return QColor::fromRgbF(clamped(red), clamped(green), clamped(blue), clamped(alpha));
}

QString LKColorRGBA::text() const
{
    return QString::asprintf("%f %f %f %f", double(red), double(green), double(blue), double(alpha));
}

std::optional<LKColorRGBA> LKColorRGBA::fromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    return LKColorRGBA{componentFromText(parts.at(0)), componentFromText(parts.at(1)),
                       componentFromText(parts.at(2)), componentFromText(parts.at(3))};
}

} // namespace lk
