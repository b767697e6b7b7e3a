#pragma once

#include "objectstore/EntityDescription.h"
#include "foundation/Error.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace lk {

// A data model: a name, a version identifier and its entities. Models are
// immutable once loaded and shared between coordinators and contexts.
class ManagedObjectModel
{
public:
    ManagedObjectModel(const ManagedObjectModel &) = delete;
    ManagedObjectModel &operator=(const ManagedObjectModel &) = delete;
    ~ManagedObjectModel();

    // Reads a model file (see resources/models/README.md). Null with the
    // error set when the file is missing or malformed.
    static std::shared_ptr<const ManagedObjectModel> fromJsonFile(const QString &path, Error *error = nullptr);
    static std::shared_ptr<const ManagedObjectModel> fromJson(const QByteArray &json, Error *error = nullptr);

    const QString &name() const { return m_name; }
    const QString &versionIdentifier() const { return m_version; }
    // Where this version stands among the model's versions: a later version
    // has a larger order. Stores record it, so that a store written by a
    // newer program is recognised as such and never migrated backwards.
    // The file's "versionOrder", or else the version identifier when it is
    // a whole number, or else 0.
    qint64 versionOrder() const { return m_versionOrder; }
    const std::vector<const EntityDescription *> &entities() const { return m_entityList; }
    const EntityDescription *entityNamed(const QString &name) const { return m_byName.value(name); }

    // Different for every model made in this process, never reused: a cache
    // keyed by it cannot mistake a new model for a freed one at the same
    // address.
    quint64 serial() const { return m_serial; }

    // Error domain and codes of a model that cannot be read.
    static const QString ErrorDomain; // "LKObjectStoreModelErrorDomain"
    enum ErrorCode
    {
        ModelUnavailableError = 0,    // no model at all to open a store with
        MalformedModelError = 1,      // not a model: bad JSON, names, types or inverses
        UnreadableModelFileError = 2, // the file cannot be opened
    };

private:
    friend class ModelLoader;
    ManagedObjectModel();

    quint64 m_serial;
    QString m_name;
    QString m_version;
    qint64 m_versionOrder = 0;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    std::vector<const EntityDescription *> m_entityList;
    QHash<QString, const EntityDescription *> m_byName;
};

} // namespace lk
