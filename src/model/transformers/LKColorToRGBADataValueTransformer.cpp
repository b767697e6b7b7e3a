#include "model/transformers/LKColorToRGBADataValueTransformer.h"

#include "model/transformers/LKColorToRGBAValueTransformer.h"

#include <QStringDecoder>

namespace lk {

QVariant LKColorToRGBADataValueTransformer::transformedValue(const QVariant &value) const
{
    const auto color = LKColorToRGBAValueTransformer::colorFromValue(value);
    return color ? QVariant(color->text().toUtf8()) : QVariant();
}

QVariant LKColorToRGBADataValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(value.toByteArray());
    if (decoder.hasError())
        return {};
    const auto color = LKColorRGBA::fromText(text);
    return color ? QVariant::fromValue(*color) : QVariant();
}

} // namespace lk
