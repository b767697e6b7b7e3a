// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKRegularStudySchedulerGenerated.h"

#include "study/scheduling/LKRegularStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKRegularStudyScheduler::EntityName = QStringLiteral("LKRegularStudyScheduler");
const QString LKRegularStudyScheduler::TimePeriodInDaysKey = QStringLiteral("timePeriodInDays");

double LKRegularStudyScheduler::timePeriodInDays() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TimePeriodInDaysKey));
    return value.toDouble();
}

void LKRegularStudyScheduler::setTimePeriodInDays(double value)
{
    setAttributeValue(entity()->attributeNamed(TimePeriodInDaysKey), QVariant(value));
}

void LKRegularStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKRegularStudyScheduler>(EntityName);
}

} // namespace lk::generated
