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
class LKManualCase;

namespace generated {

class LKStudyScheduler : public lk::LKManagedObject
{
public:
    explicit LKStudyScheduler(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString ManualCaseKey;

    lk::LKManualCase *manualCase() const;
    void setManualCase(lk::LKManualCase *value);

    // Registers lk::LKStudyScheduler with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
