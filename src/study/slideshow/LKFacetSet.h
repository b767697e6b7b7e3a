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

} // namespace lk
