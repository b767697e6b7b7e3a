// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteOccurrenceGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKNoteOccurrence::EntityName = QStringLiteral("LKNoteOccurrence");
const QString LKNoteOccurrence::CreationDateKey = QStringLiteral("creationDate");
const QString LKNoteOccurrence::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKNoteOccurrence::ManualCaseIsPrimaryKey = QStringLiteral("manualCaseIsPrimary");
const QString LKNoteOccurrence::NoteKey = QStringLiteral("note");
const QString LKNoteOccurrence::ManualCaseKey = QStringLiteral("manualCase");

QDateTime LKNoteOccurrence::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKNoteOccurrence::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKNoteOccurrence::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKNoteOccurrence::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

bool LKNoteOccurrence::manualCaseIsPrimary() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), ManualCaseIsPrimaryKey));
    return value.toBool();
}

void LKNoteOccurrence::setManualCaseIsPrimary(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), ManualCaseIsPrimaryKey), QVariant(value));
}

lk::LKNote *LKNoteOccurrence::note() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNote>(toOne(property.relationship(entity(), NoteKey)));
}

void LKNoteOccurrence::setNote(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteKey), value);
}

lk::LKManualCase *LKNoteOccurrence::manualCase() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKManualCase>(toOne(property.relationship(entity(), ManualCaseKey)));
}

void LKNoteOccurrence::setManualCase(lk::LKManualCase *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ManualCaseKey), value);
}

void LKNoteOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteOccurrence>(EntityName);
}

} // namespace lk::generated
