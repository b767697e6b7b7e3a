// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKTargetedStudySchedulerGenerated.h"

#include "study/scheduling/LKTargetedStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKTargetedStudyScheduler::EntityName = QStringLiteral("LKTargetedStudyScheduler");
const QString LKTargetedStudyScheduler::TargetDateKey = QStringLiteral("targetDate");
const QString LKTargetedStudyScheduler::TargetRetentionKey = QStringLiteral("targetRetention");

QDateTime LKTargetedStudyScheduler::targetDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TargetDateKey));
    return value.toDateTime();
}

void LKTargetedStudyScheduler::setTargetDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(TargetDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

double LKTargetedStudyScheduler::targetRetention() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TargetRetentionKey));
    return value.toDouble();
}

void LKTargetedStudyScheduler::setTargetRetention(double value)
{
    setAttributeValue(entity()->attributeNamed(TargetRetentionKey), QVariant(value));
}

void LKTargetedStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTargetedStudyScheduler>(EntityName);
}

} // namespace lk::generated
