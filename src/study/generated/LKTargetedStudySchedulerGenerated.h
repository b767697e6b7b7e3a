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

class LKTargetedStudyScheduler : public lk::LKStudyScheduler
{
public:
    explicit LKTargetedStudyScheduler(const EntityDescription *entity) : lk::LKStudyScheduler(entity) {}

    static const QString EntityName;
    static const QString TargetDateKey;
    static const QString TargetRetentionKey;

    QDateTime targetDate() const;
    void setTargetDate(const QDateTime &value);
    double targetRetention() const;
    void setTargetRetention(double value);

    // Registers lk::LKTargetedStudyScheduler with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
