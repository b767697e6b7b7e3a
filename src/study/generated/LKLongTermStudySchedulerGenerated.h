// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "study/scheduling/LKStudyScheduler.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;

namespace generated {

class LKLongTermStudyScheduler : public lk::LKStudyScheduler
{
public:
    explicit LKLongTermStudyScheduler(const EntityDescription *entity) : lk::LKStudyScheduler(entity) {}

    static const QString EntityName;

    // Registers lk::LKLongTermStudyScheduler with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
