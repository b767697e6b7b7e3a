/*
 * Registers a facet's placement on a slide as a slideshow part, names the slide as its indexing
 * parent and reports it deletable once either end is gone.
 */
#include "study/slideshow/LKSlideFacetOccurrence.h"

#include "model/entities/LKNoteFacet.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideshow.h"

namespace lk {

void LKSlideFacetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKSlideFacetOccurrence, LKSlideshowPartClass>(EntityName);
}

LKManagedObject *LKSlideFacetOccurrence::parentForIndexing() const
{
    return slide();
}

bool LKSlideFacetOccurrence::shouldDelete() const
{
    return !slide() || !noteFacet();
}

} // namespace lk
