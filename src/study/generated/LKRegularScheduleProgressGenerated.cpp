// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKRegularScheduleProgressGenerated.h"

#include "study/scheduling/LKRegularScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKRegularScheduleProgress::EntityName = QStringLiteral("LKRegularScheduleProgress");
const QString LKRegularScheduleProgress::DueDateKey = QStringLiteral("dueDate");

QDateTime LKRegularScheduleProgress::dueDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DueDateKey));
    return value.toDateTime();
}

void LKRegularScheduleProgress::setDueDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DueDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

void LKRegularScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKRegularScheduleProgress>(EntityName);
}

} // namespace lk::generated
