#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// A number times a factor forward, divided by it back (a null value counts
// as 0); answers a double. Registered as "LKMultiplyByTenValueTransformer"
// (10) and "LKMultiplyByOneHundredValueTransformer" (100).
class LKMultipleValueTransformer : public ValueTransformer
{
public:
    explicit LKMultipleValueTransformer(double factor) : m_factor(factor) {}

    double factor() const { return m_factor; }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

private:
    const double m_factor;
};

} // namespace lk
