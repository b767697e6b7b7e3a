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

class LKTargetedScheduleProgress : public lk::LKScheduleProgress
{
public:
    explicit LKTargetedScheduleProgress(const EntityDescription *entity) : lk::LKScheduleProgress(entity) {}

    static const QString EntityName;
    static const QString IntervalIndexKey;
    static const QString LengthOfCurrentIntervalKey;
    static const QString EaseFactorKey;
    static const QString DueDateKey;
    static const QString FirstIntervalLengthKey;

    int intervalIndex() const;
    void setIntervalIndex(int value);
    int lengthOfCurrentInterval() const;
    void setLengthOfCurrentInterval(int value);
    double easeFactor() const;
    void setEaseFactor(double value);
    QDateTime dueDate() const;
    void setDueDate(const QDateTime &value);
    int firstIntervalLength() const;
    void setFirstIntervalLength(int value);

    // Registers lk::LKTargetedScheduleProgress with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
