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
class LKSlideFacetOccurrence;
class LKSlideSet;

namespace generated {

class LKSlide : public lk::LKManagedObject
{
public:
    explicit LKSlide(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString OrderIndexKey;
    static const QString SlideSetKey;
    static const QString SlideFacetOccurrencesKey;

    int orderIndex() const;
    void setOrderIndex(int value);

    lk::LKSlideSet *slideSet() const;
    void setSlideSet(lk::LKSlideSet *value);

    // In no particular order.
    QList<lk::LKSlideFacetOccurrence *> slideFacetOccurrences() const;
    void setSlideFacetOccurrences(const QList<lk::LKSlideFacetOccurrence *> &value);
    void addSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value);
    void removeSlideFacetOccurrencesObject(lk::LKSlideFacetOccurrence *value);

    // Registers lk::LKSlide with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
