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

class LKCyclicStudyScheduler : public lk::LKStudyScheduler
{
public:
    explicit LKCyclicStudyScheduler(const EntityDescription *entity) : lk::LKStudyScheduler(entity) {}

    static const QString EntityName;
    static const QString NumberOfBoxesKey;
    static const QString CurrentBoxIndexKey;

    int numberOfBoxes() const;
    void setNumberOfBoxes(int value);
    int currentBoxIndex() const;
    void setCurrentBoxIndex(int value);

    // Registers lk::LKCyclicStudyScheduler with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
