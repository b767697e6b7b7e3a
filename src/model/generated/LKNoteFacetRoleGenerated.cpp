// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteFacetRoleGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKNoteFacetRole::EntityName = QStringLiteral("LKNoteFacetRole");
const QString LKNoteFacetRole::LowercaseTitleKey = QStringLiteral("lowercaseTitle");
const QString LKNoteFacetRole::UserCreatedKey = QStringLiteral("userCreated");
const QString LKNoteFacetRole::CreationDateKey = QStringLiteral("creationDate");
const QString LKNoteFacetRole::NoteFacetsKey = QStringLiteral("noteFacets");

QString LKNoteFacetRole::lowercaseTitle() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LowercaseTitleKey));
    return value.toString();
}

void LKNoteFacetRole::setLowercaseTitle(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LowercaseTitleKey), QVariant(value));
}

bool LKNoteFacetRole::userCreated() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), UserCreatedKey));
    return value.toBool();
}

void LKNoteFacetRole::setUserCreated(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), UserCreatedKey), QVariant(value));
}

QDateTime LKNoteFacetRole::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKNoteFacetRole::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QList<lk::LKNoteFacet *> LKNoteFacetRole::noteFacets() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), NoteFacetsKey));
    QList<lk::LKNoteFacet *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKNoteFacet>(member))
            result.append(typed);
    return result;
}

void LKNoteFacetRole::setNoteFacets(const QList<lk::LKNoteFacet *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteFacet *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), NoteFacetsKey), members);
}

void LKNoteFacetRole::addNoteFacetsObject(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), NoteFacetsKey), value);
}

void LKNoteFacetRole::removeNoteFacetsObject(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), NoteFacetsKey), value);
}

void LKNoteFacetRole::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteFacetRole>(EntityName);
}

} // namespace lk::generated
