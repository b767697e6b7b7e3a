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

class LKRegularScheduleProgress : public lk::LKScheduleProgress
{
public:
    explicit LKRegularScheduleProgress(const EntityDescription *entity) : lk::LKScheduleProgress(entity) {}

    static const QString EntityName;
    static const QString DueDateKey;

    QDateTime dueDate() const;
    void setDueDate(const QDateTime &value);

    // Registers lk::LKRegularScheduleProgress with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
