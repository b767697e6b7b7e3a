#pragma once

#include "objectstore/ObjectID.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

#include <functional>
#include <memory>

namespace lk {

class EntityDescription;
class PersistentStore;
struct Notification;
struct SavedRows;
struct StoreRow;

// What a merge brought in from another context's save, for observers of the
// merge's objects-did-change that keep something derived from rows this
// context never made into objects (such as a list of keys in order): every
// object of this context's stores that the save inserted, updated or
// deleted, registered here or not, and the row it wrote for each updated
// one. The merge's objects-did-change carries it under
// ManagedObjectContext::MergedSaveKey when the save handed over its rows
// (a save of a context on the same coordinator does); without it an
// observer knows only the objects registered here. Read-only, shared.
class MergedSave
{
public:
    // `stores`: the merging context's; rows of other stores are left out.
    MergedSave(QList<ObjectID> inserted, QList<ObjectID> deleted, std::shared_ptr<const SavedRows> rows,
               QList<PersistentStore *> stores);
    ~MergedSave();

    // The merged save of a merge's objects-did-change, or null.
    static std::shared_ptr<const MergedSave> fromNotification(const Notification &objectsDidChange);

    const QList<ObjectID> &insertedObjectIDs() const { return m_inserted; }
    const QList<ObjectID> &deletedObjectIDs() const { return m_deleted; }
    using UpdatedRow = std::function<void(const ObjectID &, const StoreRow &, const QStringList &changedKeys)>;
    // Each updated object of `entity` or an entity below it, in the order
    // of the save, with the row the save wrote (attributes by slot, to-one
    // keys by slot) and the keys it changed (empty when unknown).
    void forEachUpdatedRow(const EntityDescription *entity, const UpdatedRow &row) const;

private:
    QList<ObjectID> m_inserted;
    QList<ObjectID> m_deleted;
    std::shared_ptr<const SavedRows> m_rows;
    QList<PersistentStore *> m_stores;
};

} // namespace lk

Q_DECLARE_METATYPE(std::shared_ptr<const lk::MergedSave>)
