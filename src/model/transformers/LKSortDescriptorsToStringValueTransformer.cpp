/*
 * Converts a list of sort descriptors to text and back. Forward unpacks the list with
 * sortDescriptorsFromValue and prints it; reverse takes text from the value, parses it and packs
 * the result with valueWithSortDescriptors, so an empty list and a null value mean the same in
 * both directions.
 */
#include "model/transformers/LKSortDescriptorsToStringValueTransformer.h"

#include "foundation/Logging.h"

#include <QStringDecoder>

namespace lk {

QList<SortDescriptor>
LKSortDescriptorsToStringValueTransformer::sortDescriptorsFromValue(const QVariant &value)
{
    // The type must match exactly; a value that could merely be converted to the list is refused.
    if (value.metaType() != QMetaType::fromType<QList<SortDescriptor>>())
        return {};
    return value.value<QList<SortDescriptor>>();
}

QVariant
LKSortDescriptorsToStringValueTransformer::valueWithSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    return descriptors.isEmpty() ? QVariant() : QVariant::fromValue(descriptors);
}

QVariant LKSortDescriptorsToStringValueTransformer::transformedValue(const QVariant &value) const
{
    const QList<SortDescriptor> descriptors = sortDescriptorsFromValue(value);
    return descriptors.isEmpty() ? QVariant() : QVariant(SortDescriptor::listToString(descriptors));
}

QVariant LKSortDescriptorsToStringValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    QString text;
    if (value.metaType() == QMetaType::fromType<QString>()) {
        text = value.toString();
    } else if (value.metaType() == QMetaType::fromType<QByteArray>()) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(value.toByteArray());
        // Decoding happens when the result is assigned to the QString, so the error state can be
        // read only afterwards.
        if (decoder.hasError())
            return {};
    } else {
        return {};
    }
    // Blank text counts as no sort order, not as a parse failure, so nothing is logged.
    if (text.trimmed().isEmpty())
        return {};
    Error error;
    const auto descriptors = SortDescriptor::listFromString(text, &error);
    if (!descriptors) {
        qCWarning(lcModel) << "Unreadable stored sort order" << text << error.toString();
        return {};
    }
    return valueWithSortDescriptors(*descriptors);
}

} // namespace lk
