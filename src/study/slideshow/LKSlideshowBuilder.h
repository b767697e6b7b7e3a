#pragma once

#include "study/slideshow/LKFacetSet.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace lk {

class LKCase;
class LKFacetPermutation;
class LKManualCase;
class LKNote;
class LKNoteFacet;
class LKSlideSet;
class LKSlideshow;

// Turns a slideshow's settings and a selection of cases or notes into the
// slideshow's stored content: which notes take part, which pair of each is
// studied, in which order and how many, and the slide sets that show them.
// Made for one build, on the slideshow's context's thread; nothing is saved
// (the caller saves).
//
// Random choices draw from the C library's rand() (see StudyRandom.h).
class LKSlideshowBuilder
{
public:
    explicit LKSlideshowBuilder(LKSlideshow *slideshow);

    LKSlideshow *slideshow() const { return m_slideshow; }
    const QList<LKCase *> &selectedCases() const { return m_selectedCases; }
    void setSelectedCases(const QList<LKCase *> &cases) { m_selectedCases = cases; }
    const QList<LKNote *> &selectedNotes() const { return m_selectedNotes; }
    void setSelectedNotes(const QList<LKNote *> &notes) { m_selectedNotes = notes; }

    // Replaces the slideshow's content. Runs with undo registration off and
    // restores it however the build ends. A note source this program does
    // not know (it can arrive by sync) builds an empty slideshow. A limited
    // slideshow whose fill mode is unknown is logged and left as it was:
    // the check comes before anything is deleted.
    void build();
    // The slide sets build() would store, in order, as plain records, with
    // the same random choices; the slideshow's content is left as it is.
    // For callers that only draw the slides (printing, slide images) and
    // would otherwise store slides just to read them back. Empty where
    // build() would change nothing (an unknown fill mode).
    QList<LKPlannedSlideSet> plannedSlideSets() const;

    // --- Choosing notes and pairs ---------------------------------------------
    // The notes of the note source that appear in slideshows. Throws
    // LKException "Note source not available." for an unknown source.
    QList<LKNote *> candidateNotes() const;
    LKFacetSets candidateFacetSetsForSlideshow() const;
    LKFacetSets facetSetsFromNotes(const QList<LKNote *> &notes) const;
    LKFacetSets dueFacetSetsFromNotes(const QList<LKNote *> &notes) const;
    LKFacetSets wronglyAnsweredFacetSetsFromNotes(const QList<LKNote *> &notes) const;
    LKFacetSets facetSetsFromFacetPermutations(const QList<LKFacetPermutation *> &pairs) const;
    LKNoteFacet *choosePromptFacetFromFacets(const QList<LKNoteFacet *> &facets) const;
    LKNoteFacet *chooseResponseFacetFromFacets(const QList<LKNoteFacet *> &facets) const;

    // --- Grouping, ordering, trimming ------------------------------------------
    static LKFacetSetGroups facetSetsDictionaryForCandidates(const LKFacetSets &candidates);
    // Orders 1 to 6 sort (missing values last for 2 to 5); any other order
    // shuffles. `now` is the date retention is measured from.
    static void sortFacetSets(LKFacetSets &facetSets, int noteOrder, const QDateTime &now);
    static void sortFacetSetsInFacetSetsDictionary(LKFacetSetGroups &groups, int noteOrder,
                                                   const QDateTime &now);
    // Trims the groups to `maximumNotes` facet sets: fill mode 0 spreads the
    // limit evenly, 1 to 4 fill cases in the order of their due notes or
    // responses; another fill mode raises an internal-inconsistency exception.
    static void trimFacetSetsDictionary(LKFacetSetGroups &groups, qint64 maximumNotes, int fillMode);
    // The same with the case's fill key given (fill modes 1 to 4 order by
    // it, descending for 1 and 3, ascending for 2 and 4).
    using CaseFillValue = std::function<qint64(const LKManualCase *aCase, int fillMode)>;
    static void trimFacetSetsDictionary(LKFacetSetGroups &groups, qint64 maximumNotes, int fillMode,
                                        const CaseFillValue &caseFillValue);
    // The groups in case-title order, the no-case group last.
    static void sortGroupsByCaseTitle(LKFacetSetGroups &groups);

    // --- Making slides ----------------------------------------------------------
    // Removes the slideshow's occurrences, selection and slide sets.
    static void deleteSlidesInSlideshow(LKSlideshow *slideshow);
    // In a multiple-choice slideshow: the sets that can be asked, each with
    // its right and wrong choices; otherwise the input unchanged.
    LKFacetSets facetSetsWithWrongChoicesIncluded(const LKFacetSets &facetSets) const;
    LKSlideSet *multipleChoiceSlideSetForFacetSet(const LKFacetSet &facetSet) const;
    // Null when there is nothing to show.
    LKSlideSet *slideSetForFacetSet(const LKFacetSet &facetSet, bool mergeFacets) const;
    // What the two above store, unstored: the one slide of a question, and
    // a facet set's slides (none when there is nothing to show).
    LKPlannedSlide multipleChoiceSlideForFacetSet(const LKFacetSet &facetSet) const;
    QList<LKPlannedSlide> slidesForFacetSet(const LKFacetSet &facetSet, bool mergeFacets) const;

private:
    bool hasKnownFillMode() const;
    void buildContent();
    QList<LKPlannedSlideSet> planContent() const;
    // Inserts the slide set of planned slides; null for none.
    LKSlideSet *storeSlideSet(const LKFacetSet &facetSet, const QList<LKPlannedSlide> &slides,
                              bool multipleChoice) const;

    LKSlideshow *m_slideshow;
    QList<LKCase *> m_selectedCases;
    QList<LKNote *> m_selectedNotes;
};

} // namespace lk
