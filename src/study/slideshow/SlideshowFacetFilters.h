#pragma once

#include "model/entities/LKNoteFacet.h"
#include "study/slideshow/SlideshowEntityAccess.h"

// The facet filters of the slideshow builder, as plain tests on one facet.
namespace lk::SlideshowFacetFilters {

inline bool isVisible(const LKNoteFacet *f)
{
    return f && f->appearsInSlideshows();
}
inline bool isVisibleNonFactual(const LKNoteFacet *f)
{
    return isVisible(f) && !f->isFactual();
}
inline bool isVisibleFactual(const LKNoteFacet *f)
{
    return isVisible(f) && f->isFactual();
}
inline bool isNonEmpty(const LKNoteFacet *f)
{
    return f && !SlideshowEntityAccess::isEmpty(f);
}
inline bool isVisibleFactualNonEmpty(const LKNoteFacet *f)
{
    return isVisibleFactual(f) && isNonEmpty(f);
}
inline bool isPromptable(const LKNoteFacet *f)
{
    return f && f->canBePrompt();
}

} // namespace lk::SlideshowFacetFilters
