// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKCaseGenerated.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(TitleKey));
    return value.toString();
}

void LKCase::setTitle(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(TitleKey), QVariant(value));
}

bool LKCase::canRemove() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CanRemoveKey));
    return value.toBool();
}

void LKCase::setCanRemove(bool value)
{
    setAttributeValue(entity()->attributeNamed(CanRemoveKey), QVariant(value));
}

bool LKCase::userCreated() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(UserCreatedKey));
    return value.toBool();
}

void LKCase::setUserCreated(bool value)
{
    setAttributeValue(entity()->attributeNamed(UserCreatedKey), QVariant(value));
}

bool LKCase::userCanEdit() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(UserCanEditKey));
    return value.toBool();
}

void LKCase::setUserCanEdit(bool value)
{
    setAttributeValue(entity()->attributeNamed(UserCanEditKey), QVariant(value));
}

bool LKCase::includeInWiFiSync() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IncludeInWiFiSyncKey));
    return value.toBool();
}

void LKCase::setIncludeInWiFiSync(bool value)
{
    setAttributeValue(entity()->attributeNamed(IncludeInWiFiSyncKey), QVariant(value));
}

int LKCase::orderIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKCase::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

QDateTime LKCase::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKCase::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKCase::lastModifiedDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LastModifiedDateKey));
    return value.toDateTime();
}

void LKCase::setLastModifiedDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(LastModifiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKCollectionCase *LKCase::collection() const
{
    return dynamic_cast<lk::LKCollectionCase *>(toOne(entity()->relationshipNamed(CollectionKey)));
}

void LKCase::setCollection(lk::LKCollectionCase *value)
{
    setToOne(entity()->relationshipNamed(CollectionKey), value);
}

void LKCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCase>(EntityName);
}

} // namespace lk::generated
