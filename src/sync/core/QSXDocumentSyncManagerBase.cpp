/*
 * Stores the change records made while document contexts save, and hands the stored file over to a
 * synchronisation. A document save opens a bracket in synchronizedMOCWillSave and closes it in
 * either synchronizedMOCDidSave, which stores the records, or synchronizedMOCFailedToSave, which
 * drops the new ones. The hand-over waits until no other thread has a bracket open, stores what is
 * still pending, closes the store, renames its file and opens a new one. The recursive m_saveMutex
 * and the per-thread bracket counts tie the two sides together.
 */
#include "sync/core/QSXDocumentSyncManagerBase.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

#include "objectstore/FetchRequest.h"
#include "sync/core/QSXUtilities.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>

namespace lk {

const QString QSXDocumentSyncManagerBase::UnsynchronizedSyncChangesFileName =
    QStringLiteral("UnsynchronizedSyncChanges.syncchg");
const QString QSXDocumentSyncManagerBase::SyncChangeModelName = QStringLiteral("QSXSyncChange");
const QString QSXDocumentSyncManagerBase::SetAsideSyncChangesFileName =
    QStringLiteral("SetAsideSyncChanges.log");
// The hand-over looks for a file of this name to detect an unfinished earlier run, so changing the
// name would leave such a file and its records unnoticed.
const QString QSXDocumentSyncManagerBase::SyncChangesBeingSynchronizedFileName =
    QStringLiteral("SyncChangesBeingSynchronized.syncchg");

namespace {
// Checks the pointer inside the constructor's initialiser list, because the log member is
// initialised from *m_environment before the constructor body could test anything.
Environment &required(Environment *environment)
{
    if (!environment)
        throw InvalidArgumentException(QStringLiteral("a document sync manager needs an environment"));
    return *environment;
}

// The pending records a failed save's error names: the objects of the
// error, or of each error it bundles.
QList<ManagedObject *> recordsNamedBy(const Error &error, const ManagedObjectContext &syncChangesMoc)
{
    // A plain error is examined by itself. An error that bundles several is replaced by its
    // details, so a save refused for three records yields three errors to search.
    QList<Error> errors{error};
    if (error.domain() == ManagedObjectContext::ErrorDomain &&
        error.code() == ManagedObjectContext::ValidationMultipleErrorsError) {
        errors.clear();
        for (const QVariant &detail : error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList())
            errors.append(detail.value<Error>());
    }
    // Only records still waiting to be inserted qualify, and each is listed once even if several
    // errors name it. An empty result tells saveSyncChanges that dropping records cannot cure the
    // failure.
    const QList<ManagedObject *> pending = syncChangesMoc.insertedObjects();
    QList<ManagedObject *> named;
    for (const Error &each : std::as_const(errors)) {
        auto *object = dynamic_cast<ManagedObject *>(
            objectFromVariant(each.userInfoValue(ManagedObjectContext::ValidationObjectErrorKey)));
        if (object && pending.contains(object) && !named.contains(object))
            named.append(object);
    }
    return named;
}

QString describeValue(const QVariant &value)
{
    QString text;
    // The temporary QDebug writes into text and is destroyed at the end of this statement, which
    // flushes it, so text is complete when it is returned.
    QDebug(&text).nospace() << value;
    return text;
}
} // namespace

// The initialisers depend on the order in which the members are declared: m_environment has to be
// set before log, which reads it.
QSXDocumentSyncManagerBase::QSXDocumentSyncManagerBase(const QString &helperFileDirectory,
                                                       Environment *environment)
    : m_helperFileDirectory(helperFileDirectory), m_environment(&required(environment)),
      log(SyncEnvironment::of(*m_environment))
{
}

QSXDocumentSyncManagerBase::~QSXDocumentSyncManagerBase()
{
    // Clears the back pointer of each context directly, so that none of them is left referring to
    // a destroyed manager. The loop runs over a copy and does not depend on m_attached staying
    // unchanged.
    const QSet<QSXSynchronizedManagedObjectContext *> attached = m_attached;
    for (QSXSynchronizedManagedObjectContext *context : attached)
        context->m_documentSyncManager = nullptr;
    m_attached.clear();
}

QString QSXDocumentSyncManagerBase::unsynchronizedSyncChangesStorePath() const
{
    return m_helperFileDirectory + QLatin1Char('/') + UnsynchronizedSyncChangesFileName;
}

QString QSXDocumentSyncManagerBase::syncChangesBeingSynchronizedStorePath() const
{
    return m_helperFileDirectory + QLatin1Char('/') + SyncChangesBeingSynchronizedFileName;
}

QString QSXDocumentSyncManagerBase::setAsideSyncChangesPath() const
{
    return m_helperFileDirectory + QLatin1Char('/') + SetAsideSyncChangesFileName;
}

// The store path is fixed when the factory is made, so a helper folder set later has no effect
// until releaseSyncChangesStore drops the factory and the next call builds another.
QSCoreDataFactory *QSXDocumentSyncManagerBase::coreDataFactory()
{
    if (!m_coreDataFactory) {
        log(100, "QSXDocumentSyncManager coreDataFactory",
            QStringLiteral("Creating Core Data Factory (QSCoreDataFactory)"));
        // The entity classes are registered before the factory exists, so they are known by the
        // time it is asked for a coordinator and records are created.
        QSXSyncChange::registerEntityClasses();
        m_coreDataFactory = std::make_unique<QSCoreDataFactory>(SyncChangeModelName, m_environment);
        m_coreDataFactory->setDelegate(this);
        m_coreDataFactory->setPersistentStoreType(QSCoreDataFactory::SQLiteStoreType);
        m_coreDataFactory->setPersistentStoreDataPath(unsynchronizedSyncChangesStorePath());
    }
    return m_coreDataFactory.get();
}

// Drops the contexts before the factory whose coordinator they share. Record pointers held in the
// entries go with them, so a caller that wants to keep pending records must save them first.
// Taking the lock again is fine when the hand-over already holds it, as the mutex is recursive.
void QSXDocumentSyncManagerBase::releaseSyncChangesStore()
{
    std::lock_guard lock(m_saveMutex);
    m_syncChangesMocs.clear();
    m_coreDataFactory.reset();
}

ManagedObjectContext *
QSXDocumentSyncManagerBase::syncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc)
{
    if (!documentMoc)
        return nullptr;
    std::lock_guard lock(m_saveMutex);
    const auto found = m_syncChangesMocs.constFind(documentMoc);
    if (found != m_syncChangesMocs.cend())
        return found->syncChangesMoc.get();
    log(1, "QSXDocumentSyncManager syncChangesMocForDocumentMoc",
        QStringLiteral(
            "SyncChanges MOC was requested for a managed object context that hasn't yet been added, so "
            "adding it before proceeding"));
    // The mutex is taken a second time inside this call, which the recursive type permits, so the
    // lookup and the insertion form one step for other threads.
    return addSyncChangesMocForDocumentMoc(documentMoc);
}

ManagedObjectContext *
QSXDocumentSyncManagerBase::addSyncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc)
{
    if (!documentMoc)
        return nullptr;
    std::lock_guard lock(m_saveMutex);
    const auto found = m_syncChangesMocs.constFind(documentMoc);
    // Adding a context twice returns the existing sync-changes context, with its pending records
    // untouched.
    if (found != m_syncChangesMocs.cend())
        return found->syncChangesMoc.get();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = coreDataFactory()->persistentStoreCoordinator();
    // Without a coordinator nothing has been changed yet: no entry is made and the document
    // context is not attached, so a later call can try again. Callers read the cause from the
    // factory's mostRecentError.
    if (!coordinator)
        return nullptr;
    documentMoc->setDocumentSyncManager(this);
    Entry entry;
    entry.syncChangesMoc = std::make_shared<ManagedObjectContext>(std::move(coordinator), m_environment);
    // The raw pointer is taken before the entry is moved into the table. Moving the shared pointer
    // does not move the context, so the address stays valid while the entry exists.
    ManagedObjectContext *context = entry.syncChangesMoc.get();
    m_syncChangesMocs.insert(documentMoc, std::move(entry));
    return context;
}

void QSXDocumentSyncManagerBase::synchronizedMOCWillSave(QSXSynchronizedManagedObjectContext *documentMoc)
{
    {
        // A hand-over in progress finishes before this save records anything.
        std::lock_guard lock(m_saveMutex);
        // Counted before the table lookup, so a context without an entry opens a bracket too; both
        // closing calls end one regardless. Nested saves on one thread count up, for example to 2,
        // and the thread is free again only after two ends.
        ++m_openSaveBrackets[QThread::currentThreadId()];
    }
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found == m_syncChangesMocs.end())
        return;
    // Takes a snapshot of records left over from earlier saves. With 3 left over and 2 made during
    // this save, a failure deletes the 2 that are not in the snapshot and keeps the 3.
    const QList<ManagedObject *> pending = found->syncChangesMoc->insertedObjects();
    found->recordsBeforeSave = QSet<ManagedObject *>(pending.begin(), pending.end());
    found->recordsByMaker.clear();
}

// Without an entry for the document context the call does nothing. Otherwise the record is filed
// under its maker, in the order of the calls, for discardSyncChangesMadeInThisSave to find.
void QSXDocumentSyncManagerBase::syncChangeMade(QSXSynchronizedManagedObjectContext *documentMoc,
                                                const ManagedObject *maker, ManagedObject *record)
{
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found != m_syncChangesMocs.end())
        found->recordsByMaker[maker].append(record);
}

void QSXDocumentSyncManagerBase::discardSyncChangesMadeInThisSave(
    QSXSynchronizedManagedObjectContext *documentMoc, const ManagedObject *maker)
{
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found == m_syncChangesMocs.end())
        return;
    // Taking the list also removes it from the table, so records made afterwards start a new list
    // and no record is deleted twice. A maker without records yields an empty list.
    const QList<ManagedObject *> records = found->recordsByMaker.take(maker);
    for (ManagedObject *record : records)
        found->syncChangesMoc->deleteObject(record);
}

bool QSXDocumentSyncManagerBase::synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                                        Error *error)
{
    // Ends the bracket on every way out, including the early returns. A bracket left open would
    // keep a hand-over on another thread waiting. It ends only after the records have been saved
    // or the attempt has failed.
    struct BracketEnd
    {
        QSXDocumentSyncManagerBase *manager;
        ~BracketEnd() { manager->saveBracketEnded(); }
    } bracketEnd{this};
    log(10, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("MOC saved, so beginning post-save processing"));
    // Creates the context if the save made no records and none existed, so a null result means the
    // store could not be opened rather than that there was nothing to save.
    ManagedObjectContext *syncChangesMoc = syncChangesMocForDocumentMoc(documentMoc);
    if (!syncChangesMoc) {
        const Error openError = coreDataFactory()->mostRecentError();
        systemLog(QStringLiteral("The records of saved changes could not be stored: the store \u201c%1\u201d "
                                 "cannot be opened: %2")
                      .arg(unsynchronizedSyncChangesStorePath(), openError.toString()));
        if (error)
            *error = QSXError::errorWithCode(SyncEnvironment::of(*m_environment),
                                             QSXError::SyncChangesContextSaveError, openError,
                                             "QSXDocumentSyncManager synchronizedMOCDidSave");
        return false;
    }
    // The document save has succeeded, so its records no longer depend on it. If storing them
    // fails below, they stay pending and the next synchronizedMOCWillSave counts them among the
    // earlier ones.
    m_syncChangesMocs[documentMoc].recordsBeforeSave.clear();
    m_syncChangesMocs[documentMoc].recordsByMaker.clear();
    log(20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager will save Sync Changes context"));
    Error saveError;
    int setAsideCount = 0;
    const bool stored = saveSyncChanges(*syncChangesMoc, &saveError, &setAsideCount);
    if (!stored) {
        log(1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager failed to save Sync Changes context with error: %1")
                .arg(saveError.toString()));
        log(1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager cannot continue processing any further, so bailing"));
        systemLog(
            QStringLiteral("The records of saved changes could not be stored in \u201c%1\u201d; they are "
                           "kept and stored with the next save: %2")
                .arg(unsynchronizedSyncChangesStorePath(), saveError.toString()));
    }
    // Setting records aside counts as a failure for the caller even though the rest were stored.
    // In that case saveError still holds the refusal, because saveSyncChanges does not clear it
    // when a later round succeeds.
    if (!stored || setAsideCount > 0) {
        if (error) {
            *error = QSXError::errorWithCode(SyncEnvironment::of(*m_environment),
                                             QSXError::SyncChangesContextSaveError, saveError,
                                             "QSXDocumentSyncManager synchronizedMOCDidSave");
            if (setAsideCount > 0)
                *error = error->withUserInfoValue(QStringLiteral("NSFilePath"), setAsideSyncChangesPath());
        }
        return false;
    }
    log(20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager saved Sync Changes context successfully"));
    if (error)
        *error = Error();
    return true;
}

// Saves in rounds. With 5 pending records of which the error names 2, the first round sets those 2
// aside and the second stores the other 3; the result is true with a count of 2. An error that
// names no pending record returns false and leaves the remaining records pending.
bool QSXDocumentSyncManagerBase::saveSyncChanges(ManagedObjectContext &syncChangesMoc, Error *storeError,
                                                 int *setAsideCount)
{
    // Every round that fails on named records drops at least one of them,
    // so this ends.
    for (;;) {
        Error error;
        if (syncChangesMoc.save(&error))
            return true;
        if (!error.isNull())
            *storeError = error;
        const QList<ManagedObject *> refused = recordsNamedBy(error, syncChangesMoc);
        if (refused.isEmpty())
            return false;
        for (ManagedObject *record : refused) {
            // The record is described before it is deleted, while its attributes can still be
            // read.
            setAside(record, error);
            syncChangesMoc.deleteObject(record);
            ++*setAsideCount;
        }
        // Lets the context work through the deletions before the next round, which saves again and
        // looks the refused records up among the inserted objects.
        syncChangesMoc.processPendingChanges();
    }
}

void QSXDocumentSyncManagerBase::setAside(ManagedObject *object, const Error &why)
{
    // A pending object of another class has no change type or sync id to report, so it is
    // described by its entity name alone and the attribute lines are left out.
    auto *record = dynamic_cast<QSXSyncChange *>(object);
    const QString summary =
        record ? QStringLiteral("type %1 of %2 %3 (key \u201c%4\u201d)")
                     .arg(record->changeType())
                     .arg(record->objectEntityName(), record->objectSyncID(), record->relevantKey())
               : QStringLiteral("a record of entity %1").arg(object->entity()->name());
    QString block =
        QStringLiteral("%1 set aside: %2\n  error: %3\n")
            .arg(m_environment->clock().now().toUTC().toString(Qt::ISODateWithMs), summary, why.toString());
    if (record) {
        block += QStringLiteral("  attributes: %1\n  relationships: %2\n")
                     .arg(describeValue(record->changedAttributes()),
                          describeValue(record->changedRelationships()));
    }
    QFile file(setAsideSyncChangesPath());
    // The steps stop at the first failure, and flushing is part of the test because buffered text
    // may fail only when it reaches the disk. The extra newline leaves an empty line between
    // blocks. A failed write does not keep the record: the caller drops it anyway, and the system
    // log then holds only the summary.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text) &&
                         file.write(block.toUtf8() + '\n') > 0 && file.flush();
    systemLog(
        QStringLiteral("A change record the store of unsynchronised changes cannot hold was set aside "
                       "so that the others can be stored: %1. %2")
            .arg(summary,
                 written ? QStringLiteral("It is described in \u201c%1\u201d.").arg(setAsideSyncChangesPath())
                         : QStringLiteral("It could not be written to \u201c%1\u201d: %2.")
                               .arg(setAsideSyncChangesPath(), file.errorString())));
}

void QSXDocumentSyncManagerBase::synchronizedMOCFailedToSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                                             const Error &error)
{
    // Ends the bracket on both ways out, as in synchronizedMOCDidSave, so that a failed save also
    // releases a waiting hand-over.
    struct BracketEnd
    {
        QSXDocumentSyncManagerBase *manager;
        ~BracketEnd() { manager->saveBracketEnded(); }
    } bracketEnd{this};
    log(1, "QSXDocumentSyncManager synchronizedMOCFailedToSave",
        QStringLiteral("Synchronized context failed to save with error: %1").arg(error.toString()));
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found == m_syncChangesMocs.end())
        return;
    ManagedObjectContext &syncChangesMoc = *found->syncChangesMoc;
    for (ManagedObject *record : syncChangesMoc.insertedObjects()) {
        // Records from before this save describe changes that were really saved to the document,
        // so they stay pending for the next attempt to store them.
        if (!found->recordsBeforeSave.contains(record))
            syncChangesMoc.deleteObject(record);
    }
    syncChangesMoc.processPendingChanges();
    found->recordsBeforeSave.clear();
    found->recordsByMaker.clear();
}

void QSXDocumentSyncManagerBase::coreDataFactoryEncounteredError(QSCoreDataFactory *, const Error &error)
{
    log(1, "QSXDocumentSyncManager coreDataFactoryEncounteredError",
        QStringLiteral("Sync changes store failed: %1").arg(error.toString()));
}

// Lowers this thread's count and removes the entry at zero, so the table holds only threads with
// an open bracket. Waiters are notified after the lock is released and test the condition again
// themselves.
void QSXDocumentSyncManagerBase::saveBracketEnded()
{
    {
        std::lock_guard lock(m_saveMutex);
        const auto found = m_openSaveBrackets.find(QThread::currentThreadId());
        if (found != m_openSaveBrackets.end() && --found.value() <= 0)
            m_openSaveBrackets.erase(found);
    }
    m_saveBracketsEnded.notify_all();
}

// Must be called with m_saveMutex held, as it walks the bracket table. The calling thread is left
// out because a hand-over started from within its own save would otherwise wait for itself.
bool QSXDocumentSyncManagerBase::otherThreadIsSaving() const
{
    const Qt::HANDLE self = QThread::currentThreadId();
    for (auto it = m_openSaveBrackets.cbegin(); it != m_openSaveBrackets.cend(); ++it) {
        if (it.key() != self && it.value() > 0)
            return true;
    }
    return false;
}

bool QSXDocumentSyncManagerBase::moveSyncChangesStore(const QString &from, const QString &to, Error *error)
{
    // The result is 0 on success; on failure errno carries the reason and is turned into an error
    // that names the source path.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QSXUtilities::fileSystemError(errno, from);
    return false;
}

bool QSXDocumentSyncManagerBase::moveUnsynchronizedSyncChangesToMergeLocation(
    QSXSynchronizedManagedObjectContext *primaryMoc, QString *mergeLocation, Error *error)
{
    const char *method = "QSXDocumentSyncManager moveUnsynchronizedSyncChangesToMergeLocation";
    SyncEnvironment &sync = SyncEnvironment::of(*m_environment);
    mergeLocation->clear();
    std::unique_lock<std::recursive_mutex> lock(m_saveMutex);
    // Waiting gives up one level of the recursive lock so that saving threads can close their
    // brackets. The caller must therefore not hold m_saveMutex already, or those threads could
    // never get in. Once the wait is over the lock is held to the end, which blocks new saves in
    // synchronizedMOCWillSave.
    m_saveBracketsEnded.wait(lock, [this] { return !otherThreadIsSaving(); });

    const QString being = syncChangesBeingSynchronizedStorePath();
    // Tested before anything is moved, because a rename onto this path could replace records that
    // have not been published yet.
    if (QFileInfo::exists(being)) {
        log(100, method,
            QStringLiteral(
                "A SyncChangesBeingSynchronized.syncchg file already exists from a previous failed "
                "sync, so using it for this synchronization process. The most recent local sync "
                "changes won't be synchronized."));
        *mergeLocation = being;
        return true;
    }
    // The wait above ignores this thread's own brackets, so they are checked here. The result is
    // true with an empty merge location, which means there is nothing to publish this time.
    if (m_openSaveBrackets.value(QThread::currentThreadId()) > 0) {
        log(100, method,
            QStringLiteral("A save is still being processed, so its sync changes wait for the next "
                           "synchronization"));
        return true;
    }
    log(100, method, QStringLiteral("Checking if there are local sync changes to merge and push"));
    ManagedObjectContext *changes = syncChangesMocForDocumentMoc(primaryMoc);
    Error fetchError;
    // A context that could not be made is given the count -1, so it shares the failure path of a
    // failed count. Only its error comes from elsewhere, namely the factory.
    const qint64 count =
        changes ? changes->countForFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")), &fetchError)
                : -1;
    if (count < 0) {
        if (!changes)
            fetchError = coreDataFactory()->mostRecentError();
        log(1, method, QStringLiteral("Failed to fetch local sync changes"));
        if (error)
            *error = QSXError::errorWithCode(sync, QSXError::FetchError, fetchError, method);
        return false;
    }
    if (count == 0) {
        log(100, method, QStringLiteral("No local sync changes need to be pushed for this sync operation"));
        return true;
    }
    // Records kept from a save whose sync-changes save failed are stored
    // now: closing the store would otherwise drop them.
    for (auto it = m_syncChangesMocs.begin(); it != m_syncChangesMocs.end(); ++it) {
        if (!it->syncChangesMoc->hasChanges())
            continue;
        Error storeError;
        int setAside = 0;
        if (!saveSyncChanges(*it->syncChangesMoc, &storeError, &setAside)) {
            log(1, method,
                QStringLiteral("Failed to store pending sync changes before moving them: %1")
                    .arg(storeError.toString()));
            if (error)
                *error =
                    QSXError::errorWithCode(sync, QSXError::SyncChangesContextSaveError, storeError, method);
            return false;
        }
    }
    log(100, method, QStringLiteral("Moving UnsynchronizedSyncChanges to SyncChangesBeingSynchronized"));
    // The store is closed before its file is renamed, so that no open connection goes on writing
    // to the file that now belongs to the synchronisation.
    releaseSyncChangesStore();
    Error moveError;
    if (!moveSyncChangesStore(unsynchronizedSyncChangesStorePath(), being, &moveError)) {
        log(1, method,
            QStringLiteral(
                "Failed to move UnsynchronizedSyncChanges.syncchg to SyncChangesBeingSynchronized.syncchg"));
        if (error)
            *error = QSXError::errorWithCode(sync, QSXError::FileManagerError, moveError, method);
        // The file still has its old name at this point and the store is merely closed, so the
        // next request for a sync-changes context opens it again with its records.
        return false;
    }
    log(100, method, QStringLiteral("Re-Creating SyncChangesMOC"));
    // Only the primary context gets a new sync-changes context now. The others get theirs when
    // syncChangesMocForDocumentMoc is next called for them.
    if (!addSyncChangesMocForDocumentMoc(primaryMoc)) {
        log(1, method, QStringLiteral("Failed to create sync changes MOC"));
        // The records are in the handed-over file and are published with it.
        *mergeLocation = being;
        if (error)
            *error = QSXError::errorWithCode(sync, QSXError::SyncChangesContextCreationError, method);
        return false;
    }
    log(100, method, QStringLiteral("Finished creating SyncChangesMOC"));
    *mergeLocation = being;
    return true;
}

// Keeps m_attached free of contexts that have left, since the destructor writes through every
// pointer in it.
void QSXDocumentSyncManagerBase::documentMocDetached(QSXSynchronizedManagedObjectContext *documentMoc)
{
    m_attached.remove(documentMoc);
}

} // namespace lk
