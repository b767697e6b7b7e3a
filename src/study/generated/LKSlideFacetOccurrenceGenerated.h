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
class LKNoteFacet;
class LKSlide;

namespace generated {

class LKSlideFacetOccurrence : public lk::LKManagedObject
{
public:
    explicit LKSlideFacetOccurrence(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString OrderIndexKey;
    static const QString IsPromptKey;
    static const QString IsCorrectResponseKey;
    static const QString IsUsersResponseKey;
    static const QString SlideKey;
    static const QString NoteFacetKey;

    int orderIndex() const;
    void setOrderIndex(int value);
    bool isPrompt() const;
    void setIsPrompt(bool value);
    bool isCorrectResponse() const;
    void setIsCorrectResponse(bool value);
    bool isUsersResponse() const;
    void setIsUsersResponse(bool value);

    lk::LKSlide *slide() const;
    void setSlide(lk::LKSlide *value);

    lk::LKNoteFacet *noteFacet() const;
    void setNoteFacet(lk::LKNoteFacet *value);

    // Registers lk::LKSlideFacetOccurrence with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
