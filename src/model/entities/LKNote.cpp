/*
 * Derives a note's study state from the facets, occurrences and prompt/response pairs attached to
 * it, and keeps the pairs in step with the facets. Removing a facet, a bindable setting, a merge
 * or reading from a property list leads to updateFacetPermutations, which matches pairs to facets,
 * gives each pair its schedule record, recounts the answers and clears the cases' counts. The
 * scheduler for those records comes from the primary manual case, so the primary mark has to be
 * settled before pairs are rebuilt or schedules restarted. Due dates, retention and the ordered
 * lists are worked out at each read, and valueForKey offers them by key.
 */
#include "model/entities/LKNote.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKTag.h"
#include "model/entities/NoteStudySupport.h"
#include "model/entities/SavingExtensions.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PropertyLookup.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <vector>

namespace lk {

// Keys of derived values, each answered by a branch in valueForKey. A key added here needs its own
// branch there, or it falls through to the generated class, and an entry in registerEntityClass.
const QString LKNote::OrderedNoteFacetsKey = QStringLiteral("orderedNoteFacets");
const QString LKNote::NumberOfFacetsKey = QStringLiteral("numberOfFacets");
const QString LKNote::OrderedTagsKey = QStringLiteral("orderedTags");
const QString LKNote::PrimaryManualCaseKey = QStringLiteral("primaryManualCase");
const QString LKNote::PrimaryNoteOccurrenceKey = QStringLiteral("primaryNoteOccurrence");
const QString LKNote::IsDueForStudyKey = QStringLiteral("isDueForStudy");
const QString LKNote::NextDueForStudyDateKey = QStringLiteral("nextDueForStudyDate");
const QString LKNote::LastStudiedDateKey = QStringLiteral("lastStudiedDate");
const QString LKNote::ProbabilityOfRetentionAfterOneYearKey =
    QStringLiteral("probabilityOfRetentionAfterOneYear");
const QString LKNote::ProbabilityOfRetentionAfterOneMonthKey =
    QStringLiteral("probabilityOfRetentionAfterOneMonth");
const QString LKNote::CorrectResponseRatioKey = QStringLiteral("correctResponseRatio");
const QString LKNote::RecentRunDescriptionKey = QStringLiteral("recentRunDescription");
const QString LKNote::BindableAppearsInSlideshowsKey = QStringLiteral("bindableAppearsInSlideshows");
const QString LKNote::BindableStudyResponseFacetsSeparatelyKey =
    QStringLiteral("bindableStudyResponseFacetsSeparately");

namespace {

// A note read from a property list (paste, templates, archives) gets its
// pairs at once.
class LKNoteClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    LKManagedObject *managedObjectFromPropertyList(const QVariantMap &propertyList,
                                                   ManagedObjectContext *context,
                                                   const CopyTransformers &transformers = {}) const override
    {
        if (!context)
            return nullptr;
        // The base class reads the object first, because the pairs are worked out from its facets.
        // The cast below also covers a null result.
        LKManagedObject *object =
            LKManagedObjectClass::managedObjectFromPropertyList(propertyList, context, transformers);
        if (auto *note = dynamic_cast<LKNote *>(object))
            note->updateFacetPermutations();
        return object;
    }
};

// Occurrences oldest first; ties keep a stable order by unique id so that
// "oldest membership" is the same answer every time it is asked.
QList<LKNoteOccurrence *> occurrencesByCreation(const LKNote *note)
{
    QList<LKNoteOccurrence *> occurrences = note->noteOccurrences();
    std::sort(occurrences.begin(), occurrences.end(), [](LKNoteOccurrence *a, LKNoteOccurrence *b) {
        const QDateTime da = a->creationDate();
        const QDateTime db = b->creationDate();
        if (da != db)
            return da < db;
        // std::sort is not stable, so without this tie-break two occurrences of the same date
        // could swap between calls, and with them which of two marked ones counts as primary.
        return a->uniqueId() < b->uniqueId();
    });
    return occurrences;
}

// A pair that still names a facet deleted since reads as if that side were
// empty; it must not pass for the pair whose side really is empty (it would
// carry the deleted facet's history over to the note as a whole).
bool namesDeletedFacet(const LKFacetPermutation *permutation)
{
    // Looked up once per model and thread: the daily update asks this of
    // every pair of the library.
    thread_local PropertyLookup prompt;
    thread_local PropertyLookup response;
    for (const RelationshipDescription *relationship :
         {prompt.relationship(permutation->entity(), LKFacetPermutation::PromptFacetKey),
          response.relationship(permutation->entity(), LKFacetPermutation::ResponseFacetKey)}) {
        // A side counts as deleted when it resolves to no object although its stored key is not 0.
        // A side with key 0 was left empty on purpose, as in the pairs that
        // updateFacetPermutations makes with a null prompt or response.
        if (relationship && !permutation->toOne(relationship) &&
            permutation->toOneStoreKey(relationship) != 0)
            return true;
    }
    return false;
}

// False for null, for a deleted object and for one that has left its context. Asked of the primary
// case and its scheduler before a schedule record is built on them.
bool isLive(const ManagedObject *object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

} // namespace

void LKNote::registerEntityClass()
{
    // The map gives, for each derived key, the keys whose change alters it. The keys in the
    // closing list are registered without such a dependency.
    LKManagedObjectClass::registerEntityClass<LKNote, LKNoteClass>(
        EntityName,
        {
            {OrderedNoteFacetsKey, {QStringLiteral("noteFacets.orderIndex")}},
            {PrimaryManualCaseKey, {NoteOccurrencesKey}},
            {PrimaryNoteOccurrenceKey, {NoteOccurrencesKey}},
            {OrderedTagsKey, {TagsKey}},
            {CorrectResponseRatioKey, {NumberOfResponsesKey, NumberOfCorrectResponsesKey}},
            {RecentRunDescriptionKey,
             {NumberOfConsecutiveCorrectResponsesKey, NumberOfConsecutiveIncorrectResponsesKey}},
            {BindableAppearsInSlideshowsKey, {AppearsInSlideshowsKey}},
            {BindableStudyResponseFacetsSeparatelyKey, {StudyResponseFacetsSeparatelyKey}},
        },
        {NumberOfFacetsKey, IsDueForStudyKey, NextDueForStudyDateKey, LastStudiedDateKey,
         ProbabilityOfRetentionAfterOneYearKey, ProbabilityOfRetentionAfterOneMonthKey});
    // The earliest due date of the pairs' progress records (a record without
    // one, or a pair without a record, adds nothing): a long list ordered by
    // it is ordered by the store, without loading every pair and record.
    EntityClassRegistry::shared().registerStoredOrder(
        EntityName, NextDueForStudyDateKey,
        QStringLiteral("facetPermutations.@min.scheduleProgress.dueDate"));
    // The table is shared by the process and its first two entries are overwritten here at each
    // registration. The third is filled only when empty, so the order in which the classes
    // register does not matter to an entry already set.
    LKManualCase::Collaborators &collaborators = LKManualCase::collaborators();
    collaborators.updateFacetPermutations = [](LKNote *note) { note->updateFacetPermutations(); };
    collaborators.resetScheduleProgresses = [](LKNote *note) { note->resetScheduleProgresses(); };
    // The pairs' own class answers this once it registers; until then the
    // note's rule for replacing a progress stands in.
    if (!collaborators.resetScheduleProgressForStudyScheduler)
        collaborators.resetScheduleProgressForStudyScheduler = NoteStudySupport::resetScheduleProgress;
}

QList<LKNote *> LKNote::allNotesInManagedObjectContext(ManagedObjectContext *context)
{
    QList<LKNote *> notes;
    if (!context)
        return notes;
    // Notes in the trash are left out by the fetch itself. A null context gives an empty list.
    const QList<ManagedObject *> found = context->executeFetchRequest(
        FetchRequest(EntityName, Predicate::withFormat(QStringLiteral("isTrash = NO"))));
    for (ManagedObject *object : found)
        if (auto *note = dynamic_cast<LKNote *>(object))
            notes.append(note);
    return notes;
}

void LKNote::awakeFromInsert()
{
    generated::LKNote::awakeFromInsert();
    // The clock is read once, so a new note starts with equal creation and modification dates.
    const QDateTime now = NoteStudySupport::now(*this);
    setCreationDate(now);
    setLastModifiedDate(now);
}

void LKNote::willSave()
{
    generated::LKNote::willSave();
    updateLastModified();
}

void LKNote::updateLastModified()
{
    if (isDeleted())
        return;
    // The date belongs to the save and not to the moment of the call, so a second pass within the
    // same save finds the dates equal and stops.
    const QDateTime saveDate = SavingExtensions::dateOfCurrentSave(managedObjectContext());
    // Comparing first keeps the further willSave that the change causes from
    // writing again, and outside a save there is no date to stamp.
    if (saveDate.isValid() && lastModifiedDate() != saveDate)
        setLastModifiedDate(saveDate);
}

// --- Facets ------------------------------------------------------------------

QList<LKNoteFacet *> LKNote::orderedNoteFacets() const
{
    QList<LKNoteFacet *> facets = noteFacets();
    // Order index first, then unique id, so facets sharing an index still come out in one fixed
    // order.
    auto before = [](LKNoteFacet *a, LKNoteFacet *b) {
        const int x = a->orderIndex();
        const int y = b->orderIndex();
        if (x != y)
            return x < y;
        return a->uniqueId() < b->uniqueId();
    };
    // A note has a handful of facets: sorting them in place, as stably,
    // spares the merge sort's buffer, which the daily update would take
    // and give back for every note of the library.
    if (facets.size() <= 16) {
        // Insertion sort: each facet moves left past those that belong after it. Indexes 2, 0, 1
        // become 0, 2, 1 and then 0, 1, 2. The comparison is strict, so a facet does not pass its
        // equal.
        for (qsizetype i = 1; i < facets.size(); ++i) {
            LKNoteFacet *facet = facets[i];
            qsizetype j = i;
            for (; j > 0 && before(facet, facets[j - 1]); --j)
                facets[j] = facets[j - 1];
            facets[j] = facet;
        }
        return facets;
    }
    std::stable_sort(facets.begin(), facets.end(), before);
    return facets;
}

int LKNote::numberOfFacets() const
{
    return int(noteFacets().size());
}

LKNoteFacet *LKNote::addNoteFacet()
{
    return LKNoteFacet::addNoteFacetToNote(this);
}

LKNoteFacet *LKNote::addNoteFacetAtIndex(int index)
{
    return LKNoteFacet::addNoteFacetToNote(this, index);
}

LKNoteFacet *LKNote::duplicateNoteFacetAtIndex(int index)
{
    const QList<LKNoteFacet *> facets = orderedNoteFacets();
    // An index outside the facets answers null. The copy joins the note only once it exists,
    // through its own addToNote.
    if (index < 0 || index >= facets.size())
        return nullptr;
    LKNoteFacet *copy = facets.at(index)->duplicateNoteFacet();
    if (copy)
        copy->addToNote(this);
    return copy;
}

void LKNote::moveNoteFacetAtIndex(int sourceIndex, int destinationIndex)
{
    // The destination counts positions as they were before the move. With A B C D, moving 0 to 2
    // puts A in front of C and gives B A C D; moving 3 to 1 gives A D B C. To reach the end, pass
    // the number of facets. A bad source changes nothing, a bad destination is clamped.
    QList<LKNoteFacet *> facets = orderedNoteFacets();
    if (sourceIndex < 0 || sourceIndex >= facets.size())
        return;
    LKNoteFacet *moved = facets.at(sourceIndex);
    // A placeholder keeps the other positions where they were while the
    // facet is inserted at its destination.
    facets[sourceIndex] = nullptr;
    facets.insert(std::clamp<qsizetype>(destinationIndex, 0, facets.size()), moved);
    facets.removeOne(nullptr);
    // All positions are written anew as 0..n-1, which also removes gaps and duplicate numbers left
    // from before.
    for (int i = 0; i < facets.size(); ++i)
        facets.at(i)->setOrderIndex(i);
}

void LKNote::removeNoteFacet(LKNoteFacet *facet)
{
    // A facet of another note is left alone; going on would detach it from its owner.
    if (!facet || facet->note() != this)
        return;
    ManagedObjectContext *context = managedObjectContext();
    // The pairs that name the facet go with it: once it is deleted they
    // would read as pairs with an empty side.
    if (context)
        for (LKFacetPermutation *permutation : facetPermutations())
            if (permutation->promptFacet() == facet || permutation->responseFacet() == facet)
                context->deleteObject(permutation);
    // The order matters: the facet is detached and its deletion processed before the rest is
    // renumbered and the pairs are rebuilt, so that neither step still meets it. Without a context
    // it is only detached, and the rebuild returns at once.
    facet->setNote(nullptr);
    if (context) {
        context->deleteObject(facet);
        context->processPendingChanges();
    }
    reindexNoteFacets();
    updateFacetPermutations();
}

void LKNote::removeNoteFacetAtIndex(int index)
{
    // The index is a position in the ordered list, not a stored order index; the two differ when
    // the numbers have gaps. Outside the list nothing happens.
    const QList<LKNoteFacet *> facets = orderedNoteFacets();
    if (index >= 0 && index < facets.size())
        removeNoteFacet(facets.at(index));
}

void LKNote::reindexNoteFacets()
{
    const QList<LKNoteFacet *> facets = orderedNoteFacets();
    reindexInstances(QList<ManagedObject *>(facets.cbegin(), facets.cend()));
}

// --- Tags --------------------------------------------------------------------

QList<LKTag *> LKNote::orderedTags() const
{
    QList<LKTag *> result = tags();
    // Labels compare by character code, so capitals sort before small letters: "Zoo" precedes
    // "apple". Equal labels keep the order in which tags() gives them.
    std::stable_sort(result.begin(), result.end(),
                     [](LKTag *a, LKTag *b) { return a->label().compare(b->label()) < 0; });
    return result;
}

void LKNote::setOrderedTags(const QList<LKTag *> &newTags)
{
    // The order of the given list is not kept: only the set of tags is stored, and the next read
    // sorts it by label.
    willChangeValueForKey(OrderedTagsKey);
    setTags(newTags);
    didChangeValueForKey(OrderedTagsKey);
}

void LKNote::addTag(LKTag *tag)
{
    if (tag)
        addTagsObject(tag);
}

// --- Cases -------------------------------------------------------------------

QList<LKManualCase *> LKNote::manualCases() const
{
    // Oldest membership first, one entry for each occurrence that has a case. An occurrence
    // without a case is passed over.
    QList<LKManualCase *> cases;
    for (LKNoteOccurrence *occurrence : occurrencesByCreation(this))
        if (LKManualCase *manualCase = occurrence->manualCase())
            cases.append(manualCase);
    return cases;
}

QList<LKManualCase *> LKNote::manualCasesMarkedPrimary() const
{
    // Can hold more than one case, for instance after a merge, until updatePrimaryManualCase has
    // cleared the surplus marks.
    QList<LKManualCase *> cases;
    for (LKNoteOccurrence *occurrence : occurrencesByCreation(this))
        if (occurrence->manualCaseIsPrimary() && occurrence->manualCase())
            cases.append(occurrence->manualCase());
    return cases;
}

LKNoteOccurrence *LKNote::primaryNoteOccurrence() const
{
    // With several marked, the oldest wins, the same choice that updatePrimaryManualCase makes
    // permanent. Null when none is marked.
    for (LKNoteOccurrence *occurrence : occurrencesByCreation(this))
        if (occurrence->manualCaseIsPrimary())
            return occurrence;
    return nullptr;
}

LKManualCase *LKNote::primaryManualCase() const
{
    LKNoteOccurrence *occurrence = primaryNoteOccurrence();
    // Null when no occurrence is marked, and also when the marked one has no case.
    return occurrence ? occurrence->manualCase() : nullptr;
}

void LKNote::setPrimaryManualCase(LKManualCase *manualCase)
{
    // Unmarking every occurrence for a case the note is not in would leave
    // it with no primary case at all.
    if (!noteOccurrenceForManualCase(manualCase))
        return;
    // Announced by hand because the mark is stored on the occurrences, while the registered
    // dependency follows only the note's list of occurrences, which does not change here.
    willChangeValueForKey(PrimaryManualCaseKey);
    for (LKNoteOccurrence *occurrence : noteOccurrences()) {
        const bool primary = occurrence->manualCase() == manualCase;
        // Only marks that differ are written. Moving the primary case from A to B touches the
        // occurrences in A and B and leaves one in C as it is.
        if (occurrence->manualCaseIsPrimary() != primary)
            occurrence->setManualCaseIsPrimary(primary);
    }
    didChangeValueForKey(PrimaryManualCaseKey);
}

void LKNote::insertInManualCase(LKManualCase *manualCase, int index)
{
    if (manualCase)
        NoteStudySupport::insertNotes(manualCase, {this}, index);
}

void LKNote::addToManualCase(LKManualCase *manualCase)
{
    // The number of occurrences is the position after the last one: in a case of three notes,
    // numbered 0 to 2, the note goes in at 3.
    if (manualCase)
        insertInManualCase(manualCase, int(manualCase->noteOccurrences().size()));
}

void LKNote::removeFromManualCase(LKManualCase *manualCase)
{
    LKNoteOccurrence *occurrence = noteOccurrenceForManualCase(manualCase);
    if (!occurrence)
        return;
    // Read before the removal, which deletes the occurrence. If the note is in A (primary), B and
    // C, in order of age, leaving A makes B primary and restarts the schedules under B's
    // scheduler; leaving C keeps the schedules as they are.
    const bool wasPrimary = occurrence->manualCaseIsPrimary();
    removeNoteOccurrenceForManualCase(manualCase);
    // A new primary case has to be chosen before the restart below, which takes its scheduler from
    // it.
    updatePrimaryManualCase();
    if (wasPrimary)
        resetScheduleProgresses();
}

void LKNote::removeNoteOccurrenceForManualCase(LKManualCase *manualCase)
{
    if (LKNoteOccurrence *occurrence = noteOccurrenceForManualCase(manualCase)) {
        // Both ends are cleared before the deletion, since callers look at the note's memberships
        // right afterwards without processing pending changes. An occurrence without a case is
        // also passed over by updatePrimaryManualCase.
        occurrence->setNote(nullptr);
        occurrence->setManualCase(nullptr);
        if (ManagedObjectContext *context = occurrence->managedObjectContext())
            context->deleteObject(occurrence);
    }
    // Runs whether or not an occurrence was found. The counts and the kept order are separate
    // stores, so both have to be dropped.
    NoteStudySupport::clearCounts(manualCase);
    NoteStudySupport::clearCache(manualCase);
}

void LKNote::trashFromCase(LKCase *fromCase)
{
    // For a case of another kind, or null, there is no membership to remove and only the check
    // below applies.
    if (auto *manualCase = dynamic_cast<LKManualCase *>(fromCase))
        removeFromManualCase(manualCase);
    // The note goes to the trash only when it stands in no case any more. In A and B, trashing it
    // from A leaves it in B; trashing it from B as well sets the flag.
    if (noteOccurrences().isEmpty() && !isTrash())
        setIsTrash(true);
}

LKNoteOccurrence *LKNote::noteOccurrenceForManualCase(const LKManualCase *manualCase) const
{
    // Needed because an occurrence whose case is null would otherwise match a null argument.
    if (!manualCase)
        return nullptr;
    for (LKNoteOccurrence *occurrence : noteOccurrences())
        if (occurrence->manualCase() == manualCase)
            return occurrence;
    return nullptr;
}

void LKNote::updatePrimaryManualCase()
{
    // Leaves exactly one marked occurrence among those with a case. With none marked, the oldest
    // gets the mark; with B and C marked and B older, C loses it. A note already in order is not
    // written to.
    QList<LKNoteOccurrence *> withCase;
    for (LKNoteOccurrence *occurrence : occurrencesByCreation(this))
        if (occurrence->manualCase())
            withCase.append(occurrence);
    // In no case there is nothing to mark, and the note stays without a primary case.
    if (withCase.isEmpty())
        return;
    QList<LKNoteOccurrence *> marked;
    for (LKNoteOccurrence *occurrence : withCase)
        if (occurrence->manualCaseIsPrimary())
            marked.append(occurrence);
    if (marked.size() == 1)
        return;
    if (marked.isEmpty()) {
        withCase.first()->setManualCaseIsPrimary(true);
        return;
    }
    // Several marked (two devices chose differently): the oldest membership wins.
    for (qsizetype i = 1; i < marked.size(); ++i)
        marked.at(i)->setManualCaseIsPrimary(false);
}

// --- Study -------------------------------------------------------------------

LKFacetPermutation *LKNote::facetPermutationForPromptNoteFacet(const LKNoteFacet *prompt,
                                                               const LKNoteFacet *response) const
{
    // Null stands for an empty side and matches only pairs with that side empty. Pairs naming a
    // deleted facet are ruled out, as their missing side would read as null too.
    for (LKFacetPermutation *permutation : facetPermutations())
        if (permutation->promptFacet() == prompt && permutation->responseFacet() == response &&
            !namesDeletedFacet(permutation))
            return permutation;
    return nullptr;
}

LKFacetPermutation *LKNote::existingOrNewFacetPermutationForPrompt(LKNoteFacet *prompt, LKNoteFacet *response,
                                                                   bool scheduleFacet)
{
    // For a single pair: the primary case is looked up and the counts are cleared on each call.
    // The full rebuild calls scheduledOrNewFacetPermutation directly and does both once.
    LKFacetPermutation *permutation =
        scheduledOrNewFacetPermutation(facetPermutationForPromptNoteFacet(prompt, response), prompt, response,
                                       scheduleFacet, primaryManualCase());
    if (permutation)
        clearCountsOfManualCases();
    return permutation;
}

LKFacetPermutation *LKNote::scheduledOrNewFacetPermutation(LKFacetPermutation *permutation,
                                                           LKNoteFacet *prompt, LKNoteFacet *response,
                                                           bool scheduleFacet, LKManualCase *primary)
{
    // A null answer means that a new pair was needed and the note has no context to make it in. An
    // existing pair skips the insertion but still gets its schedule record checked below.
    if (!permutation) {
        ManagedObjectContext *context = managedObjectContext();
        if (!context)
            return nullptr;
        permutation = context->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
        permutation->setNote(this);
        permutation->setPromptFacet(prompt);
        permutation->setResponseFacet(response);
    }
    setScheduleProgressOfFacetPermutation(permutation, scheduleFacet, primary);
    return permutation;
}

void LKNote::updateScheduleProgressForFacetPermutation(LKFacetPermutation *permutation, bool scheduleFacet)
{
    if (!permutation)
        return;
    setScheduleProgressOfFacetPermutation(permutation, scheduleFacet, primaryManualCase());
    clearCountsOfManualCases();
}

void LKNote::setScheduleProgressOfFacetPermutation(LKFacetPermutation *permutation, bool scheduleFacet,
                                                   LKManualCase *primary)
{
    // Stays null unless both the primary case and its scheduler are still live, so no record is
    // made for a scheduler that is being deleted.
    LKStudyScheduler *scheduler = nullptr;
    if (isLive(primary) && isLive(primary->studyScheduler()))
        scheduler = primary->studyScheduler();

    // Compared first so that a pair already set this way is not marked as changed.
    if (permutation->canBeScheduled() != scheduleFacet)
        permutation->setCanBeScheduled(scheduleFacet);

    // A record is kept when its entity is the one the scheduler works with, which preserves the
    // progress across rebuilds. After a change to a scheduler of another kind the names differ and
    // a new record takes its place. A pair that is not to be scheduled ends with none.
    LKScheduleProgress *current = permutation->scheduleProgress();
    LKScheduleProgress *wanted = nullptr;
    if (scheduleFacet) {
        if (current && scheduler &&
            current->entity()->name() == NoteStudySupport::scheduleProgressEntityName(scheduler))
            wanted = current;
        else
            wanted = NoteStudySupport::insertNewScheduleProgress(scheduler);
    }
    if (wanted != current) {
        // The replacement is attached before the old record is deleted, so the pair does not point
        // at a deleted one in between.
        permutation->setScheduleProgress(wanted);
        if (current && current->managedObjectContext())
            current->managedObjectContext()->deleteObject(current);
    }
}

void LKNote::updateFacetPermutations()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || isDeleted())
        return;
    // Pending deletions are settled first, so the pairs and facets read below are the current
    // ones.
    context->processPendingChanges();
    // Taken before new pairs are made: the clean-up at the end walks this list, so it cannot
    // delete a pair added by this run.
    const QList<LKFacetPermutation *> previous = facetPermutations();

    // Eligible facets can serve as a response; those among them that may also be asked form the
    // prompts. Both lists follow the facets' order, which decides the first eligible facet used
    // below.
    QList<LKNoteFacet *> eligible;
    QList<LKNoteFacet *> prompts;
    for (LKNoteFacet *facet : orderedNoteFacets()) {
        if (facet->isDeleted() || !facet->isFactual() || !facet->appearsInSlideshows())
            continue;
        eligible.append(facet);
        if (facet->canBePrompt())
            prompts.append(facet);
    }
    const bool separately = studyResponseFacetsSeparately();

    // The primary case is the same for every pair, and the counts are
    // cleared once at the end. Each pair's facets are read once here, not
    // once for every pair looked for.
    LKManualCase *primary = primaryManualCase();
    // The pairs by their two facets: a wide note has the square of its
    // facets in pairs, too many to search through for each one. Of two
    // pairs with the same facets the first is the one kept.
    using Ends = std::pair<const LKNoteFacet *, const LKNoteFacet *>;
    QHash<Ends, LKFacetPermutation *> existing;
    existing.reserve(previous.size());
    for (LKFacetPermutation *permutation : previous)
        if (!namesDeletedFacet(permutation)) {
            // A second pair with the same ends, like one naming a deleted facet, stays out of the
            // table. It is therefore not kept, and the clean-up at the end deletes it.
            const Ends ends{permutation->promptFacet(), permutation->responseFacet()};
            if (!existing.contains(ends))
                existing.insert(ends, permutation);
        }
    QSet<LKFacetPermutation *> kept;
    kept.reserve(previous.size());
    auto keep = [&](LKNoteFacet *prompt, LKNoteFacet *response, bool schedule) {
        LKFacetPermutation *found = existing.value(Ends{prompt, response});
        LKFacetPermutation *permutation =
            scheduledOrNewFacetPermutation(found, prompt, response, schedule, primary);
        if (!permutation)
            return;
        // Makes a pair created in this run findable. With no eligible facet the two calls in the
        // last branch name the same ends, and without this entry they would make two pairs.
        if (!found)
            existing.insert(Ends{prompt, response}, permutation);
        kept.insert(permutation);
    };
    // Each prompt is paired with every other eligible facet and with an empty response. With A, B,
    // C eligible and A, B as prompts that gives A-B, A-C, A-none, B-A, B-C, B-none. The setting
    // only chooses which of them are scheduled, so switching it keeps the pairs and their study
    // events.
    if (eligible.size() >= 2 && !prompts.isEmpty()) {
        for (LKNoteFacet *prompt : prompts) {
            for (LKNoteFacet *response : eligible)
                if (response != prompt)
                    keep(prompt, response, separately);
            keep(prompt, nullptr, !separately);
        }
    } else {
        // With fewer than two eligible facets, or no prompt among them, the pairs have no prompt:
        // one stands for the note as a whole, the other for its first eligible facet.
        keep(nullptr, nullptr, !separately);
        keep(nullptr, eligible.isEmpty() ? nullptr : eligible.first(), separately);
    }
    for (LKFacetPermutation *permutation : previous)
        if (!kept.contains(permutation))
            context->deleteObject(permutation);

    // The deletions are processed before the recount, which reads the pairs again and must not
    // include answers of pairs just dropped.
    context->processPendingChanges();
    updateUserResponseMetrics();
    clearCountsOfManualCases();
}

void LKNote::resetScheduleProgresses()
{
    LKManualCase *primary = primaryManualCase();
    LKStudyScheduler *scheduler = primary ? primary->studyScheduler() : nullptr;
    // The scheduler handed over is null when there is no primary case or it has none.
    for (LKFacetPermutation *permutation : facetPermutations())
        NoteStudySupport::resetScheduleProgress(permutation, scheduler);
}

void LKNote::updateUserResponseMetrics()
{
    QList<LKStudyEvent *> events;
    // The same event can be reached through more than one pair and must count once.
    QSet<LKStudyEvent *> seen;
    for (LKFacetPermutation *permutation : facetPermutations())
        for (LKStudyEvent *event : permutation->studyEvents())
            if (!event->isDeleted() && !seen.contains(event)) {
                seen.insert(event);
                events.append(event);
            }
    // Newest first.
    std::stable_sort(events.begin(), events.end(),
                     [](LKStudyEvent *a, LKStudyEvent *b) { return a->date() > b->date(); });

    // With the newest first, the position of the newest wrong answer equals the number of right
    // ones since. Right, right, wrong, right gives newestWrong 2 and newestRight 0: three correct
    // of four, a run of two correct and none incorrect.
    int correct = 0;
    int newestWrong = -1;
    int newestRight = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i)->answeredCorrectly()) {
            ++correct;
            if (newestRight < 0)
                newestRight = i;
        } else if (newestWrong < 0) {
            newestWrong = i;
        }
    }
    const int total = int(events.size());
    // Without a wrong answer the run covers all events. With no events both runs are 0; otherwise
    // one of them is 0, as the newest answer is either right or wrong.
    const int consecutiveCorrect = newestWrong < 0 ? total : newestWrong;
    const int consecutiveIncorrect = newestRight < 0 ? total : newestRight;

    // Each number is written only when it differs, so recounting an unchanged note does not mark
    // it as changed.
    if (numberOfResponses() != total)
        setNumberOfResponses(total);
    if (numberOfCorrectResponses() != correct)
        setNumberOfCorrectResponses(correct);
    if (numberOfIncorrectResponses() != total - correct)
        setNumberOfIncorrectResponses(total - correct);
    if (numberOfConsecutiveCorrectResponses() != consecutiveCorrect)
        setNumberOfConsecutiveCorrectResponses(consecutiveCorrect);
    if (numberOfConsecutiveIncorrectResponses() != consecutiveIncorrect)
        setNumberOfConsecutiveIncorrectResponses(consecutiveIncorrect);
}

bool LKNote::isDueForStudy() const
{
    // One due pair is enough. canBeScheduled need not be asked, since
    // setScheduleProgressOfFacetPermutation takes the record away from a pair that is not
    // scheduled.
    for (LKFacetPermutation *permutation : facetPermutations())
        if (LKScheduleProgress *progress = permutation->scheduleProgress())
            if (progress->isDueForStudy())
                return true;
    return false;
}

QDateTime LKNote::nextDueForStudyDate() const
{
    // Has to agree with the stored order registered for this key in registerEntityClass, or lists
    // sorted by the store would disagree with the dates shown. Invalid when no pair has a due
    // date.
    QDateTime earliest;
    for (LKFacetPermutation *permutation : facetPermutations()) {
        const QDateTime due = NoteStudySupport::nextDueForStudyDate(permutation);
        if (due.isValid() && (!earliest.isValid() || due < earliest))
            earliest = due;
    }
    return earliest;
}

QDateTime LKNote::lastStudiedDate() const
{
    // Starting from the creation date means that a note not studied yet answers with that date.
    QDateTime latest = creationDate();
    for (LKFacetPermutation *permutation : facetPermutations())
        for (LKStudyEvent *event : permutation->studyEvents()) {
            const QDateTime date = event->date();
            if (date.isValid() && (!latest.isValid() || date > latest))
                latest = date;
        }
    return latest;
}

double LKNote::meanRetention(double interval) const
{
    double sum = 0;
    int count = 0;
    for (LKFacetPermutation *permutation : facetPermutations()) {
        // A pair neither scheduled nor studied is left out, as it would distort the mean: 0.9 and
        // 0.5 with a third pair skipped give 1.4 / 2 = 0.7. A pair no longer scheduled still
        // counts through its events.
        if (!permutation->canBeScheduled() && permutation->studyEvents().isEmpty())
            continue;
        sum += NoteStudySupport::probabilityOfRetention(permutation, interval);
        ++count;
    }
    return count ? sum / count : 0.0;
}

double LKNote::probabilityOfRetentionAfterOneYear() const
{
    return meanRetention(NoteStudySupport::OneYearInterval);
}

double LKNote::probabilityOfRetentionAfterOneMonth() const
{
    return meanRetention(NoteStudySupport::OneMonthInterval);
}

double LKNote::correctResponseRatio() const
{
    const int responses = numberOfResponses();
    // The divisor is at least 1, which avoids dividing by zero: no responses give 0, one correct
    // response gives 1, and three correct of four give 0.75.
    return double(numberOfCorrectResponses()) / (responses < 2 ? 1.0 : double(responses));
}

QString LKNote::recentRunDescription() const
{
    // At most one of the two runs is above 0 after updateUserResponseMetrics, so the order of the
    // tests does not hide the other. A note without answers gives a null string.
    if (numberOfConsecutiveCorrectResponses() > 0)
        return QCoreApplication::translate("LKNote", "%1 Correct").arg(numberOfConsecutiveCorrectResponses());
    if (numberOfConsecutiveIncorrectResponses() > 0)
        return QCoreApplication::translate("LKNote", "%1 Incorrect")
            .arg(numberOfConsecutiveIncorrectResponses());
    return {};
}

void LKNote::setBindable(const QString &bindableKey, const QString &attributeKey, bool value)
{
    willChangeValueForKey(bindableKey);
    // The attribute is set before the rebuild, which reads the note's settings, and the change is
    // announced as finished only after it, so observers of the bindable key find the new pairs in
    // place.
    setValue(value, attributeKey);
    updateFacetPermutations();
    didChangeValueForKey(bindableKey);
}

void LKNote::setBindableAppearsInSlideshows(bool value)
{
    setBindable(BindableAppearsInSlideshowsKey, AppearsInSlideshowsKey, value);
}

void LKNote::setBindableStudyResponseFacetsSeparately(bool value)
{
    setBindable(BindableStudyResponseFacetsSeparatelyKey, StudyResponseFacetsSeparatelyKey, value);
}

QUrl LKNote::casePathURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("redoririv"));
    url.setHost(QStringLiteral("localhost"));
    LKManualCase *primary = primaryManualCase();
    // A note without a primary case gets the bare root path.
    if (!primary) {
        url.setPath(QStringLiteral("/"));
        return url;
    }
    QStringList titles{primary->title()};
    // Remembering the cases already passed ends the walk if the collections ever form a loop.
    QSet<const LKCase *> visited{primary};
    for (LKCase *ancestor = primary->collection(); ancestor && !visited.contains(ancestor);
         ancestor = ancestor->collection()) {
        visited.insert(ancestor);
        // The walk goes from the case outwards, so each title goes in front: "Verbs" inside
        // "French" becomes /French/Verbs.
        titles.prepend(ancestor->title());
    }
    url.setPath(QLatin1Char('/') + titles.join(QLatin1Char('/')));
    return url;
}

QSet<QString> LKNote::mediaFiles() const
{
    QSet<QString> paths;
    for (LKNoteFacet *facet : noteFacets()) {
        if (facet->hasImage())
            paths.insert(facet->imagePath());
        if (facet->hasVideo())
            paths.insert(facet->videoPath());
        if (facet->hasAudio())
            paths.insert(facet->audioPath());
    }
    // A facet can report a medium whose path comes back empty. All such entries collapse into one
    // in the set, so a single removal is enough.
    paths.remove(QString());
    return paths;
}

void LKNote::performPostMergeUpdate()
{
    // The primary case comes first, because the rebuild takes the scheduler for the pairs from it.
    // After a merge several occurrences may be marked, or none.
    updatePrimaryManualCase();
    updateFacetPermutations();
}

void LKNote::repairForError(const Error &)
{
    // Only a note without facets is removed; one that has facets is left as it is, whatever the
    // error.
    if (noteFacets().isEmpty())
        if (ManagedObjectContext *context = managedObjectContext())
            context->deleteObject(this);
}

void LKNote::clearCountsOfManualCases() const
{
    // Covers all the note's cases and not just the primary one, since each keeps its own count of
    // due notes and this note may figure in it.
    for (LKManualCase *manualCase : manualCases())
        NoteStudySupport::clearCounts(manualCase);
}

QVariant LKNote::valueForKey(const QString &key) const
{
    // Wraps each object in a variant, keeping the order of the list.
    auto objects = [](const auto &list) {
        QVariantList result;
        for (auto *object : list)
            result.append(objectVariant(object));
        return result;
    };
    if (key == OrderedNoteFacetsKey)
        return objects(orderedNoteFacets());
    if (key == NumberOfFacetsKey)
        return numberOfFacets();
    if (key == OrderedTagsKey)
        return objects(orderedTags());
    if (key == PrimaryManualCaseKey) {
        LKManualCase *primary = primaryManualCase();
        return primary ? objectVariant(primary) : QVariant();
    }
    if (key == PrimaryNoteOccurrenceKey) {
        LKNoteOccurrence *primary = primaryNoteOccurrence();
        return primary ? objectVariant(primary) : QVariant();
    }
    if (key == IsDueForStudyKey)
        return isDueForStudy();
    if (key == NextDueForStudyDateKey) {
        const QDateTime date = nextDueForStudyDate();
        // A missing date is passed on as an empty variant, like a missing primary case or run
        // description, and not as an invalid date.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (key == LastStudiedDateKey)
        return lastStudiedDate();
    if (key == ProbabilityOfRetentionAfterOneYearKey)
        return probabilityOfRetentionAfterOneYear();
    if (key == ProbabilityOfRetentionAfterOneMonthKey)
        return probabilityOfRetentionAfterOneMonth();
    if (key == CorrectResponseRatioKey)
        return correctResponseRatio();
    if (key == RecentRunDescriptionKey) {
        const QString text = recentRunDescription();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (key == BindableAppearsInSlideshowsKey)
        return bindableAppearsInSlideshows();
    if (key == BindableStudyResponseFacetsSeparatelyKey)
        return bindableStudyResponseFacetsSeparately();
    // Stored attributes and relationships, and keys not handled above, are answered by the
    // generated class.
    return generated::LKNote::valueForKey(key);
}

} // namespace lk
