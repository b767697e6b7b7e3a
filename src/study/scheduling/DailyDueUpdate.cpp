#include "study/scheduling/DailyDueUpdate.h"

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/DestinationPairs.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "study/scheduling/DueSelection.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/NoteScheduling.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace lk::dailyDueUpdate {

namespace {

// The notes whose primary occurrence lies in one of `cases`, in the order
// of their rows. The saved ones come from the occurrences' rows in one
// query, without making an occurrence; the parent's unsaved occurrences add
// theirs. A note listed that is no longer primary in such a case (its
// occurrence changed or went in the parent) is passed over once it is read.
QList<ObjectID> primaryNotesInRowOrder(ManagedObjectContext &child, const QList<ObjectID> &caseIDs,
                                       const QSet<ObjectID> &cases)
{
    QList<ObjectID> notes;
    {
        // The reader's objects go with it at the end of the block.
        ManagedObjectContext reader(child.sharedPersistentStoreCoordinator(), &child.environment());
        static const PredicatePtr primary =
            Predicate::withFormat(QStringLiteral("manualCaseIsPrimary == YES"));
        Error error;
        const auto found = destinationPairsOfToOnesForFetchRequest(
            reader, FetchRequest(LKNoteOccurrence::EntityName, primary), LKNoteOccurrence::NoteKey,
            LKNoteOccurrence::ManualCaseKey, &error);
        if (!found && !error.isNull())
            throw LKException(QStringLiteral("Cannot read the cases' notes: %1").arg(error.toString()));
        if (found) {
            notes.reserve(found->size());
            for (const auto &[note, manualCase] : *found) {
                if (cases.contains(manualCase->objectID()))
                    notes.append(note->objectID());
            }
        } else {
            // Stores that cannot hand over the rows (the in-memory one):
            // the cases' occurrences as the child sees them, parent
            // changes included, in batch reads, so that the parent keeps
            // none of what it read.
            QList<ManagedObject *> loaded = child.existingObjectsWithIDs(caseIDs);
            loaded.removeAll(nullptr);
            const QList<ManagedObject *> occurrences =
                child.prefetchToMany(loaded, LKManualCase::NoteOccurrencesKey, &error);
            child.prefetchToOne(occurrences, LKNoteOccurrence::NoteKey, &error);
            for (ManagedObject *manualCase : std::as_const(loaded)) {
                for (LKNote *note :
                     noteScheduling::primaryNotesOfCase(static_cast<LKManualCase *>(manualCase)))
                    notes.append(note->objectID());
            }
            child.reset();
        }
    }
    if (ManagedObjectContext *parent = child.parentContext()) {
        parent->performAndWait([&] {
            QList<ManagedObject *> changed = parent->insertedObjects();
            changed.append(parent->updatedObjects());
            for (ManagedObject *object : std::as_const(changed)) {
                if (auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object)) {
                    if (LKNote *note = occurrence->note())
                        notes.append(note->objectID());
                }
            }
        });
    }
    std::sort(notes.begin(), notes.end(), noteScheduling::inRowOrder);
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

// The primary cases of the note among `cases`.
QList<ObjectID> primaryCasesAmong(const LKNote *note, const QSet<ObjectID> &cases)
{
    QList<ObjectID> found;
    for (LKNoteOccurrence *occurrence : note->noteOccurrences()) {
        if (!occurrence->manualCaseIsPrimary())
            continue;
        if (LKManualCase *manualCase = occurrence->manualCase()) {
            const ObjectID &id = manualCase->objectID();
            if (cases.contains(id) && !found.contains(id))
                found.append(id);
        }
    }
    return found;
}

// Loads, in a few batch reads, what setting a progress's due state touches:
// its pair, the pair's note and the note's occurrences and cases (whose
// counts it clears).
void prefetchForDueChanges(ManagedObjectContext &context, const QList<ManagedObject *> &progresses)
{
    Error error;
    QList<ManagedObject *> pairs;
    context.prefetchToOne(progresses, LKScheduleProgress::FacetPermutationKey, &error);
    for (ManagedObject *object : progresses) {
        if (LKFacetPermutation *pair = static_cast<LKScheduleProgress *>(object)->facetPermutation())
            pairs.append(pair);
    }
    context.prefetchToOne(pairs, LKFacetPermutation::NoteKey, &error);
    QList<ManagedObject *> notes;
    for (ManagedObject *pair : std::as_const(pairs)) {
        if (LKNote *note = static_cast<LKFacetPermutation *>(pair)->note())
            notes.append(note);
    }
    const QList<ManagedObject *> occurrences =
        context.prefetchToMany(notes, LKNote::NoteOccurrencesKey, &error);
    context.prefetchToOne(occurrences, LKNoteOccurrence::ManualCaseKey, &error);
}

// What the selection needs of the notes, kept while they were read: the
// pairs that can take part, by case, and the notes due through a pair that
// does not.
struct Summary
{
    QHash<ObjectID, std::vector<dueSelection::Pair>> pairsByCase;
    QSet<qsizetype> dueOtherwise;
};

// The notes a stretch at a time: each note's pairs brought up to date, and
// what the selection needs of those that can take part kept by case. A
// stretch is what the child holds at once: small enough that its objects
// are still in the processor's caches when the work reaches them, large
// enough that each read's fixed cost stays small. False when stopped.
bool summarizeNotes(ManagedObjectContext &child, const QList<ObjectID> &noteIDs, const QSet<ObjectID> &cases,
                    const QDateTime &startOfTomorrow, Summary &summary,
                    const std::function<void()> &pushAndForget, const std::function<bool()> &stopRequested)
{
    qsizetype numbered = 0;
    constexpr qsizetype notesPerStretch = 2500;
    for (qsizetype first = 0; first < noteIDs.size(); first += notesPerStretch) {
        if (stopRequested && stopRequested())
            return false;
        QList<ManagedObject *> notes = child.existingObjectsWithIDs(noteIDs.mid(first, notesPerStretch));
        notes.removeAll(nullptr);
        if (!noteScheduling::prefetchNotesForDueSelection(child, notes, stopRequested))
            return false;
        for (ManagedObject *object : std::as_const(notes)) {
            auto *note = static_cast<LKNote *>(object);
            const QList<ObjectID> itsCases = primaryCasesAmong(note, cases);
            if (itsCases.isEmpty())
                continue;
            note->updateFacetPermutations();
            const qsizetype number = numbered++;
            for (const ObjectID &caseID : itsCases) {
                std::vector<dueSelection::Pair> &into = summary.pairsByCase[caseID];
                const size_t from = into.size();
                dueSelection::gatherPairsOfNote(note, number, startOfTomorrow, into, summary.dueOtherwise);
                // The objects go with the child's reset; their ids stay.
                for (size_t i = from; i < into.size(); ++i)
                    into[i].progress = nullptr;
            }
        }
        pushAndForget();
    }
    return true;
}

// The cases from `next` on whose pairs together stay within `pairsLimit`
// (at least one case), and those pairs' progress records; moves `next` on.
QList<ObjectID> nextGroupOfCases(const QList<ObjectID> &caseIDs, qsizetype &next, const Summary &summary,
                                 size_t pairsLimit, QList<ObjectID> &progressIDs)
{
    QList<ObjectID> group;
    for (; next < caseIDs.size(); ++next) {
        const auto found = summary.pairsByCase.constFind(caseIDs.at(next));
        const size_t count = found == summary.pairsByCase.cend() ? 0 : found->size();
        if (!group.isEmpty() && size_t(progressIDs.size()) + count > pairsLimit)
            break;
        group.append(caseIDs.at(next));
        if (count != 0) {
            for (const dueSelection::Pair &pair : *found)
                progressIDs.append(pair.progressID);
        }
    }
    return group;
}

// The progress records read afresh, in one batch, by id.
QHash<ObjectID, LKScheduleProgress *> progressesAfresh(ManagedObjectContext &child, QList<ObjectID> ids)
{
    std::sort(ids.begin(), ids.end(), noteScheduling::inRowOrder);
    const QList<ManagedObject *> progresses = child.existingObjectsWithIDs(ids);
    QHash<ObjectID, LKScheduleProgress *> byID;
    byID.reserve(progresses.size());
    for (qsizetype i = 0; i < progresses.size(); ++i) {
        if (auto *progress = dynamic_cast<LKScheduleProgress *>(progresses.at(i)))
            byID.insert(ids.at(i), progress);
    }
    return byID;
}

using DueChanges = std::vector<std::pair<LKScheduleProgress *, bool>>;

// The selection of one case on its summary, its pairs' due states and
// dates taken from their progress records as read now (an answer given
// meanwhile on the main thread counts). Takes the case's pairs out of the
// summary and adds the changes it makes to `changes`.
void selectCase(ManagedObjectContext &child, const ObjectID &caseID, Summary &summary,
                const QHash<ObjectID, LKScheduleProgress *> &progressByID, const QDateTime &startOfTomorrow,
                DueChanges &changes)
{
    auto *manualCase = dynamic_cast<LKManualCase *>(child.existingObjectWithID(caseID));
    std::vector<dueSelection::Pair> pairs = summary.pairsByCase.take(caseID);
    if (!manualCase)
        return;
    std::vector<dueSelection::Pair> current;
    current.reserve(pairs.size());
    for (dueSelection::Pair &pair : pairs) {
        LKScheduleProgress *progress = progressByID.value(pair.progressID);
        if (!progress || progress->isDeleted())
            continue;
        pair.progress = progress;
        pair.isDue = progress->isDueForStudy();
        pair.dueDate = progress->dueDate();
        current.push_back(std::move(pair));
    }
    // The limit is unsigned: 0 means none.
    const quint64 limit = quint32(manualCase->maximumNotesDue());
    for (const dueSelection::Change &change :
         dueSelection::select(current, summary.dueOtherwise, limit, startOfTomorrow))
        changes.emplace_back(current[size_t(change.pair)].progress, change.isDue);
}

void applyDueChanges(ManagedObjectContext &child, const DueChanges &changes)
{
    QList<ManagedObject *> changing;
    changing.reserve(qsizetype(changes.size()));
    for (const auto &[progress, isDue] : changes)
        changing.append(progress);
    prefetchForDueChanges(child, changing);
    for (const auto &[progress, isDue] : changes)
        progress->setIsDueForStudy(isDue);
}

} // namespace

bool updateCases(ManagedObjectContext &child, const QList<ObjectID> &caseIDs,
                 const std::function<void()> &pushAndForget, const std::function<bool()> &stopRequested)
{
    auto stop = [&] { return stopRequested && stopRequested(); };
    if (caseIDs.isEmpty())
        return !stop();
    const QSet<ObjectID> cases(caseIDs.cbegin(), caseIDs.cend());
    const QDateTime startOfTomorrow =
        Calendar::sharedGregorianCalendar().endOfDayOnDate(child.environment().clock().now());

    Summary summary;
    if (!summarizeNotes(child, primaryNotesInRowOrder(child, caseIDs, cases), cases, startOfTomorrow, summary,
                        pushAndForget, stopRequested))
        return false;

    // The selection a group of cases at a time, each group's progress
    // records read in one batch.
    constexpr size_t pairsPerGroup = 20000;
    for (qsizetype next = 0; next < caseIDs.size();) {
        if (stop())
            return false;
        QList<ObjectID> progressIDs;
        const QList<ObjectID> group = nextGroupOfCases(caseIDs, next, summary, pairsPerGroup, progressIDs);
        const QHash<ObjectID, LKScheduleProgress *> progressByID = progressesAfresh(child, progressIDs);
        DueChanges changes;
        for (const ObjectID &caseID : group)
            selectCase(child, caseID, summary, progressByID, startOfTomorrow, changes);
        applyDueChanges(child, changes);
        pushAndForget();
    }
    return !stop();
}

} // namespace lk::dailyDueUpdate
