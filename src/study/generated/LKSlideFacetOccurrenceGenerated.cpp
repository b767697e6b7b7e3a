// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideFacetOccurrenceGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKSlideFacetOccurrence::EntityName = QStringLiteral("LKSlideFacetOccurrence");
const QString LKSlideFacetOccurrence::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKSlideFacetOccurrence::IsPromptKey = QStringLiteral("isPrompt");
const QString LKSlideFacetOccurrence::IsCorrectResponseKey = QStringLiteral("isCorrectResponse");
const QString LKSlideFacetOccurrence::IsUsersResponseKey = QStringLiteral("isUsersResponse");
const QString LKSlideFacetOccurrence::SlideKey = QStringLiteral("slide");
const QString LKSlideFacetOccurrence::NoteFacetKey = QStringLiteral("noteFacet");

int LKSlideFacetOccurrence::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKSlideFacetOccurrence::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isPrompt() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsPromptKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsPrompt(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsPromptKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isCorrectResponse() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsCorrectResponseKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsCorrectResponse(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsCorrectResponseKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isUsersResponse() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsUsersResponseKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsUsersResponse(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsUsersResponseKey), QVariant(value));
}

lk::LKSlide *LKSlideFacetOccurrence::slide() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKSlide>(toOne(property.relationship(entity(), SlideKey)));
}

void LKSlideFacetOccurrence::setSlide(lk::LKSlide *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), SlideKey), value);
}

lk::LKNoteFacet *LKSlideFacetOccurrence::noteFacet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteFacet>(toOne(property.relationship(entity(), NoteFacetKey)));
}

void LKSlideFacetOccurrence::setNoteFacet(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteFacetKey), value);
}

void LKSlideFacetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideFacetOccurrence>(EntityName);
}

} // namespace lk::generated
