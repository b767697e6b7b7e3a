// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKRegularStudySchedulerGenerated.h"

#include "study/scheduling/LKRegularStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKRegularStudyScheduler::EntityName = QStringLiteral("LKRegularStudyScheduler");
const QString LKRegularStudyScheduler::TimePeriodInDaysKey = QStringLiteral("timePeriodInDays");

double LKRegularStudyScheduler::timePeriodInDays() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TimePeriodInDaysKey));
    return value.toDouble();
}

void LKRegularStudyScheduler::setTimePeriodInDays(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TimePeriodInDaysKey), QVariant(value));
}

void LKRegularStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKRegularStudyScheduler>(EntityName);
}

} // namespace lk::generated
