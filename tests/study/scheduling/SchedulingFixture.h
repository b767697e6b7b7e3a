/*
 * Builds manual cases, notes and schedulable pairs in the library model, and moves the virtual
 * clock, for the scheduling tests. A test normally makes a case with a scheduler first, then notes
 * filed in it; makeNote() creates the facets, links the note to the case and lets the note derive
 * its pairs. scheduledPairs(), progressOf() and dueCount() then read the resulting schedule.
 * Everything hangs on the clock and object context inherited from the base fixture.
 */
#pragma once

#include "../../model/entities/LibraryModelFixture.h"

#include "foundation/Calendar.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/scheduling/NoteScheduling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace lk::studytest {

// Helpers that build manual cases, notes and their pairs.
class SchedulingFixture : public modeltest::LibraryModelFixture
{
protected:
    // Elapsed seconds, not a calendar day: across a daylight saving change, adding this lands on
    // another local time.
    static constexpr qint64 day = 86400;

    const Calendar &calendar() { return Calendar::sharedGregorianCalendar(); }
    QDateTime startOfTomorrow() { return calendar().endOfDayOnDate(now()); }
    // Moves the clock forward to the next moment that lies `seconds` after
    // a local midnight (today's when still ahead, else tomorrow's).
    void moveToSecondsAfterMidnight(qint64 seconds)
    {
        QDateTime target = calendar().startOfDayOnDate(now()).addSecs(seconds);
        // A time that equals now counts as passed, so the clock never stays put. At 10:00, a
        // request for 9 * 3600 finds 09:00 gone and moves 23 hours on, to 09:00 tomorrow.
        if (target <= now())
            target = calendar().startOfDayOnDate(calendar().endOfDayOnDate(now())).addSecs(seconds);
        clock().advance(double(now().secsTo(target)));
    }

    LKManualCase *makeCase(int mode, int maximumNotesDue = 0)
    {
        auto *manualCase = insert<LKManualCase>(LKManualCase::EntityName);
        manualCase->setMaximumNotesDue(maximumNotesDue);
        // Mode 0 leaves the case without calling for a scheduler.
        if (mode)
            manualCase->setStudyScheduler(
                LKStudyScheduler::insertNewSchedulerForStudyMode(mode, context.get()));
        return manualCase;
    }

    LKNoteFacet *addFacet(LKNote *note, bool canBePrompt = true)
    {
        auto *facet = insert<LKNoteFacet>(LKNoteFacet::EntityName);
        // The index is the number of facets the note has so far, so it must be read before
        // setNote() links this one. The first facet gets 0, the second 1.
        facet->setOrderIndex(int(note->noteFacets().size()));
        facet->setIsFactual(true);
        facet->setAppearsInSlideshows(true);
        facet->setCanBePrompt(canBePrompt);
        facet->setScalableText(insert<LKScalableText>(LKScalableText::EntityName));
        facet->setNote(note);
        return facet;
    }

    // A note with `facets` prompt facets whose primary case is `manualCase`;
    // with two facets and `separately` NO it has two schedulable pairs
    // (each prompt against the other facets).
    LKNote *makeNote(LKManualCase *manualCase, int facets = 2, bool separately = false)
    {
        auto *note = insert<LKNote>(LKNote::EntityName);
        note->setStudyResponseFacetsSeparately(separately);
        for (int i = 0; i < facets; ++i)
            addFacet(note);
        if (manualCase) {
            auto *occurrence = insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
            // The occurrence is dated by the virtual clock, so the age of a note in its case
            // follows the time the test has set.
            occurrence->setCreationDate(now());
            occurrence->setNote(note);
            occurrence->setManualCase(manualCase);
            occurrence->setManualCaseIsPrimary(true);
        }
        // This comes last because the pairs are derived from the note as it stands; facets added
        // afterwards need another call.
        note->updateFacetPermutations();
        return note;
    }

    // The note's schedulable pairs, by unique id.
    static QList<LKFacetPermutation *> scheduledPairs(const LKNote *note)
    {
        QList<LKFacetPermutation *> pairs;
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            if (pair->canBeScheduled())
                pairs.append(pair);
        }
        // Sorting gives an index into the list a fixed meaning, whatever order the note returns
        // its pairs in.
        std::sort(pairs.begin(), pairs.end(),
                  [](LKFacetPermutation *a, LKFacetPermutation *b) { return a->uniqueId() < b->uniqueId(); });
        return pairs;
    }
    static LKScheduleProgress *progressOf(const LKNote *note, int index = 0)
    {
        // The index must lie below the number of schedulable pairs, since at() does not recover
        // from a bad one. With a null case the note is still built, but it is filed nowhere.
        return scheduledPairs(note).at(index)->scheduleProgress();
    }
    // Counts notes, not pairs: a note with two due pairs adds one.
    static int dueCount(const QList<LKNote *> &notes)
    {
        return int(
            std::count_if(notes.begin(), notes.end(), [](const LKNote *n) { return n->isDueForStudy(); }));
    }
};

} // namespace lk::studytest
