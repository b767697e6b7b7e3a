/*
 * Supplies the answers of a store that has no better way of its own: counting declines, external
 * data comes back empty, and lookups by key read the whole entity through the subclass's fetchRows
 * and filter in memory. fetchRowsLinkedTo goes through fetchRowsWithKeys, so overriding the latter
 * changes both.
 */
#include "objectstore/PersistentStore.h"

#include "objectstore/RelationshipDescription.h"

#include <unordered_set>

namespace lk {

PersistentStore::PersistentStore(std::shared_ptr<const ManagedObjectModel> model, QString identifier)
    : m_model(std::move(model)), m_identifier(std::move(identifier))
{
}

PersistentStore::~PersistentStore() = default;

qint64 PersistentStore::countRowsMatchingPredicate(const StoreFetchRequest &, Error *)
{
    // Negative, so it cannot be mistaken for a number of rows; the error stays untouched because
    // declining is not a failure.
    return CannotCount;
}

std::optional<QHash<qint64, quint64>> PersistentStore::countRowsGroupedByToOne(const StoreFetchRequest &,
                                                                              const RelationshipDescription *,
                                                                              Error *,
                                                                              const std::function<bool()> &)
{
    return std::nullopt;
}

bool PersistentStore::fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                                        const std::vector<qint64> &keys, const RowSink &sink, Error *error)
{
    // A set makes the test one lookup per row however many keys are wanted, and a key listed twice
    // still yields its row once.
    const std::unordered_set<qint64> wanted(keys.begin(), keys.end());
    const size_t slot = toOne ? size_t(toOne->slot()) : 0;
    StoreFetchRequest request;
    request.entity = entity;
    return fetchRows(
               request,
               [&](StoreRow &&row) {
                   // A row with too few toOneKeys counts as unlinked: slot 2 in a row holding two
                   // keys gives 0, which passes only if 0 is among the wanted keys.
                   const qint64 key = toOne ? (slot < row.toOneKeys.size() ? row.toOneKeys[slot] : 0) : row.key;
                   if (wanted.count(key))
                       sink(std::move(row));
               },
               error)
        .ok;
}

bool PersistentStore::fetchRowsLinkedTo(const EntityDescription *entity, const RelationshipDescription *toOne,
                                        const std::vector<qint64> &keys, const KnownRow &, const RowSink &sink,
                                        Error *error)
{
    return fetchRowsWithKeys(entity, toOne, keys, sink, error);
}

QVariantMap PersistentStore::metadata() const
{
    return {{QStringLiteral("modelVersion"), m_model->versionIdentifier()},
            {QStringLiteral("modelVersionOrder"), m_model->versionOrder()},
            {QStringLiteral("modelName"), m_model->name()},
            {QStringLiteral("storeIdentifier"), m_identifier}};
}

QByteArray PersistentStore::loadExternalData(const ExternalDataReference &) const
{
    return {};
}

} // namespace lk
