#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// Integer plus one forward, minus one back (a null value counts as 0), so
// that a zero-based index shows as one-based. Answers a qint64; wraps at the
// ends of the 64-bit range. Registered under its class name.
class LKAddOneValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKAddOneValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

} // namespace lk
