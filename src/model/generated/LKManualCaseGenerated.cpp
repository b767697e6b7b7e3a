// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKManualCaseGenerated.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteTemplate.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKManualCase::EntityName = QStringLiteral("LKManualCase");
const QString LKManualCase::FacetViewTimeKey = QStringLiteral("facetViewTime");
const QString LKManualCase::MaximumNotesDueKey = QStringLiteral("maximumNotesDue");
const QString LKManualCase::NoteOccurrencesKey = QStringLiteral("noteOccurrences");
const QString LKManualCase::NoteTemplateKey = QStringLiteral("noteTemplate");
const QString LKManualCase::StudySchedulerKey = QStringLiteral("studyScheduler");

double LKManualCase::facetViewTime() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(FacetViewTimeKey));
    return value.toDouble();
}

void LKManualCase::setFacetViewTime(double value)
{
    setAttributeValue(entity()->attributeNamed(FacetViewTimeKey), QVariant(value));
}

int LKManualCase::maximumNotesDue() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MaximumNotesDueKey));
    return value.toInt();
}

void LKManualCase::setMaximumNotesDue(int value)
{
    setAttributeValue(entity()->attributeNamed(MaximumNotesDueKey), QVariant(value));
}

QList<lk::LKNoteOccurrence *> LKManualCase::noteOccurrences() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(NoteOccurrencesKey));
    QList<lk::LKNoteOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKNoteOccurrence *>(member))
            result.append(typed);
    return result;
}

void LKManualCase::setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteOccurrence *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(NoteOccurrencesKey), members);
}

void LKManualCase::addNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    addToMany(entity()->relationshipNamed(NoteOccurrencesKey), value);
}

void LKManualCase::removeNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    removeFromToMany(entity()->relationshipNamed(NoteOccurrencesKey), value);
}

lk::LKNoteTemplate *LKManualCase::noteTemplate() const
{
    return dynamic_cast<lk::LKNoteTemplate *>(toOne(entity()->relationshipNamed(NoteTemplateKey)));
}

void LKManualCase::setNoteTemplate(lk::LKNoteTemplate *value)
{
    setToOne(entity()->relationshipNamed(NoteTemplateKey), value);
}

lk::LKStudyScheduler *LKManualCase::studyScheduler() const
{
    return dynamic_cast<lk::LKStudyScheduler *>(toOne(entity()->relationshipNamed(StudySchedulerKey)));
}

void LKManualCase::setStudyScheduler(lk::LKStudyScheduler *value)
{
    setToOne(entity()->relationshipNamed(StudySchedulerKey), value);
}

void LKManualCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKManualCase>(EntityName);
}

} // namespace lk::generated
