/*
 * Ties notes to a case through occurrence objects that carry the position, and manages the
 * scheduler the case is studied with. Ordered reads go to the context's ManualCaseNotesKeeper when
 * there is one and otherwise to a fetch sorted by "orderIndex". The methods that add or replace
 * notes clear the cached counts and the keeper's list for this case, so that later reads see the
 * change. Scheduling work is handed to the functions in the collaborators table; an entry that is
 * not set is skipped. Changing the study mode inserts a scheduler of another entity and passes
 * through changeStudyScheduler, which resets progress.
 */
#include "model/entities/LKManualCase.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/ManualCaseNotesKeeper.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Logging.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <optional>

namespace lk {

const QString LKManualCase::StudyModeKey = QStringLiteral("studyMode");

namespace {

// The argument list for a predicate format with a single %@ that stands for the case.
QVariantList selfArgument(const LKManualCase *aCase)
{
    return {objectVariant(aCase)};
}

// Answers -1 on failure, so that callers can tell it from a true count of 0. The case must have a
// context; both callers check that first.
qint64 countOccurrences(const LKManualCase *aCase, const QString &format)
{
    ManagedObjectContext *context = aCase->managedObjectContext();
    FetchRequest request(LKNoteOccurrence::EntityName, Predicate::withFormat(format, selfArgument(aCase)));
    Error error;
    const qint64 count = context->countForFetchRequest(request, &error);
    return error.isNull() ? count : -1;
}

} // namespace

void LKManualCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKManualCase, LKCaseClass>(EntityName);
}

// One table for the whole process, returned by reference so that its functions can be set from
// outside. Callers test an entry before calling it.
LKManualCase::Collaborators &LKManualCase::collaborators()
{
    static Collaborators table;
    return table;
}

// --- Class operations ----------------------------------------------------------

QList<LKManualCase *>
LKManualCase::createStandardManualCasesInManagedObjectContext(ManagedObjectContext *context)
{
    Q_UNUSED(context);
    return {};
}

QList<LKManualCase *> LKManualCase::allManualCasesInManagedObjectContext(ManagedObjectContext *context)
{
    QList<LKManualCase *> result;
    for (LKCase *c : LKCase::allCasesInManagedObjectContext(context))
        if (auto *manualCase = dynamic_cast<LKManualCase *>(c))
            result.append(manualCase);
    return result;
}

void LKManualCase::clearAllCachesInManagedObjectContext(ManagedObjectContext *context)
{
    if (ManualCaseNotesKeeper *keeper = ManualCaseNotesKeeper::of(context))
        keeper->clearAllCaches();
}

// --- Notes -----------------------------------------------------------------------

QList<LKNote *> LKManualCase::notes() const
{
    QList<LKNote *> result;
    QSet<LKNote *> seen;
    for (const LKNoteOccurrence *occurrence : noteOccurrences()) {
        LKNote *note = occurrence->note();
        if (note && !seen.contains(note)) {
            seen.insert(note);
            result.append(note);
        }
    }
    return result;
}

QList<LKNoteOccurrence *> LKManualCase::orderedNoteOccurrences() const
{
    if (ManualCaseNotesKeeper *keeper = ManualCaseNotesKeeper::of(managedObjectContext()))
        return keeper->orderedNoteOccurrences(*this);
    return fetchOrderedNoteOccurrences();
}

// Tries three sources in turn: the keeper, a single query for the notes behind the occurrences,
// and last the occurrences themselves. The last step runs when the query gives no list and no
// error either.
QList<LKNote *> LKManualCase::orderedNotes() const
{
    if (ManualCaseNotesKeeper *keeper = ManualCaseNotesKeeper::of(managedObjectContext()))
        return keeper->orderedNotes(*this);
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    // The notes come from the occurrences' rows in one query, as faults,
    // without making the occurrences or reading a note.
    Error error;
    if (const std::optional<QList<ManagedObject *>> objects = context->destinationsOfToOneForFetchRequest(
            orderedNoteOccurrencesRequest(), LKNoteOccurrence::NoteKey, &error)) {
        QList<LKNote *> notes;
        notes.reserve(objects->size());
        for (ManagedObject *object : *objects)
            if (auto *note = dynamic_cast<LKNote *>(object))
                notes.append(note);
        // The prefetch paths start at the note, which is what this list holds, so they are passed
        // without the "note." prefix used for occurrences.
        context->loadFaultsInBatches(*objects, 100, cardPrefetchOfNote());
        return notes;
    }
    // A real error ends here with an empty list; the slower way below is not a retry for it.
    if (!error.isNull())
        return {};
    QList<LKNote *> result;
    for (const LKNoteOccurrence *occurrence : fetchOrderedNoteOccurrences())
        if (LKNote *note = occurrence->note())
            result.append(note);
    return result;
}

void LKManualCase::clearCache()
{
    if (ManualCaseNotesKeeper *keeper = ManualCaseNotesKeeper::of(managedObjectContext()))
        keeper->clearCache(*this);
}

// Both ways of reading the ordered notes build on this request, which keeps their filter and order
// the same.
FetchRequest LKManualCase::orderedNoteOccurrencesRequest() const
{
    return FetchRequest(LKNoteOccurrence::EntityName,
                        Predicate::withFormat(QStringLiteral("manualCase = %@"), selfArgument(this)),
                        LKManagedObject::orderIndexSortDescriptors());
}

// Key paths relative to a note. A fetch of occurrences has to put "note." in front, so
// "noteFacets.scalableText" becomes "note.noteFacets.scalableText".
const QStringList &LKManualCase::cardPrefetchOfNote()
{
    static const QStringList paths{
        QStringLiteral("noteFacets"),
        QStringLiteral("noteFacets.scalableText"),
        QStringLiteral("facetPermutations"),
        QStringLiteral("facetPermutations.scheduleProgress"),
        QStringLiteral("noteFacets.imageThumbnailMediaFile"),
        QStringLiteral("noteFacets.videoPosterMediaFile"),
    };
    return paths;
}

// Goes past the keeper and fetches. On failure the list is empty and the error is written if the
// caller gave a place for it; without a context the list is empty and no error is set.
QList<LKNoteOccurrence *> LKManualCase::fetchOrderedNoteOccurrences(Error *error) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    FetchRequest request = orderedNoteOccurrencesRequest();
    // What a card of the grid shows, read a hundred cards at a time as they
    // are first touched, in a few batch reads per step instead of a read
    // per note, facet, text and thumbnail; a case of thousands opens with
    // the keys of its occurrences alone.
    request.fetchBatchSize = 100;
    request.relationshipKeyPathsForPrefetching = {QStringLiteral("note")};
    for (const QString &path : cardPrefetchOfNote())
        request.relationshipKeyPathsForPrefetching.append(QStringLiteral("note.") + path);
    Error fetchError;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return {};
    }
    QList<LKNoteOccurrence *> occurrences;
    occurrences.reserve(objects.size());
    for (ManagedObject *object : objects)
        if (auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object))
            occurrences.append(occurrence);
    return occurrences;
}

quint64 LKManualCase::countOfNotes() const
{
    if (!managedObjectContext())
        return 0;
    if (const auto cached = cachedNoteCount())
        return *cached;
    const qint64 count = countOccurrences(this, QStringLiteral("manualCase = %@"));
    // A failed count is not a count: answer 0 and ask again next time.
    if (count < 0)
        return 0;
    // The count is a cache and not a visible change to the case, hence the cast in a const method.
    const_cast<LKManualCase *>(this)->setCachedNoteCount(quint64(count));
    return quint64(count);
}

// Counts occurrences and not due permutations: ANY makes a note with three due permutations add 1,
// not 3. As in countOfNotes, a failed count answers 0 and is not stored.
quint64 LKManualCase::countOfNotesDueForStudy() const
{
    if (!managedObjectContext())
        return 0;
    if (const auto cached = cachedDueNoteCount())
        return *cached;
    const qint64 count = countOccurrences(
        this, QStringLiteral(
                  "manualCase = %@ AND ANY note.facetPermutations.scheduleProgress.isDueForStudy = TRUE"));
    if (count < 0)
        return 0;
    const_cast<LKManualCase *>(this)->setCachedDueNoteCount(quint64(count));
    return quint64(count);
}

// Searches from the note's side, so the cost grows with the number of cases the note is in and not
// with the size of this case. An occurrence marked as deleted does not count, so its note can be
// inserted again.
LKNoteOccurrence *LKManualCase::noteOccurrenceForNote(const LKNote *note) const
{
    if (!note)
        return nullptr;
    for (LKNoteOccurrence *occurrence : note->noteOccurrences())
        if (occurrence->manualCase() == this && !occurrence->isDeleted())
            return occurrence;
    return nullptr;
}

// Existing occurrences are replaced, not reused, even for notes that stay. A kept note that was in
// no other case therefore counts as new to its first case in insertNotes, and its schedule
// progress is reset.
void LKManualCase::setNotes(const QList<LKNote *> &notes)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    clearCounts();
    clearCache();
    for (LKNoteOccurrence *occurrence : noteOccurrences()) {
        // The links are cut before the deletion so that noteOccurrenceForNote no longer finds the
        // old occurrence while the new notes go in.
        occurrence->setNote(nullptr);
        occurrence->setManualCase(nullptr);
        context->deleteObject(occurrence);
    }
    // Notes go in one at a time at the current end. For A, B, A the indexes are 0 and 1, and the
    // second A is skipped because the case already has it.
    for (LKNote *note : notes)
        insertNotes({note}, quint64(noteOccurrences().size()));
}

// Puts the notes at the given index in the order given and skips null ones and those already in
// the case. An index past the end appends: 10 in a case of three notes becomes 3.
void LKManualCase::insertNotes(const QList<LKNote *> &notes, quint64 index)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    context->processPendingChanges();
    // Cleared first so that orderedNoteOccurrences below does not start from a list the keeper
    // made earlier, and again at the end so that the new occurrences show.
    clearCache();
    QList<LKNoteOccurrence *> occurrences;
    if (isInserted()) {
        // A case new in this context has no occurrences but those in memory
        // here: sorting them spares a fetch, which would look through every
        // unsaved object of the context (an import making thousands of
        // cases would pay for all the objects before each one).
        for (LKNoteOccurrence *occurrence : noteOccurrences())
            if (!occurrence->isDeleted())
                occurrences.append(occurrence);
        std::stable_sort(occurrences.begin(), occurrences.end(),
                         [](const LKNoteOccurrence *a, const LKNoteOccurrence *b) {
                             return a->orderIndex() < b->orderIndex();
                         });
    } else {
        occurrences = orderedNoteOccurrences();
    }

    // Make room: the later occurrences move up by the number of notes given,
    // also when some of them are skipped below; the gaps this may leave keep
    // the order and go at the next reindexNotes().
    const qsizetype at = qsizetype(std::min<quint64>(index, quint64(occurrences.size())));
    // Two notes put at index 1 of occurrences 0, 1, 2 leave the first at 0 and move the others to
    // 3 and 4, which frees 1 and 2. Indexes that are already right are not written, so those
    // objects do not become changed.
    for (qsizetype k = 0; k < occurrences.size(); ++k) {
        const qint64 wanted = k < at ? k : k + notes.size();
        if (occurrences[k]->orderIndex() != wanted)
            occurrences[k]->setOrderIndex(int(wanted));
    }

    qsizetype position = at;
    for (LKNote *note : notes) {
        if (!note || noteOccurrenceForNote(note))
            continue;
        const QList<LKNoteOccurrence *> before = note->noteOccurrences();
        // Read before the new occurrence exists, which would otherwise count as a case the note is
        // already in. The result makes this case the note's primary one and decides whether its
        // progress starts afresh.
        const bool firstCase = std::none_of(before.cbegin(), before.cend(),
                                            [](const LKNoteOccurrence *o) { return !o->isDeleted(); });
        auto *occurrence = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        occurrence->setNote(note);
        occurrence->setManualCase(this);
        occurrence->setOrderIndex(int(position));
        occurrence->setManualCaseIsPrimary(firstCase);
        context->processPendingChanges();
        if (firstCase && collaborators().resetScheduleProgresses)
            collaborators().resetScheduleProgresses(note);
        occurrences.insert(std::min(position, occurrences.size()), occurrence);
        ++position;
    }

    context->processPendingChanges();
    clearCounts();
    clearCache();
}

// The quick way for notes that are in no case yet. It does not look for existing occurrences,
// marks each new one as primary and moves nothing, so firstIndex must lie past the indexes in use.
// Null notes take up no index: A, null, B from 5 gives 5 and 6.
void LKManualCase::appendNewNotes(const QList<LKNote *> &notes, quint64 firstIndex)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    clearCache();
    quint64 position = firstIndex;
    for (LKNote *note : notes) {
        if (!note)
            continue;
        auto *occurrence = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        occurrence->setNote(note);
        occurrence->setManualCase(this);
        occurrence->setOrderIndex(int(position++));
        occurrence->setManualCaseIsPrimary(true);
    }
    // Done once for the whole list, where insertNotes does it for each note. The progress resets
    // wait until it has run.
    context->processPendingChanges();
    if (collaborators().resetScheduleProgresses)
        for (LKNote *note : notes)
            if (note)
                collaborators().resetScheduleProgresses(note);
    clearCounts();
    clearCache();
}

// Closes the gaps insertNotes can leave: indexes 0, 1, 3, 4 become 0, 1, 2, 3, and only the last
// two objects are written.
void LKManualCase::reindexNotes()
{
    clearCache();
    LKManagedObject::reindexInstances(orderedMembers(entity()->relationshipNamed(NoteOccurrencesKey)));
}

// Brings the facet permutations of the notes up to date first, then lets the scheduler update its
// notes. Without a scheduler the second step is left out.
void LKManualCase::performPostMergeUpdate()
{
    const Collaborators &with = collaborators();
    if (with.updateFacetPermutations)
        for (LKNote *note : notes())
            with.updateFacetPermutations(note);
    LKStudyScheduler *scheduler = studyScheduler();
    if (!scheduler || !with.updateNotes)
        return;
    try {
        // An exception derived from std::exception is logged and goes no further, so a schedule
        // that cannot be updated does not break off the caller's work. The permutation updates
        // above are outside this guard.
        with.updateNotes(scheduler);
    } catch (const std::exception &e) {
        qCWarning(lcModel).noquote() << QStringLiteral("Failed to update note schedules. Exception: %1")
                                            .arg(QString::fromUtf8(e.what()));
    }
}

// --- Template and study ---------------------------------------------------------------

LKNoteTemplate *LKManualCase::noteTemplate() const
{
    if (LKNoteTemplate *stored = storedNoteTemplate())
        return stored;
    return LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(managedObjectContext());
}

// Setting the scheduler the case already has does nothing, which keeps the progress made so far.
void LKManualCase::changeStudyScheduler(LKStudyScheduler *scheduler)
{
    if (scheduler == studyScheduler())
        return;
    // Set before the collaborators run, so that those which read the case's scheduler find the new
    // one.
    setStudyScheduler(scheduler);

    const Collaborators &with = collaborators();
    if (with.resetScheduleProgressForStudyScheduler) {
        QSet<LKFacetPermutation *> seen;
        for (const LKNoteOccurrence *occurrence : noteOccurrences()) {
            // Progress is reset just for notes that have this case as their primary one; a note
            // that is here as a secondary case keeps its progress.
            if (!occurrence->manualCaseIsPrimary() || !occurrence->note())
                continue;
            for (LKFacetPermutation *pair : occurrence->note()->facetPermutations()) {
                if (seen.contains(pair))
                    continue;
                seen.insert(pair);
                with.resetScheduleProgressForStudyScheduler(pair, scheduler);
            }
        }
    }
    // Comes after the resets, as the due status has to reflect the new progress.
    if (with.updateDueStatusOfNotesInManualCase)
        with.updateDueStatusOfNotesInManualCase(this);
}

// Gives an empty name for a mode outside 1 to 4, which setStudyMode takes as a refusal. studyMode
// searches the same range, so a new mode needs both this switch and that loop extended.
QString LKManualCase::schedulerEntityNameForStudyMode(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("LKLongTermStudyScheduler");
    case 2:
        return QStringLiteral("LKTargetedStudyScheduler");
    case 3:
        return QStringLiteral("LKCyclicStudyScheduler");
    case 4:
        return QStringLiteral("LKRegularStudyScheduler");
    default:
        return {};
    }
}

// The mode is not stored but derived from the scheduler's entity. The search climbs the ancestors,
// so a scheduler of a sub-entity counts as the mode of its nearest listed ancestor; 0 means no
// scheduler or an unlisted one.
int LKManualCase::studyMode() const
{
    const LKStudyScheduler *scheduler = studyScheduler();
    if (!scheduler)
        return 0;
    for (const EntityDescription *e = scheduler->entity(); e; e = e->superentity())
        for (int mode = 1; mode <= 4; ++mode)
            if (e->name() == schedulerEntityNameForStudyMode(mode))
                return mode;
    return 0;
}

// Asking for the current mode changes nothing, so the present scheduler and the progress are kept.
void LKManualCase::setStudyMode(int mode)
{
    ManagedObjectContext *context = managedObjectContext();
    const QString entityName = schedulerEntityNameForStudyMode(mode);
    // A mode outside 1..4 would delete the schedule and put none in its
    // place; it is refused instead.
    if (!context || entityName.isEmpty() || studyMode() == mode)
        return;
    // Since the mode is derived from the scheduler, observers of "studyMode" are told by this pair
    // of calls, which must enclose the whole exchange.
    willChangeValueForKey(StudyModeKey);
    // Remembered before changeStudyScheduler replaces it. The old scheduler is deleted last, when
    // the case already points to the new one.
    LKStudyScheduler *previous = studyScheduler();
    auto *scheduler = context->insert<LKStudyScheduler>(entityName);
    changeStudyScheduler(scheduler);
    if (previous && previous->managedObjectContext())
        previous->managedObjectContext()->deleteObject(previous);
    didChangeValueForKey(StudyModeKey);
}

} // namespace lk
