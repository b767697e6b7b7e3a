// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKScheduleManagerGenerated.h"

#include "study/scheduling/LKScheduleManager.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKScheduleManager::EntityName = QStringLiteral("LKScheduleManager");
const QString LKScheduleManager::CreationDateKey = QStringLiteral("creationDate");
const QString LKScheduleManager::DateOfLastDueStatusUpdateKey = QStringLiteral("dateOfLastDueStatusUpdate");

QDateTime LKScheduleManager::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKScheduleManager::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKScheduleManager::dateOfLastDueStatusUpdate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DateOfLastDueStatusUpdateKey));
    return value.toDateTime();
}

void LKScheduleManager::setDateOfLastDueStatusUpdate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DateOfLastDueStatusUpdateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

void LKScheduleManager::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScheduleManager>(EntityName);
}

} // namespace lk::generated
