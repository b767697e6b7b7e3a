// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKScheduleProgressGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKScheduleProgress::EntityName = QStringLiteral("LKScheduleProgress");
const QString LKScheduleProgress::IsDueForStudyKey = QStringLiteral("isDueForStudy");
const QString LKScheduleProgress::IsCompleteKey = QStringLiteral("isComplete");
const QString LKScheduleProgress::LastScheduleChangeDateKey = QStringLiteral("lastScheduleChangeDate");
const QString LKScheduleProgress::FacetPermutationKey = QStringLiteral("facetPermutation");

bool LKScheduleProgress::isDueForStudy() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsDueForStudyKey));
    return value.toBool();
}

void LKScheduleProgress::setIsDueForStudy(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsDueForStudyKey), QVariant(value));
}

bool LKScheduleProgress::isComplete() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsCompleteKey));
    return value.toBool();
}

void LKScheduleProgress::setIsComplete(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsCompleteKey), QVariant(value));
}

QDateTime LKScheduleProgress::lastScheduleChangeDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LastScheduleChangeDateKey));
    return value.toDateTime();
}

void LKScheduleProgress::setLastScheduleChangeDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LastScheduleChangeDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKFacetPermutation *LKScheduleProgress::facetPermutation() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKFacetPermutation>(toOne(property.relationship(entity(), FacetPermutationKey)));
}

void LKScheduleProgress::setFacetPermutation(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), FacetPermutationKey), value);
}

void LKScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScheduleProgress>(EntityName);
}

} // namespace lk::generated
