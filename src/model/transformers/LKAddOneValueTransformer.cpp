#include "model/transformers/LKAddOneValueTransformer.h"

#include "model/transformers/TransformerValues.h"

namespace lk {

namespace {
qint64 plus(qint64 value, qint64 step)
{
    // Unsigned arithmetic wraps where signed overflow would be undefined.
    return qint64(quint64(value) + quint64(step));
}
} // namespace

QVariant LKAddOneValueTransformer::transformedValue(const QVariant &value) const
{
    return QVariant(plus(transformerIntegerValue(value), 1));
}

QVariant LKAddOneValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return QVariant(plus(transformerIntegerValue(value), -1));
}

} // namespace lk
