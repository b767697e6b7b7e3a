// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKCyclicStudySchedulerGenerated.h"

#include "study/scheduling/LKCyclicStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKCyclicStudyScheduler::EntityName = QStringLiteral("LKCyclicStudyScheduler");
const QString LKCyclicStudyScheduler::NumberOfBoxesKey = QStringLiteral("numberOfBoxes");
const QString LKCyclicStudyScheduler::CurrentBoxIndexKey = QStringLiteral("currentBoxIndex");

int LKCyclicStudyScheduler::numberOfBoxes() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfBoxesKey));
    return value.toInt();
}

void LKCyclicStudyScheduler::setNumberOfBoxes(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfBoxesKey), QVariant(value));
}

int LKCyclicStudyScheduler::currentBoxIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CurrentBoxIndexKey));
    return value.toInt();
}

void LKCyclicStudyScheduler::setCurrentBoxIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CurrentBoxIndexKey), QVariant(value));
}

void LKCyclicStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCyclicStudyScheduler>(EntityName);
}

} // namespace lk::generated
