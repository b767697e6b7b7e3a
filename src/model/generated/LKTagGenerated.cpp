// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKTagGenerated.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKTag::EntityName = QStringLiteral("LKTag");
const QString LKTag::LabelKey = QStringLiteral("label");
const QString LKTag::CreationDateKey = QStringLiteral("creationDate");
const QString LKTag::NotesKey = QStringLiteral("notes");

QString LKTag::label() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LabelKey));
    return value.toString();
}

void LKTag::setLabel(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(LabelKey), QVariant(value));
}

QDateTime LKTag::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKTag::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QList<lk::LKNote *> LKTag::notes() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(NotesKey));
    QList<lk::LKNote *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKNote *>(member))
            result.append(typed);
    return result;
}

void LKTag::setNotes(const QList<lk::LKNote *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNote *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(NotesKey), members);
}

void LKTag::addNotesObject(lk::LKNote *value)
{
    addToMany(entity()->relationshipNamed(NotesKey), value);
}

void LKTag::removeNotesObject(lk::LKNote *value)
{
    removeFromToMany(entity()->relationshipNamed(NotesKey), value);
}

void LKTag::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTag>(EntityName);
}

} // namespace lk::generated
