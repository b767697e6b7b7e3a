/*
 * Tests a value's integer reading for equality with m_integer; null stays null instead of counting
 * as 0.
 */
#include "model/transformers/LKNumberEqualsValueTransformer.h"

#include "model/transformers/TransformerValues.h"

namespace lk {

QVariant LKNumberEqualsValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.isNull())
        return {};
    return QVariant(transformerIntegerValue(value) == m_integer);
}

} // namespace lk
