// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKCaseGenerated.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKCase::EntityName = QStringLiteral("LKCase");
const QString LKCase::TitleKey = QStringLiteral("title");
const QString LKCase::CanRemoveKey = QStringLiteral("canRemove");
const QString LKCase::UserCreatedKey = QStringLiteral("userCreated");
const QString LKCase::UserCanEditKey = QStringLiteral("userCanEdit");
const QString LKCase::IncludeInWiFiSyncKey = QStringLiteral("includeInWiFiSync");
const QString LKCase::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKCase::CreationDateKey = QStringLiteral("creationDate");
const QString LKCase::LastModifiedDateKey = QStringLiteral("lastModifiedDate");
const QString LKCase::CollectionKey = QStringLiteral("collection");

QString LKCase::title() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TitleKey));
    return value.toString();
}

void LKCase::setTitle(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TitleKey), QVariant(value));
}

bool LKCase::canRemove() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CanRemoveKey));
    return value.toBool();
}

void LKCase::setCanRemove(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CanRemoveKey), QVariant(value));
}

bool LKCase::userCreated() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), UserCreatedKey));
    return value.toBool();
}

void LKCase::setUserCreated(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), UserCreatedKey), QVariant(value));
}

bool LKCase::userCanEdit() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), UserCanEditKey));
    return value.toBool();
}

void LKCase::setUserCanEdit(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), UserCanEditKey), QVariant(value));
}

bool LKCase::includeInWiFiSync() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IncludeInWiFiSyncKey));
    return value.toBool();
}

void LKCase::setIncludeInWiFiSync(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IncludeInWiFiSyncKey), QVariant(value));
}

int LKCase::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKCase::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

QDateTime LKCase::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKCase::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKCase::lastModifiedDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LastModifiedDateKey));
    return value.toDateTime();
}

void LKCase::setLastModifiedDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LastModifiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKCollectionCase *LKCase::collection() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKCollectionCase>(toOne(property.relationship(entity(), CollectionKey)));
}

void LKCase::setCollection(lk::LKCollectionCase *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), CollectionKey), value);
}

void LKCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCase>(EntityName);
}

} // namespace lk::generated
