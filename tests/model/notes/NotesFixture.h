/*
 * Builds the object graphs that the note tests start from: notes with facets and pairs, manual
 * cases with a scheduler, and study events dated relative to now(). The helpers insert into the
 * inherited context and return raw pointers without calling save() themselves, so a test that
 * needs stored data has to save afterwards.
 */
#pragma once

#include "../entities/LibraryModelFixture.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/VirtualClock.h"

namespace lk::notestest {

// Notes with facets, their pairs and study events over the library's model.
class NotesFixture : public modeltest::LibraryModelFixture
{
protected:
    // A note with one facet per flag set: {isFactual, appearsInSlideshows, canBePrompt}.
    struct Flags
    {
        bool factual = true;
        bool shown = true;
        bool prompt = true;
    };
    LKNote *noteWithFacets(const QList<Flags> &flags)
    {
        auto *note = insert<LKNote>();
        for (const Flags &f : flags) {
            LKNoteFacet *facet = note->addNoteFacet();
            facet->setIsFactual(f.factual);
            facet->setAppearsInSlideshows(f.shown);
            facet->setCanBePrompt(f.prompt);
        }
        // Runs after the loop, once every facet exists and carries its flags, so the pairs are
        // updated from the finished set.
        note->updateFacetPermutations();
        return note;
    }
    LKManualCase *
    caseWithScheduler(const QString &schedulerEntity = QStringLiteral("LKLongTermStudyScheduler"))
    {
        auto *manualCase = insert<LKManualCase>();
        // The scheduler is created by entity name, so its type is checked at run time: a name
        // whose class is not an LKStudyScheduler makes the cast yield null, and the case is then
        // handed a null scheduler.
        manualCase->setStudyScheduler(
            dynamic_cast<LKStudyScheduler *>(context->insertNewObject(schedulerEntity)));
        return manualCase;
    }
    LKStudyEvent *addEvent(LKFacetPermutation *pair, bool correct, double secondsFromNow)
    {
        auto *event = insert<LKStudyEvent>();
        event->setFacetPermutation(pair);
        event->setAnsweredCorrectly(correct);
        // Converted to whole milliseconds, dropping any fraction: 1.5 becomes 1500 and -0.5
        // becomes -500, which dates the event half a second in the past.
        event->setDate(now().addMSecs(qint64(secondsFromNow * 1000)));
        return event;
    }
};

} // namespace lk::notestest
