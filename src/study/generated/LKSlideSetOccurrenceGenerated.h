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
class LKSlideSet;
class LKSlideshow;

namespace generated {

class LKSlideSetOccurrence : public lk::LKManagedObject
{
public:
    explicit LKSlideSetOccurrence(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString OrderIndexKey;
    static const QString HasBeenSeenKey;
    static const QString HasBeenGradedKey;
    static const QString IsRepeatKey;
    static const QString SlideshowKey;
    static const QString SlideSetKey;

    int orderIndex() const;
    void setOrderIndex(int value);
    bool hasBeenSeen() const;
    void setHasBeenSeen(bool value);
    bool hasBeenGraded() const;
    void setHasBeenGraded(bool value);
    bool isRepeat() const;
    void setIsRepeat(bool value);

    lk::LKSlideshow *slideshow() const;
    void setSlideshow(lk::LKSlideshow *value);

    lk::LKSlideSet *slideSet() const;
    void setSlideSet(lk::LKSlideSet *value);

    // Registers lk::LKSlideSetOccurrence with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
