// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideSetOccurrenceGenerated.h"

#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKSlideSetOccurrence::EntityName = QStringLiteral("LKSlideSetOccurrence");
const QString LKSlideSetOccurrence::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKSlideSetOccurrence::HasBeenSeenKey = QStringLiteral("hasBeenSeen");
const QString LKSlideSetOccurrence::HasBeenGradedKey = QStringLiteral("hasBeenGraded");
const QString LKSlideSetOccurrence::IsRepeatKey = QStringLiteral("isRepeat");
const QString LKSlideSetOccurrence::SlideshowKey = QStringLiteral("slideshow");
const QString LKSlideSetOccurrence::SlideSetKey = QStringLiteral("slideSet");

int LKSlideSetOccurrence::orderIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKSlideSetOccurrence::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

bool LKSlideSetOccurrence::hasBeenSeen() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(HasBeenSeenKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setHasBeenSeen(bool value)
{
    setAttributeValue(entity()->attributeNamed(HasBeenSeenKey), QVariant(value));
}

bool LKSlideSetOccurrence::hasBeenGraded() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(HasBeenGradedKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setHasBeenGraded(bool value)
{
    setAttributeValue(entity()->attributeNamed(HasBeenGradedKey), QVariant(value));
}

bool LKSlideSetOccurrence::isRepeat() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsRepeatKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setIsRepeat(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsRepeatKey), QVariant(value));
}

lk::LKSlideshow *LKSlideSetOccurrence::slideshow() const
{
    return dynamic_cast<lk::LKSlideshow *>(toOne(entity()->relationshipNamed(SlideshowKey)));
}

void LKSlideSetOccurrence::setSlideshow(lk::LKSlideshow *value)
{
    setToOne(entity()->relationshipNamed(SlideshowKey), value);
}

lk::LKSlideSet *LKSlideSetOccurrence::slideSet() const
{
    return dynamic_cast<lk::LKSlideSet *>(toOne(entity()->relationshipNamed(SlideSetKey)));
}

void LKSlideSetOccurrence::setSlideSet(lk::LKSlideSet *value)
{
    setToOne(entity()->relationshipNamed(SlideSetKey), value);
}

void LKSlideSetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideSetOccurrence>(EntityName);
}

} // namespace lk::generated
