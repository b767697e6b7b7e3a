// Saving, repair and merging of the library's main context.

#include "library/LKLibrary.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/VirtualClock.h"
#include "library/AlertPresenter.h"
#include "library/LKLibraryCloudMode.h"
#include "library/LKManagedObjectContext.h"
#include "library/internal/UndoRegistrationOff.h"
#include "model/entities/LKManagedObject.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ObjectID.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/QSXSynchronizationOperationManagedObjectContext.h"

#include <QCoreApplication>

namespace lk {

namespace {

// How long saveSyncAndWait() lets the main thread's events run between two
// looks at the synchronisation queue, and how long it waits in all.
constexpr double WaitSlice = 0.5;
constexpr double WaitLimit = 30.0;


// Repairs, merges and deletions can leave objects in a set that no longer belong to a context or
// are marked deleted; the post-merge steps test each object with this before they work on it.
bool isLive(const ManagedObject *object)
{
    return object->managedObjectContext() && !object->isDeleted();
}

// Null when the error carries no object or one that is not an LKManagedObject;
// repairForSaveError() then has nothing to repair for that error.
LKManagedObject *validationObject(const Error &error)
{
    const QVariant value = error.userInfoValue(ManagedObjectContext::ValidationObjectErrorKey);
    return dynamic_cast<LKManagedObject *>(objectFromVariant(value));
}

} // namespace

// --- Saving -----------------------------------------------------------------

void LKLibrary::saveAndSync(bool synchronize)
{
    LKManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    // Callers may be on another thread, as managedObjectContextDidSave() can be. The call blocks
    // until the save is done, so what follows it can count on the attempt having been made.
    context->performAndWait([this, synchronize] { saveAndSyncOnMainThread(synchronize); });
}

// Needs a main context: saveAndSync() has checked for one, and it is dereferenced here without
// another test.
void LKLibrary::saveAndSyncOnMainThread(bool synchronize)
{
    LKManagedObjectContext &context = *managedObjectContext();
    // Open edits must reach the context before hasChanges() is asked, or they would miss this
    // save. A refusal is only logged, and the save goes on with what the context holds.
    if (m_commitEditing && !m_commitEditing())
        systemLog(QStringLiteral("Unable to commit editing before saving"));

    if (context.hasChanges()) {
        // Each failure but the last is followed by a repair and another try. Were the maximum 3,
        // there would be up to three saves with two repairs between them, and the third failure
        // would be logged and shown. Even then the code goes on to the synchronisation and the
        // handler below.
        for (int attempt = 1;; ++attempt) {
            Error error;
            if (context.save(&error))
                break;
            if (attempt < MaximumSaveAttempts) {
                repairForSaveError(error);
                continue;
            }
            systemLog(QStringLiteral("Larkspan could not save the merged changes from the shared folder. Error: %1").arg(error.toString()));
            runModalAlertWithMessage(tr("A problem arose, and Larkspan could not save changes."),
                                     tr("You should quit Larkspan as soon as possible, because continuing could "
                                        "cause other problems. To learn more about the error, see the Console "
                                        "utility."));
            break;
        }
    }

    // A started run calls the handler when it ends.
    if (synchronize && initiateSyncIfNeeded())
        return;
    // The member is emptied before the call, so the handler runs once and may itself store a new
    // one.
    if (Completion completion = std::exchange(m_saveAndSyncCompletionBlock, {}))
        completion();
}

void LKLibrary::saveAndSyncWithCompletionBlock(Completion handler)
{
    // Stored before the save starts, since the handler may be called before saveAndSync() returns.
    // There is room for one: a second call made while a handler still waits replaces it.
    m_saveAndSyncCompletionBlock = std::move(handler);
    saveAndSync(true);
}

void LKLibrary::saveSyncAndWait()
{
    saveAndSync(true);
    // Without cloud storage no run can have been started, and the save itself was finished when
    // saveAndSync() returned.
    if (!m_usingCloudStorage || !m_cloudMode)
        return;
    Clock &clock = m_environment.clock();
    const QDateTime start = clock.now();
    while (m_cloudMode->synchronizationQueueIsBusy()) {
        // The limit is tested between slices and must be exceeded, not just reached. On a virtual
        // clock moved only by this loop, 30.0 s still gets another slice and the cancel comes at
        // 30.5 s.
        if (start.msecsTo(clock.now()) > WaitLimit * 1000) {
            m_cloudMode->cancelSynchronizations();
            return;
        }
        // The engine's calls onto the main thread must go on being served
        // while we wait; on a virtual clock, time passes only when told to.
        if (VirtualClock *virtualClock = m_environment.virtualClock()) {
            // Work already posted to the main thread runs before the clock moves, so the queue
            // gets its chance to empty within each slice.
            m_environment.mainExecutor().runPending();
            virtualClock->advance(WaitSlice);
        } else {
            // The condition is constantly false, so only the time limit of 500 ms ends the slice,
            // not an early finish of the queue.
            pumpEventsUntil([] { return false; }, int(WaitSlice * 1000));
        }
    }
}

void LKLibrary::repairForSaveError(const Error &error)
{
    systemLog(QStringLiteral("Repairing error after aborted save: %1").arg(error.toString()));
    if (error.isNull())
        return;
    LKManagedObjectContext &context = *managedObjectContext();
    {
        // Repairs are not steps the user took and must not be recorded as such. The block ends
        // before the undo stack is cleared, so registration is switched back first.
        UndoRegistrationOff off(context);
        // A save that fails on several objects wraps one error for each in a list; a failure on a
        // single object carries that object itself. Errors without a usable object change nothing,
        // and the next attempt meets them again.
        if (error.code() == ManagedObjectContext::ValidationMultipleErrorsError) {
            for (const QVariant &detail : error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList()) {
                const Error detailed = detail.value<Error>();
                if (LKManagedObject *object = validationObject(detailed))
                    object->repairForError(detailed);
            }
        } else if (LKManagedObject *object = validationObject(error)) {
            object->repairForError(error);
        }
    }
    // The recorded actions date from before the repair, and undoing them would work on values it
    // has changed.
    if (m_undoManager)
        m_undoManager->removeAllActions();
}

void LKLibrary::runModalAlertWithMessage(const QString &message, const QString &information)
{
    // Without a presenter the message is dropped; the failed save has already been written to the
    // log by the caller.
    if (m_alertPresenter)
        m_alertPresenter->runModalAlert(message, information);
}

void LKLibrary::presentNotice(const QString &message, const QString &information)
{
    // Logged first, so the text is kept even when there is no presenter to show it.
    systemLog(QStringLiteral("Notice: %1 %2").arg(message, information));
    if (!m_alertPresenter)
        return;
    m_pendingNotices.append({message, information});
    // The default fire mode waits while a modal dialog runs, and a delay of
    // 0 never runs inside this call: the caller (a sync run waiting on the
    // main thread, a load) goes on before the alert's own loop starts.
    QPointer<LKLibrary> self(this);
    // Dropping the earlier request loses no notice: the texts wait in m_pendingNotices, and three
    // notices queued in a row need one firing, which shows all three.
    m_environment.scheduler().cancelPreviousRequests(this, QStringLiteral("presentNotices"));
    m_environment.scheduler().schedule(
        0,
        [self] {
            if (self)
                self->presentPendingNotices();
        },
        FireMode::Default, this, QStringLiteral("presentNotices"));
}

void LKLibrary::presentPendingNotices()
{
    // A notice queued while one is up waits for this loop, not for a
    // second alert on top of the first.
    if (m_presentingNotices)
        return;
    m_presentingNotices = true;
    QPointer<LKLibrary> self(this);
    // The alert's loop serves events, so the library may be gone when runModal() returns; self is
    // tested before a member is touched. Notices that arrive meanwhile join the end of the list
    // and are shown by this same loop.
    while (self && !m_pendingNotices.isEmpty() && m_alertPresenter) {
        // Taken off the list before the alert runs, so that it cannot be shown twice.
        const auto [message, information] = m_pendingNotices.takeFirst();
        AlertPresenter::Alert alert;
        alert.message = message;
        alert.information = information;
        alert.style = AlertPresenter::Style::Informational;
        m_alertPresenter->runModal(alert);
    }
    // Left alone when the library was destroyed during an alert, since the flag went with it.
    if (self)
        m_presentingNotices = false;
}

bool LKLibrary::initiateSyncIfNeeded()
{
    // The result tells who calls the completion handler: false leaves it to the saving code at
    // once, true leaves it to synchronizationDidEnd().
    if (!m_usingCloudStorage || !isLoaded() || !m_cloudMode || m_synchronizationHalted)
        return false;
    // While the application is still registering, the run that follows the
    // registration is the one the caller waits for.
    if (m_cloudMode->applicationSyncManagerIsRegistered())
        m_cloudMode->initiateSynchronization();
    // Also true when no run was started here because the registration is still under way.
    return true;
}

void LKLibrary::synchronizationDidEnd()
{
    // Finds no handler when the run was asked for without one, as by saveSyncAndWait().
    if (Completion completion = std::exchange(m_saveAndSyncCompletionBlock, {}))
        completion();
}

// --- Merging other contexts' saves ----------------------------------------------

void LKLibrary::postOnMainQueue(const QString &name, const QVariantMap &userInfo)
{
    // The library may be destroyed before the queued call runs; the notification is then dropped,
    // and neither the library nor the center is touched.
    QPointer<LKLibrary> self(this);
    NotificationCenter *center = &m_environment.notificationCenter();
    m_environment.mainExecutor().post([self, center, name, userInfo] {
        if (self)
            center->post(name, self.data(), userInfo);
    });
}

// Runs on the thread of the saving context.
void LKLibrary::managedObjectContextDidSave(const Notification &notification)
{
    if (!isLoaded())
        return;
    LKManagedObjectContext *main = managedObjectContext();
    if (!main || !m_coordinator)
        return;
    // The notification carries an untyped pointer, so this handler may be connected only to
    // notifications whose object is a ManagedObjectContext. The cast cannot detect another type.
    auto *saving = static_cast<ManagedObjectContext *>(const_cast<void *>(notification.object));
    // The main context's own saves must stop here: they have nothing to merge, and the
    // saveAndSync() below would answer a save with another one.
    if (!saving || saving == main)
        return;
    // The sync engine's saves come through mergeChangesFromSyncBackgroundSave().
    if (dynamic_cast<QSXSynchronizationOperationManagedObjectContext *>(saving))
        return;
    // Two kinds of context concern us: children of the main context and those that save straight
    // to our coordinator. Contexts of another store are ignored.
    const bool related =
        saving->parentContext() == main || saving->persistentStoreCoordinator() == m_coordinator.get();
    if (!related)
        return;

    postOnMainQueue(WillMergeChangesNotification);
    // Waiting keeps the saving thread inside its notification, so the captured reference stays
    // valid until the merge is done.
    main->performAndWait([main, &notification] {
        UndoRegistrationOff off(*main);
        // A merge that throws is logged and given up; the save and the closing notification still
        // follow.
        try {
            main->mergeChangesFromContextDidSaveNotification(notification);
        } catch (...) {
            systemLog(QStringLiteral("Merge of changes from save did fail. Ignoring: %1")
                          .arg(describeException(std::current_exception())));
        }
    });
    // Writes out what the merge left changed in the main context, without asking for a
    // synchronisation.
    saveAndSync(false);
    postOnMainQueue(DidMergeChangesNotification,
                    {{SavingContextKey, QVariant::fromValue(static_cast<const ManagedObjectContext *>(saving))}});
}

// --- Merging the sync engine's saves ----------------------------------------------

void LKLibrary::mergeChangesFromSyncBackgroundSave(const Notification &didSave)
{
    LKManagedObjectContext *main = managedObjectContext();
    if (!main)
        return;
    // Object ids, not objects, cross from the engine's context to ours.
    QVariantMap objectIDs;
    qulonglong count = 0;
    // The ids are read under the "IDs" keys but stored under the plain object keys, because
    // objectsForMergeNotificationInfo() looks them up there. Three inserted, two updated and one
    // deleted id make a count of 6.
    const std::pair<QString, QString> keys[] = {
        {ManagedObjectContext::InsertedObjectsKey, ManagedObjectContext::InsertedObjectIDsKey},
        {ManagedObjectContext::UpdatedObjectsKey, ManagedObjectContext::UpdatedObjectIDsKey},
        {ManagedObjectContext::DeletedObjectsKey, ManagedObjectContext::DeletedObjectIDsKey},
    };
    for (const auto &[key, idsKey] : keys) {
        const QVariantList ids = didSave.userInfo.value(idsKey).toList();
        objectIDs.insert(key, ids);
        count += qulonglong(ids.size());
    }

    // Both reach their observers after this call has returned: they wait in
    // the main queue behind the merge that runs here and now.
    postOnMainQueue(WillMergeChangesNotification);
    postOnMainQueue(WillMergeSyncChangesNotification, {{NumberOfObjectsKey, count}});

    main->performAndWait([main, &didSave] {
        UndoRegistrationOff off(*main);
        try {
            main->mergeChangesFromContextDidSaveNotification(didSave);
        } catch (...) {
            systemLog(QStringLiteral("Merge of sync changes from save did fail. Ignoring: %1")
                          .arg(describeException(std::current_exception())));
        }
    });
    // Passes on the map of ids built above instead of the engine's own user info, which may hold
    // objects of its context.
    persistentStoreCoordinatorDidMergeCloudChanges(Notification{didSave.name, didSave.object, objectIDs});
    // False keeps this merge, itself the result of a synchronisation, from asking for another run.
    saveAndSync(false);
    NotificationCenter &center = m_environment.notificationCenter();
    center.post(DidMergeSyncChangesNotification, this);
    center.post(DidMergeChangesNotification, this);
}

void LKLibrary::persistentStoreCoordinatorDidMergeCloudChanges(const Notification &notification)
{
    LKManagedObjectContext *main = managedObjectContext();
    if (!main)
        return;
    QPointer<LKLibrary> self(this);
    // Copied, because the notification belongs to the caller and may be gone when the block runs.
    const QVariantMap objectIDs = notification.userInfo;
    main->perform([self, objectIDs] {
        if (self)
            self->runPostMergePipeline(objectIDs);
    });
}

void LKLibrary::runPostMergePipeline(const QVariantMap &objectIDs)
{
    // Only inserted and updated objects are followed up; deleted ids have nothing left to update.
    // The steps build on one another: extraneous objects go first, then the updates settle the
    // values, and indexing comes last so that it sees the settled ones.
    QSet<ManagedObject *> objects =
        objectsForMergeNotificationInfo(objectIDs, ManagedObjectContext::InsertedObjectsKey, false);
    objects.unite(objectsForMergeNotificationInfo(objectIDs, ManagedObjectContext::UpdatedObjectsKey, false));
    // Takes out whatever is no longer live, so that the next two steps do not begin with deleted
    // objects.
    objects.subtract(deleteExtraneousObjectsFromSet(objects));
    performPostMergeUpdates(objects);
    reindexObjects(objects);
    if (m_undoManager)
        m_undoManager->removeAllActions();
}

QSet<ManagedObject *> LKLibrary::objectsForMergeNotificationInfo(const QVariantMap &info, const QString &key,
                                                                 bool onlyIncludeRegisteredObjects)
{
    QSet<ManagedObject *> objects;
    LKManagedObjectContext *main = managedObjectContext();
    if (!main)
        return objects;
    for (const QVariant &value : info.value(key).toList()) {
        const ObjectID id = value.value<ObjectID>();
        if (id.isNull())
            continue;
        // With true, only objects the main context already holds are found; with false, as both
        // calls in runPostMergePipeline() ask, others are looked up by id too. An id without an
        // object is skipped, so the result can be smaller than the list.
        ManagedObject *object =
            onlyIncludeRegisteredObjects ? main->objectRegisteredForID(id) : main->existingObjectWithID(id);
        if (object)
            objects.insert(object);
    }
    return objects;
}

QSet<ManagedObject *> LKLibrary::deleteExtraneousObjectsFromSet(const QSet<ManagedObject *> &objects)
{
    LKManagedObjectContext &main = *managedObjectContext();
    {
        UndoRegistrationOff off(main);
        for (ManagedObject *object : objects) {
            auto *libraryObject = dynamic_cast<LKManagedObject *>(object);
            // Liveness is tested anew for each object, because an earlier deletion in this loop
            // may have taken this one along.
            if (!libraryObject || !isLive(object) || !libraryObject->shouldDelete())
                continue;
            systemLog(QStringLiteral("Deleting extraneous %1").arg(object->entity()->name()));
            main.deleteObject(object);
        }
    }
    // A second pass, since deleting one object can delete others. If A is extraneous and its
    // deletion takes B with it, the result for {A, B, C} is {A, B}. Objects that were not live at
    // the start are in it too.
    QSet<ManagedObject *> removed;
    for (ManagedObject *object : objects) {
        if (!isLive(object))
            removed.insert(object);
    }
    return removed;
}

void LKLibrary::performPostMergeUpdates(const QSet<ManagedObject *> &objects)
{
    LKManagedObjectContext &main = *managedObjectContext();
    UndoRegistrationOff off(main);
    QList<const LKManagedObjectClass *> classes;
    QList<LKManagedObject *> libraryObjects;
    for (ManagedObject *object : objects) {
        auto *libraryObject = dynamic_cast<LKManagedObject *>(object);
        if (!libraryObject)
            continue;
        // Objects and classes are collected before any update runs, so a class still gets its own
        // update when the updates delete its objects.
        libraryObjects.append(libraryObject);
        const LKManagedObjectClass *cls = libraryObject->objectClass();
        if (cls && !classes.contains(cls))
            classes.append(cls);
    }
    for (LKManagedObject *object : std::as_const(libraryObjects)) {
        if (!isLive(object))
            continue;
        // Guards each object by itself: one that throws is logged, and the rest still get their
        // update.
        try {
            object->performPostMergeUpdate();
        } catch (...) {
            systemLog(QStringLiteral("Exception raised during post merge checks: %1")
                          .arg(describeException(std::current_exception())));
        }
    }
    // Runs once for each class, after the objects' own updates, however many objects of that class
    // were merged.
    for (const LKManagedObjectClass *cls : std::as_const(classes))
        cls->performPostMergeUpdateInManagedObjectContext(&main);
}

void LKLibrary::reindexObjects(const QSet<ManagedObject *> &objects)
{
    LKManagedObjectContext &main = *managedObjectContext();
    UndoRegistrationOff off(main);
    // Sets, so shared work is done once: ten merged children of one parent add that parent a
    // single time.
    QSet<LKManagedObject *> toReindex;
    QSet<const LKManagedObjectClass *> parentlessClasses;
    for (ManagedObject *object : objects) {
        auto *libraryObject = dynamic_cast<LKManagedObject *>(object);
        if (!libraryObject || !isLive(object))
            continue;
        toReindex.insert(libraryObject);
        LKManagedObject *parent = libraryObject->parentForIndexing();
        // A parent that is no longer live counts as none. The class is then asked whether its
        // parentless instances need indexing, and is noted once for all of them.
        if (parent && isLive(parent)) {
            toReindex.insert(parent);
        } else if (const LKManagedObjectClass *cls = libraryObject->objectClass();
                   cls && cls->reindexParentlessInstances()) {
            parentlessClasses.insert(cls);
        }
    }
    // Indexing starts only after the collecting is complete, so a parent that was itself merged is
    // not indexed twice.
    for (LKManagedObject *object : std::as_const(toReindex))
        object->reindexChildren();
    for (const LKManagedObjectClass *cls : std::as_const(parentlessClasses))
        cls->reindexParentlessInstancesInManagedObjectContext(&main);
}

} // namespace lk
