/*
 * Converts colours to text and back, with LKColorRGBA as the form in between. Forward goes through
 * colorFromValue, which sorts out the accepted types, and reverse leaves the parsing to fromText.
 */
#include "model/transformers/LKColorToRGBAValueTransformer.h"

namespace lk {

std::optional<LKColorRGBA> LKColorToRGBAValueTransformer::colorFromValue(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    // The held type is compared exactly, so a string that QVariant could convert to a QColor still
    // gives nothing.
    if (value.metaType() == QMetaType::fromType<LKColorRGBA>())
        return value.value<LKColorRGBA>();
    if (value.typeId() == QMetaType::QColor)
        return LKColorRGBA::fromQColor(value.value<QColor>());
    return std::nullopt;
}

QVariant LKColorToRGBAValueTransformer::transformedValue(const QVariant &value) const
{
    const auto color = colorFromValue(value);
    return color ? QVariant(color->text()) : QVariant();
}

QVariant LKColorToRGBAValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const auto color = LKColorRGBA::fromText(value.toString());
    return color ? QVariant::fromValue(*color) : QVariant();
}

} // namespace lk
