// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideGenerated.h"

#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKSlide::EntityName = QStringLiteral("LKSlide");
const QString LKSlide::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKSlide::SlideSetKey = QStringLiteral("slideSet");
const QString LKSlide::SlideFacetOccurrencesKey = QStringLiteral("slideFacetOccurrences");

int LKSlide::orderIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKSlide::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

lk::LKSlideSet *LKSlide::slideSet() const
{
    return dynamic_cast<lk::LKSlideSet *>(toOne(entity()->relationshipNamed(SlideSetKey)));
}

void LKSlide::setSlideSet(lk::LKSlideSet *value)
{
    setToOne(entity()->relationshipNamed(SlideSetKey), value);
}

QList<lk::LKSlideFacetOccurrence *> LKSlide::slideFacetOccurrences() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(SlideFacetOccurrencesKey));
    QList<lk::LKSlideFacetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKSlideFacetOccurrence *>(member))
            result.append(typed);
    return result;
}

void LKSlide::setSlideFacetOccurrences(const QList<lk::LKSlideFacetOccurrence *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideFacetOccurrence *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(SlideFacetOccurrencesKey), members);
}

void LKSlide::addSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value)
{
    addToMany(entity()->relationshipNamed(SlideFacetOccurrencesKey), value);
}

void LKSlide::removeSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value)
{
    removeFromToMany(entity()->relationshipNamed(SlideFacetOccurrencesKey), value);
}

void LKSlide::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlide>(EntityName);
}

} // namespace lk::generated
