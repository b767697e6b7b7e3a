// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteOccurrenceGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKNoteOccurrence::EntityName = QStringLiteral("LKNoteOccurrence");
const QString LKNoteOccurrence::CreationDateKey = QStringLiteral("creationDate");
const QString LKNoteOccurrence::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKNoteOccurrence::ManualCaseIsPrimaryKey = QStringLiteral("manualCaseIsPrimary");
const QString LKNoteOccurrence::NoteKey = QStringLiteral("note");
const QString LKNoteOccurrence::ManualCaseKey = QStringLiteral("manualCase");

QDateTime LKNoteOccurrence::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKNoteOccurrence::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKNoteOccurrence::orderIndex() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKNoteOccurrence::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

bool LKNoteOccurrence::manualCaseIsPrimary() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(ManualCaseIsPrimaryKey));
    return value.toBool();
}

void LKNoteOccurrence::setManualCaseIsPrimary(bool value)
{
    setAttributeValue(entity()->attributeNamed(ManualCaseIsPrimaryKey), QVariant(value));
}

lk::LKNote *LKNoteOccurrence::note() const
{
    return dynamic_cast<lk::LKNote *>(toOne(entity()->relationshipNamed(NoteKey)));
}

void LKNoteOccurrence::setNote(lk::LKNote *value)
{
    setToOne(entity()->relationshipNamed(NoteKey), value);
}

lk::LKManualCase *LKNoteOccurrence::manualCase() const
{
    return dynamic_cast<lk::LKManualCase *>(toOne(entity()->relationshipNamed(ManualCaseKey)));
}

void LKNoteOccurrence::setManualCase(lk::LKManualCase *value)
{
    setToOne(entity()->relationshipNamed(ManualCaseKey), value);
}

void LKNoteOccurrence::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteOccurrence>(EntityName);
}

} // namespace lk::generated
