#include "study/scheduling/NoteScheduling.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <QSet>

#include <algorithm>

namespace lk::noteScheduling {

namespace {

bool isLive(const ManagedObject *object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

// The primary case's scheduler when both are live; pairs of a note without
// one get no progress.
LKStudyScheduler *liveScheduler(const LKNote *note)
{
    LKManualCase *manualCase = primaryManualCase(note);
    if (!isLive(manualCase))
        return nullptr;
    LKStudyScheduler *scheduler = manualCase->studyScheduler();
    return isLive(scheduler) ? scheduler : nullptr;
}

void updateScheduleProgress(LKFacetPermutation *pair, LKStudyScheduler *scheduler, bool schedule)
{
    if (pair->canBeScheduled() != schedule)
        pair->setCanBeScheduled(schedule);
    LKScheduleProgress *current = pair->scheduleProgress();
    LKScheduleProgress *wanted = nullptr;
    if (schedule && scheduler) {
        if (current && current->entity()->name() == scheduler->scheduleProgressEntityName())
            wanted = current;
        else
            wanted = scheduler->insertNewScheduleProgress();
    }
    if (wanted == current)
        return;
    pair->setScheduleProgress(wanted);
    if (current && current->managedObjectContext())
        current->managedObjectContext()->deleteObject(current);
}

LKFacetPermutation *keepPair(LKNote *note, LKNoteFacet *prompt, LKNoteFacet *response,
                             LKStudyScheduler *scheduler, bool schedule)
{
    LKFacetPermutation *pair = facetPermutation(note, prompt, response);
    if (!pair) {
        pair = note->managedObjectContext()->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
        pair->setNote(note);
        pair->setPromptFacet(prompt);
        pair->setResponseFacet(response);
    }
    updateScheduleProgress(pair, scheduler, schedule);
    return pair;
}

} // namespace

QDateTime now()
{
    return Environment::current().clock().now();
}

LKNoteOccurrence *primaryNoteOccurrence(const LKNote *note)
{
    if (!note)
        return nullptr;
    for (LKNoteOccurrence *occurrence : note->noteOccurrences()) {
        if (occurrence->manualCaseIsPrimary())
            return occurrence;
    }
    return nullptr;
}

LKManualCase *primaryManualCase(const LKNote *note)
{
    LKNoteOccurrence *occurrence = primaryNoteOccurrence(note);
    return occurrence ? occurrence->manualCase() : nullptr;
}

QList<LKManualCase *> manualCases(const LKNote *note)
{
    if (!note)
        return {};
    QList<LKNoteOccurrence *> occurrences = note->noteOccurrences();
    std::stable_sort(occurrences.begin(), occurrences.end(), [](LKNoteOccurrence *a, LKNoteOccurrence *b) {
        return a->creationDate() < b->creationDate();
    });
    QList<LKManualCase *> cases;
    for (LKNoteOccurrence *occurrence : occurrences) {
        if (LKManualCase *manualCase = occurrence->manualCase())
            cases.append(manualCase);
    }
    return cases;
}

QList<LKNote *> primaryNotesOfCase(const LKManualCase *manualCase)
{
    QList<LKNote *> notes;
    if (!manualCase)
        return notes;
    QSet<LKNote *> seen;
    for (LKNoteOccurrence *occurrence : manualCase->noteOccurrences()) {
        LKNote *note = occurrence->manualCaseIsPrimary() ? occurrence->note() : nullptr;
        if (note && !seen.contains(note)) {
            seen.insert(note);
            notes.append(note);
        }
    }
    return notes;
}

QList<LKFacetPermutation *> facetPermutationsOfPrimaryNotes(const LKManualCase *manualCase)
{
    QList<LKFacetPermutation *> pairs;
    for (LKNote *note : primaryNotesOfCase(manualCase))
        pairs.append(note->facetPermutations()); // a pair belongs to one note: no duplicates
    return pairs;
}

bool isDueForStudy(const LKNote *note)
{
    if (!note)
        return false;
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        LKScheduleProgress *progress = pair->scheduleProgress();
        if (progress && progress->isDueForStudy())
            return true;
    }
    return false;
}

void updateUserResponseMetrics(LKNote *note)
{
    QList<LKStudyEvent *> events;
    for (LKFacetPermutation *pair : note->facetPermutations())
        events.append(pair->studyEvents());
    // Newest first.
    std::stable_sort(events.begin(), events.end(),
                     [](LKStudyEvent *a, LKStudyEvent *b) { return a->date() > b->date(); });
    int correct = 0;
    int firstWrong = -1;
    int firstRight = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i)->answeredCorrectly()) {
            ++correct;
            if (firstRight < 0)
                firstRight = i;
        } else if (firstWrong < 0) {
            firstWrong = i;
        }
    }
    const int total = int(events.size());
    auto update = [](int stored, int value, auto setter) {
        if (stored != value)
            setter(value);
    };
    update(note->numberOfResponses(), total, [&](int v) { note->setNumberOfResponses(v); });
    update(note->numberOfCorrectResponses(), correct, [&](int v) { note->setNumberOfCorrectResponses(v); });
    update(note->numberOfIncorrectResponses(), total - correct,
           [&](int v) { note->setNumberOfIncorrectResponses(v); });
    update(note->numberOfConsecutiveCorrectResponses(), firstWrong < 0 ? total : firstWrong,
           [&](int v) { note->setNumberOfConsecutiveCorrectResponses(v); });
    update(note->numberOfConsecutiveIncorrectResponses(), firstRight < 0 ? total : firstRight,
           [&](int v) { note->setNumberOfConsecutiveIncorrectResponses(v); });
}

LKFacetPermutation *facetPermutation(const LKNote *note, const LKNoteFacet *prompt,
                                     const LKNoteFacet *response)
{
    if (!note)
        return nullptr;
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        if (!pair->isDeleted() && pair->promptFacet() == prompt && pair->responseFacet() == response)
            return pair;
    }
    return nullptr;
}

void updateFacetPermutations(LKNote *note)
{
    ManagedObjectContext *context = note ? note->managedObjectContext() : nullptr;
    if (!context || note->isDeleted())
        return;
    context->processPendingChanges();
    const QList<LKFacetPermutation *> remembered = note->facetPermutations();

    QList<LKNoteFacet *> facets = note->noteFacets();
    std::stable_sort(facets.begin(), facets.end(),
                     [](LKNoteFacet *a, LKNoteFacet *b) { return a->orderIndex() < b->orderIndex(); });
    QList<LKNoteFacet *> eligible;
    QList<LKNoteFacet *> prompts;
    for (LKNoteFacet *facet : facets) {
        if (facet->isFactual() && facet->appearsInSlideshows()) {
            eligible.append(facet);
            if (facet->canBePrompt())
                prompts.append(facet);
        }
    }
    const bool separately = note->studyResponseFacetsSeparately();
    LKStudyScheduler *scheduler = liveScheduler(note);

    QSet<LKFacetPermutation *> kept;
    if (eligible.size() >= 2 && !prompts.isEmpty()) {
        for (LKNoteFacet *prompt : std::as_const(prompts)) {
            for (LKNoteFacet *response : std::as_const(eligible)) {
                if (response != prompt)
                    kept.insert(keepPair(note, prompt, response, scheduler, separately));
            }
            kept.insert(keepPair(note, prompt, nullptr, scheduler, !separately));
        }
    } else {
        kept.insert(keepPair(note, nullptr, nullptr, scheduler, !separately));
        kept.insert(
            keepPair(note, nullptr, eligible.isEmpty() ? nullptr : eligible.first(), scheduler, separately));
    }
    for (LKFacetPermutation *pair : remembered) {
        if (!kept.contains(pair) && !pair->isDeleted())
            context->deleteObject(pair);
    }
    context->processPendingChanges();
    updateUserResponseMetrics(note);
}

} // namespace lk::noteScheduling
