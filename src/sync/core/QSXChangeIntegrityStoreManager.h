#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

namespace lk {

// Remembers the objects that the synchronisation run deleted while applying
// remote changes, so that the change recorder, when the deletion reaches a
// recording context, does not publish it again as a local change. An id
// stays until the recorder has seen it; nothing is persisted.
//
// One per sync environment (the program has one per process); every access
// to the set holds one lock, so the run's thread may add while another
// thread's save tests and removes.
//
// Objects are named by their id's URI form ("x-lkstore://<store>/Entity/p<n>"),
// which names one row of one store for the store's life.
class QSXChangeIntegrityStoreManager
{
public:
    QSXChangeIntegrityStoreManager() = default;
    QSXChangeIntegrityStoreManager(const QSXChangeIntegrityStoreManager &) = delete;
    QSXChangeIntegrityStoreManager &operator=(const QSXChangeIntegrityStoreManager &) = delete;

    // The store of the current sync environment.
    static QSXChangeIntegrityStoreManager &sharedChangeIntegrityStoreManager();

    void addObjectIDToDeletionIntegrityStore(const QString &objectID);
    void removeObjectIDFromDeletionIntegrityStore(const QString &objectID);
    bool containsDeletionRecordForObjectID(const QString &objectID) const;

    int deletionRecordCount() const;

private:
    mutable QMutex m_deletionLock;
    QSet<QString> m_deletionSet;
};

} // namespace lk
