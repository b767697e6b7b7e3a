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

class LKRegularStudyScheduler : public lk::LKStudyScheduler
{
public:
    explicit LKRegularStudyScheduler(const EntityDescription *entity) : lk::LKStudyScheduler(entity) {}

    static const QString EntityName;
    static const QString TimePeriodInDaysKey;

    double timePeriodInDays() const;
    void setTimePeriodInDays(double value);

    // Registers lk::LKRegularStudyScheduler with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
