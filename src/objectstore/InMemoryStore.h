#pragma once

#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QSet>

namespace lk {

// Keeps objects in memory only: nothing it holds ever reaches a file. The
// library puts the standard smart cases here.
class InMemoryStore : public PersistentStore
{
public:
    explicit InMemoryStore(std::shared_ptr<const ManagedObjectModel> model);

    QString type() const override { return QStringLiteral("InMemory"); }
    qint64 allocateKeys(const EntityDescription *root, qint64 count) override;
    StoreFetchResult fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *error) override;
    qint64 countRows(const StoreFetchRequest &request, Error *error) override;
    bool loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error) override;
    bool loadToMany(const EntityDescription *entity, qint64 key, const RelationshipDescription *relationship,
                    const RowSink &sink, Error *error) override;
    bool save(const StoreSaveRequest &request, Error *error) override;

private:
    struct Record
    {
        StoreRow row;
        std::vector<QSet<qint64>> toMany; // by relationship slot
    };
    using Table = QHash<qint64, Record>;

    Record recordOf(const ManagedObject *object) const;

    QHash<const EntityDescription *, Table> m_tables; // by root entity
    QHash<const EntityDescription *, qint64> m_nextKeys;
};

} // namespace lk
