#pragma once

// Two one-way transformers of the slideshow navigator's rows.
//
// LKNoteFacetRepresentativeImageValueTransformer: a note facet (as objectVariant()
// holds it) gives the path of its image,
// else of its video's poster, else the name of the placeholder image
// "SSNoFacetImagePlaceholder".
//
// LKGradeBadgeValueTransformer: a grade gives "SSCorrectGradeBadge" for 1,
// "SSIncorrectGradeBadge" for 2, and nothing for any other value.
//
// The names are those of slideshowImage() (the screen's images are drawn
// in code, so there is no bundle path to give).

#include "objectstore/ValueTransformer.h"

namespace lk {

class LKNoteFacetRepresentativeImageValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }
};

class LKGradeBadgeValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }
};

} // namespace lk
