// The second half of the slideshow builder: removing a slideshow's old
// content, completing multiple-choice questions with their choices and
// making the stored slide sets.
#include "study/slideshow/LKSlideshowBuilder.h"

#include "foundation/ext/ArrayExtensions.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/SlideshowEntityAccess.h"
#include "study/slideshow/SlideshowFacetFilters.h"

#include <QSet>

#include <cstdlib>

namespace lk {

namespace Access = SlideshowEntityAccess;
using namespace SlideshowFacetFilters;

namespace {

// Both sources of wrong choices keep to this limit, the random draw and the note's own facets.
// With the right answer a question offers at most five choices, and its slide holds at most six
// facets counting the prompt.
constexpr qsizetype MaximumWrongChoices = 4;

// Keeps the input order, so a list in the note's order stays in it through several passes.
QList<LKNoteFacet *> filtered(const QList<LKNoteFacet *> &facets, bool (*keep)(const LKNoteFacet *))
{
    QList<LKNoteFacet *> result;
    for (LKNoteFacet *facet : facets) {
        if (keep(facet))
            result.append(facet);
    }
    return result;
}

LKSlideSet *insertSlideSet(ManagedObjectContext *context, const LKFacetSet &facetSet)
{
    auto *slideSet = context->insert<LKSlideSet>(LKSlideSet::EntityName);
    slideSet->setFacetPermutation(facetSet.facetPermutation);
    slideSet->setNote(facetSet.note);
    return slideSet;
}

LKSlide *insertSlide(ManagedObjectContext *context, LKSlideSet *slideSet, int index)
{
    auto *slide = context->insert<LKSlide>(LKSlide::EntityName);
    slide->setOrderIndex(index);
    slide->setSlideSet(slideSet);
    return slide;
}

LKSlideFacetOccurrence *insertFacetOccurrence(ManagedObjectContext *context, LKSlide *slide,
                                              LKNoteFacet *facet, int index)
{
    auto *occurrence = context->insert<LKSlideFacetOccurrence>(LKSlideFacetOccurrence::EntityName);
    occurrence->setNoteFacet(facet);
    occurrence->setOrderIndex(index);
    occurrence->setSlide(slide);
    return occurrence;
}

// Up to four facets drawn at random from the pool, none of the note's own,
// and no text twice (counting the right answer's) unless the facet shows an
// image or a video. Draws are uniform over the facets still available.
QList<LKNoteFacet *> drawWrongChoices(const QList<LKNoteFacet *> &pool, const LKNote *note,
                                      const QString &rightAnswerText)
{
    QList<LKNoteFacet *> available;
    available.reserve(pool.size());
    for (LKNoteFacet *facet : pool) {
        if (facet->note() != note)
            available.append(facet);
    }
    QList<LKNoteFacet *> wrong;
    QSet<QString> seenTexts{rightAnswerText};
    // Ends at four choices or when the candidates run out, so a small pool gives fewer than four
    // and possibly none. The emptiness test also keeps the modulo below from dividing by zero.
    while (!available.isEmpty() && wrong.size() < MaximumWrongChoices) {
        const qsizetype index = qsizetype(std::rand()) % available.size();
        // The candidate leaves the list before it is judged, so a rejected one can't be drawn
        // again and the loop must end. With A, B, C, D and index 1, B is taken, D moves into its
        // place and A, D, C remain.
        LKNoteFacet *candidate = available.at(index);
        // Swap-remove: the order of the rest does not matter to a uniform draw.
        available[index] = available.last();
        available.removeLast();
        const QString text = Access::htmlText(candidate);
        if (!Access::hasVisualMedia(candidate) && seenTexts.contains(text))
            continue;
        wrong.append(candidate);
        // A facet with an image or video is accepted whatever its text, but its text is still
        // recorded, so a later text-only facet with the same words is turned down.
        seenTexts.insert(text);
    }
    return wrong;
}

} // namespace

void LKSlideshowBuilder::deleteSlidesInSlideshow(LKSlideshow *slideshow)
{
    if (!slideshow)
        return;
    // The slide sets are gathered while the occurrences still lead to them, since the links are
    // cut further down. Two occurrences may share one slide set; the seen set lists it once, so it
    // is deleted once.
    QList<LKSlideSet *> slideSets;
    QSet<const LKSlideSet *> seen;
    for (LKSlideSetOccurrence *occurrence : slideshow->slideSetOccurrences()) {
        LKSlideSet *slideSet = occurrence->slideSet();
        if (slideSet && !seen.contains(slideSet)) {
            seen.insert(slideSet);
            slideSets.append(slideSet);
        }
    }
    // This list keeps the occurrences reachable after the slideshow lets go of them, for the last
    // loop to delete.
    const QList<LKSlideSetOccurrence *> occurrences = slideshow->slideSetOccurrences();
    slideshow->setSlideSetOccurrences({});
    slideshow->setSelectedSlideSetOccurrence(nullptr);
    // Without a context the slideshow is still emptied, but no object is deleted.
    ManagedObjectContext *context = slideshow->managedObjectContext();
    if (!context)
        return;
    for (LKSlideSet *slideSet : slideSets) {
        if (!slideSet->isDeleted())
            context->deleteObject(slideSet);
    }
    // The occurrences have lost their owner; the clean-up would remove them
    // at the next save, but a rebuild should not leave them in the context.
    for (LKSlideSetOccurrence *occurrence : occurrences) {
        if (!occurrence->isDeleted())
            context->deleteObject(occurrence);
    }
}

// Returns a list that can be shorter than its input, or even empty: a set without a right answer
// or without any wrong choice is dropped, because it can't be asked. The order of the remaining
// sets is unchanged.
LKFacetSets LKSlideshowBuilder::facetSetsWithWrongChoicesIncluded(const LKFacetSets &facetSets) const
{
    if (!m_slideshow->multipleChoiceQuiz() || facetSets.isEmpty())
        return facetSets;
    const bool shuffle = m_slideshow->shuffleWrongChoices();

    // One pool serves all the questions. It may hold facets of the note being asked, which
    // drawWrongChoices leaves out for each question.
    QList<LKNoteFacet *> pool;
    if (shuffle) {
        QSet<const LKNoteFacet *> inPool;
        auto addToPool = [&](LKNoteFacet *facet) {
            if (facet && !inPool.contains(facet)) {
                inPool.insert(facet);
                pool.append(facet);
            }
        };
        if (m_slideshow->responseSelectionMode() != -1 && !m_slideshow->onlyDueNotes()) {
            // The responses of the other questions.
            for (const LKFacetSet &set : facetSets)
                addToPool(set.responseFacet);
        } else {
            // The prompts of all sets are collected before any facet is added, so a facet that is
            // the prompt of a later question is kept out of the pool too.
            QSet<const LKNoteFacet *> prompts;
            for (const LKFacetSet &set : facetSets)
                prompts.insert(set.promptFacet);
            QSet<const LKNote *> notes;
            for (const LKFacetSet &set : facetSets) {
                // A note can occur in several facet sets, once for each pair studied; its facets
                // are walked only the first time.
                if (!set.note || notes.contains(set.note))
                    continue;
                notes.insert(set.note);
                for (LKNoteFacet *facet : set.note->noteFacets()) {
                    if (isVisible(facet) && !prompts.contains(facet))
                        addToPool(facet);
                }
            }
        }
    }

    LKFacetSets kept;
    // The loop works on a copy of each set, so the choices are filled in without touching the
    // caller's list.
    for (LKFacetSet set : facetSets) {
        LKNoteFacet *right = set.responseFacet;
        // A set without a fixed response takes the first visible, factual, non-empty facet of its
        // note other than the prompt. It is stored only as the correct choice; the set's response
        // facet stays null.
        if (!right) {
            for (LKNoteFacet *facet : Access::orderedNoteFacets(set.note)) {
                if (facet != set.promptFacet && isVisibleFactualNonEmpty(facet)) {
                    right = facet;
                    break;
                }
            }
        }
        if (!right)
            continue;
        QList<LKNoteFacet *> wrong;
        if (shuffle) {
            wrong = drawWrongChoices(pool, set.note, Access::htmlText(right));
        } else {
            // Without shuffling, the wrong choices are the note's own visible non-factual facets.
            // Up to four are all used; of seven, a random four are kept. Texts are not compared
            // here, unlike in the random draw.
            wrong = filtered(Access::orderedNoteFacets(set.note), isVisibleNonFactual);
            if (wrong.size() > MaximumWrongChoices)
                wrong = ArrayExtensions::randomizedArray(wrong).mid(0, MaximumWrongChoices);
        }
        if (wrong.isEmpty())
            continue;
        set.wrongChoiceFacets = wrong;
        set.correctChoiceFacet = right;
        kept.append(set);
    }
    return kept;
}

// Expects a set completed by facetSetsWithWrongChoicesIncluded, which supplies both the wrong
// choices and the correct one. With three wrong choices the slide has five entries: the prompt at
// 0 and the four shuffled choices at 1 to 4. Each call shuffles anew, so two calls for the same
// set may differ in order.
LKPlannedSlide LKSlideshowBuilder::multipleChoiceSlideForFacetSet(const LKFacetSet &facetSet) const
{
    QList<LKNoteFacet *> choices = facetSet.wrongChoiceFacets;
    choices.append(facetSet.correctChoiceFacet);
    QList<LKNoteFacet *> facets{facetSet.promptFacet};
    facets.append(ArrayExtensions::randomizedArray(choices));
    LKPlannedSlide slide;
    slide.reserve(facets.size());
    for (qsizetype i = 0; i < facets.size(); ++i) {
        // The prompt sits at position 0 only, even if it were also a choice.
        slide.append({facets.at(i), i == 0, i > 0 && facets.at(i) == facetSet.correctChoiceFacet});
    }
    return slide;
}

LKSlideSet *LKSlideshowBuilder::multipleChoiceSlideSetForFacetSet(const LKFacetSet &facetSet) const
{
    return storeSlideSet(facetSet, {multipleChoiceSlideForFacetSet(facetSet)}, true);
}

QList<LKPlannedSlide> LKSlideshowBuilder::slidesForFacetSet(const LKFacetSet &facetSet,
                                                            bool mergeFacets) const
{
    QList<LKNoteFacet *> facets = filtered(Access::orderedNoteFacets(facetSet.note), isVisible);
    // Non-factual and empty facets are left out only when the set carries no wrong choices;
    // otherwise visibility alone decides.
    if (facetSet.wrongChoiceFacets.isEmpty()) {
        facets = filtered(facets, isVisibleFactual);
        facets = filtered(facets, isNonEmpty);
    }
    // Prompt first, then the response, then the rest in the note's order; a
    // prompt or response the filters removed is shown all the same.
    if (facetSet.responseFacet) {
        facets.removeAll(facetSet.responseFacet);
        facets.prepend(facetSet.responseFacet);
    }
    if (facetSet.promptFacet) {
        facets.removeAll(facetSet.promptFacet);
        facets.prepend(facetSet.promptFacet);
    }
    // With a response, the set shows the prompt and that response only.
    if (facetSet.responseFacet) {
        // The cut follows the response's actual position, so it also holds when there is no
        // prompt, or when prompt and response are the same facet: one facet is then left.
        const qsizetype at = facets.indexOf(facetSet.responseFacet);
        facets.resize(at + 1);
    }

    QList<LKPlannedSlide> slides;
    // Starting at false makes the first facet open a slide, so the append to the last slide always
    // has one to go to.
    bool previousCombinable = false;
    for (LKNoteFacet *facet : std::as_const(facets)) {
        const bool isPrompt = facet == facetSet.promptFacet;
        // A facet joins the current slide only if merging is on, it can be combined and so can the
        // facet that opened the slide. With P and X combinable, Y not and Z combinable, the slides
        // are P with X, then Y, then Z: Z can't join Y.
        if (!(mergeFacets && previousCombinable && !isPrompt && facet->canBeCombinedOnSlide())) {
            slides.append(LKPlannedSlide{});
            previousCombinable = mergeFacets && facet->canBeCombinedOnSlide();
        }
        slides.last().append({facet, isPrompt, false});
    }
    return slides;
}

LKSlideSet *LKSlideshowBuilder::slideSetForFacetSet(const LKFacetSet &facetSet, bool mergeFacets) const
{
    return storeSlideSet(facetSet, slidesForFacetSet(facetSet, mergeFacets), false);
}

// Writes planned slides as they stand, so stored slides match what the planning methods return.
// List positions become the order indexes, from 0, for slides within the set and for facets within
// each slide.
LKSlideSet *LKSlideshowBuilder::storeSlideSet(const LKFacetSet &facetSet, const QList<LKPlannedSlide> &slides,
                                              bool multipleChoice) const
{
    // Tested before the first insert, so a facet set with nothing to show leaves no empty slide
    // set in the context.
    if (slides.isEmpty())
        return nullptr;
    ManagedObjectContext *context = m_slideshow->managedObjectContext();
    LKSlideSet *slideSet = insertSlideSet(context, facetSet);
    for (qsizetype s = 0; s < slides.size(); ++s) {
        LKSlide *slide = insertSlide(context, slideSet, int(s));
        const LKPlannedSlide &planned = slides.at(s);
        for (qsizetype i = 0; i < planned.size(); ++i) {
            LKSlideFacetOccurrence *occurrence =
                insertFacetOccurrence(context, slide, planned.at(i).noteFacet, int(i));
            occurrence->setIsPrompt(planned.at(i).isPrompt);
            // The correct-response flag is written for multiple-choice slides alone; on other
            // slides the occurrence keeps the value it was inserted with.
            if (multipleChoice)
                occurrence->setIsCorrectResponse(planned.at(i).isCorrectResponse);
        }
    }
    return slideSet;
}

} // namespace lk
