// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideSetGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKSlideSet::EntityName = QStringLiteral("LKSlideSet");
const QString LKSlideSet::GradeKey = QStringLiteral("grade");
const QString LKSlideSet::HasBeenRescheduledKey = QStringLiteral("hasBeenRescheduled");
const QString LKSlideSet::FacetPermutationKey = QStringLiteral("facetPermutation");
const QString LKSlideSet::NoteKey = QStringLiteral("note");
const QString LKSlideSet::SlidesKey = QStringLiteral("slides");
const QString LKSlideSet::SlideSetOccurrencesKey = QStringLiteral("slideSetOccurrences");

int LKSlideSet::grade() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), GradeKey));
    return value.toInt();
}

void LKSlideSet::setGrade(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), GradeKey), QVariant(value));
}

bool LKSlideSet::hasBeenRescheduled() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), HasBeenRescheduledKey));
    return value.toBool();
}

void LKSlideSet::setHasBeenRescheduled(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), HasBeenRescheduledKey), QVariant(value));
}

lk::LKFacetPermutation *LKSlideSet::facetPermutation() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKFacetPermutation>(toOne(property.relationship(entity(), FacetPermutationKey)));
}

void LKSlideSet::setFacetPermutation(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), FacetPermutationKey), value);
}

lk::LKNote *LKSlideSet::note() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNote>(toOne(property.relationship(entity(), NoteKey)));
}

void LKSlideSet::setNote(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteKey), value);
}

QList<lk::LKSlide *> LKSlideSet::slides() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), SlidesKey));
    QList<lk::LKSlide *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKSlide>(member))
            result.append(typed);
    return result;
}

void LKSlideSet::setSlides(const QList<lk::LKSlide *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlide *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), SlidesKey), members);
}

void LKSlideSet::addSlidesObject(lk::LKSlide *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), SlidesKey), value);
}

void LKSlideSet::removeSlidesObject(lk::LKSlide *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), SlidesKey), value);
}

QList<lk::LKSlideSetOccurrence *> LKSlideSet::slideSetOccurrences() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), SlideSetOccurrencesKey));
    QList<lk::LKSlideSetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKSlideSetOccurrence>(member))
            result.append(typed);
    return result;
}

void LKSlideSet::setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideSetOccurrence *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), SlideSetOccurrencesKey), members);
}

void LKSlideSet::addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), SlideSetOccurrencesKey), value);
}

void LKSlideSet::removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), SlideSetOccurrencesKey), value);
}

void LKSlideSet::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideSet>(EntityName);
}

} // namespace lk::generated
