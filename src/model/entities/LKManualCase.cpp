#include "model/entities/LKManualCase.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteTemplate.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/DestinationPairs.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/MergedSave.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <exception>
#include <vector>

namespace lk {

const QString LKManualCase::StudyModeKey = QStringLiteral("studyMode");

namespace {

const QString ClearCacheKey = QStringLiteral("clearCache");

QVariantList selfArgument(const LKManualCase *aCase)
{
    return {objectVariant(aCase)};
}

qint64 countOccurrences(const LKManualCase *aCase, const QString &format)
{
    ManagedObjectContext *context = aCase->managedObjectContext();
    FetchRequest request(LKNoteOccurrence::EntityName, Predicate::withFormat(format, selfArgument(aCase)));
    Error error;
    const qint64 count = context->countForFetchRequest(request, &error);
    return error.isNull() ? count : -1;
}

// The case's occurrences by order index.
FetchRequest occurrencesInOrder(const LKManualCase *aCase)
{
    return FetchRequest(LKNoteOccurrence::EntityName,
                        Predicate::withFormat(QStringLiteral("manualCase = %@"), selfArgument(aCase)),
                        LKManagedObject::orderIndexSortDescriptors());
}

} // namespace

LKManualCase::~LKManualCase()
{
    // The timed clear must not outlive the case.
    if (m_clearScheduler)
        m_clearScheduler->cancelPreviousRequests(this, ClearCacheKey);
}

void LKManualCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKManualCase, LKCaseClass>(EntityName);
}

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
    if (!context)
        return;
    Error error;
    const QList<ManagedObject *> cases = context->executeFetchRequest(FetchRequest(EntityName), &error);
    for (ManagedObject *object : cases)
        if (auto *manualCase = dynamic_cast<LKManualCase *>(object))
            manualCase->clearCache();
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

void LKManualCase::keepOccurrences(QList<LKNoteOccurrence *> occurrences) const
{
    if (!managedObjectContext())
        return;
    Scheduler &scheduler = environment().scheduler();
    if (scheduler.thread() != QThread::currentThread()) {
        // Only the main thread runs the timed clear; a case used elsewhere
        // fetches afresh every time instead of keeping a list nobody clears.
        return;
    }
    m_cachedOccurrences = std::move(occurrences);
    scheduleClear(scheduler);
}

void LKManualCase::keepNotes(QList<LKNote *> notes, std::optional<std::vector<KeptNoteKey>> keys) const
{
    if (!managedObjectContext())
        return;
    Scheduler &scheduler = environment().scheduler();
    if (scheduler.thread() != QThread::currentThread())
        return;
    if (keys && keys->size() != size_t(notes.size()))
        keys.reset();
    m_cachedNotes = std::move(notes);
    m_cachedNoteKeys = std::move(keys);
    scheduleClear(scheduler);
}

void LKManualCase::scheduleClear(Scheduler &scheduler) const
{
    scheduler.cancelPreviousRequests(this, ClearCacheKey);
    auto *self = const_cast<LKManualCase *>(this);
    scheduler.schedule(
        CacheLifetime, [self] { self->clearCache(); }, FireMode::Default, this, ClearCacheKey);
    m_clearScheduler = &scheduler;
}

QList<LKNoteOccurrence *> LKManualCase::orderedNoteOccurrences() const
{
    if (m_cachedOccurrences)
        return *m_cachedOccurrences;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    FetchRequest request = occurrencesInOrder(this);
    // What a card of the grid shows, read a hundred cards at a time as they
    // are first touched, in a few batch reads per step instead of a read
    // per note, facet, text and thumbnail; a case of thousands opens with
    // the keys of its occurrences alone.
    request.fetchBatchSize = 100;
    request.relationshipKeyPathsForPrefetching = {
        QStringLiteral("note"),
        QStringLiteral("note.noteFacets"),
        QStringLiteral("note.noteFacets.scalableText"),
        QStringLiteral("note.facetPermutations"),
        QStringLiteral("note.facetPermutations.scheduleProgress"),
        QStringLiteral("note.noteFacets.imageThumbnailMediaFile"),
        QStringLiteral("note.noteFacets.videoPosterMediaFile"),
    };
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return {};
    QList<LKNoteOccurrence *> occurrences;
    occurrences.reserve(objects.size());
    for (ManagedObject *object : objects)
        if (auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object))
            occurrences.append(occurrence);
    keepOccurrences(occurrences);
    return occurrences;
}

namespace {

// What a card of the grid shows of a note, read with the note.
const QStringList &gridPrefetchOfNote()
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

// The notes of occurrences read from their rows' keys, each with its
// occurrence's key and order index, grouped by case.
struct KeyedNotes
{
    QList<LKNote *> notes;
    std::vector<LKManualCase::KeptNoteKey> keys;
};

// Reads the note and case keys of `request`'s occurrences (ordered by order
// index) for the cases in `byCase`. False when the keys cannot answer (with
// `error` set when the read failed).
bool readKeyedNotes(ManagedObjectContext &context, const FetchRequest &request,
                    QHash<const ManagedObject *, KeyedNotes> &byCase, Error *error)
{
    const std::optional<QList<KeyedDestinationPair>> rows = keyedDestinationPairsOfToOnesForFetchRequest(
        context, request, LKNoteOccurrence::NoteKey, LKNoteOccurrence::ManualCaseKey, error);
    if (!rows)
        return false;
    for (const KeyedDestinationPair &row : *rows) {
        const auto found = byCase.find(row.second);
        if (found == byCase.end())
            continue;
        if (auto *note = dynamic_cast<LKNote *>(row.first)) {
            found->notes.append(note);
            found->keys.push_back({row.key, row.firstSortValue, note->objectID().key()});
        }
    }
    return true;
}

// The cases of one context that still read their notes, each once, when
// there are at least two and this is the context's own thread (a case alone
// reads its own, as it would anyway); `request` then reads the occurrences
// of all of them: every occurrence when they are all the context's manual
// cases, else those of the cases: a quarter of all the manual cases or
// more in one pass over the table, as a case's occurrences are scattered
// over it and one pass costs less than looking up a large share of its rows
// one by one through the case's index.
template <typename Skip>
QList<LKManualCase *> casesToReadTogether(const QList<LKManualCase *> &cases, Skip skip,
                                          ManagedObjectContext *&context, FetchRequest &request)
{
    context = nullptr;
    QSet<const LKManualCase *> seen;
    QList<LKManualCase *> wanted;
    for (LKManualCase *c : cases) {
        if (!c || skip(c) || !c->managedObjectContext() || seen.contains(c))
            continue;
        if (!context)
            context = c->managedObjectContext();
        if (c->managedObjectContext() != context)
            continue;
        seen.insert(c);
        wanted.append(c);
    }
    if (wanted.size() < 2 || context->environment().scheduler().thread() != QThread::currentThread())
        return {};
    Error error;
    const qint64 allCases = context->countForFetchRequest(FetchRequest(LKManualCase::EntityName), &error);
    if (allCases < 0 || allCases != wanted.size()) {
        QVariantList list;
        list.reserve(wanted.size());
        for (LKManualCase *c : std::as_const(wanted))
            list.append(objectVariant(c));
        request.predicate = Predicate::withFormat(QStringLiteral("manualCase IN %@"), {QVariant(list)});
        request.readsWholeTable = allCases >= 0 && wanted.size() * 4 >= allCases;
    }
    return wanted;
}

} // namespace

void LKManualCase::keepOrderedNoteOccurrencesOfCases(const QList<LKManualCase *> &cases)
{
    // Every manual case of the context: all occurrences, read in one pass
    // over their table; else those of the cases.
    ManagedObjectContext *context = nullptr;
    FetchRequest request(LKNoteOccurrence::EntityName);
    const QList<LKManualCase *> wanted = casesToReadTogether(
        cases, [](const LKManualCase *c) { return c->hasCachedNoteOccurrences(); }, context, request);
    if (wanted.isEmpty())
        return;
    QHash<const LKManualCase *, QList<LKNoteOccurrence *>> byCase;
    for (const LKManualCase *c : wanted)
        byCase.insert(c, {});
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return; // each case fetches its own

    // A note is made a fault from the occurrence's key when its kind is
    // certain, so that naming it reads nothing.
    const EntityDescription *occurrenceEntity = context->model().entityNamed(LKNoteOccurrence::EntityName);
    const RelationshipDescription *noteLink =
        occurrenceEntity ? occurrenceEntity->relationshipNamed(LKNoteOccurrence::NoteKey) : nullptr;
    const EntityDescription *noteEntity = noteLink ? noteLink->destinationEntity() : nullptr;
    const bool faultsForNotes = noteEntity && noteEntity->rootEntity() == noteEntity &&
                                noteEntity->selfAndDescendants().size() == 1 && !noteEntity->isAbstract();
    for (ManagedObject *object : objects) {
        auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object);
        if (!occurrence)
            continue;
        auto found = byCase.find(occurrence->manualCase());
        if (found == byCase.end())
            continue;
        if (faultsForNotes) {
            const qint64 key = occurrence->toOneStoreKey(noteLink);
            if (key > 0)
                context->objectWithID(
                    ObjectID(noteEntity, occurrence->objectID().persistentStore(), key, false));
        }
        found->append(occurrence);
    }
    // The fetch's order within each case, then by order index as the
    // case's own fetch sorts: stable, so equal indexes keep the fetch's order;
    // no index comes first, as the store and the sort descriptors order it.
    // The keys are read once, not compared as variants at every step.
    const AttributeDescription *orderIndex =
        occurrenceEntity ? occurrenceEntity->attributeNamed(LKNoteOccurrence::OrderIndexKey) : nullptr;
    struct Keyed
    {
        bool hasIndex;
        qint64 index;
        LKNoteOccurrence *occurrence;
    };
    std::vector<Keyed> keyed;
    for (LKManualCase *c : std::as_const(wanted)) {
        const QList<LKNoteOccurrence *> &unsorted = byCase[c];
        keyed.clear();
        keyed.reserve(std::size_t(unsorted.size()));
        for (LKNoteOccurrence *occurrence : unsorted) {
            const QVariant value = orderIndex ? occurrence->attributeValue(orderIndex)
                                              : occurrence->valueForKey(LKNoteOccurrence::OrderIndexKey);
            const bool hasIndex = value.isValid() && !value.isNull();
            keyed.push_back({hasIndex, hasIndex ? value.toLongLong() : 0, occurrence});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.hasIndex != b.hasIndex ? !a.hasIndex : a.index < b.index;
        });
        QList<LKNoteOccurrence *> occurrences;
        occurrences.reserve(qsizetype(keyed.size()));
        QList<ManagedObject *> notes;
        notes.reserve(qsizetype(keyed.size()));
        for (const Keyed &item : keyed) {
            occurrences.append(item.occurrence);
            if (LKNote *note = item.occurrence->note())
                notes.append(note);
        }
        context->loadFaultsInBatches(notes, 100, gridPrefetchOfNote());
        c->keepOccurrences(std::move(occurrences));
    }
}

void LKManualCase::keepOrderedNotesOfCases(const QList<LKManualCase *> &cases)
{
    // The note and case keys of the occurrences in the cases' order (by
    // order index, equal indexes in the order the rows are read, as each
    // case's own read has them): 100,000 occurrences cost their keys, not
    // 100,000 objects.
    ManagedObjectContext *context = nullptr;
    FetchRequest request(LKNoteOccurrence::EntityName);
    request.sortDescriptors = LKManagedObject::orderIndexSortDescriptors();
    const QList<LKManualCase *> wanted = casesToReadTogether(
        cases, [](const LKManualCase *c) { return c->hasCachedNotes(); }, context, request);
    if (wanted.isEmpty())
        return;
    // With the occurrences' keys and order indexes, so that a merge can
    // place its changes among them (keepNotesUpToDateWithMergedSaves).
    QHash<const ManagedObject *, KeyedNotes> byCase;
    for (LKManualCase *c : wanted)
        byCase.insert(c, {});
    Error error;
    bool keyed = readKeyedNotes(*context, request, byCase, &error);
    if (!keyed && !error.isNull())
        return; // on a failed read each case reads its own
    if (!keyed) {
        const std::optional<QList<std::pair<ManagedObject *, ManagedObject *>>> pairs =
            destinationPairsOfToOnesForFetchRequest(*context, request, LKNoteOccurrence::NoteKey,
                                                    LKNoteOccurrence::ManualCaseKey, &error);
        if (!pairs) {
            if (error.isNull())
                keepOrderedNoteOccurrencesOfCases(wanted);
            return;
        }
        for (const auto &[note, owner] : *pairs) {
            const auto found = byCase.find(owner);
            if (found == byCase.end())
                continue;
            if (auto *n = dynamic_cast<LKNote *>(note))
                found->notes.append(n);
        }
    }
    for (LKManualCase *c : std::as_const(wanted)) {
        KeyedNotes kept = byCase.take(c);
        // The first note the card grid reads loads with the next hundred.
        context->loadFaultsInBatches(QList<ManagedObject *>(kept.notes.cbegin(), kept.notes.cend()), 100,
                                     gridPrefetchOfNote());
        if (keyed)
            c->keepNotes(std::move(kept.notes), std::move(kept.keys));
        else
            c->keepNotes(std::move(kept.notes));
    }
}

QList<LKNote *> LKManualCase::orderedNotes() const
{
    if (m_cachedNotes)
        return *m_cachedNotes;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    // Kept occurrences that are loaded name their notes at no cost; else
    // the notes come from the occurrences' rows in one query, as faults,
    // without making the occurrences or reading a note: a case of
    // thousands of which a screenful is shown costs that screen.
    const bool loadedOccurrences =
        m_cachedOccurrences && std::none_of(m_cachedOccurrences->cbegin(), m_cachedOccurrences->cend(),
                                            [](const LKNoteOccurrence *o) { return o->isFault(); });
    if (!loadedOccurrences) {
        Error error;
        // With the occurrences' keys, for a merge to place its changes in.
        QHash<const ManagedObject *, KeyedNotes> keyed{{this, {}}};
        if (readKeyedNotes(*context, occurrencesInOrder(this), keyed, &error)) {
            KeyedNotes kept = keyed.take(this);
            context->loadFaultsInBatches(QList<ManagedObject *>(kept.notes.cbegin(), kept.notes.cend()), 100,
                                         gridPrefetchOfNote());
            keepNotes(kept.notes, std::move(kept.keys));
            return kept.notes;
        }
        if (!error.isNull())
            return {};
        if (const std::optional<QList<ManagedObject *>> objects = context->destinationsOfToOneForFetchRequest(
                occurrencesInOrder(this), LKNoteOccurrence::NoteKey, &error)) {
            QList<LKNote *> notes;
            notes.reserve(objects->size());
            for (ManagedObject *object : *objects)
                if (auto *note = dynamic_cast<LKNote *>(object))
                    notes.append(note);
            // The first note the card grid reads loads with the next
            // hundred, with what their cards show.
            context->loadFaultsInBatches(*objects, 100, gridPrefetchOfNote());
            keepNotes(notes);
            return notes;
        }
        if (!error.isNull())
            return {};
    }
    QList<LKNote *> result;
    for (const LKNoteOccurrence *occurrence : orderedNoteOccurrences())
        if (LKNote *note = occurrence->note())
            result.append(note);
    return result;
}

void LKManualCase::clearCache()
{
    if (!managedObjectContext())
        return;
    m_cachedOccurrences.reset();
    m_cachedNotes.reset();
    m_cachedNoteKeys.reset();
    if (m_clearScheduler) {
        m_clearScheduler->cancelPreviousRequests(this, ClearCacheKey);
        m_clearScheduler = nullptr;
    }
}

namespace {

std::optional<qint64> orderIndexValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

bool orderedBefore(const LKManualCase::KeptNoteKey &a, const LKManualCase::KeptNoteKey &b)
{
    // No index first, as the store orders them.
    if (a.orderIndex.has_value() != b.orderIndex.has_value())
        return !a.orderIndex.has_value();
    return a.orderIndex.value_or(0) < b.orderIndex.value_or(0);
}

struct OccurrenceLinks
{
    const EntityDescription *entity = nullptr;
    const RelationshipDescription *note = nullptr;
    const RelationshipDescription *manualCase = nullptr;
    const AttributeDescription *orderIndex = nullptr;

    explicit OccurrenceLinks(const ManagedObjectModel &model)
        : entity(model.entityNamed(LKNoteOccurrence::EntityName))
    {
        if (!entity)
            return;
        note = entity->relationshipNamed(LKNoteOccurrence::NoteKey);
        manualCase = entity->relationshipNamed(LKNoteOccurrence::ManualCaseKey);
        orderIndex = entity->attributeNamed(LKNoteOccurrence::OrderIndexKey);
    }
    bool isValid() const { return note && manualCase && orderIndex && note->destinationEntity(); }
};

} // namespace

void LKManualCase::MergedOccurrences::add(ManagedObjectContext *context, const MergedSave &save)
{
    if (!context || m_unplaceable)
        return;
    const OccurrenceLinks links(context->model());
    if (!links.isValid()) {
        m_unplaceable = true;
        return;
    }
    auto change = [this](const ObjectID &id) -> Change & {
        Change &c = m_changes[id.key()];
        if (c.store && c.store != id.persistentStore())
            m_unplaceable = true;
        c = Change();
        c.store = id.persistentStore();
        c.entity = id.entity();
        return c;
    };
    const auto slotValue = [](const std::vector<qint64> &keys, const RelationshipDescription *r) {
        return size_t(r->slot()) < keys.size() ? keys[size_t(r->slot())] : 0;
    };
    for (const ObjectID &id : save.insertedObjectIDs())
        if (id.entity() && id.entity()->isKindOfEntity(links.entity))
            change(id).toRead = true;
    save.forEachUpdatedRow(links.entity, [&](const ObjectID &id, const StoreRow &row,
                                             const QStringList &changedKeys) {
        Change &c = change(id);
        c.manualCase = slotValue(row.toOneKeys, links.manualCase);
        c.note = slotValue(row.toOneKeys, links.note);
        const size_t slot = size_t(links.orderIndex->slot());
        c.orderIndex = slot < row.attributes.size() ? orderIndexValue(row.attributes[slot]) : std::nullopt;
        if (!changedKeys.isEmpty() && !changedKeys.contains(LKNoteOccurrence::ManualCaseKey))
            c.stayedIn = c.manualCase;
    });
    for (const ObjectID &id : save.deletedObjectIDs())
        if (id.entity() && id.entity()->isKindOfEntity(links.entity))
            change(id).deleted = true;
}

// Brings the kept notes of a context's cases up to date with the
// occurrences that merged saves changed, in named steps (see
// keepNotesUpToDateWithMergedOccurrences).
class LKManualCase::MergedNotesUpdate
{
public:
    MergedNotesUpdate(ManagedObjectContext *context, MergedOccurrences &merged)
        : m_context(context), m_links(context->model()), m_changes(merged.m_changes),
          m_unplaceable(merged.m_unplaceable)
    {
    }

    MergedNotes run()
    {
        if (m_unplaceable || !m_links.isValid() || hasUnsavedOccurrences() || !readInsertedOccurrences()) {
            m_result.settled = false;
            return m_result;
        }
        m_result.touchedOccurrences = true;
        findWhereChangesMayBe();
        Error error;
        m_cases = m_context->executeFetchRequest(FetchRequest(EntityName), &error);
        for (ManagedObject *object : std::as_const(m_cases))
            if (auto *c = dynamic_cast<LKManualCase *>(object); c && !c->objectID().isTemporary())
                takeChangesOutOfKeptCase(c);
        placeArrivals();
        for (Working &w : m_working)
            keepMergedNotes(w);
        return m_result;
    }

private:
    // A case's kept notes as the saves leave them; the note of an entry
    // they did not touch is the one kept (null: look it up by its key).
    struct Entry
    {
        KeptNoteKey key;
        LKNote *note;
    };
    struct Working
    {
        LKManualCase *manualCase;
        std::vector<Entry> entries;
    };
    using Change = MergedOccurrences::Change;

    // Unsaved changes of occurrences here decide against the saves by the
    // merge policy, and a fresh read shows them: only a read can tell.
    bool hasUnsavedOccurrences() const
    {
        for (const auto &pending :
             {m_context->insertedObjects(), m_context->updatedObjects(), m_context->deletedObjects()})
            for (const ManagedObject *object : pending)
                if (object->entity()->isKindOfEntity(m_links.entity))
                    return true;
        return false;
    }

    // The inserted occurrences' keys, read together from their rows (as the
    // store holds them now: a save still to merge is taken in again then).
    // False when they cannot be read.
    bool readInsertedOccurrences()
    {
        QVariantList inserted;
        for (auto it = m_changes.begin(); it != m_changes.end(); ++it) {
            if (!it->toRead)
                continue;
            const ObjectID id(it->entity, it->store, it.key(), false);
            if (ManagedObject *object = m_context->objectRegisteredForID(id))
                inserted.append(objectVariant(object));
            else
                it->deleted = true; // made and deleted again before it came here
        }
        if (inserted.isEmpty())
            return true;
        FetchRequest request(LKNoteOccurrence::EntityName,
                             Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(inserted)}),
                             LKManagedObject::orderIndexSortDescriptors());
        Error error;
        const std::optional<QList<KeyedDestinationPair>> rows = keyedDestinationPairsOfToOnesForFetchRequest(
            *m_context, request, LKNoteOccurrence::NoteKey, LKNoteOccurrence::ManualCaseKey, &error);
        if (!rows)
            return false;
        for (const KeyedDestinationPair &row : *rows) {
            const auto found = m_changes.find(row.key);
            if (found == m_changes.end() || !found->toRead)
                continue;
            found->toRead = false;
            found->note = row.first->objectID().key();
            found->manualCase = row.second->objectID().key();
            found->orderIndex = row.firstSortValue;
        }
        // Not read: gone, or with no note or case, so in no case's notes.
        for (auto it = m_changes.begin(); it != m_changes.end(); ++it)
            if (it->toRead)
                it->deleted = true;
        return true;
    }

    // Where each change may be: in its own case only when the save says it
    // stayed there; a deleted or moved one anywhere.
    void findWhereChangesMayBe()
    {
        for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it) {
            if (it->manualCase > 0)
                m_targetCases.insert(it->manualCase);
            if (it->deleted || it->stayedIn == 0)
                m_anywhere.insert(it.key());
        }
    }

    // The kept notes of `c` without the changes the saves made to them: an
    // entry a save deleted or moved away goes, one it changed in place
    // takes its new order and note. Most cases hold none of the changes
    // and are left as they are.
    void takeChangesOutOfKeptCase(LKManualCase *c)
    {
        if (!c->m_cachedNoteKeys || !c->m_cachedNotes) {
            // Kept occurrences, or notes without their keys: only a read
            // can tell whether the changes were theirs.
            if (c->hasCachedNotes()) {
                c->clearCache();
                m_result.changedCases.insert(c->objectID());
            }
            return;
        }
        const qint64 caseKey = c->objectID().key();
        PersistentStore *store = c->objectID().persistentStore();
        const bool target = m_targetCases.contains(caseKey);
        if (!target && m_anywhere.isEmpty())
            return;
        const std::vector<KeptNoteKey> &kept = *c->m_cachedNoteKeys;
        const QList<LKNote *> &keptNotes = *c->m_cachedNotes;
        auto changeOf = [&](qint64 occurrence) -> Change * {
            if (!target && !m_anywhere.contains(occurrence))
                return nullptr;
            const auto found = m_changes.find(occurrence);
            return found == m_changes.end() || found->store != store ? nullptr : &*found;
        };
        size_t first = 0;
        while (first < kept.size() && !changeOf(kept[first].occurrence))
            ++first;
        if (first == kept.size())
            return;
        Working w{c, {}};
        w.entries.reserve(kept.size() + 1);
        for (size_t i = 0; i < kept.size(); ++i) {
            Change *found = i < first ? nullptr : changeOf(kept[i].occurrence);
            if (!found) {
                w.entries.push_back({kept[i], keptNotes[qsizetype(i)]});
                continue;
            }
            if (found->deleted || found->manualCase != caseKey || found->note <= 0)
                continue;
            found->placed = true;
            w.entries.push_back({{kept[i].occurrence, found->orderIndex, found->note},
                                 found->note == kept[i].note ? keptNotes[qsizetype(i)] : nullptr});
        }
        m_workingByCase.insert(caseKey, m_working.size());
        m_working.push_back(std::move(w));
    }

    // A kept case of `key` in `store` the saves had not touched yet, as a
    // working list; null when no case of the context keeps its notes so.
    Working *startWorkingOnCase(qint64 key, PersistentStore *store)
    {
        for (ManagedObject *object : std::as_const(m_cases)) {
            auto *c = dynamic_cast<LKManualCase *>(object);
            if (!c || c->objectID().key() != key || c->objectID().persistentStore() != store ||
                !c->m_cachedNoteKeys || !c->m_cachedNotes)
                continue;
            Working w{c, {}};
            w.entries.reserve(c->m_cachedNoteKeys->size() + 1);
            for (size_t i = 0; i < c->m_cachedNoteKeys->size(); ++i)
                w.entries.push_back({(*c->m_cachedNoteKeys)[i], c->m_cachedNotes->at(qsizetype(i))});
            m_workingByCase.insert(key, m_working.size());
            m_working.push_back(std::move(w));
            return &m_working.back();
        }
        return nullptr;
    }

    // What came into a kept case: new occurrences, moved ones, and those
    // that now name a note.
    void placeArrivals()
    {
        for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it) {
            if (it->deleted || it->placed || it->note <= 0 || it->manualCase <= 0)
                continue;
            const auto found = m_workingByCase.constFind(it->manualCase);
            Working *w = found == m_workingByCase.constEnd() ? startWorkingOnCase(it->manualCase, it->store)
                                                             : &m_working[*found];
            if (!w || w->manualCase->objectID().persistentStore() != it->store)
                continue;
            w->entries.push_back({{it.key(), it->orderIndex, it->note}, nullptr});
        }
    }

    // The case keeps its entries in order, the notes that came made from
    // their keys; it drops its notes instead where equal indexes would
    // leave the order to the store, or a note is gone.
    void keepMergedNotes(Working &w)
    {
        LKManualCase *c = w.manualCase;
        m_result.changedCases.insert(c->objectID());
        const auto entryBefore = [](const Entry &a, const Entry &b) { return orderedBefore(a.key, b.key); };
        if (!std::is_sorted(w.entries.begin(), w.entries.end(), entryBefore))
            std::stable_sort(w.entries.begin(), w.entries.end(), entryBefore);
        // Equal indexes come in the order the store happens to read them:
        // a read decides.
        const bool ties =
            std::adjacent_find(w.entries.begin(), w.entries.end(), [&](const Entry &a, const Entry &b) {
                return !entryBefore(a, b);
            }) != w.entries.end();
        if (ties) {
            c->clearCache();
            return;
        }
        const EntityDescription *noteEntity = m_links.note->destinationEntity();
        PersistentStore *store = c->objectID().persistentStore();
        QList<LKNote *> notes;
        notes.reserve(qsizetype(w.entries.size()));
        std::vector<KeptNoteKey> keys;
        keys.reserve(w.entries.size());
        // The notes kept before keep their places in the fault batches of
        // their read; those that came load with each other.
        QList<ManagedObject *> came;
        for (const Entry &entry : w.entries) {
            LKNote *note = entry.note;
            if (!note) {
                note = dynamic_cast<LKNote *>(
                    m_context->objectWithID(ObjectID(noteEntity, store, entry.key.note, false)));
                came.append(note);
            }
            if (!note || note->isDeleted() || !note->managedObjectContext()) {
                c->clearCache();
                return;
            }
            notes.append(note);
            keys.push_back(entry.key);
        }
        m_context->loadFaultsInBatches(came, 100, gridPrefetchOfNote());
        c->keepNotes(std::move(notes), std::move(keys));
    }

    ManagedObjectContext *m_context;
    const OccurrenceLinks m_links;
    QHash<qint64, Change> &m_changes;
    const bool m_unplaceable;
    MergedNotes m_result;
    QSet<qint64> m_anywhere;
    QSet<qint64> m_targetCases;
    QList<ManagedObject *> m_cases;
    std::vector<Working> m_working;
    QHash<qint64, size_t> m_workingByCase;
};

LKManualCase::MergedNotes LKManualCase::keepNotesUpToDateWithMergedOccurrences(ManagedObjectContext *context,
                                                                               MergedOccurrences merged)
{
    if (!context || merged.isEmpty())
        return {};
    return MergedNotesUpdate(context, merged).run();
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
    const_cast<LKManualCase *>(this)->setCachedNoteCount(quint64(count));
    return quint64(count);
}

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

LKNoteOccurrence *LKManualCase::noteOccurrenceForNote(const LKNote *note) const
{
    if (!note)
        return nullptr;
    for (LKNoteOccurrence *occurrence : note->noteOccurrences())
        if (occurrence->manualCase() == this && !occurrence->isDeleted())
            return occurrence;
    return nullptr;
}

void LKManualCase::setNotes(const QList<LKNote *> &notes)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    clearCounts();
    clearCache();
    for (LKNoteOccurrence *occurrence : noteOccurrences()) {
        occurrence->setNote(nullptr);
        occurrence->setManualCase(nullptr);
        context->deleteObject(occurrence);
    }
    for (LKNote *note : notes)
        insertNotes({note}, quint64(noteOccurrences().size()));
}

void LKManualCase::insertNotes(const QList<LKNote *> &notes, quint64 index)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    context->processPendingChanges();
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
    context->processPendingChanges();
    if (collaborators().resetScheduleProgresses)
        for (LKNote *note : notes)
            if (note)
                collaborators().resetScheduleProgresses(note);
    clearCounts();
    clearCache();
}

void LKManualCase::reindexNotes()
{
    clearCache();
    LKManagedObject::reindexInstances(orderedMembers(entity()->relationshipNamed(NoteOccurrencesKey)));
}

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

void LKManualCase::changeStudyScheduler(LKStudyScheduler *scheduler)
{
    if (scheduler == studyScheduler())
        return;
    setStudyScheduler(scheduler);

    const Collaborators &with = collaborators();
    if (with.resetScheduleProgressForStudyScheduler) {
        QSet<LKFacetPermutation *> seen;
        for (const LKNoteOccurrence *occurrence : noteOccurrences()) {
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
    if (with.updateDueStatusOfNotesInManualCase)
        with.updateDueStatusOfNotesInManualCase(this);
}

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

void LKManualCase::setStudyMode(int mode)
{
    ManagedObjectContext *context = managedObjectContext();
    const QString entityName = schedulerEntityNameForStudyMode(mode);
    // A mode outside 1..4 would delete the schedule and put none in its
    // place; it is refused instead.
    if (!context || entityName.isEmpty() || studyMode() == mode)
        return;
    willChangeValueForKey(StudyModeKey);
    LKStudyScheduler *previous = studyScheduler();
    auto *scheduler = context->insert<LKStudyScheduler>(entityName);
    changeStudyScheduler(scheduler);
    if (previous && previous->managedObjectContext())
        previous->managedObjectContext()->deleteObject(previous);
    didChangeValueForKey(StudyModeKey);
}

} // namespace lk
