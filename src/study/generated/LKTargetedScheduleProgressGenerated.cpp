// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKTargetedScheduleProgressGenerated.h"

#include "study/scheduling/LKTargetedScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKTargetedScheduleProgress::EntityName = QStringLiteral("LKTargetedScheduleProgress");
const QString LKTargetedScheduleProgress::IntervalIndexKey = QStringLiteral("intervalIndex");
const QString LKTargetedScheduleProgress::LengthOfCurrentIntervalKey = QStringLiteral("lengthOfCurrentInterval");
const QString LKTargetedScheduleProgress::EaseFactorKey = QStringLiteral("easeFactor");
const QString LKTargetedScheduleProgress::DueDateKey = QStringLiteral("dueDate");
const QString LKTargetedScheduleProgress::FirstIntervalLengthKey = QStringLiteral("firstIntervalLength");

int LKTargetedScheduleProgress::intervalIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IntervalIndexKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setIntervalIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(IntervalIndexKey), QVariant(value));
}

int LKTargetedScheduleProgress::lengthOfCurrentInterval() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LengthOfCurrentIntervalKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setLengthOfCurrentInterval(int value)
{
    setAttributeValue(entity()->attributeNamed(LengthOfCurrentIntervalKey), QVariant(value));
}

double LKTargetedScheduleProgress::easeFactor() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(EaseFactorKey));
    return value.toDouble();
}

void LKTargetedScheduleProgress::setEaseFactor(double value)
{
    setAttributeValue(entity()->attributeNamed(EaseFactorKey), QVariant(value));
}

QDateTime LKTargetedScheduleProgress::dueDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DueDateKey));
    return value.toDateTime();
}

void LKTargetedScheduleProgress::setDueDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(DueDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKTargetedScheduleProgress::firstIntervalLength() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(FirstIntervalLengthKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setFirstIntervalLength(int value)
{
    setAttributeValue(entity()->attributeNamed(FirstIntervalLengthKey), QVariant(value));
}

void LKTargetedScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTargetedScheduleProgress>(EntityName);
}

} // namespace lk::generated
