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

class LKScheduleProgress : public lk::LKManagedObject
{
public:
    explicit LKScheduleProgress(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString IsDueForStudyKey;
    static const QString IsCompleteKey;
    static const QString LastScheduleChangeDateKey;
    static const QString FacetPermutationKey;

    bool isDueForStudy() const;
    void setIsDueForStudy(bool value);
    bool isComplete() const;
    void setIsComplete(bool value);
    QDateTime lastScheduleChangeDate() const;
    void setLastScheduleChangeDate(const QDateTime &value);

    lk::LKFacetPermutation *facetPermutation() const;
    void setFacetPermutation(lk::LKFacetPermutation *value);

    // Registers lk::LKScheduleProgress with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
