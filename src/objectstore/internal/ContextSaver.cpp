/*
 * Carries the changes of one context to its stores, or to its parent context when it has one.
 * ManagedObjectContext::save guards against nesting and switches undo registration off, then a
 * ContextSaver made for that one save settles willSave, sorts the changed objects into its own
 * lists, validates them, gives new objects permanent ids and writes. Only after the write has
 * succeeded does finish reset change flags, raise versions, clear the context's lists and announce
 * the save. A save that fails earlier leaves those lists in place, so the changes are still
 * pending.
 */
#include "objectstore/internal/ContextSaver.h"
#include "objectstore/internal/IdentityMap.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"

#include <QHash>

#include <map>

namespace lk {

namespace {
// A save succeeds only in a round that finds nothing left to call, so willSave may run in at most
// 99 rounds of a successful save; if the hundredth still has work, the save fails.
constexpr int MaxWillSaveRounds = 100;

Error saveError(qint64 code, const QString &description)
{
    return Error::withDescription(ManagedObjectContext::ErrorDomain, code, description);
}

// Keeps the collected list flat: an object whose validation gave a combined error with three
// details adds three entries, not one nested entry.
void appendFlattened(QList<Error> &errors, const Error &error)
{
    if (error.code() == ManagedObjectContext::ValidationMultipleErrorsError &&
        error.domain() == ManagedObjectContext::ErrorDomain) {
        for (const QVariant &v : error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList())
            errors.append(v.value<Error>());
        return;
    }
    errors.append(error);
}
} // namespace

// No errors give an empty Error, which tests as false in save; a single error is returned as it
// is. Two or more are wrapped in one error that lists them under DetailedErrorsKey, the form
// appendFlattened takes apart again.
Error ManagedObjectContext::errorFromValidationErrors(const QList<Error> &errors)
{
    if (errors.isEmpty())
        return {};
    if (errors.size() == 1)
        return errors.first();
    QVariantList detailed;
    for (const Error &e : errors)
        detailed.append(QVariant::fromValue(e));
    return Error(ErrorDomain, ValidationMultipleErrorsError,
                 {{DetailedErrorsKey, detailed},
                  {Error::LocalizedDescriptionKey, QStringLiteral("Multiple validation errors occurred.")}});
}

bool ManagedObjectContext::save(Error *error)
{
    // Reached when a willSave or didSave override calls save again: the flag stays set until the
    // outer save has run its didSave calls.
    if (m_saving) {
        if (error)
            *error = saveError(PersistentStoreSaveError, QStringLiteral("A save is already under way."));
        return false;
    }
    m_saving = true;
    m_saveStartDate = m_environment->clock().now();
    // What the save writes itself (the modification dates stamped in
    // willSave, what those stamps propagate) is no edit of the user's: it
    // must not become an undo step of its own, nor join the next one. The
    // changes made before the save are processed into their own step first.
    UndoManager *undo = m_undoManager && m_undoManager->isUndoRegistrationEnabled() ? m_undoManager : nullptr;
    if (undo) {
        processPendingChanges();
        undo->disableUndoRegistration();
    }
    // Has to run on every way out once the flag is set. Otherwise later saves would be refused,
    // and undo registration would stay disabled.
    const auto finish = [this, undo] {
        m_saving = false;
        m_saveStartDate = QDateTime();
        if (undo)
            undo->enableUndoRegistration();
    };
    bool ok = false;
    try {
        // Overrides such as willSave run inside this call and may throw; the state is restored
        // before the exception goes on to the caller.
        ok = ContextSaver(*this).save(error);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return ok;
}

bool ManagedObjectContext::obtainPermanentIDsForObjects(const QList<ManagedObject *> &objects, Error *error)
{
    return ContextSaver(*this).obtainPermanentIDs(
        std::vector<ManagedObject *>(objects.begin(), objects.end()), error);
}

// Calls willSave in rounds until no object has a change its willSave has not seen. Say the counter
// is 40 at the start: an object last stamped 12 is due and gets stamp 40. If its change stamp then
// becomes 41, it is due again in the next round; if not, it is settled.
bool ContextSaver::runWillSave(Error *error)
{
    ManagedObjectContext &c = m_context;
    const quint32 saveStart = c.m_changeCounter;
    for (int round = 0; round < MaxWillSaveRounds; ++round) {
        c.processPendingChanges();
        ManagedObjectContextPrivate::compactChangeLists(c);
        // Collected before any call is made, because willSave may change the context's lists while
        // they are being walked.
        std::vector<ManagedObject *> due;
        auto consider = [&](ManagedObject *o) {
            // An object that has left the context, or was inserted and deleted again, is not going
            // to be written and gets no willSave.
            if (o->m_context != &c || (o->isInserted() && o->isDeleted()))
                return;
            if (o->m_willSaveStamp < saveStart || o->m_changeStamp > o->m_willSaveStamp)
                due.push_back(o);
        };
        for (const auto *list : {&c.m_inserted, &c.m_updated, &c.m_deleted}) {
            for (ManagedObject *o : *list)
                consider(o);
        }
        if (due.empty())
            return true;
        // An object may stand in more than one list; sorting brings equal pointers together so
        // that unique leaves one call for each.
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());
        for (ManagedObject *o : due) {
            // Stamped before the call, so that a change made inside willSave counts as newer.
            // Stamping afterwards could hide it from the next round.
            o->m_willSaveStamp = c.m_changeCounter;
            if (o->hasChanges())
                o->willSave();
        }
    }
    if (error)
        *error = saveError(ManagedObjectContext::ContextStillDirtyError,
                           QStringLiteral("Objects kept changing in willSave; the save was abandoned."));
    return false;
}

void ContextSaver::readWhatValidationReads() const
{
    // Validation looks at the to-one targets (every one goes to the
    // per-key check, optional or not) and the counted to-many members of
    // every object it checks; read them for all the objects of a
    // relationship together instead of one object at a time.
    ManagedObjectContext &c = m_context;
    std::map<const RelationshipDescription *, QList<ManagedObject *>> toOnes, toManys;
    for (const auto *list : {&m_inserted, &m_updated}) {
        for (ManagedObject *o : *list) {
            if (o->m_context != &c || o->isFault())
                continue;
            for (const RelationshipDescription *r : o->m_entity->relationships()) {
                const ManagedObject::Relation &rel = o->relation(r);
                if (!r->isToMany()) {
                    // A key without a target means the related object is known but not yet at
                    // hand; only these need a read.
                    if (!rel.target && rel.targetKey > 0)
                        toOnes[r].append(o);
                    continue;
                }
                const RelationshipDescription *inverse = r->inverseRelationship();
                // Limited to relationships whose inverse is to-one, and to objects with a
                // permanent id, since a new object has no stored members to read.
                if (!rel.loaded && ManagedObject::validationCountsMembers(r) && inverse &&
                    !inverse->isToMany() && !o->m_id.isTemporary())
                    toManys[r].append(o);
            }
        }
    }
    // A failed read leaves the objects to read their own.
    Error ignored;
    for (const auto &[r, objects] : toOnes) {
        // Reading together gains nothing for a single object.
        if (objects.size() > 1)
            c.prefetchToOne(objects, r->name(), &ignored);
    }
    for (const auto &[r, objects] : toManys) {
        if (objects.size() > 1)
            c.prefetchToMany(objects, r->name(), &ignored);
    }
}

// Checks every object instead of stopping at the first failure, so the caller gets all the
// problems at once. It works on the saver's own lists, which save must have filled before.
Error ContextSaver::validate() const
{
    readWhatValidationReads();
    QList<Error> errors;
    for (ManagedObject *o : m_inserted) {
        if (Error e = o->validateForInsert())
            appendFlattened(errors, e);
    }
    for (ManagedObject *o : m_updated) {
        if (Error e = o->validateForUpdate())
            appendFlattened(errors, e);
    }
    for (ManagedObject *o : m_deleted) {
        if (Error e = o->validateForDelete())
            appendFlattened(errors, e);
    }
    return ManagedObjectContext::errorFromValidationErrors(errors);
}

// Groups the objects by store and root entity, because keys are allocated per root entity, and
// gives each group one run of consecutive keys. If the store answers 101 for a group of three,
// they get 101, 102 and 103. Objects of another context and those that already have a permanent id
// are skipped, so a later save does not number them again.
bool ContextSaver::obtainPermanentIDs(const std::vector<ManagedObject *> &objects, Error *error)
{
    ManagedObjectContext &c = m_context;
    std::map<std::pair<PersistentStore *, const EntityDescription *>, std::vector<ManagedObject *>> groups;
    for (ManagedObject *o : objects) {
        if (o->m_context != &c || !o->m_id.isTemporary())
            continue;
        // Found while grouping, before any id has been changed.
        if (!o->m_id.persistentStore()) {
            if (error)
                *error =
                    saveError(ManagedObjectContext::PersistentStoreSaveError,
                              QStringLiteral("There is no store to save %1 into.").arg(o->m_entity->name()));
            return false;
        }
        groups[{o->m_id.persistentStore(), o->m_entity->rootEntity()}].push_back(o);
    }
    std::lock_guard lock(c.m_coordinator->mutex());
    {
        // Each store hears in one call how many keys it will need for all its entities, before the
        // first allocation.
        std::map<PersistentStore *, std::vector<std::pair<const EntityDescription *, qint64>>> counts;
        for (const auto &[key, list] : groups)
            counts[key.first].emplace_back(key.second, qint64(list.size()));
        for (const auto &[store, list] : counts)
            store->prepareKeys(list);
    }
    for (auto &[key, list] : groups) {
        qint64 next = key.first->allocateKeys(key.second, qint64(list.size()));
        // Valid keys start at 1. Groups handled before this one keep their new ids.
        if (next <= 0) {
            if (error)
                *error = saveError(ManagedObjectContext::PersistentStoreSaveError,
                                   QStringLiteral("The store could not give keys to new %1 objects.")
                                       .arg(key.second->name()));
            return false;
        }
        for (ManagedObject *o : list) {
            // The map finds objects by id, so the object is taken out under the old id and put
            // back under the new one; changing the id in between keeps the entry from going stale.
            c.m_registered->remove(o->m_id);
            const ObjectID permanent(o->m_entity, key.first, next++, false);
            // Windows and children may still hold the temporary id: it
            // stays valid until the context is reset (one entry for each
            // object inserted and saved here, as the retired objects stay).
            c.m_formerTemporaryIDs.insert(o->m_id, permanent);
            o->m_id = permanent;
            c.m_registered->insert(o);
        }
    }
    return true;
}

// The order of steps matters: the lists are split only after willSave and willWriteChanges have
// made their changes, so validation and writing work on the same objects. With nothing to save it
// succeeds without posting a notification.
bool ContextSaver::save(Error *error)
{
    ManagedObjectContext &c = m_context;
    c.processPendingChanges();
    if (!c.hasChanges()) {
        if (error)
            *error = Error();
        return true;
    }
    c.m_center->post(ManagedObjectContext::WillSaveNotification, &c, {});
    if (!runWillSave(error))
        return false;
    c.willWriteChanges();
    // Takes in what willWriteChanges altered. willSave is not called again for these changes.
    c.processPendingChanges();
    ManagedObjectContextPrivate::compactChangeLists(c);

    for (ManagedObject *o : c.m_inserted) {
        // Never stored, so there is nothing to write or delete; finish only retires it.
        if (o->isDeleted())
            m_dropped.push_back(o);
        else
            m_inserted.push_back(o);
    }
    for (ManagedObject *o : c.m_updated) {
        if (o->isUpdated())
            m_updated.push_back(o);
    }
    for (ManagedObject *o : c.m_deleted) {
        if (!o->isInserted())
            m_deleted.push_back(o);
    }

    // Nothing has been given an id, pushed or written yet, so the user can correct the values and
    // save again.
    if (Error e = validate()) {
        if (error)
            *error = e;
        return false;
    }
    // Ids stay temporary on this path, and no store is touched.
    if (c.m_parent) {
        // A child's save goes no further than its parent.
        if (!ManagedObjectContextPrivate::pushToParent(c, m_inserted, m_updated, m_deleted, error))
            return false;
        finish();
        if (error)
            *error = Error();
        return true;
    }
    if (!obtainPermanentIDs(m_inserted, error))
        return false;

    // Deleted objects keep their values readable after the save, also the
    // large ones whose files the store removes.
    for (ManagedObject *o : m_deleted) {
        for (const AttributeDescription *a : o->m_entity->attributes()) {
            // The value is dropped; the call is made so that the data is read before the store's
            // save.
            if (a->type() == AttributeType::Binary)
                o->attributeValue(a);
        }
    }

    // One request for each store. The requests hold pointers to the objects, so a second attempt
    // sees the values that resolveConflicts has rebased without being built anew.
    std::map<PersistentStore *, StoreSaveRequest> requests;
    auto add = [&](ManagedObject *o, std::vector<ManagedObject *> StoreSaveRequest::*list) {
        if (PersistentStore *store = o->m_id.persistentStore())
            (requests[store].*list).push_back(o);
    };
    for (ManagedObject *o : m_inserted)
        add(o, &StoreSaveRequest::inserted);
    for (ManagedObject *o : m_updated)
        add(o, &StoreSaveRequest::updated);
    for (ManagedObject *o : m_deleted)
        add(o, &StoreSaveRequest::deleted);
    // A row changed by another context since this one read it fails the
    // store's save; a merge policy settles such objects once and the save
    // runs again.
    for (int attempt = 0;; ++attempt) {
        Error storeError;
        if (writeStores(requests, &storeError))
            break;
        const bool conflict = storeError.domain() == ManagedObjectContext::ErrorDomain &&
                              storeError.code() == ManagedObjectContext::ManagedObjectMergeError;
        // Only the first attempt may be settled by a policy. A second conflict, any other error,
        // or a resolveConflicts that changed nothing ends the save with the store's error.
        if (!conflict || attempt > 0 || c.m_mergePolicy == ManagedObjectContext::MergePolicy::Error ||
            !resolveConflicts()) {
            if (error)
                *error = storeError ? storeError
                                    : saveError(ManagedObjectContext::PersistentStoreSaveError,
                                                QStringLiteral("The store could not be saved."));
            return false;
        }
    }
    finish();
    if (error)
        *error = Error();
    return true;
}

// Writes under the coordinator's lock and stops at the first store that fails. The same requests
// may be passed again after conflicts have been resolved.
bool ContextSaver::writeStores(std::map<PersistentStore *, StoreSaveRequest> &requests, Error *error)
{
    std::lock_guard lock(m_context.m_coordinator->mutex());
    // Stores that can fail go first, so that a failure leaves the in-memory
    // stores untouched too.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto &[store, request] : requests) {
            // Pass 0 takes the stores of other types and pass 1 the in-memory ones.
            if ((store->type() == QLatin1String("InMemory")) != (pass == 1))
                continue;
            if (!store->save(request, error))
                return false;
        }
    }
    return true;
}

// Finds the conflicting objects by comparing versions: one read at version 3 whose row now has
// version 4 was saved by someone else in between, and is rebased on the fresh row by the merge
// policy. Returns false when no updated object differs, because writing again would then fail in
// the same way.
bool ContextSaver::resolveConflicts()
{
    ManagedObjectContext &c = m_context;
    bool resolved = false;
    for (ManagedObject *o : m_updated) {
        PersistentStore *store = o->m_id.persistentStore();
        if (!store || store->type() == QLatin1String("InMemory"))
            continue;
        StoreRow row;
        if (!ManagedObjectContextPrivate::loadRow(c, store, o->m_entity->rootEntity(), o->m_id.key(), row))
            return false; // deleted by someone else: no policy brings it back
        if (row.version == o->m_version)
            continue;
        ManagedObjectContextPrivate::rebaseObject(c, o, std::move(row), c.m_mergePolicy);
        resolved = true;
    }
    return resolved;
}

QVariantMap ChangedKeysByObject::toMap() const
{
    QVariantMap map;
    for (const auto &[id, keys] : entries)
        map.insert(id.uriRepresentation(), keys);
    return map;
}

// Wraps the shared pointer without building the map; Qt calls the converter when a reader asks for
// a QVariantMap. A null pointer converts to an empty map.
QVariant ChangedKeysByObject::variant(std::shared_ptr<const ChangedKeysByObject> keys)
{
    using Held = std::shared_ptr<const ChangedKeysByObject>;
    // A static local registers the converter once, also when several threads arrive together; Qt
    // rejects a second registration for the same pair of types.
    static const bool registered = QMetaType::registerConverter<Held, QVariantMap>(
        [](const Held &held) { return held ? held->toMap() : QVariantMap(); });
    Q_UNUSED(registered);
    return QVariant::fromValue(Held(std::move(keys)));
}

// Settles the objects after a successful write or push to the parent. What the notification needs
// is taken from each object before its change state is reset or it is retired, and the
// notification goes out last, when the context's lists are already empty.
void ContextSaver::finish()
{
    ManagedObjectContext &c = m_context;
    // The notification's lists are only built for someone to read: a large
    // import into a context that nobody observes would build several
    // entries per object.
    const bool observed = c.m_center->hasObservers(ManagedObjectContext::DidSaveNotification, &c);
    QVariantList inserted, updated, deleted, insertedIDs, updatedIDs, deletedIDs;
    auto changedKeys = observed ? std::make_shared<ChangedKeysByObject>() : nullptr;
    // The saved rows of updated objects travel with the notification, so
    // that merging contexts read no rows.
    auto savedRows = c.m_parent || !observed ? nullptr : std::make_shared<SavedRows>();
    if (savedRows)
        savedRows->rows.reserve(qsizetype(m_updated.size()));
    if (observed) {
        inserted.reserve(qsizetype(m_inserted.size()));
        insertedIDs.reserve(qsizetype(m_inserted.size()));
        updated.reserve(qsizetype(m_updated.size()));
        updatedIDs.reserve(qsizetype(m_updated.size()));
        changedKeys->entries.reserve(m_updated.size());
    }
    for (ManagedObject *o : m_updated) {
        // Must be read before the flags and m_committed are reset below, while the object still
        // counts as changed.
        const QStringList keys = observed ? o->changedKeys() : QStringList();
        if (observed)
            changedKeys->entries.emplace_back(o->m_id, keys);
        o->m_flags &= ~(ManagedObject::Updated | ManagedObject::InUpdatedList);
        o->m_committed.reset();
        // Follows the row just written, from version 3 to 4 for example, so that resolveConflicts
        // can later tell whether another context has saved it. A child context wrote no row and
        // leaves the version alone.
        if (!c.m_parent)
            ++o->m_version;
        if (savedRows) {
            StoreRow row;
            ManagedObjectContextPrivate::rowOfObject(c, o, row);
            // What this context happens to hold loaded and empty is no news
            // for a context that merges the save: it reads members itself.
            row.emptyToMany = 0;
            // Transient attributes are not stored, so their values are blanked in the row that is
            // passed on.
            for (const AttributeDescription *a : o->m_entity->attributes()) {
                if (a->isTransient())
                    row.attributes[size_t(a->slot())] = QVariant();
            }
            savedRows->rows.push_back({o->m_id, std::move(row), keys});
        }
        if (observed) {
            updated.append(objectVariant(o));
            updatedIDs.append(QVariant::fromValue(o->m_id));
        }
    }
    for (ManagedObject *o : m_inserted) {
        o->m_flags &= ~ManagedObject::Inserted;
        // A new row starts at version 1, and later updates count up from there.
        if (!c.m_parent)
            o->m_version = 1;
        if (observed) {
            inserted.append(objectVariant(o));
            insertedIDs.append(QVariant::fromValue(o->m_id));
        }
    }
    for (ManagedObject *o : m_deleted) {
        // Recorded before retire takes the object out of use.
        if (observed) {
            deleted.append(objectVariant(o));
            deletedIDs.append(QVariant::fromValue(o->m_id));
        }
        ManagedObjectContextPrivate::retire(c, o);
    }
    for (ManagedObject *o : m_dropped)
        ManagedObjectContextPrivate::retire(c, o);
    // Cleared before the didSave calls, so that changes made in didSave are kept as pending
    // changes for the next save.
    c.m_inserted.clear();
    c.m_updated.clear();
    c.m_deleted.clear();
    // didSave runs whether or not anyone observes the notification. Dropped objects do not get it.
    for (ManagedObject *o : m_inserted)
        o->didSave();
    for (ManagedObject *o : m_updated)
        o->didSave();
    for (ManagedObject *o : m_deleted)
        o->didSave();
    if (!observed)
        return;
    QVariantMap info{{ManagedObjectContext::InsertedObjectsKey, inserted},
                     {ManagedObjectContext::UpdatedObjectsKey, updated},
                     {ManagedObjectContext::DeletedObjectsKey, deleted},
                     {ManagedObjectContext::InsertedObjectIDsKey, insertedIDs},
                     {ManagedObjectContext::UpdatedObjectIDsKey, updatedIDs},
                     {ManagedObjectContext::DeletedObjectIDsKey, deletedIDs},
                     {ManagedObjectContext::ChangedKeysKey, ChangedKeysByObject::variant(std::move(changedKeys))}};
    // Absent for a child context's save, which has written no rows.
    if (savedRows)
        info.insert(ManagedObjectContext::SavedRowsKey,
                    QVariant::fromValue(std::shared_ptr<const SavedRows>(savedRows)));
    c.m_center->post(ManagedObjectContext::DidSaveNotification, &c, info);
}

} // namespace lk
