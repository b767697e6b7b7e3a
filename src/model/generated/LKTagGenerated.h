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
class LKNote;

namespace generated {

class LKTag : public lk::LKManagedObject
{
public:
    explicit LKTag(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString LabelKey;
    static const QString CreationDateKey;
    static const QString NotesKey;

    QString label() const;
    void setLabel(const QString &value);
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);

    // In no particular order.
    QList<lk::LKNote *> notes() const;
    void setNotes(const QList<lk::LKNote *> &value);
    void addNotesObject(lk::LKNote *value);
    void removeNotesObject(lk::LKNote *value);

    // Registers lk::LKTag with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
