// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKLongTermScheduleProgressGenerated.h"

#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKLongTermScheduleProgress::EntityName = QStringLiteral("LKLongTermScheduleProgress");
const QString LKLongTermScheduleProgress::IntervalIndexKey = QStringLiteral("intervalIndex");
const QString LKLongTermScheduleProgress::LengthOfCurrentIntervalKey = QStringLiteral("lengthOfCurrentInterval");
const QString LKLongTermScheduleProgress::EaseFactorKey = QStringLiteral("easeFactor");
const QString LKLongTermScheduleProgress::DueDateKey = QStringLiteral("dueDate");

int LKLongTermScheduleProgress::intervalIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IntervalIndexKey));
    return value.toInt();
}

void LKLongTermScheduleProgress::setIntervalIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IntervalIndexKey), QVariant(value));
}

int LKLongTermScheduleProgress::lengthOfCurrentInterval() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LengthOfCurrentIntervalKey));
    return value.toInt();
}

void LKLongTermScheduleProgress::setLengthOfCurrentInterval(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LengthOfCurrentIntervalKey), QVariant(value));
}

double LKLongTermScheduleProgress::easeFactor() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), EaseFactorKey));
    return value.toDouble();
}

void LKLongTermScheduleProgress::setEaseFactor(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), EaseFactorKey), QVariant(value));
}

QDateTime LKLongTermScheduleProgress::dueDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DueDateKey));
    return value.toDateTime();
}

void LKLongTermScheduleProgress::setDueDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DueDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

void LKLongTermScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKLongTermScheduleProgress>(EntityName);
}

} // namespace lk::generated
