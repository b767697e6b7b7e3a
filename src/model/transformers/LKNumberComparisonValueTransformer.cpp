/*
 * Answers null before converting, because the conversion reads null as 0, then leaves the verdict
 * to matches().
 */
#include "model/transformers/LKNumberComparisonValueTransformer.h"

#include "model/transformers/TransformerValues.h"

namespace lk {

QVariant LKNumberComparisonValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.isNull())
        return {};
    return QVariant(matches(transformerIntegerValue(value)));
}

} // namespace lk
