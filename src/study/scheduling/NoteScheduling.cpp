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

#include <algorithm>
#include <functional>

namespace lk::noteScheduling {

QDateTime now(const ManagedObject &object)
{
    return object.environment().clock().now();
}

bool inRowOrder(const ObjectID &x, const ObjectID &y)
{
    if (x.isTemporary() != y.isTemporary())
        return y.isTemporary(); // unsaved objects have no rows: last
    return x.key() < y.key();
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

bool prefetchForDueSelectionOfCases(const QList<LKManualCase *> &manualCases,
                                    const std::function<bool()> &stopRequested)
{
    auto stop = [&] { return stopRequested && stopRequested(); };
    QList<ManagedObject *> cases;
    for (LKManualCase *manualCase : manualCases) {
        if (manualCase && manualCase->managedObjectContext())
            cases.append(manualCase);
    }
    if (cases.isEmpty())
        return !stop();
    ManagedObjectContext *context = cases.first()->managedObjectContext();
    // A failed read only leaves the rest to be read object by object.
    Error error;
    context->fireFaults(cases, &error);
    const QList<ManagedObject *> occurrences =
        context->prefetchToMany(cases, LKManualCase::NoteOccurrencesKey, &error);
    if (stop())
        return false;
    context->prefetchToOne(occurrences, LKNoteOccurrence::NoteKey, &error);
    QList<ManagedObject *> notes;
    for (ManagedObject *manualCase : std::as_const(cases)) {
        for (LKNote *note : primaryNotesOfCase(static_cast<LKManualCase *>(manualCase)))
            notes.append(note);
    }
    // The groups follow the notes' order in the store. Notes made in turns
    // for several cases lie interleaved there, and so do their facets,
    // pairs and progress; a group taken in case order would then reach over
    // every table and read each page that it shares with the next group's
    // notes again. In store order a group reads one stretch of each table.
    std::stable_sort(notes.begin(), notes.end(), [](const ManagedObject *a, const ManagedObject *b) {
        return inRowOrder(a->objectID(), b->objectID());
    });
    return prefetchNotesForDueSelection(*context, notes, stopRequested);
}

bool prefetchNotesForDueSelection(ManagedObjectContext &context, const QList<ManagedObject *> &notes,
                                  const std::function<bool()> &stopRequested)
{
    auto stop = [&] { return stopRequested && stopRequested(); };
    Error error;
    // The notes' reads go a group at a time, so that a stop asked for
    // meanwhile waits for one read of one group at most; a group is large
    // enough that the reads' fixed cost stays small beside their rows.
    constexpr qsizetype notesPerGroup = 2500;
    for (qsizetype first = 0; first < notes.size(); first += notesPerGroup) {
        const QList<ManagedObject *> group = notes.mid(first, notesPerGroup);
        // The notes' other occurrences and cases: their primary case and
        // the counts to clear.
        const std::function<void()> reads[] = {
            [&] {
                const QList<ManagedObject *> memberships =
                    context.prefetchToMany(group, LKNote::NoteOccurrencesKey, &error);
                context.prefetchToOne(memberships, LKNoteOccurrence::ManualCaseKey, &error);
            },
            [&] { context.prefetchToMany(group, LKNote::NoteFacetsKey, &error); },
            [&] {
                const QList<ManagedObject *> pairs =
                    context.prefetchToMany(group, LKNote::FacetPermutationsKey, &error);
                if (stop())
                    return;
                context.prefetchToMany(pairs, LKFacetPermutation::StudyEventsKey, &error);
                if (stop())
                    return;
                context.prefetchToOne(pairs, LKFacetPermutation::ScheduleProgressKey, &error);
            },
        };
        for (const auto &read : reads) {
            if (stop())
                return false;
            read();
        }
    }
    return !stop();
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
