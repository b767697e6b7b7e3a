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

#include <QDebug>
#include <QFile>

namespace lk {

const QString QSXDocumentSyncManagerBase::UnsynchronizedSyncChangesFileName =
    QStringLiteral("UnsynchronizedSyncChanges.syncchg");
const QString QSXDocumentSyncManagerBase::SyncChangeModelName = QStringLiteral("QSXSyncChange");
const QString QSXDocumentSyncManagerBase::SetAsideSyncChangesFileName =
    QStringLiteral("SetAsideSyncChanges.log");

namespace {
void log(Environment &environment, int level, const char *method, const QString &message)
{
    QSXLog::logWithVerbosity(SyncEnvironment::of(environment), level,
                             QSXLog::lineFromMethod(method, message));
}

// The pending records a failed save's error names: the objects of the
// error, or of each error it bundles.
QList<ManagedObject *> recordsNamedBy(const Error &error, const ManagedObjectContext &syncChangesMoc)
{
    QList<Error> errors{error};
    if (error.domain() == ManagedObjectContext::ErrorDomain &&
        error.code() == ManagedObjectContext::ValidationMultipleErrorsError) {
        errors.clear();
        for (const QVariant &detail : error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList())
            errors.append(detail.value<Error>());
    }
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
    QDebug(&text).nospace() << value;
    return text;
}
} // namespace

QSXDocumentSyncManagerBase::QSXDocumentSyncManagerBase(const QString &helperFileDirectory,
                                                       Environment *environment)
    : m_helperFileDirectory(helperFileDirectory), m_environment(environment)
{
    if (!m_environment)
        throw InvalidArgumentException(QStringLiteral("a document sync manager needs an environment"));
}

QSXDocumentSyncManagerBase::~QSXDocumentSyncManagerBase()
{
    const QSet<QSXSynchronizedManagedObjectContext *> attached = m_attached;
    for (QSXSynchronizedManagedObjectContext *context : attached)
        context->m_documentSyncManager = nullptr;
    m_attached.clear();
}

QString QSXDocumentSyncManagerBase::unsynchronizedSyncChangesStorePath() const
{
    return m_helperFileDirectory + QLatin1Char('/') + UnsynchronizedSyncChangesFileName;
}

QString QSXDocumentSyncManagerBase::setAsideSyncChangesPath() const
{
    return m_helperFileDirectory + QLatin1Char('/') + SetAsideSyncChangesFileName;
}

QSCoreDataFactory *QSXDocumentSyncManagerBase::coreDataFactory()
{
    if (!m_coreDataFactory) {
        log(*m_environment, 100, "QSXDocumentSyncManager coreDataFactory",
            QStringLiteral("Creating Core Data Factory (QSCoreDataFactory)"));
        QSXSyncChange::registerEntityClasses();
        m_coreDataFactory = std::make_unique<QSCoreDataFactory>(SyncChangeModelName, m_environment);
        m_coreDataFactory->setDelegate(this);
        m_coreDataFactory->setPersistentStoreType(QSCoreDataFactory::SQLiteStoreType);
        m_coreDataFactory->setPersistentStoreDataPath(unsynchronizedSyncChangesStorePath());
    }
    return m_coreDataFactory.get();
}

void QSXDocumentSyncManagerBase::releaseSyncChangesStore()
{
    m_syncChangesMocs.clear();
    m_coreDataFactory.reset();
}

ManagedObjectContext *
QSXDocumentSyncManagerBase::syncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc)
{
    if (!documentMoc)
        return nullptr;
    const auto found = m_syncChangesMocs.constFind(documentMoc);
    if (found != m_syncChangesMocs.cend())
        return found->syncChangesMoc.get();
    log(*m_environment, 1, "QSXDocumentSyncManager syncChangesMocForDocumentMoc",
        QStringLiteral(
            "SyncChanges MOC was requested for a managed object context that hasn't yet been added, so "
            "adding it before proceeding"));
    return addSyncChangesMocForDocumentMoc(documentMoc);
}

ManagedObjectContext *
QSXDocumentSyncManagerBase::addSyncChangesMocForDocumentMoc(QSXSynchronizedManagedObjectContext *documentMoc)
{
    if (!documentMoc)
        return nullptr;
    const auto found = m_syncChangesMocs.constFind(documentMoc);
    if (found != m_syncChangesMocs.cend())
        return found->syncChangesMoc.get();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = coreDataFactory()->persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    documentMoc->setDocumentSyncManager(this);
    Entry entry;
    entry.syncChangesMoc = std::make_shared<ManagedObjectContext>(std::move(coordinator), m_environment);
    ManagedObjectContext *context = entry.syncChangesMoc.get();
    m_syncChangesMocs.insert(documentMoc, std::move(entry));
    return context;
}

void QSXDocumentSyncManagerBase::synchronizedMOCWillSave(QSXSynchronizedManagedObjectContext *documentMoc)
{
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found == m_syncChangesMocs.end())
        return;
    const QList<ManagedObject *> pending = found->syncChangesMoc->insertedObjects();
    found->recordsBeforeSave = QSet<ManagedObject *>(pending.begin(), pending.end());
    found->recordsByMaker.clear();
}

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
    const QList<ManagedObject *> records = found->recordsByMaker.take(maker);
    for (ManagedObject *record : records)
        found->syncChangesMoc->deleteObject(record);
}

bool QSXDocumentSyncManagerBase::synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                                        Error *error)
{
    log(*m_environment, 10, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("MOC saved, so beginning post-save processing"));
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
    m_syncChangesMocs[documentMoc].recordsBeforeSave.clear();
    m_syncChangesMocs[documentMoc].recordsByMaker.clear();
    log(*m_environment, 20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager will save Sync Changes context"));
    Error saveError;
    int setAsideCount = 0;
    const bool stored = saveSyncChanges(*syncChangesMoc, &saveError, &setAsideCount);
    if (!stored) {
        log(*m_environment, 1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager failed to save Sync Changes context with error: %1")
                .arg(saveError.toString()));
        log(*m_environment, 1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager cannot continue processing any further, so bailing"));
        systemLog(
            QStringLiteral("The records of saved changes could not be stored in \u201c%1\u201d; they are "
                           "kept and stored with the next save: %2")
                .arg(unsynchronizedSyncChangesStorePath(), saveError.toString()));
    }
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
    log(*m_environment, 20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager saved Sync Changes context successfully"));
    if (error)
        *error = Error();
    return true;
}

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
            setAside(record, error);
            syncChangesMoc.deleteObject(record);
            ++*setAsideCount;
        }
        syncChangesMoc.processPendingChanges();
    }
}

void QSXDocumentSyncManagerBase::setAside(ManagedObject *object, const Error &why)
{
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
    log(*m_environment, 1, "QSXDocumentSyncManager synchronizedMOCFailedToSave",
        QStringLiteral("Synchronized context failed to save with error: %1").arg(error.toString()));
    auto found = m_syncChangesMocs.find(documentMoc);
    if (found == m_syncChangesMocs.end())
        return;
    ManagedObjectContext &syncChangesMoc = *found->syncChangesMoc;
    for (ManagedObject *record : syncChangesMoc.insertedObjects()) {
        if (!found->recordsBeforeSave.contains(record))
            syncChangesMoc.deleteObject(record);
    }
    syncChangesMoc.processPendingChanges();
    found->recordsBeforeSave.clear();
    found->recordsByMaker.clear();
}

void QSXDocumentSyncManagerBase::coreDataFactoryEncounteredError(QSCoreDataFactory *, const Error &error)
{
    log(*m_environment, 1, "QSXDocumentSyncManager coreDataFactoryEncounteredError",
        QStringLiteral("Sync changes store failed: %1").arg(error.toString()));
}

void QSXDocumentSyncManagerBase::documentMocDetached(QSXSynchronizedManagedObjectContext *documentMoc)
{
    m_attached.remove(documentMoc);
}

} // namespace lk
