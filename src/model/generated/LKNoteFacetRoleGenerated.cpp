// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteFacetRoleGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKNoteFacetRole::EntityName = QStringLiteral("LKNoteFacetRole");
const QString LKNoteFacetRole::LowercaseTitleKey = QStringLiteral("lowercaseTitle");
const QString LKNoteFacetRole::UserCreatedKey = QStringLiteral("userCreated");
const QString LKNoteFacetRole::CreationDateKey = QStringLiteral("creationDate");
const QString LKNoteFacetRole::NoteFacetsKey = QStringLiteral("noteFacets");

QString LKNoteFacetRole::lowercaseTitle() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LowercaseTitleKey));
    return value.toString();
}

void LKNoteFacetRole::setLowercaseTitle(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(LowercaseTitleKey), QVariant(value));
}

bool LKNoteFacetRole::userCreated() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(UserCreatedKey));
    return value.toBool();
}

void LKNoteFacetRole::setUserCreated(bool value)
{
    setAttributeValue(entity()->attributeNamed(UserCreatedKey), QVariant(value));
}

QDateTime LKNoteFacetRole::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKNoteFacetRole::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QList<lk::LKNoteFacet *> LKNoteFacetRole::noteFacets() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(NoteFacetsKey));
    QList<lk::LKNoteFacet *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKNoteFacet *>(member))
            result.append(typed);
    return result;
}

void LKNoteFacetRole::setNoteFacets(const QList<lk::LKNoteFacet *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteFacet *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(NoteFacetsKey), members);
}

void LKNoteFacetRole::addNoteFacetsObject(lk::LKNoteFacet *value)
{
    addToMany(entity()->relationshipNamed(NoteFacetsKey), value);
}

void LKNoteFacetRole::removeNoteFacetsObject(lk::LKNoteFacet *value)
{
    removeFromToMany(entity()->relationshipNamed(NoteFacetsKey), value);
}

void LKNoteFacetRole::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteFacetRole>(EntityName);
}

} // namespace lk::generated
