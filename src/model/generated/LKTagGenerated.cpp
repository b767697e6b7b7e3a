// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKTagGenerated.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKTag::EntityName = QStringLiteral("LKTag");
const QString LKTag::LabelKey = QStringLiteral("label");
const QString LKTag::CreationDateKey = QStringLiteral("creationDate");
const QString LKTag::NotesKey = QStringLiteral("notes");

QString LKTag::label() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LabelKey));
    return value.toString();
}

void LKTag::setLabel(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LabelKey), QVariant(value));
}

QDateTime LKTag::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKTag::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QList<lk::LKNote *> LKTag::notes() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), NotesKey));
    QList<lk::LKNote *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKNote>(member))
            result.append(typed);
    return result;
}

void LKTag::setNotes(const QList<lk::LKNote *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNote *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), NotesKey), members);
}

void LKTag::addNotesObject(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), NotesKey), value);
}

void LKTag::removeNotesObject(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), NotesKey), value);
}

void LKTag::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKTag>(EntityName);
}

} // namespace lk::generated
