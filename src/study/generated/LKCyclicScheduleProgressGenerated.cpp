// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKCyclicScheduleProgressGenerated.h"

#include "study/scheduling/LKCyclicScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKCyclicScheduleProgress::EntityName = QStringLiteral("LKCyclicScheduleProgress");
const QString LKCyclicScheduleProgress::BoxIndexKey = QStringLiteral("boxIndex");

int LKCyclicScheduleProgress::boxIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), BoxIndexKey));
    return value.toInt();
}

void LKCyclicScheduleProgress::setBoxIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), BoxIndexKey), QVariant(value));
}

void LKCyclicScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCyclicScheduleProgress>(EntityName);
}

} // namespace lk::generated
