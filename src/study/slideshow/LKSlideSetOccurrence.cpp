/*
 * Registers a slide set's place in a session as a slideshow part, indexed under its slideshow and
 * deletable once either end is gone.
 */
#include "study/slideshow/LKSlideSetOccurrence.h"

#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"

namespace lk {

void LKSlideSetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKSlideSetOccurrence, LKSlideshowPartClass>(EntityName);
}

LKManagedObject *LKSlideSetOccurrence::parentForIndexing() const
{
    return slideshow();
}

bool LKSlideSetOccurrence::shouldDelete() const
{
    return !slideshow() || !slideSet();
}

} // namespace lk
