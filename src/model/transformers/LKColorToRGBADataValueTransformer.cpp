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
    // A library holds a few colours many times over (every facet and text
    // has one): the last one read is kept, per thread, with its bytes.
    thread_local QByteArray lastData;
    thread_local QVariant lastColor;
    const QByteArray data = value.toByteArray();
    if (!lastData.isNull() && data == lastData)
        return lastColor;
    lastData = data;
    lastColor = decoded(data);
    return lastColor;
}

QVariant LKColorToRGBADataValueTransformer::decoded(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return {};
    const auto color = LKColorRGBA::fromText(text);
    return color ? QVariant::fromValue(*color) : QVariant();
}

} // namespace lk
