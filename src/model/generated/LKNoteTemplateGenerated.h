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

class LKNoteTemplate : public lk::LKManagedObject
{
public:
    explicit LKNoteTemplate(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString TitleKey;
    static const QString UserCreatedKey;
    static const QString OrderIndexKey;
    static const QString CreationDateKey;
    static const QString PropertyListKey;
    static const QString ManualCasesKey;

    QString title() const;
    void setTitle(const QString &value);
    bool userCreated() const;
    void setUserCreated(bool value);
    int orderIndex() const;
    void setOrderIndex(int value);
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    QVariant propertyList() const;
    void setPropertyList(const QVariant &value);

    // In no particular order.
    QList<lk::LKManualCase *> manualCases() const;
    void setManualCases(const QList<lk::LKManualCase *> &value);
    void addManualCasesObject(lk::LKManualCase *value);
    void removeManualCasesObject(lk::LKManualCase *value);

    // Registers lk::LKNoteTemplate with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
