// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKFacetPermutation;
class LKNote;
class LKSlide;
class LKSlideSetOccurrence;

namespace generated {

class LKSlideSet : public lk::LKManagedObject
{
public:
    explicit LKSlideSet(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString GradeKey;
    static const QString HasBeenRescheduledKey;
    static const QString FacetPermutationKey;
    static const QString NoteKey;
    static const QString SlidesKey;
    static const QString SlideSetOccurrencesKey;

    int grade() const;
    void setGrade(int value);
    bool hasBeenRescheduled() const;
    void setHasBeenRescheduled(bool value);

    lk::LKFacetPermutation *facetPermutation() const;
    void setFacetPermutation(lk::LKFacetPermutation *value);

    lk::LKNote *note() const;
    void setNote(lk::LKNote *value);

    // In no particular order.
    QList<lk::LKSlide *> slides() const;
    void setSlides(const QList<lk::LKSlide *> &value);
    void addSlidesObject(lk::LKSlide *value);
    void removeSlidesObject(lk::LKSlide *value);

    // In no particular order.
    QList<lk::LKSlideSetOccurrence *> slideSetOccurrences() const;
    void setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value);
    void addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value);
    void removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value);

    // Registers lk::LKSlideSet with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
