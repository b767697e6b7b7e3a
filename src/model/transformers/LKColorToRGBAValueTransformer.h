#pragma once

#include "model/transformers/LKColorRGBA.h"
#include "objectstore/ValueTransformer.h"

#include <optional>

namespace lk {

// A colour to its RGBA text ("1.000000 0.500000 0.000000 1.000000") and back.
// Registered under its class name.
//
// Forward takes an LKColorRGBA or a QColor (an invalid QColor gives four
// zeros) and answers a QString; null and any other value answer null.
// Reverse takes the text and answers an LKColorRGBA, or null when the text is
// not exactly four space-separated parts (or not a string).
class LKColorToRGBAValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKColorToRGBAValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The colour a value holds, for both colour transformers.
    static std::optional<LKColorRGBA> colorFromValue(const QVariant &value);
};

} // namespace lk
