#pragma once

#include <QList>
#include <QString>

namespace lk {

class LKFacetPermutation;
class LKManualCase;
class LKNote;
class LKNoteFacet;

// One note's prompt, response and pair as the slideshow builder handles it
// during one build; never stored. A null prompt stands for the note shown
// whole, a null response for all other facets shown after the prompt.
struct LKFacetSet
{
    LKNote *note = nullptr;
    LKNoteFacet *promptFacet = nullptr;
    LKNoteFacet *responseFacet = nullptr;
    LKFacetPermutation *facetPermutation = nullptr;
    // Multiple choice only: the right answer and up to four wrong ones.
    LKNoteFacet *correctChoiceFacet = nullptr;
    QList<LKNoteFacet *> wrongChoiceFacets;

    // For logs: the addresses of the set and its parts.
    QString description() const;
};

using LKFacetSets = QList<LKFacetSet>;

// The builder's grouping table: one group per primary manual case of the
// candidates' notes (a null case for notes without one), in the order the
// groups were first met.
struct LKFacetSetGroup
{
    LKManualCase *manualCase = nullptr;
    LKFacetSets facetSets;
};

using LKFacetSetGroups = QList<LKFacetSetGroup>;

// One facet's place on a slide the builder has worked out: what a stored
// slide facet occurrence would hold right after a build.
struct LKPlannedSlideFacet
{
    LKNoteFacet *noteFacet = nullptr;
    bool isPrompt = false;
    bool isCorrectResponse = false;
};

// A slide's facets in their order on it.
using LKPlannedSlide = QList<LKPlannedSlideFacet>;

// One facet set's slides in order: the content of the slide set a build
// would store for it, as plain records.
struct LKPlannedSlideSet
{
    LKFacetSet facetSet;
    QList<LKPlannedSlide> slides;
};

} // namespace lk
