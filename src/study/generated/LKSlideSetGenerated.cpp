// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideSetGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(GradeKey));
    return value.toInt();
}

void LKSlideSet::setGrade(int value)
{
    setAttributeValue(entity()->attributeNamed(GradeKey), QVariant(value));
}

bool LKSlideSet::hasBeenRescheduled() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(HasBeenRescheduledKey));
    return value.toBool();
}

void LKSlideSet::setHasBeenRescheduled(bool value)
{
    setAttributeValue(entity()->attributeNamed(HasBeenRescheduledKey), QVariant(value));
}

lk::LKFacetPermutation *LKSlideSet::facetPermutation() const
{
    return dynamic_cast<lk::LKFacetPermutation *>(toOne(entity()->relationshipNamed(FacetPermutationKey)));
}

void LKSlideSet::setFacetPermutation(lk::LKFacetPermutation *value)
{
    setToOne(entity()->relationshipNamed(FacetPermutationKey), value);
}

lk::LKNote *LKSlideSet::note() const
{
    return dynamic_cast<lk::LKNote *>(toOne(entity()->relationshipNamed(NoteKey)));
}

void LKSlideSet::setNote(lk::LKNote *value)
{
    setToOne(entity()->relationshipNamed(NoteKey), value);
}

QList<lk::LKSlide *> LKSlideSet::slides() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(SlidesKey));
    QList<lk::LKSlide *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKSlide *>(member))
            result.append(typed);
    return result;
}

void LKSlideSet::setSlides(const QList<lk::LKSlide *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlide *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(SlidesKey), members);
}

void LKSlideSet::addSlidesObject(lk::LKSlide *value)
{
    addToMany(entity()->relationshipNamed(SlidesKey), value);
}

void LKSlideSet::removeSlidesObject(lk::LKSlide *value)
{
    removeFromToMany(entity()->relationshipNamed(SlidesKey), value);
}

QList<lk::LKSlideSetOccurrence *> LKSlideSet::slideSetOccurrences() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(SlideSetOccurrencesKey));
    QList<lk::LKSlideSetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKSlideSetOccurrence *>(member))
            result.append(typed);
    return result;
}

void LKSlideSet::setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideSetOccurrence *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), members);
}

void LKSlideSet::addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    addToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), value);
}

void LKSlideSet::removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    removeFromToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), value);
}

void LKSlideSet::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideSet>(EntityName);
}

} // namespace lk::generated
