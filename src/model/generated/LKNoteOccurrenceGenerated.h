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
class LKNote;

namespace generated {

class LKNoteOccurrence : public lk::LKManagedObject
{
public:
    explicit LKNoteOccurrence(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString CreationDateKey;
    static const QString OrderIndexKey;
    static const QString ManualCaseIsPrimaryKey;
    static const QString NoteKey;
    static const QString ManualCaseKey;

    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    int orderIndex() const;
    void setOrderIndex(int value);
    bool manualCaseIsPrimary() const;
    void setManualCaseIsPrimary(bool value);

    lk::LKNote *note() const;
    void setNote(lk::LKNote *value);

    lk::LKManualCase *manualCase() const;
    void setManualCase(lk::LKManualCase *value);

    // Registers lk::LKNoteOccurrence with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
