// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKScheduleManagerGenerated.h"

#include "study/scheduling/LKScheduleManager.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKScheduleManager::EntityName = QStringLiteral("LKScheduleManager");
const QString LKScheduleManager::CreationDateKey = QStringLiteral("creationDate");
const QString LKScheduleManager::DateOfLastDueStatusUpdateKey = QStringLiteral("dateOfLastDueStatusUpdate");

QDateTime LKScheduleManager::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKScheduleManager::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKScheduleManager::dateOfLastDueStatusUpdate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DateOfLastDueStatusUpdateKey));
    return value.toDateTime();
}

void LKScheduleManager::setDateOfLastDueStatusUpdate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(DateOfLastDueStatusUpdateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

void LKScheduleManager::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScheduleManager>(EntityName);
}

} // namespace lk::generated
