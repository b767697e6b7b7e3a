#include "objectstore/PersistentStore.h"

namespace lk {

PersistentStore::PersistentStore(std::shared_ptr<const ManagedObjectModel> model, QString identifier)
    : m_model(std::move(model)), m_identifier(std::move(identifier))
{
}

PersistentStore::~PersistentStore() = default;

qint64 PersistentStore::countRowsMatchingPredicate(const StoreFetchRequest &, Error *)
{
    return CannotCount;
}

QVariantMap PersistentStore::metadata() const
{
    return {{QStringLiteral("modelVersion"), m_model->versionIdentifier()},
            {QStringLiteral("modelName"), m_model->name()},
            {QStringLiteral("storeIdentifier"), m_identifier}};
}

QByteArray PersistentStore::loadExternalData(const ExternalDataReference &) const
{
    return {};
}

} // namespace lk
