// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKCyclicStudySchedulerGenerated.h"

#include "study/scheduling/LKCyclicStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKCyclicStudyScheduler::EntityName = QStringLiteral("LKCyclicStudyScheduler");
const QString LKCyclicStudyScheduler::NumberOfBoxesKey = QStringLiteral("numberOfBoxes");
const QString LKCyclicStudyScheduler::CurrentBoxIndexKey = QStringLiteral("currentBoxIndex");

int LKCyclicStudyScheduler::numberOfBoxes() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfBoxesKey));
    return value.toInt();
}

void LKCyclicStudyScheduler::setNumberOfBoxes(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfBoxesKey), QVariant(value));
}

int LKCyclicStudyScheduler::currentBoxIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CurrentBoxIndexKey));
    return value.toInt();
}

void LKCyclicStudyScheduler::setCurrentBoxIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(CurrentBoxIndexKey), QVariant(value));
}

void LKCyclicStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCyclicStudyScheduler>(EntityName);
}

} // namespace lk::generated
