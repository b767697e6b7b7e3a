/*
 * Carries the results of one merge to observers as a shared pointer inside a notification's user
 * info. Rows are filtered only when they are walked, by entity and by the stores given at
 * construction.
 */
#include "objectstore/MergedSave.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/internal/ContextSaver.h"

namespace lk {

MergedSave::MergedSave(QList<ObjectID> inserted, QList<ObjectID> deleted, std::shared_ptr<const SavedRows> rows,
                       QList<PersistentStore *> stores)
    : m_inserted(std::move(inserted)), m_deleted(std::move(deleted)), m_rows(std::move(rows)),
      m_stores(std::move(stores))
{
}

MergedSave::~MergedSave() = default;

std::shared_ptr<const MergedSave> MergedSave::fromNotification(const Notification &objectsDidChange)
{
    // A missing key, or a value of another type, comes out of value() as a null pointer.
    return objectsDidChange.userInfo.value(ManagedObjectContext::MergedSaveKey)
        .value<std::shared_ptr<const MergedSave>>();
}

void MergedSave::forEachUpdatedRow(const EntityDescription *entity, const UpdatedRow &row) const
{
    if (!entity || !m_rows)
        return;
    for (const SavedRows::Row &saved : m_rows->rows) {
        const EntityDescription *of = saved.row.entity;
        // Only rows are filtered by store here; the inserted and deleted lists are returned as
        // they were given.
        if (!of || !of->isKindOfEntity(entity) || !m_stores.contains(saved.id.persistentStore()))
            continue;
        row(saved.id, saved.row, saved.changedKeys);
    }
}

} // namespace lk
