// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKStudyEventGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKStudyEvent::EntityName = QStringLiteral("LKStudyEvent");
const QString LKStudyEvent::AnsweredCorrectlyKey = QStringLiteral("answeredCorrectly");
const QString LKStudyEvent::DateKey = QStringLiteral("date");
const QString LKStudyEvent::FacetPermutationKey = QStringLiteral("facetPermutation");

bool LKStudyEvent::answeredCorrectly() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), AnsweredCorrectlyKey));
    return value.toBool();
}

void LKStudyEvent::setAnsweredCorrectly(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), AnsweredCorrectlyKey), QVariant(value));
}

QDateTime LKStudyEvent::date() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DateKey));
    return value.toDateTime();
}

void LKStudyEvent::setDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKFacetPermutation *LKStudyEvent::facetPermutation() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKFacetPermutation>(toOne(property.relationship(entity(), FacetPermutationKey)));
}

void LKStudyEvent::setFacetPermutation(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), FacetPermutationKey), value);
}

void LKStudyEvent::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKStudyEvent>(EntityName);
}

} // namespace lk::generated
