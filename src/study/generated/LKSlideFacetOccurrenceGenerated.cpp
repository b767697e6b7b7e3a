// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideFacetOccurrenceGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKSlideFacetOccurrence::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isPrompt() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsPromptKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsPrompt(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsPromptKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isCorrectResponse() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsCorrectResponseKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsCorrectResponse(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsCorrectResponseKey), QVariant(value));
}

bool LKSlideFacetOccurrence::isUsersResponse() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsUsersResponseKey));
    return value.toBool();
}

void LKSlideFacetOccurrence::setIsUsersResponse(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsUsersResponseKey), QVariant(value));
}

lk::LKSlide *LKSlideFacetOccurrence::slide() const
{
    return dynamic_cast<lk::LKSlide *>(toOne(entity()->relationshipNamed(SlideKey)));
}

void LKSlideFacetOccurrence::setSlide(lk::LKSlide *value)
{
    setToOne(entity()->relationshipNamed(SlideKey), value);
}

lk::LKNoteFacet *LKSlideFacetOccurrence::noteFacet() const
{
    return dynamic_cast<lk::LKNoteFacet *>(toOne(entity()->relationshipNamed(NoteFacetKey)));
}

void LKSlideFacetOccurrence::setNoteFacet(lk::LKNoteFacet *value)
{
    setToOne(entity()->relationshipNamed(NoteFacetKey), value);
}

void LKSlideFacetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideFacetOccurrence>(EntityName);
}

} // namespace lk::generated
