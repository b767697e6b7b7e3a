#include "sync/core/QSXChangeIntegrityStoreManager.h"

#include "sync/core/SyncEnvironment.h"

namespace lk {

QSXChangeIntegrityStoreManager &QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager()
{
    return SyncEnvironment::current().changeIntegrityStore();
}

void QSXChangeIntegrityStoreManager::addObjectIDToDeletionIntegrityStore(const QString &objectID)
{
    QMutexLocker lock(&m_deletionLock);
    m_deletionSet.insert(objectID);
}

void QSXChangeIntegrityStoreManager::removeObjectIDFromDeletionIntegrityStore(const QString &objectID)
{
    QMutexLocker lock(&m_deletionLock);
    m_deletionSet.remove(objectID);
}

bool QSXChangeIntegrityStoreManager::containsDeletionRecordForObjectID(const QString &objectID) const
{
    QMutexLocker lock(&m_deletionLock);
    return m_deletionSet.contains(objectID);
}

int QSXChangeIntegrityStoreManager::deletionRecordCount() const
{
    QMutexLocker lock(&m_deletionLock);
    return int(m_deletionSet.size());
}

} // namespace lk
