// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKStudyEventGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKStudyEvent::EntityName = QStringLiteral("LKStudyEvent");
const QString LKStudyEvent::AnsweredCorrectlyKey = QStringLiteral("answeredCorrectly");
const QString LKStudyEvent::DateKey = QStringLiteral("date");
const QString LKStudyEvent::FacetPermutationKey = QStringLiteral("facetPermutation");

bool LKStudyEvent::answeredCorrectly() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(AnsweredCorrectlyKey));
    return value.toBool();
}

void LKStudyEvent::setAnsweredCorrectly(bool value)
{
    setAttributeValue(entity()->attributeNamed(AnsweredCorrectlyKey), QVariant(value));
}

QDateTime LKStudyEvent::date() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DateKey));
    return value.toDateTime();
}

void LKStudyEvent::setDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(DateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKFacetPermutation *LKStudyEvent::facetPermutation() const
{
    return dynamic_cast<lk::LKFacetPermutation *>(toOne(entity()->relationshipNamed(FacetPermutationKey)));
}

void LKStudyEvent::setFacetPermutation(lk::LKFacetPermutation *value)
{
    setToOne(entity()->relationshipNamed(FacetPermutationKey), value);
}

void LKStudyEvent::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKStudyEvent>(EntityName);
}

} // namespace lk::generated
