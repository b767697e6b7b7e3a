#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// True when a number's integer value is greater than N (signed): a boolean QVariant, null
// for null. One way only. Registered as "LKNumberGreaterThanZeroValueTransformer"
// ... "LKNumberGreaterThanSevenValueTransformer" with N = 0 ... 7.
class LKNumberGreaterThanValueTransformer : public ValueTransformer
{
public:
    explicit LKNumberGreaterThanValueTransformer(qint64 integer) : m_integer(integer) {}

    qint64 integer() const { return m_integer; }

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }

private:
    const qint64 m_integer;
};

} // namespace lk
