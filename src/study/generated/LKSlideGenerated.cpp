// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideGenerated.h"

#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKSlide::EntityName = QStringLiteral("LKSlide");
const QString LKSlide::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKSlide::SlideSetKey = QStringLiteral("slideSet");
const QString LKSlide::SlideFacetOccurrencesKey = QStringLiteral("slideFacetOccurrences");

int LKSlide::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKSlide::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

lk::LKSlideSet *LKSlide::slideSet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKSlideSet>(toOne(property.relationship(entity(), SlideSetKey)));
}

void LKSlide::setSlideSet(lk::LKSlideSet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), SlideSetKey), value);
}

QList<lk::LKSlideFacetOccurrence *> LKSlide::slideFacetOccurrences() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), SlideFacetOccurrencesKey));
    QList<lk::LKSlideFacetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKSlideFacetOccurrence>(member))
            result.append(typed);
    return result;
}

void LKSlide::setSlideFacetOccurrences(const QList<lk::LKSlideFacetOccurrence *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideFacetOccurrence *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), SlideFacetOccurrencesKey), members);
}

void LKSlide::addSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), SlideFacetOccurrencesKey), value);
}

void LKSlide::removeSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), SlideFacetOccurrencesKey), value);
}

void LKSlide::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlide>(EntityName);
}

} // namespace lk::generated
