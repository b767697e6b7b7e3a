// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideSetOccurrenceGenerated.h"

#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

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
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKSlideSetOccurrence::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

bool LKSlideSetOccurrence::hasBeenSeen() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), HasBeenSeenKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setHasBeenSeen(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), HasBeenSeenKey), QVariant(value));
}

bool LKSlideSetOccurrence::hasBeenGraded() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), HasBeenGradedKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setHasBeenGraded(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), HasBeenGradedKey), QVariant(value));
}

bool LKSlideSetOccurrence::isRepeat() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsRepeatKey));
    return value.toBool();
}

void LKSlideSetOccurrence::setIsRepeat(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsRepeatKey), QVariant(value));
}

lk::LKSlideshow *LKSlideSetOccurrence::slideshow() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKSlideshow>(toOne(property.relationship(entity(), SlideshowKey)));
}

void LKSlideSetOccurrence::setSlideshow(lk::LKSlideshow *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), SlideshowKey), value);
}

lk::LKSlideSet *LKSlideSetOccurrence::slideSet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKSlideSet>(toOne(property.relationship(entity(), SlideSetKey)));
}

void LKSlideSetOccurrence::setSlideSet(lk::LKSlideSet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), SlideSetKey), value);
}

void LKSlideSetOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideSetOccurrence>(EntityName);
}

} // namespace lk::generated
