#pragma once

#include "objectstore/ObjectID.h"

#include <QMutex>
#include <QSet>
#include <QString>

namespace lk {

class Environment;

// Remembers the objects that the synchronisation run deleted while applying
// remote changes, so that the change recorder, when the deletion reaches a
// recording context, does not publish it again as a local change. An id
// stays until the recorder has seen it; nothing is persisted.
//
// One per sync environment (the program has one per process); every access
// to the set holds one lock, so the run's thread may add while another
// thread's save tests and removes.
//
// Objects are named by their object ids, kept in their URI form
// ("x-lkstore://<store identifier>/Entity/p<n>"): that names one row of one
// store file for the file's life, even when the run's context and the
// recording context reach the file through different coordinators. Null ids
// are ignored.
class QSXChangeIntegrityStoreManager
{
public:
    QSXChangeIntegrityStoreManager() = default;
    QSXChangeIntegrityStoreManager(const QSXChangeIntegrityStoreManager &) = delete;
    QSXChangeIntegrityStoreManager &operator=(const QSXChangeIntegrityStoreManager &) = delete;

    // The store of the environment's sync environment.
    static QSXChangeIntegrityStoreManager &sharedChangeIntegrityStoreManager(Environment &environment);

    void addObjectIDToDeletionIntegrityStore(const ObjectID &objectID);
    void removeObjectIDFromDeletionIntegrityStore(const ObjectID &objectID);
    bool containsDeletionRecordForObjectID(const ObjectID &objectID) const;

    int deletionRecordCount() const;

private:
    mutable QMutex m_deletionLock;
    QSet<QString> m_deletionSet;
};

} // namespace lk
