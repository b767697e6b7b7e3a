/*
 * Keeps a set of object URIs behind one mutex, with calls to add, remove, test and count them. The
 * URI string is built before the lock is taken, so the lock covers only the set operation.
 */
#include "sync/core/QSXChangeIntegrityStoreManager.h"

#include "sync/core/SyncEnvironment.h"

namespace lk {

QSXChangeIntegrityStoreManager &
QSXChangeIntegrityStoreManager::sharedChangeIntegrityStoreManager(Environment &environment)
{
    return SyncEnvironment::of(environment).changeIntegrityStore();
}

void QSXChangeIntegrityStoreManager::addObjectIDToDeletionIntegrityStore(const ObjectID &objectID)
{
    if (objectID.isNull())
        return;
    const QString key = objectID.uriRepresentation();
    QMutexLocker lock(&m_deletionLock);
    // The set holds a URI once: adding the same object twice leaves a count of 1, and a single
    // removal clears it.
    m_deletionSet.insert(key);
}

void QSXChangeIntegrityStoreManager::removeObjectIDFromDeletionIntegrityStore(const ObjectID &objectID)
{
    const QString key = objectID.uriRepresentation();
    QMutexLocker lock(&m_deletionLock);
    m_deletionSet.remove(key);
}

bool QSXChangeIntegrityStoreManager::containsDeletionRecordForObjectID(const ObjectID &objectID) const
{
    if (objectID.isNull())
        return false;
    const QString key = objectID.uriRepresentation();
    QMutexLocker lock(&m_deletionLock);
    return m_deletionSet.contains(key);
}

int QSXChangeIntegrityStoreManager::deletionRecordCount() const
{
    QMutexLocker lock(&m_deletionLock);
    return int(m_deletionSet.size());
}

} // namespace lk
