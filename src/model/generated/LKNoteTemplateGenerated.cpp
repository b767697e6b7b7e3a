// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteTemplateGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(TitleKey));
    return value.toString();
}

void LKNoteTemplate::setTitle(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(TitleKey), QVariant(value));
}

bool LKNoteTemplate::userCreated() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(UserCreatedKey));
    return value.toBool();
}

void LKNoteTemplate::setUserCreated(bool value)
{
    setAttributeValue(entity()->attributeNamed(UserCreatedKey), QVariant(value));
}

int LKNoteTemplate::orderIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKNoteTemplate::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

QDateTime LKNoteTemplate::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKNoteTemplate::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QVariant LKNoteTemplate::propertyList() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(PropertyListKey));
    return value;
}

void LKNoteTemplate::setPropertyList(const QVariant &value)
{
    setAttributeValue(entity()->attributeNamed(PropertyListKey), value);
}

QList<lk::LKManualCase *> LKNoteTemplate::manualCases() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(ManualCasesKey));
    QList<lk::LKManualCase *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKManualCase *>(member))
            result.append(typed);
    return result;
}

void LKNoteTemplate::setManualCases(const QList<lk::LKManualCase *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKManualCase *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(ManualCasesKey), members);
}

void LKNoteTemplate::addManualCasesObject(lk::LKManualCase *value)
{
    addToMany(entity()->relationshipNamed(ManualCasesKey), value);
}

void LKNoteTemplate::removeManualCasesObject(lk::LKManualCase *value)
{
    removeFromToMany(entity()->relationshipNamed(ManualCasesKey), value);
}

void LKNoteTemplate::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteTemplate>(EntityName);
}

} // namespace lk::generated
