// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKScheduleProgressGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKScheduleProgress::EntityName = QStringLiteral("LKScheduleProgress");
const QString LKScheduleProgress::IsDueForStudyKey = QStringLiteral("isDueForStudy");
const QString LKScheduleProgress::IsCompleteKey = QStringLiteral("isComplete");
const QString LKScheduleProgress::LastScheduleChangeDateKey = QStringLiteral("lastScheduleChangeDate");
const QString LKScheduleProgress::FacetPermutationKey = QStringLiteral("facetPermutation");

bool LKScheduleProgress::isDueForStudy() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsDueForStudyKey));
    return value.toBool();
}

void LKScheduleProgress::setIsDueForStudy(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsDueForStudyKey), QVariant(value));
}

bool LKScheduleProgress::isComplete() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsCompleteKey));
    return value.toBool();
}

void LKScheduleProgress::setIsComplete(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsCompleteKey), QVariant(value));
}

QDateTime LKScheduleProgress::lastScheduleChangeDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LastScheduleChangeDateKey));
    return value.toDateTime();
}

void LKScheduleProgress::setLastScheduleChangeDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(LastScheduleChangeDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKFacetPermutation *LKScheduleProgress::facetPermutation() const
{
    return dynamic_cast<lk::LKFacetPermutation *>(toOne(entity()->relationshipNamed(FacetPermutationKey)));
}

void LKScheduleProgress::setFacetPermutation(lk::LKFacetPermutation *value)
{
    setToOne(entity()->relationshipNamed(FacetPermutationKey), value);
}

void LKScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScheduleProgress>(EntityName);
}

} // namespace lk::generated
