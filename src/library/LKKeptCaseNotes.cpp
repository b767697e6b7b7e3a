#include "library/LKKeptCaseNotes.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/DestinationPairs.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/MergedSave.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QThread>

#include <algorithm>
#include <utility>

namespace lk {

namespace {

const QString ClearCacheKey = QStringLiteral("clearCache");

// The notes of occurrences read from their rows' keys, each with its
// occurrence's key and order index, grouped by case.
struct KeyedNotes
{
    QList<LKNote *> notes;
    std::vector<LKKeptCaseNotes::KeptNoteKey> keys;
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

// The cases of `context` that still read their notes, each once, when there
// are at least two and this is the context's own thread (a case alone reads
// its own, as it would anyway); `request` then reads the occurrences of all
// of them: every occurrence when they are all the context's manual
// cases, else those of the cases: a quarter of all the manual cases or
// more in one pass over the table, as a case's occurrences are scattered
// over it and one pass costs less than looking up a large share of its rows
// one by one through the case's index.
template <typename Skip>
QList<LKManualCase *> casesToReadTogether(const QList<LKManualCase *> &cases, Skip skip,
                                          ManagedObjectContext *context, FetchRequest &request)
{
    QSet<const LKManualCase *> seen;
    QList<LKManualCase *> wanted;
    for (LKManualCase *c : cases) {
        if (!c || c->managedObjectContext() != context || skip(c) || seen.contains(c))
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

std::optional<qint64> orderIndexValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

bool orderedBefore(const LKKeptCaseNotes::KeptNoteKey &a, const LKKeptCaseNotes::KeptNoteKey &b)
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

LKKeptCaseNotes::LKKeptCaseNotes(ManagedObjectContext &context)
    : m_context(context), m_scheduler(context.environment().scheduler())
{
}

LKKeptCaseNotes::~LKKeptCaseNotes()
{
    // The timed clears must not outlive what they clear.
    clearAllCaches();
}

LKKeptCaseNotes *LKKeptCaseNotes::of(const ManagedObjectContext *context)
{
    return dynamic_cast<LKKeptCaseNotes *>(ManualCaseNotesKeeper::of(context));
}

bool LKKeptCaseNotes::canKeep() const
{
    // Only the scheduler's thread runs the timed clear; a case used
    // elsewhere fetches afresh every time instead of keeping a list nobody
    // clears.
    return m_scheduler.thread() == QThread::currentThread();
}

const LKKeptCaseNotes::Kept *LKKeptCaseNotes::keptOf(const LKManualCase &manualCase) const
{
    const auto found = m_kept.constFind(&manualCase);
    return found == m_kept.constEnd() ? nullptr : &*found;
}

bool LKKeptCaseNotes::hasCachedNoteKeys(const LKManualCase &manualCase) const
{
    const Kept *kept = keptOf(manualCase);
    return kept && kept->keys.has_value();
}

bool LKKeptCaseNotes::hasCachedNoteOccurrences(const LKManualCase &manualCase) const
{
    const Kept *kept = keptOf(manualCase);
    return kept && kept->occurrences.has_value();
}

bool LKKeptCaseNotes::hasCachedNotes(const LKManualCase &manualCase) const
{
    const Kept *kept = keptOf(manualCase);
    return kept && (kept->occurrences.has_value() || kept->notes.has_value());
}

void LKKeptCaseNotes::keepOccurrences(const LKManualCase &manualCase, QList<LKNoteOccurrence *> occurrences)
{
    if (manualCase.managedObjectContext() != &m_context || !canKeep())
        return;
    Kept &kept = m_kept[&manualCase];
    kept.occurrences = std::move(occurrences);
    scheduleClear(manualCase);
}

void LKKeptCaseNotes::keepNotes(const LKManualCase &manualCase, QList<LKNote *> notes,
                                std::optional<std::vector<KeptNoteKey>> keys)
{
    if (manualCase.managedObjectContext() != &m_context || !canKeep())
        return;
    if (keys && keys->size() != size_t(notes.size()))
        keys.reset();
    Kept &kept = m_kept[&manualCase];
    kept.notes = std::move(notes);
    kept.keys = std::move(keys);
    kept.sortedOccurrences.reset();
    scheduleClear(manualCase);
}

void LKKeptCaseNotes::scheduleClear(const LKManualCase &manualCase)
{
    const LKManualCase *c = &manualCase;
    m_scheduler.cancelPreviousRequests(c, ClearCacheKey);
    m_scheduler.schedule(
        CacheLifetime, [this, c] { clearCache(*c); }, FireMode::Default, c, ClearCacheKey);
}

void LKKeptCaseNotes::clearCache(const LKManualCase &manualCase)
{
    if (m_kept.remove(&manualCase))
        m_scheduler.cancelPreviousRequests(&manualCase, ClearCacheKey);
}

void LKKeptCaseNotes::clearAllCaches()
{
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it)
        m_scheduler.cancelPreviousRequests(it.key(), ClearCacheKey);
    m_kept.clear();
}

QList<LKNoteOccurrence *> LKKeptCaseNotes::orderedNoteOccurrences(const LKManualCase &manualCase)
{
    if (const Kept *kept = keptOf(manualCase); kept && kept->occurrences)
        return *kept->occurrences;
    Error error;
    QList<LKNoteOccurrence *> occurrences = manualCase.fetchOrderedNoteOccurrences(&error);
    // A failed fetch is not a list: nothing is kept, the next read asks again.
    if (error.isNull())
        keepOccurrences(manualCase, occurrences);
    return occurrences;
}

QList<LKNote *> LKKeptCaseNotes::orderedNotes(const LKManualCase &manualCase)
{
    const Kept *kept = keptOf(manualCase);
    if (kept && kept->notes)
        return *kept->notes;
    ManagedObjectContext *context = manualCase.managedObjectContext();
    if (!context)
        return {};
    // Kept occurrences that are loaded name their notes at no cost; else
    // the notes come from the occurrences' rows in one query, as faults,
    // without making the occurrences or reading a note: a case of
    // thousands of which a screenful is shown costs that screen.
    const bool loadedOccurrences = kept && kept->occurrences &&
                                   std::none_of(kept->occurrences->cbegin(), kept->occurrences->cend(),
                                                [](const LKNoteOccurrence *o) { return o->isFault(); });
    if (!loadedOccurrences) {
        Error error;
        // With the occurrences' keys, for a merge to place its changes in.
        QHash<const ManagedObject *, KeyedNotes> keyed{{&manualCase, {}}};
        if (readKeyedNotes(*context, manualCase.orderedNoteOccurrencesRequest(), keyed, &error)) {
            KeyedNotes read = keyed.take(&manualCase);
            context->loadFaultsInBatches(QList<ManagedObject *>(read.notes.cbegin(), read.notes.cend()), 100,
                                         LKManualCase::cardPrefetchOfNote());
            keepNotes(manualCase, read.notes, std::move(read.keys));
            return read.notes;
        }
        if (!error.isNull())
            return {};
        if (const std::optional<QList<ManagedObject *>> objects = context->destinationsOfToOneForFetchRequest(
                manualCase.orderedNoteOccurrencesRequest(), LKNoteOccurrence::NoteKey, &error)) {
            QList<LKNote *> notes;
            notes.reserve(objects->size());
            for (ManagedObject *object : *objects)
                if (auto *note = dynamic_cast<LKNote *>(object))
                    notes.append(note);
            // The first note the card grid reads loads with the next
            // hundred, with what their cards show.
            context->loadFaultsInBatches(*objects, 100, LKManualCase::cardPrefetchOfNote());
            keepNotes(manualCase, notes);
            return notes;
        }
        if (!error.isNull())
            return {};
    }
    QList<LKNote *> result;
    for (const LKNoteOccurrence *occurrence : orderedNoteOccurrences(manualCase))
        if (LKNote *note = occurrence->note())
            result.append(note);
    return result;
}

void LKKeptCaseNotes::keepOrderedNoteOccurrencesOfCases(const QList<LKManualCase *> &cases)
{
    // Every manual case of the context: all occurrences, read in one pass
    // over their table; else those of the cases.
    ManagedObjectContext *context = &m_context;
    FetchRequest request(LKNoteOccurrence::EntityName);
    const QList<LKManualCase *> wanted = casesToReadTogether(
        cases, [this](const LKManualCase *c) { return hasCachedNoteOccurrences(*c); }, context, request);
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
        context->loadFaultsInBatches(notes, 100, LKManualCase::cardPrefetchOfNote());
        keepOccurrences(*c, std::move(occurrences));
    }
}

void LKKeptCaseNotes::keepOrderedNotesOfCases(const QList<LKManualCase *> &cases)
{
    // The note and case keys of the occurrences in the cases' order (by
    // order index, equal indexes in the order the rows are read, as each
    // case's own read has them): 100,000 occurrences cost their keys, not
    // 100,000 objects.
    ManagedObjectContext *context = &m_context;
    FetchRequest request(LKNoteOccurrence::EntityName);
    request.sortDescriptors = LKManagedObject::orderIndexSortDescriptors();
    const QList<LKManualCase *> wanted = casesToReadTogether(
        cases, [this](const LKManualCase *c) { return hasCachedNotes(*c); }, context, request);
    if (wanted.isEmpty())
        return;
    // With the occurrences' keys and order indexes, so that a merge can
    // place its changes among them (keepNotesUpToDateWithMergedOccurrences).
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
                                     LKManualCase::cardPrefetchOfNote());
        if (keyed)
            keepNotes(*c, std::move(kept.notes), std::move(kept.keys));
        else
            keepNotes(*c, std::move(kept.notes));
    }
}

void LKKeptCaseNotes::MergedOccurrences::add(ManagedObjectContext *context, const MergedSave &save)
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
class LKKeptCaseNotes::MergedNotesUpdate
{
public:
    MergedNotesUpdate(LKKeptCaseNotes &keeper, MergedOccurrences &merged)
        : m_keeper(keeper), m_context(&keeper.m_context), m_links(m_context->model()),
          m_changes(merged.m_changes), m_unplaceable(merged.m_unplaceable)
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
        // Only the cases that keep something and are still in the context
        // can take changes in; the list is taken first, as a case may drop
        // what it keeps meanwhile.
        for (auto it = m_keeper.m_kept.cbegin(); it != m_keeper.m_kept.cend(); ++it)
            if (it.key()->managedObjectContext() == m_context && !it.key()->objectID().isTemporary())
                m_cases.insert(it.key()->objectID().key(), it.key());
        const QList<const LKManualCase *> cases = m_cases.values();
        for (const LKManualCase *c : cases)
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
        const LKManualCase *manualCase;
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
    void takeChangesOutOfKeptCase(const LKManualCase *c)
    {
        const Kept *keptOfCase = m_keeper.keptOf(*c);
        if (!keptOfCase || !keptOfCase->keys || !keptOfCase->notes) {
            // Kept occurrences, or notes without their keys: only a read
            // can tell whether the changes were theirs.
            if (m_keeper.hasCachedNotes(*c)) {
                m_keeper.clearCache(*c);
                m_result.changedCases.insert(c->objectID());
            }
            return;
        }
        const qint64 caseKey = c->objectID().key();
        PersistentStore *store = c->objectID().persistentStore();
        const bool target = m_targetCases.contains(caseKey);
        if (!target && !holdsAnyOf(*keptOfCase, m_anywhere))
            return;
        const std::vector<KeptNoteKey> &kept = *keptOfCase->keys;
        const QList<LKNote *> &keptNotes = *keptOfCase->notes;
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

    // Whether the case keeps an occurrence of `occurrences`: looked up in
    // its occurrences' keys sorted once (and kept with its notes till they
    // change), so that a case none of the saves' changes may be in is
    // passed over without going through its notes.
    static bool holdsAnyOf(const Kept &kept, const QSet<qint64> &occurrences)
    {
        if (occurrences.isEmpty())
            return false;
        if (!kept.sortedOccurrences) {
            std::vector<qint64> sorted;
            sorted.reserve(kept.keys->size());
            for (const KeptNoteKey &key : *kept.keys)
                sorted.push_back(key.occurrence);
            std::sort(sorted.begin(), sorted.end());
            kept.sortedOccurrences = std::move(sorted);
        }
        const std::vector<qint64> &sorted = *kept.sortedOccurrences;
        return std::any_of(occurrences.cbegin(), occurrences.cend(), [&](qint64 occurrence) {
            return std::binary_search(sorted.cbegin(), sorted.cend(), occurrence);
        });
    }

    // A kept case of `key` in `store` the saves had not touched yet, as a
    // working list; null when no case of the context keeps its notes so.
    Working *startWorkingOnCase(qint64 key, PersistentStore *store)
    {
        for (auto found = m_cases.constFind(key); found != m_cases.cend() && found.key() == key; ++found) {
            const LKManualCase *c = *found;
            if (c->objectID().persistentStore() != store)
                continue;
            const Kept *kept = m_keeper.keptOf(*c);
            if (!kept || !kept->keys || !kept->notes)
                continue;
            Working w{c, {}};
            w.entries.reserve(kept->keys->size() + 1);
            for (size_t i = 0; i < kept->keys->size(); ++i)
                w.entries.push_back({(*kept->keys)[i], kept->notes->at(qsizetype(i))});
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
        const LKManualCase *c = w.manualCase;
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
            m_keeper.clearCache(*c);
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
                m_keeper.clearCache(*c);
                return;
            }
            notes.append(note);
            keys.push_back(entry.key);
        }
        m_context->loadFaultsInBatches(came, 100, LKManualCase::cardPrefetchOfNote());
        m_keeper.keepNotes(*c, std::move(notes), std::move(keys));
    }

    LKKeptCaseNotes &m_keeper;
    ManagedObjectContext *m_context;
    const OccurrenceLinks m_links;
    QHash<qint64, Change> &m_changes;
    const bool m_unplaceable;
    MergedNotes m_result;
    QSet<qint64> m_anywhere;
    QSet<qint64> m_targetCases;
    // The cases that keep something, by key.
    QMultiHash<qint64, const LKManualCase *> m_cases;
    std::vector<Working> m_working;
    QHash<qint64, size_t> m_workingByCase;
};

LKKeptCaseNotes::MergedNotes LKKeptCaseNotes::keepNotesUpToDateWithMergedOccurrences(MergedOccurrences merged)
{
    if (merged.isEmpty())
        return {};
    return MergedNotesUpdate(*this, merged).run();
}

} // namespace lk
