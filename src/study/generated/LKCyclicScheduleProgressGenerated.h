// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "study/scheduling/LKScheduleProgress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;

namespace generated {

class LKCyclicScheduleProgress : public lk::LKScheduleProgress
{
public:
    explicit LKCyclicScheduleProgress(const EntityDescription *entity) : lk::LKScheduleProgress(entity) {}

    static const QString EntityName;
    static const QString BoxIndexKey;

    int boxIndex() const;
    void setBoxIndex(int value);

    // Registers lk::LKCyclicScheduleProgress with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
