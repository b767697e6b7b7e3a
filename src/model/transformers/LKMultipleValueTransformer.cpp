/*
 * Scales a number by a fixed factor and back: with factor 10, 2.5 becomes 25.0 and 25.0 reverses
 * to 2.5.
 */
#include "model/transformers/LKMultipleValueTransformer.h"

#include "model/transformers/TransformerValues.h"

namespace lk {

QVariant LKMultipleValueTransformer::transformedValue(const QVariant &value) const
{
    return QVariant(transformerDoubleValue(value) * m_factor);
}

QVariant LKMultipleValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return QVariant(transformerDoubleValue(value) / m_factor);
}

} // namespace lk
