// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteTemplateGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKNoteTemplate::EntityName = QStringLiteral("LKNoteTemplate");
const QString LKNoteTemplate::TitleKey = QStringLiteral("title");
const QString LKNoteTemplate::UserCreatedKey = QStringLiteral("userCreated");
const QString LKNoteTemplate::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKNoteTemplate::CreationDateKey = QStringLiteral("creationDate");
const QString LKNoteTemplate::PropertyListKey = QStringLiteral("propertyList");
const QString LKNoteTemplate::ManualCasesKey = QStringLiteral("manualCases");

QString LKNoteTemplate::title() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TitleKey));
    return value.toString();
}

void LKNoteTemplate::setTitle(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TitleKey), QVariant(value));
}

bool LKNoteTemplate::userCreated() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), UserCreatedKey));
    return value.toBool();
}

void LKNoteTemplate::setUserCreated(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), UserCreatedKey), QVariant(value));
}

int LKNoteTemplate::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKNoteTemplate::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

QDateTime LKNoteTemplate::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKNoteTemplate::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QVariant LKNoteTemplate::propertyList() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), PropertyListKey));
    return value;
}

void LKNoteTemplate::setPropertyList(const QVariant &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), PropertyListKey), value);
}

QList<lk::LKManualCase *> LKNoteTemplate::manualCases() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), ManualCasesKey));
    QList<lk::LKManualCase *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKManualCase>(member))
            result.append(typed);
    return result;
}

void LKNoteTemplate::setManualCases(const QList<lk::LKManualCase *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKManualCase *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), ManualCasesKey), members);
}

void LKNoteTemplate::addManualCasesObject(lk::LKManualCase *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), ManualCasesKey), value);
}

void LKNoteTemplate::removeManualCasesObject(lk::LKManualCase *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), ManualCasesKey), value);
}

void LKNoteTemplate::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteTemplate>(EntityName);
}

} // namespace lk::generated
