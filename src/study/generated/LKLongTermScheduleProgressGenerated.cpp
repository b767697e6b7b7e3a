// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKLongTermScheduleProgressGenerated.h"

#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKLongTermScheduleProgress::EntityName = QStringLiteral("LKLongTermScheduleProgress");
const QString LKLongTermScheduleProgress::IntervalIndexKey = QStringLiteral("intervalIndex");
const QString LKLongTermScheduleProgress::LengthOfCurrentIntervalKey = QStringLiteral("lengthOfCurrentInterval");
const QString LKLongTermScheduleProgress::EaseFactorKey = QStringLiteral("easeFactor");
const QString LKLongTermScheduleProgress::DueDateKey = QStringLiteral("dueDate");

int LKLongTermScheduleProgress::intervalIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IntervalIndexKey));
    return value.toInt();
}

void LKLongTermScheduleProgress::setIntervalIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(IntervalIndexKey), QVariant(value));
}

int LKLongTermScheduleProgress::lengthOfCurrentInterval() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LengthOfCurrentIntervalKey));
    return value.toInt();
}

void LKLongTermScheduleProgress::setLengthOfCurrentInterval(int value)
{
    setAttributeValue(entity()->attributeNamed(LengthOfCurrentIntervalKey), QVariant(value));
}

double LKLongTermScheduleProgress::easeFactor() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(EaseFactorKey));
    return value.toDouble();
}

void LKLongTermScheduleProgress::setEaseFactor(double value)
{
    setAttributeValue(entity()->attributeNamed(EaseFactorKey), QVariant(value));
}

QDateTime LKLongTermScheduleProgress::dueDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DueDateKey));
    return value.toDateTime();
}

void LKLongTermScheduleProgress::setDueDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(DueDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

void LKLongTermScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKLongTermScheduleProgress>(EntityName);
}

} // namespace lk::generated
