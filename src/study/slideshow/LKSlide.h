#pragma once

#include "study/generated/LKSlideGenerated.h"

namespace lk {

class LKNoteFacet;

// One screen of a slide set: the note facets placed on it, in order.
class LKSlide : public generated::LKSlide
{
public:
    using generated::LKSlide::LKSlide;

    static void registerEntityClass();

    // Facet occurrences by orderIndex ascending.
    QList<LKSlideFacetOccurrence *> orderedSlideFacetOccurrences() const;
    // Their note facets, in the same order.
    QList<LKNoteFacet *> orderedNoteFacets() const;
    // The facet of the first occurrence marked as prompt / correct response.
    LKNoteFacet *promptNoteFacet() const;
    LKNoteFacet *correctResponseNoteFacet() const;

    QVariant valueForKey(const QString &key) const override;
    LKManagedObject *parentForIndexing() const override;
    void reindexChildren() override;
    // Left without facet occurrences or without its slide set.
    bool shouldDelete() const override;
};

} // namespace lk
