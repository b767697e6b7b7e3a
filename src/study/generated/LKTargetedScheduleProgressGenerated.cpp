// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKTargetedScheduleProgressGenerated.h"

#include "study/scheduling/LKTargetedScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKTargetedScheduleProgress::EntityName = QStringLiteral("LKTargetedScheduleProgress");
const QString LKTargetedScheduleProgress::IntervalIndexKey = QStringLiteral("intervalIndex");
const QString LKTargetedScheduleProgress::LengthOfCurrentIntervalKey = QStringLiteral("lengthOfCurrentInterval");
const QString LKTargetedScheduleProgress::EaseFactorKey = QStringLiteral("easeFactor");
const QString LKTargetedScheduleProgress::DueDateKey = QStringLiteral("dueDate");
const QString LKTargetedScheduleProgress::FirstIntervalLengthKey = QStringLiteral("firstIntervalLength");

int LKTargetedScheduleProgress::intervalIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IntervalIndexKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setIntervalIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IntervalIndexKey), QVariant(value));
}

int LKTargetedScheduleProgress::lengthOfCurrentInterval() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LengthOfCurrentIntervalKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setLengthOfCurrentInterval(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LengthOfCurrentIntervalKey), QVariant(value));
}

double LKTargetedScheduleProgress::easeFactor() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), EaseFactorKey));
    return value.toDouble();
}

void LKTargetedScheduleProgress::setEaseFactor(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), EaseFactorKey), QVariant(value));
}

QDateTime LKTargetedScheduleProgress::dueDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DueDateKey));
    return value.toDateTime();
}

void LKTargetedScheduleProgress::setDueDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DueDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKTargetedScheduleProgress::firstIntervalLength() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), FirstIntervalLengthKey));
    return value.toInt();
}

void LKTargetedScheduleProgress::setFirstIntervalLength(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), FirstIntervalLengthKey), QVariant(value));
}

void LKTargetedScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTargetedScheduleProgress>(EntityName);
}

} // namespace lk::generated
