#include "study/scheduling/NoteScheduling.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <QSet>

namespace lk::noteScheduling {

QDateTime now()
{
    return Environment::current().clock().now();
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
