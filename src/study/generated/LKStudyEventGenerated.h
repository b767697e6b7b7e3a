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

namespace generated {

class LKStudyEvent : public lk::LKManagedObject
{
public:
    explicit LKStudyEvent(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString AnsweredCorrectlyKey;
    static const QString DateKey;
    static const QString FacetPermutationKey;

    bool answeredCorrectly() const;
    void setAnsweredCorrectly(bool value);
    QDateTime date() const;
    void setDate(const QDateTime &value);

    lk::LKFacetPermutation *facetPermutation() const;
    void setFacetPermutation(lk::LKFacetPermutation *value);

    // Registers lk::LKStudyEvent with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
