#include "sync/core/QSXDocumentSyncManagerBase.h"

#include "foundation/Environment.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

namespace lk {

const QString QSXDocumentSyncManagerBase::UnsynchronizedSyncChangesFileName =
    QStringLiteral("UnsynchronizedSyncChanges.syncchg");
const QString QSXDocumentSyncManagerBase::SyncChangeModelName = QStringLiteral("QSXSyncChange");

namespace {
void log(Environment &environment, int level, const char *method, const QString &message)
{
    QSXLog::logWithVerbosity(SyncEnvironment::of(environment), level,
                             QSXLog::lineFromMethod(method, message));
}
} // namespace

QSXDocumentSyncManagerBase::QSXDocumentSyncManagerBase(const QString &helperFileDirectory,
                                                       Environment *environment)
    : m_helperFileDirectory(helperFileDirectory),
      m_environment(environment ? environment : &Environment::current())
{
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
        if (error)
            *error = coreDataFactory()->mostRecentError();
        return false;
    }
    m_syncChangesMocs[documentMoc].recordsBeforeSave.clear();
    m_syncChangesMocs[documentMoc].recordsByMaker.clear();
    log(*m_environment, 20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager will save Sync Changes context"));
    Error saveError;
    if (!syncChangesMoc->save(&saveError)) {
        log(*m_environment, 1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager failed to save Sync Changes context with error: %1")
                .arg(saveError.toString()));
        log(*m_environment, 1, "QSXDocumentSyncManager synchronizedMOCDidSave",
            QStringLiteral("Sync Manager cannot continue processing any further, so bailing"));
        if (error)
            *error = saveError;
        return false;
    }
    log(*m_environment, 20, "QSXDocumentSyncManager synchronizedMOCDidSave",
        QStringLiteral("Sync Manager saved Sync Changes context successfully"));
    if (error)
        *error = Error();
    return true;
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
