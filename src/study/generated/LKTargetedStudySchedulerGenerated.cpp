// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKTargetedStudySchedulerGenerated.h"

#include "study/scheduling/LKTargetedStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKTargetedStudyScheduler::EntityName = QStringLiteral("LKTargetedStudyScheduler");
const QString LKTargetedStudyScheduler::TargetDateKey = QStringLiteral("targetDate");
const QString LKTargetedStudyScheduler::TargetRetentionKey = QStringLiteral("targetRetention");

QDateTime LKTargetedStudyScheduler::targetDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TargetDateKey));
    return value.toDateTime();
}

void LKTargetedStudyScheduler::setTargetDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TargetDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

double LKTargetedStudyScheduler::targetRetention() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TargetRetentionKey));
    return value.toDouble();
}

void LKTargetedStudyScheduler::setTargetRetention(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TargetRetentionKey), QVariant(value));
}

void LKTargetedStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTargetedStudyScheduler>(EntityName);
}

} // namespace lk::generated
