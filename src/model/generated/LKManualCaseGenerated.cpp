// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKManualCaseGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteTemplate.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKManualCase::EntityName = QStringLiteral("LKManualCase");
const QString LKManualCase::FacetViewTimeKey = QStringLiteral("facetViewTime");
const QString LKManualCase::MaximumNotesDueKey = QStringLiteral("maximumNotesDue");
const QString LKManualCase::NoteOccurrencesKey = QStringLiteral("noteOccurrences");
const QString LKManualCase::NoteTemplateKey = QStringLiteral("noteTemplate");
const QString LKManualCase::StudySchedulerKey = QStringLiteral("studyScheduler");

double LKManualCase::facetViewTime() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), FacetViewTimeKey));
    return value.toDouble();
}

void LKManualCase::setFacetViewTime(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), FacetViewTimeKey), QVariant(value));
}

int LKManualCase::maximumNotesDue() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MaximumNotesDueKey));
    return value.toInt();
}

void LKManualCase::setMaximumNotesDue(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MaximumNotesDueKey), QVariant(value));
}

QList<lk::LKNoteOccurrence *> LKManualCase::noteOccurrences() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), NoteOccurrencesKey));
    QList<lk::LKNoteOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKNoteOccurrence>(member))
            result.append(typed);
    return result;
}

void LKManualCase::setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteOccurrence *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), NoteOccurrencesKey), members);
}

void LKManualCase::addNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), NoteOccurrencesKey), value);
}

void LKManualCase::removeNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), NoteOccurrencesKey), value);
}

lk::LKNoteTemplate *LKManualCase::noteTemplate() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteTemplate>(toOne(property.relationship(entity(), NoteTemplateKey)));
}

void LKManualCase::setNoteTemplate(lk::LKNoteTemplate *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteTemplateKey), value);
}

lk::LKStudyScheduler *LKManualCase::studyScheduler() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKStudyScheduler>(toOne(property.relationship(entity(), StudySchedulerKey)));
}

void LKManualCase::setStudyScheduler(lk::LKStudyScheduler *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), StudySchedulerKey), value);
}

void LKManualCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKManualCase>(EntityName);
}

} // namespace lk::generated
