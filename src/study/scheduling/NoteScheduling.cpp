#include "study/scheduling/NoteScheduling.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <QSet>

namespace lk::noteScheduling {

QDateTime now(const ManagedObject &object)
{
    return object.environment().clock().now();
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

void prefetchForDueSelectionOfCases(const QList<LKManualCase *> &manualCases)
{
    QList<ManagedObject *> cases;
    for (LKManualCase *manualCase : manualCases) {
        if (manualCase && manualCase->managedObjectContext())
            cases.append(manualCase);
    }
    if (cases.isEmpty())
        return;
    ManagedObjectContext *context = cases.first()->managedObjectContext();
    // A failed read only leaves the rest to be read object by object.
    Error error;
    context->fireFaults(cases, &error);
    const QList<ManagedObject *> occurrences =
        context->prefetchToMany(cases, LKManualCase::NoteOccurrencesKey, &error);
    context->prefetchToOne(occurrences, LKNoteOccurrence::NoteKey, &error);
    QList<ManagedObject *> notes;
    for (ManagedObject *manualCase : std::as_const(cases)) {
        for (LKNote *note : primaryNotesOfCase(static_cast<LKManualCase *>(manualCase)))
            notes.append(note);
    }
    // The notes' other occurrences and cases: their primary case and the
    // counts to clear.
    const QList<ManagedObject *> memberships =
        context->prefetchToMany(notes, LKNote::NoteOccurrencesKey, &error);
    context->prefetchToOne(memberships, LKNoteOccurrence::ManualCaseKey, &error);
    context->prefetchToMany(notes, LKNote::NoteFacetsKey, &error);
    const QList<ManagedObject *> pairs = context->prefetchToMany(notes, LKNote::FacetPermutationsKey, &error);
    context->prefetchToMany(pairs, LKFacetPermutation::StudyEventsKey, &error);
    context->prefetchToOne(pairs, LKFacetPermutation::ScheduleProgressKey, &error);
}

void prefetchForDueSelectionOfCase(LKManualCase *manualCase)
{
    prefetchForDueSelectionOfCases({manualCase});
}

void registerManualCaseCollaborators()
{
    LKManualCase::Collaborators &with = LKManualCase::collaborators();
    with.resetScheduleProgressForStudyScheduler = [](LKFacetPermutation *pair, LKStudyScheduler *scheduler) {
        pair->resetScheduleProgressForStudyScheduler(scheduler);
    };
    with.updateNotes = [](LKStudyScheduler *scheduler) { scheduler->updateNotes(); };
    with.updateDueStatusOfNotesInManualCase = [](LKManualCase *manualCase) {
        if (LKScheduleManager *manager = LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(
                manualCase->managedObjectContext()))
            manager->updateDueStatusOfNotesInManualCase(manualCase);
    };
}

} // namespace lk::noteScheduling
