/*
 * Keeps a graph of managed objects in step with a persistent store or a parent context: it makes
 * and finds objects, fills them from rows, tracks their changes and announces them. Inserts,
 * deletes and updates put objects on change lists and ask for an end-of-pass hook;
 * processPendingChanges() then spreads deletions along relationships and posts one notice for the
 * whole pass. Loading goes through the identity map, so one id gives one object. Objects that
 * leave the graph are retired, not freed, and stay readable until reset() or destruction. Store
 * reads hold the coordinator's mutex; the lists and the map take no lock.
 */
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/internal/IdentityMap.h"
#include "objectstore/internal/ManagedObjectContextPrivate.h"
#include "objectstore/internal/ObjectArena.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/internal/ContextQueue.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <exception>

// Carries the warnings fireFault() writes when an object's row is absent or belongs to another
// entity, so a logging rule for this category turns them on or off.
Q_LOGGING_CATEGORY(lcObjectStore, "lk.objectstore")

namespace lk {

const QString ManagedObjectContext::ObjectsDidChangeNotification =
    QStringLiteral("NSManagedObjectContextObjectsDidChangeNotification");
const QString ManagedObjectContext::WillSaveNotification =
    QStringLiteral("NSManagedObjectContextWillSaveNotification");
const QString ManagedObjectContext::DidSaveNotification =
    QStringLiteral("NSManagedObjectContextDidSaveNotification");
// processPendingChanges() puts these first three into its notice only when their list has members:
// a reader has to take an absent key as an empty list.
const QString ManagedObjectContext::InsertedObjectsKey = QStringLiteral("inserted");
const QString ManagedObjectContext::UpdatedObjectsKey = QStringLiteral("updated");
const QString ManagedObjectContext::DeletedObjectsKey = QStringLiteral("deleted");
const QString ManagedObjectContext::InsertedObjectIDsKey = QStringLiteral("insertedObjectIDs");
const QString ManagedObjectContext::UpdatedObjectIDsKey = QStringLiteral("updatedObjectIDs");
const QString ManagedObjectContext::DeletedObjectIDsKey = QStringLiteral("deletedObjectIDs");
const QString ManagedObjectContext::ChangedKeysKey = QStringLiteral("changedKeys");
const QString ManagedObjectContext::SavedRowsKey = QStringLiteral("lkSavedRows");
const QString ManagedObjectContext::MergedSaveKey = QStringLiteral("lkMergedSave");
const QString ManagedObjectContext::ErrorDomain = QStringLiteral("NSCocoaErrorDomain");
const QString ManagedObjectContext::ValidationObjectErrorKey = QStringLiteral("NSValidationErrorObject");
const QString ManagedObjectContext::ValidationKeyErrorKey = QStringLiteral("NSValidationErrorKey");
const QString ManagedObjectContext::ValidationValueErrorKey = QStringLiteral("NSValidationErrorValue");
const QString ManagedObjectContext::DetailedErrorsKey = QStringLiteral("NSDetailedErrors");

// Passed with the context as owner when the hook is registered; the destructor removes hooks by
// owner alone, so the name need not differ between contexts.
static const QString EndOfPassHookName = QStringLiteral("processPendingChanges");

// Without a type the context is a confinement one: performAndWait() runs its block inline,
// perform() throws, and pending changes are processed by themselves only when the context is made
// on the scheduler's thread.
ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           Environment *environment)
    : ManagedObjectContext(ConcurrencyType::Confinement, std::move(coordinator), environment)
{
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           Environment *environment)
    : m_coordinator(std::move(coordinator)), m_concurrencyType(type),
      m_registered(std::make_unique<IdentityMap>()), m_arena(std::make_unique<ObjectArena>())
{
    // Both checks come before setUp(), which reads the environment at once, and model() later goes
    // through the coordinator without a check of its own.
    if (!m_coordinator)
        throw InvalidArgumentException(QStringLiteral("a context needs a coordinator"));
    if (!environment)
        throw InvalidArgumentException(QStringLiteral("a context needs an environment"));
    ManagedObjectContextPrivate::setUp(*this, *environment);
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, ManagedObjectContext *parent)
    : m_parent(parent), m_concurrencyType(type), m_registered(std::make_unique<IdentityMap>()),
      m_arena(std::make_unique<ObjectArena>())
{
    // Has to come first in the body, since the lines below read the parent's coordinator and
    // environment.
    if (!parent)
        throw InvalidArgumentException(QStringLiteral("a child context needs a parent"));
    m_coordinator = parent->m_coordinator;
    ManagedObjectContextPrivate::setUp(*this, *parent->m_environment);
    // Children may run on threads of their own, so the parent's set of them changes only under
    // this mutex, here and in the destructor. The child is entered last, when its members are set
    // up.
    std::lock_guard lock(parent->m_childrenMutex);
    parent->m_children.insert(this);
}

// Decides how pending changes get processed, by type: a main-queue context uses the scheduler, a
// private-queue one its own queue, and a confinement one the scheduler only if it shares its
// thread. Where m_scheduler is left unset, scheduleEndOfPass() does nothing, and the changes wait
// for runBlock() or a direct processPendingChanges().
void ManagedObjectContextPrivate::setUp(ManagedObjectContext &c, Environment &env)
{
    c.m_environment = &env;
    c.m_center = &env.notificationCenter();
    switch (c.m_concurrencyType) {
    case ConcurrencyType::MainQueue:
        c.m_scheduler = &env.scheduler();
        break;
    case ConcurrencyType::PrivateQueue:
        // Its own thread: pending changes are processed after each block,
        // never by the main thread's scheduler.
        c.m_queue = std::make_unique<ContextQueue>(QStringLiteral("lk.context"));
        break;
    case ConcurrencyType::Confinement:
        // The end-of-pass hook runs on the scheduler's thread: only a
        // context of that thread may use it.
        if (env.scheduler().thread() == QThread::currentThread())
            c.m_scheduler = &env.scheduler();
        break;
    }
}

// The order matters: the queue ends first because its blocks use all the rest, then whatever could
// still call into the context is unhooked (parent, observers, scheduler, undo actions), and the
// objects are freed last.
ManagedObjectContext::~ManagedObjectContext()
{
    // Queued blocks still use the context.
    m_queue.reset();
    if (m_parent) {
        std::lock_guard lock(m_parent->m_childrenMutex);
        m_parent->m_children.remove(this);
    }
    m_center->removeObserversOwnedBy(this);
    if (m_scheduler)
        m_scheduler->removeEndOfPassHooks(this);
    // The undo actions capture bare pointers to this context and its objects, and the manager is
    // not owned here, so they must be gone before destroyObjects().
    if (m_undoManager)
        m_undoManager->removeAllActionsWithTarget(this);
    ManagedObjectContextPrivate::destroyObjects(*this);
}

// Frees both the registered and the retired objects. The two sets must stay disjoint, or an object
// would be deleted twice: retire() takes an object out of the map before listing it, and
// undoDelete() takes it off the list before registering it again. The map and the retired list
// still hold the dead pointers afterwards, so a caller that goes on using the context clears them,
// as reset() does.
void ManagedObjectContextPrivate::destroyObjects(ManagedObjectContext &c)
{
    // In the order of their addresses, which is mostly the order they were
    // made in: walking the identity map's order instead visits a large
    // context's objects at random and misses the processor's caches on
    // almost every one.
    std::vector<ManagedObject *> objects;
    objects.reserve(size_t(c.m_registered->size()) + c.m_retired.size());
    for (ManagedObject *object : *c.m_registered)
        objects.push_back(object);
    objects.insert(objects.end(), c.m_retired.begin(), c.m_retired.end());
    // std::less gives a total order even for pointers into unrelated allocations, which the plain
    // < operator does not promise.
    std::sort(objects.begin(), objects.end(), std::less<ManagedObject *>());
    for (ManagedObject *object : objects)
        delete object;
    // Only after the destructors have run: they still work on the objects and value blocks that
    // lie in the arena's memory.
    c.m_arena->clear();
}

// --- Running on the context's thread ----------------------------------------------

MainExecutor &ManagedObjectContextPrivate::mainExecutor(const ManagedObjectContext &c)
{
    return c.m_environment->mainExecutor();
}

// Runs a block and then the pass that a queue context has instead of an event loop turn. When the
// block throws, the pass is skipped and its changes stay pending until the next one.
void ManagedObjectContextPrivate::runBlock(ManagedObjectContext &c, const std::function<void()> &block)
{
    block();
    // A block is one event of a queue context.
    c.processPendingChanges();
}

void ManagedObjectContext::perform(std::function<void()> block)
{
    switch (m_concurrencyType) {
    case ConcurrencyType::Confinement:
        // A confinement context has no queue to post to; its callers use performAndWait() or touch
        // it directly.
        throw InvalidArgumentException(QStringLiteral("perform needs a main-queue or private-queue context"));
    case ConcurrencyType::MainQueue:
        ManagedObjectContextPrivate::mainExecutor(*this).post(
            [this, block = std::move(block)] { ManagedObjectContextPrivate::runBlock(*this, block); });
        break;
    case ConcurrencyType::PrivateQueue:
        m_queue->post(
            [this, block = std::move(block)] { ManagedObjectContextPrivate::runBlock(*this, block); });
        break;
    }
}

// Runs the block on the context's thread and returns when it is done. A caller already on that
// thread gets it inline, since waiting there for its own queue would never end. Inline blocks skip
// runBlock(), so their changes are processed with the event or outer block they are part of.
void ManagedObjectContext::performAndWait(const std::function<void()> &block)
{
    switch (m_concurrencyType) {
    case ConcurrencyType::Confinement:
        block();
        break;
    case ConcurrencyType::MainQueue:
        if (ManagedObjectContextPrivate::mainExecutor(*this).isMainThread()) {
            block();
            break;
        }
        {
            // The exception is carried over by hand: caught on the main thread, kept here and
            // thrown again on the waiting thread, so that it does not unwind through the main
            // thread's event loop. The capture by reference is sound because this frame waits
            // until the block has run.
            std::exception_ptr failure;
            ManagedObjectContextPrivate::mainExecutor(*this).runOnMainAndWait([&] {
                try {
                    ManagedObjectContextPrivate::runBlock(*this, block);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (failure)
                std::rethrow_exception(failure);
        }
        break;
    case ConcurrencyType::PrivateQueue:
        if (m_queue->isCurrent())
            block();
        else
            m_queue->runAndWait([&] { ManagedObjectContextPrivate::runBlock(*this, block); });
        break;
    }
}

const ManagedObjectModel &ManagedObjectContext::model() const
{
    return m_coordinator->model();
}

// --- Undo ----------------------------------------------------------------------

bool ManagedObjectContextPrivate::isUndoRegistrationEnabled(const ManagedObjectContext &c)
{
    // No undo manager counts as registration switched off, which lets callers skip building the
    // action at all.
    return c.m_undoManager && c.m_undoManager->isUndoRegistrationEnabled();
}

void ManagedObjectContextPrivate::registerUndo(ManagedObjectContext &c, ManagedObject *,
                                               std::function<void()> action)
{
    if (!isUndoRegistrationEnabled(c))
        return;
    // One target for the whole context, so that reset can drop every action
    // that points at its objects.
    c.m_undoManager->registerUndo(&c, std::move(action));
}

// Dropping by owner removes the former manager's checkpoint observer along with any other observer
// registered with this context as owner. Passing null leaves the context without undo.
void ManagedObjectContext::setUndoManager(UndoManager *undoManager)
{
    m_center->removeObserversOwnedBy(this);
    m_undoManager = undoManager;
    if (undoManager) {
        // Deletions spread only when changes are processed, and the inverse changes this makes
        // register undo actions of their own. Processing at a checkpoint registers them then and
        // not at the later end of the pass.
        m_center->addObserver(
            UndoManager::CheckpointNotification, undoManager,
            [this](const Notification &) { processPendingChanges(); }, this);
    }
}

void ManagedObjectContext::undo()
{
    if (!m_undoManager)
        return;
    // Brings the undo actions of pending deletions onto the stack before the top of it is undone;
    // otherwise a deletion could be undone first and its inverse changes be missing from the
    // group. The second call announces what the undo changed without waiting for the end of the
    // pass.
    processPendingChanges();
    m_undoManager->undo();
    processPendingChanges();
}

void ManagedObjectContext::redo()
{
    if (!m_undoManager)
        return;
    processPendingChanges();
    m_undoManager->redo();
    processPendingChanges();
}

// --- Inserting and deleting ------------------------------------------------------

PersistentStore *ManagedObjectContextPrivate::defaultStore(const ManagedObjectContext &c)
{
    // Used for an insert that names no store; assignObjectToPersistentStore() can still move the
    // object elsewhere until it is saved.
    return c.m_coordinator->firstPersistentStore();
}

ManagedObject *ManagedObjectContext::insertNewObject(const QString &entityName, PersistentStore *store)
{
    const EntityDescription *entity = model().entityNamed(entityName);
    if (!entity)
        throw InvalidArgumentException(QStringLiteral("no entity named \"%1\"").arg(entityName));
    return insertNewObject(entity, store);
}

// Makes an object with a temporary id, its default values and a place in the identity map. The
// defaults are written straight into the slots, so they register no undo and call no observers.
// Undoing an insert deletes the object, and undoing that deletion brings the same object back.
ManagedObject *ManagedObjectContext::insertNewObject(const EntityDescription *entity, PersistentStore *store)
{
    // Entities are compared by the address of their model, so an entity of another model instance
    // is refused even if it has the same name.
    if (!entity || entity->model() != &model())
        throw InvalidArgumentException(QStringLiteral("the entity is not of this context's model"));
    if (entity->isAbstract())
        throw InvalidArgumentException(
            QStringLiteral("cannot insert abstract entity %1").arg(entity->name()));
    ManagedObject *object = ManagedObjectContextPrivate::makeObject(*this, entity);
    object->m_context = this;
    object->m_id = ObjectID(entity, store ? store : ManagedObjectContextPrivate::defaultStore(*this),
                            m_coordinator->nextTemporaryKey(), true);
    object->m_flags = ManagedObject::Inserted;
    for (const AttributeDescription *a : entity->attributes())
        object->m_attributes[size_t(a->slot())] = a->defaultValue();
    object->m_changeStamp = ++m_changeCounter;
    // The map finds objects by id, so the id must be final for now before the object goes in.
    ManagedObjectContextPrivate::registerObject(*this, object);
    m_inserted.push_back(object);
    m_newlyInserted.push_back(object);
    ManagedObjectContextPrivate::scheduleEndOfPass(*this);
    if (ManagedObjectContextPrivate::isUndoRegistrationEnabled(*this))
        ManagedObjectContextPrivate::registerUndo(*this, object, [this, object]() { deleteObject(object); });
    // Runs last so that the hook sees a registered object with its defaults, and what it sets is
    // tracked like any other change.
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::assignObjectToPersistentStore(ManagedObject *object, PersistentStore *store)
{
    if (!object || object->m_context != this || !object->m_id.isTemporary())
        throw InvalidArgumentException(
            QStringLiteral("only unsaved objects of this context can be assigned"));
    // The store is part of the id and the id is the map's key: the object has to be taken out
    // under the old id and put back under the new one. The temporary key itself stays the same.
    m_registered->remove(object->m_id);
    object->m_id = ObjectID(object->m_entity, store, object->m_id.key(), true);
    m_registered->insert(object);
}

// Only marks the object. Its relationships are followed later, in processPendingChanges(), so
// until then other objects still point to it. Null, an object of another context and one already
// deleted are ignored, which also ends cascades that run in a circle.
void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    if (!object || object->m_context != this || object->isDeleted())
        return;
    // A fault is loaded now, while its row is still there, because a deleted object has to stay
    // readable after the save.
    object->fireFaultIfNeeded();
    object->m_flags |= ManagedObject::Deleted;
    ++m_deletionMarks;
    // Cleared so that an object deleted again after an undo is propagated anew.
    object->m_flags &= ~ManagedObject::DeletePropagated;
    object->m_changeStamp = ++m_changeCounter;
    m_deleted.push_back(object);
    m_newlyDeleted.push_back(object);
    ManagedObjectContextPrivate::scheduleEndOfPass(*this);
    if (ManagedObjectContextPrivate::isUndoRegistrationEnabled(*this))
        ManagedObjectContextPrivate::registerUndo(
            *this, object, [this, object]() { ManagedObjectContextPrivate::undoDelete(*this, object); });
}

// Takes back a deletion in one of two ways. If the object has left the context, it returns as an
// insert under its old id; if it is only marked, the marks are removed and its earlier inserted or
// updated state shows again. Either way the opposite action, deleting it, is registered for redo.
// The relationships that propagation cut are restored by their own undo actions.
void ManagedObjectContextPrivate::undoDelete(ManagedObjectContext &c, ManagedObject *object)
{
    if (object->m_context == nullptr) {
        // The deletion was saved since (or the object was inserted and
        // deleted before any save): the object comes back as a new one of
        // ours, with its id and its values, and the next save writes it
        // again.
        // Searched from the end: the latest saves retired it.
        const auto retired = std::find(c.m_retired.rbegin(), c.m_retired.rend(), object);
        // Nothing is done when the object is not among the retired ones, or when another object
        // now holds its id: the map can hold only one object per id.
        if (retired == c.m_retired.rend() || c.m_registered->contains(object->m_id))
            return;
        // Turns the reverse iterator into the forward one for the same element. With three retired
        // objects and a match on the last, retired.base() is end(), and one step further in
        // reverse gives the position of the third.
        c.m_retired.erase(std::next(retired).base());
        object->m_context = &c;
        object->m_flags = ManagedObject::Inserted;
        // An insert has no committed values to compare with, so the old snapshot must not survive.
        object->m_committed.reset();
        // What its to-many relationships held is in its sets; the store has
        // nothing more to add to them.
        for (const RelationshipDescription *r : object->m_entity->relationships()) {
            if (r->isToMany())
                markToManyLoaded(object, r);
        }
        object->m_changeStamp = ++c.m_changeCounter;
        c.m_registered->insert(object);
        c.m_inserted.push_back(object);
        c.m_newlyInserted.push_back(object);
        scheduleEndOfPass(c);
        if (isUndoRegistrationEnabled(c))
            registerUndo(c, object, [&c, object]() { c.deleteObject(object); });
        return;
    }
    if (!object->isDeleted() || object->m_context != &c)
        return;
    object->m_flags &= ~(ManagedObject::Deleted | ManagedObject::DeletePropagated);
    object->m_changeStamp = ++c.m_changeCounter;
    // Only an insert goes back on the announcement list here; an object that has a row merely
    // loses its place among the deleted ones, which are filtered by flag when the notice is built.
    if (object->isInserted())
        c.m_newlyInserted.push_back(object);
    scheduleEndOfPass(c);
    if (isUndoRegistrationEnabled(c))
        registerUndo(c, object, [&c, object]() { c.deleteObject(object); });
}

// Applies the delete rules of one object and collects in `cascade` the objects to delete next. The
// caller deletes them, which puts them on the list it is walking, so a long chain of cascades is
// worked off in a loop and does not recurse.
void ManagedObjectContextPrivate::propagateDelete(ManagedObjectContext &c, ManagedObject *object,
                                                  QList<ManagedObject *> &cascade)
{
    // Set before the hook runs and the inverses change, so that the object is not propagated a
    // second time if it turns up again on the list. prepareForDeletion() comes before the
    // relationships are read, so what it changes in them counts.
    object->m_flags |= ManagedObject::DeletePropagated;
    object->prepareForDeletion();
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        const DeleteRule rule = r->deleteRule();
        if (rule == DeleteRule::Deny || rule == DeleteRule::NoAction)
            continue;
        QList<ManagedObject *> targets;
        if (r->isToMany()) {
            object->loadToManyIfNeeded(r);
            // A copy of the members, because a relationship that is its own inverse may have this
            // very set changed in the loop below.
            targets = object->relation(r).members.values();
        } else if (ManagedObject *target = object->resolveToOne(r)) {
            targets.append(target);
        }
        const RelationshipDescription *inverse = r->inverseRelationship();
        for (ManagedObject *target : targets) {
            if (rule == DeleteRule::Cascade && !target->isDeleted())
                cascade.append(target);
            // Both rules take the deleted object out of the other side; the
            // deleted object keeps its own values so it stays readable.
            if (!inverse || target->m_context != &c)
                continue;
            if (inverse->isToMany()) {
                target->loadToManyIfNeeded(inverse);
                // The other side is changed only where it really names the object, so targets
                // without the link are not marked updated. The change goes through the tracked
                // setters and thus into undo and the notices.
                if (target->relation(inverse).members.contains(object))
                    target->changeToManyRemove(inverse, object);
            } else if (target->resolveToOne(inverse) == object) {
                target->changeToOne(inverse, nullptr);
            }
        }
    }
}

// --- Change tracking -------------------------------------------------------------

void ManagedObjectContextPrivate::objectWillChange(ManagedObjectContext &c, ManagedObject *object)
{
    // Sets the new stamp and keeps the old one. Say the last pass ended at 7 and an insert was
    // stamped 8: a change now finds 8 > 7 and adds no notice. Once a pass has ended at 9, an
    // object last stamped 9 fails the test at its next change and is announced as updated.
    const quint32 lastChange = std::exchange(object->m_changeStamp, ++c.m_changeCounter);
    if (object->m_flags & ManagedObject::Inserted) {
        // Inserted or changed since the last pass: that pass's notice names
        // it already. An object inserted in an earlier pass (one brought
        // back by undoing a saved deletion, too) is announced as updated,
        // so that views showing it see the change; it stays an insert for
        // the save.
        if (lastChange > c.m_lastPassStamp)
            return;
        announceUpdate(c, object);
        return;
    }
    if (!(object->m_flags & ManagedObject::Updated)) {
        object->takeSnapshotIfNeeded();
        object->m_flags |= ManagedObject::Updated;
    }
    // A flag of its own, apart from Updated: an object refreshed back into a fault loses Updated
    // but is still in the list, and must not be added twice.
    if (!(object->m_flags & ManagedObject::InUpdatedList)) {
        object->m_flags |= ManagedObject::InUpdatedList;
        c.m_updated.push_back(object);
    }
    announceUpdate(c, object);
}

// The flag keeps the object to one entry per pass; processPendingChanges() clears it when it
// empties the list.
void ManagedObjectContextPrivate::announceUpdate(ManagedObjectContext &c, ManagedObject *object)
{
    if (object->m_flags & ManagedObject::NewlyUpdated)
        return;
    object->m_flags |= ManagedObject::NewlyUpdated;
    c.m_newlyUpdated.push_back(object);
    scheduleEndOfPass(c);
}

// One hook serves the whole pass, however many changes ask for it.
void ManagedObjectContextPrivate::scheduleEndOfPass(ManagedObjectContext &c)
{
    if (c.m_endOfPassScheduled || !c.m_scheduler)
        return;
    c.m_endOfPassScheduled = true;
    c.m_scheduler->atEndOfPass(&c, EndOfPassHookName, [&c]() {
        // Cleared before processing, so that changes made by observers of the notice can schedule
        // a pass of their own.
        c.m_endOfPassScheduled = false;
        c.processPendingChanges();
    });
}

bool ManagedObjectContext::hasChanges() const
{
    for (const auto *list : {&m_inserted, &m_updated, &m_deleted}) {
        for (ManagedObject *o : *list) {
            // An object both inserted and deleted since the last save leaves nothing to write, so
            // it does not count. The lists may hold stale entries, which is why the flags are
            // asked and not the lists' lengths.
            if (o->hasChanges() && !(o->isInserted() && o->isDeleted()))
                return true;
        }
    }
    return false;
}

QList<ManagedObject *> ManagedObjectContext::insertedObjects() const
{
    QList<ManagedObject *> list;
    for (ManagedObject *o : m_inserted) {
        // The list keeps objects that were deleted or retired since; flags and context decide who
        // still belongs.
        if (o->isInserted() && !o->isDeleted() && o->m_context == this)
            list.append(o);
    }
    return list;
}

QList<ManagedObject *> ManagedObjectContext::updatedObjects() const
{
    QList<ManagedObject *> list;
    for (ManagedObject *o : m_updated) {
        if (o->isUpdated() && o->m_context == this)
            list.append(o);
    }
    return list;
}

QList<ManagedObject *> ManagedObjectContext::deletedObjects() const
{
    QList<ManagedObject *> list;
    // Deleting, undoing and deleting again puts an object on m_deleted twice; the set lets it
    // through once. m_updated needs no such set, since InUpdatedList keeps it free of repeats.
    QSet<ManagedObject *> seen;
    for (ManagedObject *o : m_deleted) {
        if (o->isDeleted() && !o->isInserted() && o->m_context == this && !seen.contains(o)) {
            seen.insert(o);
            list.append(o);
        }
    }
    return list;
}

QList<ManagedObject *> ManagedObjectContext::registeredObjects() const
{
    return m_registered->values();
}

// Drops entries whose flag or context no longer fits their list. The updated list is settled in
// two steps, because an object's InUpdatedList flag has to be cleared exactly when its entry goes:
// left set, it would keep later changes out of the list. m_deleted is sorted by address to remove
// repeats and so loses its order of deletion.
void ManagedObjectContextPrivate::compactChangeLists(ManagedObjectContext &c)
{
    auto keep = [&c](std::vector<ManagedObject *> &list, auto pred) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](ManagedObject *o) { return o->m_context != &c || !pred(o); }),
                   list.end());
    };
    keep(c.m_inserted, [](ManagedObject *o) { return o->isInserted(); });
    keep(c.m_deleted, [](ManagedObject *o) { return o->isDeleted(); });
    for (ManagedObject *o : c.m_updated) {
        if (!(o->m_flags & ManagedObject::Updated))
            o->m_flags &= ~ManagedObject::InUpdatedList;
    }
    keep(c.m_updated, [](ManagedObject *o) { return o->m_flags & ManagedObject::InUpdatedList; });
    std::sort(c.m_deleted.begin(), c.m_deleted.end());
    c.m_deleted.erase(std::unique(c.m_deleted.begin(), c.m_deleted.end()), c.m_deleted.end());
}

// Ends a pass: spreads deletions, builds the lists of what changed since the last one and posts
// them in one notice. Nothing is posted when no one observes or when the changes cancel out, such
// as an object inserted and deleted in the same pass. A call made while one is running returns at
// once, for instance from a prepareForDeletion() hook.
void ManagedObjectContext::processPendingChanges()
{
    if (m_processing)
        return;
    m_processing = true;
    // Deletes propagate until no new object is deleted.
    for (size_t i = 0; i < m_newlyDeleted.size(); ++i) {
        // Read by index because deleteObject() appends to this vector during the loop, which may
        // move its storage. The appended objects are reached by the same loop: with A cascading to
        // B and B to C, the list grows from A to A, B, C.
        ManagedObject *object = m_newlyDeleted[i];
        if (!object->isDeleted() || (object->m_flags & ManagedObject::DeletePropagated))
            continue;
        QList<ManagedObject *> cascade;
        ManagedObjectContextPrivate::propagateDelete(*this, object, cascade);
        for (ManagedObject *target : cascade)
            deleteObject(target);
    }
    // The lists are only built for someone to read: a large import into a
    // context that nobody observes would build one entry per object.
    const bool observed = (!m_newlyInserted.empty() || !m_newlyUpdated.empty() || !m_newlyDeleted.empty()) &&
                          m_center->hasObservers(ObjectsDidChangeNotification, this);
    QVariantList inserted, updated, deleted;
    if (observed) {
        inserted.reserve(qsizetype(m_newlyInserted.size()));
        updated.reserve(qsizetype(m_newlyUpdated.size()));
        for (ManagedObject *o : m_newlyInserted) {
            if (o->isInserted() && !o->isDeleted() && o->m_context == this)
                inserted.append(objectVariant(o));
        }
    }
    for (ManagedObject *o : m_newlyUpdated) {
        // Done whether or not anyone observes: a flag left set would stop announceUpdate() from
        // listing the object again.
        o->m_flags &= ~ManagedObject::NewlyUpdated;
        // An unsaved object here was inserted in an earlier pass.
        const bool changed = o->isUpdated() || (o->isInserted() && !o->isDeleted());
        if (observed && changed && o->m_context == this)
            updated.append(objectVariant(o));
    }
    QSet<ManagedObject *> seenDeleted;
    for (ManagedObject *o : m_newlyDeleted) {
        if (observed && o->isDeleted() && !o->isInserted() && o->m_context == this && !seenDeleted.contains(o)) {
            seenDeleted.insert(o);
            deleted.append(objectVariant(o));
        }
    }
    m_newlyInserted.clear();
    m_newlyUpdated.clear();
    m_newlyDeleted.clear();
    // Everything stamped up to here has been dealt with; objectWillChange() compares later changes
    // of inserted objects with this. It is taken after propagation, so the stamps that gave out
    // are covered too.
    m_lastPassStamp = m_changeCounter;
    m_processing = false;
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    QVariantMap info;
    if (!inserted.isEmpty())
        info.insert(InsertedObjectsKey, inserted);
    if (!updated.isEmpty())
        info.insert(UpdatedObjectsKey, updated);
    if (!deleted.isEmpty())
        info.insert(DeletedObjectsKey, deleted);
    // Posted last, with the lists empty and m_processing off, so that an observer may change
    // objects or process changes again.
    m_center->post(ObjectsDidChangeNotification, this, info);
}

// --- Rollback, reset, refresh ---------------------------------------------------

void ManagedObjectContext::rollback()
{
    // Lets pending deletions spread first, so that the inverse changes they make are in the
    // snapshots and are taken back with the rest.
    processPendingChanges();
    std::vector<ManagedObject *> forget;
    for (ManagedObject *o : m_inserted) {
        if (o->isInserted() && o->m_context == this)
            forget.push_back(o);
    }
    for (const auto *list : {&m_updated, &m_deleted}) {
        for (ManagedObject *o : *list) {
            if (o->m_context != this || o->isInserted())
                continue;
            // An object in both lists is visited twice; the second time it has no snapshot left
            // and its flags are already clear. A deleted object with no changed values has no
            // snapshot at all and only loses its flags.
            if (o->m_committed) {
                // Only the kept slots changed since.
                for (auto &[slot, then] : o->m_committed->attributes)
                    o->m_attributes[slot] = std::move(then);
                for (auto &[slot, then] : o->m_committed->relations)
                    o->m_relations[slot] = std::move(then);
                o->m_committed.reset();
            }
            o->m_flags &= ~(ManagedObject::Updated | ManagedObject::Deleted |
                            ManagedObject::DeletePropagated | ManagedObject::InUpdatedList);
        }
    }
    std::sort(forget.begin(), forget.end());
    // Each object may be retired just once: a repeat in m_retired would make destroyObjects()
    // delete it twice.
    forget.erase(std::unique(forget.begin(), forget.end()), forget.end());
    for (ManagedObject *o : forget)
        ManagedObjectContextPrivate::retire(*this, o);
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_newlyInserted.clear();
    m_newlyUpdated.clear();
    m_newlyDeleted.clear();
    if (m_undoManager)
        m_undoManager->removeAllActionsWithTarget(this);
}

// Frees all objects of the context, so pointers to them held by callers are invalid afterwards.
// Undo actions go first because they hold such pointers. Nothing is written or announced, and
// unsaved changes are lost.
void ManagedObjectContext::reset()
{
    if (m_undoManager)
        m_undoManager->removeAllActionsWithTarget(this);
    ManagedObjectContextPrivate::destroyObjects(*this);
    m_registered->clear();
    m_retired.clear();
    m_faultBatchObjects.clear();
    m_faultBatchRuns.clear();
    m_staleFaultBatchPlaces = 0;
    m_deletionMarks = 0;
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_newlyInserted.clear();
    m_newlyUpdated.clear();
    m_newlyDeleted.clear();
    m_formerTemporaryIDs.clear();
}

// Without changes to keep, the object becomes a fault and reads its row again at the next use.
// With them, the current row is read now and the changes are laid over it. Inserted objects have
// no row to go back to, and faults hold nothing to refresh, so both are left alone.
void ManagedObjectContext::refreshObject(ManagedObject *object, bool mergeChanges)
{
    if (!object || object->m_context != this || object->isInserted() || object->isFault())
        return;
    PersistentStore *store = object->m_id.persistentStore();
    if (!mergeChanges || !object->hasChanges()) {
        object->willTurnIntoFault();
        std::fill(object->m_attributes.begin(), object->m_attributes.end(), QVariant());
        for (ManagedObject::Relation &rel : object->m_relations)
            rel = ManagedObject::Relation();
        object->m_committed.reset();
        // InUpdatedList stays set, since the object is still in m_updated until
        // compactChangeLists() removes it.
        object->m_flags &=
            ~(ManagedObject::Updated | ManagedObject::Deleted | ManagedObject::DeletePropagated);
        object->m_flags |= ManagedObject::Fault;
        object->didTurnIntoFault();
        return;
    }
    StoreRow row;
    // With no row to be had, the object keeps its values and changes as they are.
    if (!ManagedObjectContextPrivate::loadRow(*this, store, object->m_entity->rootEntity(),
                                              ManagedObjectContextPrivate::signedKey(object->m_id), row))
        return;
    // Unsaved changes stay whatever the policy: the caller asked to keep them.
    ManagedObjectContextPrivate::rebaseObject(*this, object, std::move(row), MergePolicy::ObjectTrumps);
}

// Reads a row from the parent context if there is one, else from the store under the coordinator's
// mutex. A store is asked only for positive keys. The answer is just found or not: the store's
// error is not passed on.
bool ManagedObjectContextPrivate::loadRow(ManagedObjectContext &c, PersistentStore *store,
                                          const EntityDescription *root, qint64 key, StoreRow &row)
{
    if (c.m_parent)
        return rowForChild(c, idForSignedKey(root, store, key), row);
    if (!store || key <= 0)
        return false;
    Error error;
    std::lock_guard lock(c.m_coordinator->mutex());
    return store->loadRow(root, key, row, &error);
}

// --- Materialising ---------------------------------------------------------------

void ManagedObjectContextPrivate::registerObject(ManagedObjectContext &c, ManagedObject *object)
{
    c.m_registered->insert(object);
}

// Takes an object out of the graph but keeps it alive, for holders of a pointer and for
// undoDelete(). The null context is what makes the change lists pass over it from now on. The id
// stays, so that the object can come back under it.
void ManagedObjectContextPrivate::retire(ManagedObjectContext &c, ManagedObject *object)
{
    c.m_registered->remove(object->m_id);
    object->m_context = nullptr;
    c.m_retired.push_back(object);
}

// Overwrites all values with the row's and ends the fault state. To-one targets are kept as keys
// and looked up when first used, so filling one object does not load its neighbours.
void ManagedObjectContextPrivate::applyRow(ManagedObjectContext &, ManagedObject *object, StoreRow &&row)
{
    object->m_attributes = std::move(row.attributes);
    for (const RelationshipDescription *r : object->m_entity->relationships()) {
        ManagedObject::Relation &rel = object->m_relations[size_t(r->slot())];
        rel = ManagedObject::Relation();
        // A set bit means the relationship is known to be empty and needs no query. With
        // emptyToMany at 5, binary 101, slots 0 and 2 count as loaded and slot 1 is read on first
        // use. The shift binds tighter than the &, and slots from 64 on, beyond the mask, are
        // simply read.
        if (r->isToMany())
            rel.loaded = r->slot() < 64 && (row.emptyToMany >> r->slot() & 1);
        else if (size_t(r->slot()) < row.toOneKeys.size())
            rel.targetKey = row.toOneKeys[size_t(r->slot())];
    }
    object->m_version = row.version;
    object->m_flags &= ~ManagedObject::Fault;
}

// Gives the one object for a row, making it if need be. An object that already has its values
// keeps them and the row is dropped, so a fetch does not overwrite unsaved changes; only a fault
// or a new object is filled.
ManagedObject *ManagedObjectContextPrivate::materialize(ManagedObjectContext &c, PersistentStore *store,
                                                        StoreRow &&row)
{
    bool fill = false;
    bool made = false;
    ManagedObject *object = objectToFill(c, row.entity, idForSignedKey(row.entity, store, row.key), fill, made);
    if (fill) {
        applyRow(c, object, std::move(row));
        finishFilling(c, object, made);
    }
    return object;
}

ManagedObject *ManagedObjectContextPrivate::objectToFill(ManagedObjectContext &c, const EntityDescription *entity,
                                                         const ObjectID &id, bool &fill, bool &made)
{
    if (ManagedObject *existing = c.m_registered->value(id)) {
        // A fault registered under another entity than the row's is returned unfilled, because the
        // row's values are laid out by that other entity's slots.
        fill = existing->isFault() && existing->m_entity == entity;
        made = false;
        return existing;
    }
    // Not yet in the identity map: the caller has to follow with finishFilling() and `made`, or
    // nothing would find the object again or free it with the others.
    ManagedObject *object = makeObject(c, entity);
    object->m_context = &c;
    object->m_id = id;
    fill = made = true;
    return object;
}

// Registers before calling the hook, so that a lookup of the same id from within awakeFromFetch()
// finds this object and does not make a second one.
void ManagedObjectContextPrivate::finishFilling(ManagedObjectContext &c, ManagedObject *object, bool made)
{
    if (made)
        c.m_registered->insert(object);
    object->awakeFromFetch();
}

ManagedObject *ManagedObjectContextPrivate::makeObject(ManagedObjectContext &c, const EntityDescription *entity)
{
    // While the scope lives, the object and its value block are taken from this context's arena;
    // it has to enclose the whole construction.
    const ObjectArena::Scope arena(c.m_arena.get());
    return EntityClassRegistry::shared().create(entity);
}

ManagedObject *ManagedObjectContextPrivate::makeObject(ManagedObjectContext &c, const EntityDescription *entity,
                                                       const EntityClassRegistry::Factory &factory)
{
    const ObjectArena::Scope arena(c.m_arena.get());
    return factory(entity);
}

// Loads a fault's values, together with others of its batch where it is in one and that works,
// else by its own row.
void ManagedObjectContextPrivate::fireFault(ManagedObjectContext &c, ManagedObject *object)
{
    if (object->m_faultBatchSlot != 0 && fireFaultWithBatch(c, object))
        return;
    StoreRow row;
    const bool found = loadRow(c, object->m_id.persistentStore(), object->m_entity->rootEntity(),
                               signedKey(object->m_id), row);
    // Cleared even when the row is missing or of another entity: such an object reads as it stands
    // and does not go to the store again at each access. The hook is then not called, as nothing
    // was fetched.
    object->m_flags &= ~ManagedObject::Fault;
    if (!found) {
        qCWarning(lcObjectStore) << "object" << object->m_id.uriPath() << "has no row; it reads as empty";
        return;
    }
    if (row.entity != object->m_entity) {
        qCWarning(lcObjectStore) << "object" << object->m_id.uriPath() << "is stored as"
                                 << row.entity->name();
        return;
    }
    applyRow(c, object, std::move(row));
    object->awakeFromFetch();
}

// Asks the identity map before the store, so a registered object comes back as it is, even as a
// fault or marked deleted; callers that mind have to check.
ManagedObject *ManagedObjectContextPrivate::objectForStoreKey(ManagedObjectContext &c, PersistentStore *store,
                                                              const EntityDescription *root, qint64 key)
{
    const ObjectID id = idForSignedKey(root, store, key);
    if (ManagedObject *registered = c.m_registered->value(id))
        return registered;
    if (!store)
        return nullptr;
    StoreRow row;
    return loadRow(c, store, root, key, row) ? materialize(c, store, std::move(row)) : nullptr;
}

// Adds the stored members to the relationship's set, next to any already in it. An unsaved object
// has no rows, so its set stays as it is.
void ManagedObjectContextPrivate::loadToMany(ManagedObjectContext &c, ManagedObject *object,
                                             const RelationshipDescription *relationship)
{
    if (c.m_parent) {
        loadToManyFromParent(c, object, relationship);
        return;
    }
    PersistentStore *store = object->m_id.persistentStore();
    if (!store || object->m_id.isTemporary())
        return;
    // Rows are collected under the mutex and turned into objects after it is released:
    // materialize() calls awakeFromFetch(), and a hook that loads something would need the mutex
    // again.
    std::vector<StoreRow> rows;
    Error error;
    {
        std::lock_guard lock(c.m_coordinator->mutex());
        store->loadToMany(
            object->m_entity, object->m_id.key(), relationship,
            [&rows](StoreRow &&row) { rows.push_back(std::move(row)); }, &error);
    }
    QSet<ManagedObject *> &members = object->relation(relationship).members;
    members.reserve(qsizetype(rows.size()));
    for (StoreRow &row : rows)
        members.insert(materialize(c, store, std::move(row)));
}

// The reference is what the attribute holds in place of its data; without a store to resolve it,
// the value is invalid.
QVariant ManagedObjectContextPrivate::loadExternalValue(ManagedObjectContext &c, ManagedObject *object,
                                                        const QVariant &reference)
{
    PersistentStore *store = object->m_id.persistentStore();
    if (!store)
        return {};
    std::lock_guard lock(c.m_coordinator->mutex());
    return store->loadExternalData(reference.value<ExternalDataReference>());
}

// --- Looking up ------------------------------------------------------------------

ManagedObject *ManagedObjectContext::objectRegisteredForID(const ObjectID &id) const
{
    ManagedObject *object = m_registered->value(id);
    // A caller may still hold the id an object had before it was saved. Most lookups end at the
    // map, and the second one is made only for temporary ids and only if some have been replaced.
    if (!object && id.isTemporary() && !m_formerTemporaryIDs.isEmpty())
        object = m_registered->value(ManagedObjectContextPrivate::formerTemporaryIDTarget(*this, id));
    return object;
}

// Does not check that a row exists: for a permanent id it hands out a fault, and a missing row
// shows only when its values are first used. Use existingObjectWithID() to find out at once.
ManagedObject *ManagedObjectContext::objectWithID(const ObjectID &id)
{
    if (id.isNull())
        return nullptr;
    if (ManagedObject *registered = m_registered->value(id))
        return registered;
    // No fault can be made for these: a temporary id has no row to load from, and an abstract
    // entity does not tell which class to create.
    if (id.isTemporary() || id.entity()->isAbstract())
        return existingObjectWithID(id);
    ManagedObject *object = ManagedObjectContextPrivate::makeObject(*this, id.entity());
    object->m_context = this;
    object->m_id = id;
    object->m_flags = ManagedObject::Fault;
    m_registered->insert(object);
    return object;
}

ManagedObject *ManagedObjectContext::existingObjectWithID(const ObjectID &givenID, Error *error)
{
    // A temporary id of an object saved since stands for its permanent id,
    // also once the object is no longer loaded here.
    const ObjectID saved = ManagedObjectContextPrivate::formerTemporaryIDTarget(*this, givenID);
    const ObjectID &id = saved.isNull() ? givenID : saved;
    ManagedObject *object = id.isNull() ? nullptr : m_registered->value(id);
    if (object && object->isFault())
        object->fireFaultIfNeeded();
    // A temporary id can be looked up only in a child context, where it may name an unsaved object
    // of the parent.
    if (!object && !id.isNull() && (!id.isTemporary() || m_parent))
        object = ManagedObjectContextPrivate::objectForStoreKey(*this, id.persistentStore(),
                                                                id.entity()->rootEntity(),
                                                                ManagedObjectContextPrivate::signedKey(id));
    if (object && !object->isDeleted())
        return object;
    if (error)
        *error = Error(ErrorDomain, ObjectInaccessibleError,
                       {{Error::LocalizedDescriptionKey,
                         QStringLiteral("The object %1 does not exist.").arg(givenID.uriPath())}});
    return nullptr;
}

PersistentStore *ManagedObjectContextPrivate::storeWithIdentifier(const ManagedObjectContext &c,
                                                                  const QString &identifier)
{
    return c.m_coordinator->persistentStoreWithIdentifier(identifier);
}

// Reads an id back from its text, as in "/Book/p12" for the row with key 12 or "/Book/t3" for an
// unsaved object, with an optional store identifier in front. Text that does not match, an unknown
// entity or a key too large for 64 bits gives a null id.
ObjectID ManagedObjectContext::objectIDForURIRepresentation(const QString &uri) const
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:x-lkstore://([^/]*))?/([^/]+)/([pt])([0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(uri);
    if (!match.hasMatch())
        return {};
    const EntityDescription *entity = model().entityNamed(match.captured(2));
    if (!entity)
        return {};
    const bool temporary = match.captured(3) == QLatin1String("t");
    bool ok = false;
    const qint64 key = match.captured(4).toLongLong(&ok);
    if (!ok)
        return {};
    // Temporary ids are searched one by one, since the text lacks the store that a map lookup
    // would need.
    if (temporary) {
        for (ManagedObject *o : *m_registered) {
            if (o->m_id.isTemporary() && o->m_id.key() == key)
                return o->m_id;
        }
        // Saved since: the id it has now.
        for (auto it = m_formerTemporaryIDs.cbegin(); it != m_formerTemporaryIDs.cend(); ++it) {
            if (it.key().key() == key)
                return it.value();
        }
        return {};
    }
    PersistentStore *store = nullptr;
    if (!match.captured(1).isEmpty()) {
        // A store named in the text is taken at its word: the row is not looked for, so the id may
        // name an object that does not exist.
        store = ManagedObjectContextPrivate::storeWithIdentifier(*this, match.captured(1));
    } else {
        // A bare path names a row of the first store that has it.
        std::lock_guard lock(m_coordinator->mutex());
        for (PersistentStore *candidate : m_coordinator->persistentStores()) {
            StoreRow row;
            // An object already registered settles it without a read; otherwise the store is asked
            // for the row. The order of the coordinator's stores decides when the same key exists
            // in several.
            if (m_registered->contains(ObjectID(entity, candidate, key, false)) ||
                candidate->loadRow(entity->rootEntity(), key, row, nullptr)) {
                store = candidate;
                break;
            }
        }
    }
    return store ? ObjectID(entity, store, key, false) : ObjectID();
}

} // namespace lk
