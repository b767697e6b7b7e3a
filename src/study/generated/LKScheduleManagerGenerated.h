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

namespace generated {

class LKScheduleManager : public lk::LKManagedObject
{
public:
    explicit LKScheduleManager(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString CreationDateKey;
    static const QString DateOfLastDueStatusUpdateKey;

    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    QDateTime dateOfLastDueStatusUpdate() const;
    void setDateOfLastDueStatusUpdate(const QDateTime &value);

    // Registers lk::LKScheduleManager with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
