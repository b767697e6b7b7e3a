// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKNoteFacet;

namespace generated {

class LKNoteFacetRole : public lk::LKManagedObject
{
public:
    explicit LKNoteFacetRole(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString LowercaseTitleKey;
    static const QString UserCreatedKey;
    static const QString CreationDateKey;
    static const QString NoteFacetsKey;

    QString lowercaseTitle() const;
    void setLowercaseTitle(const QString &value);
    bool userCreated() const;
    void setUserCreated(bool value);
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);

    // In no particular order.
    QList<lk::LKNoteFacet *> noteFacets() const;
    void setNoteFacets(const QList<lk::LKNoteFacet *> &value);
    void addNoteFacetsObject(lk::LKNoteFacet *value);
    void removeNoteFacetsObject(lk::LKNoteFacet *value);

    // Registers lk::LKNoteFacetRole with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
