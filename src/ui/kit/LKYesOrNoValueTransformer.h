#pragma once

// Shows a boolean as "Yes" or "No" in the user's language; one way only.
//
//     LKYesOrNoValueTransformer().transformedValue(true);   // "Yes"

#include "objectstore/ValueTransformer.h"

namespace lk {

class LKYesOrNoValueTransformer : public ValueTransformer
{
public:
    // No value counts as no.
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }
};

} // namespace lk
