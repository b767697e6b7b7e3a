// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKFacetPermutationGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKFacetPermutation::EntityName = QStringLiteral("LKFacetPermutation");
const QString LKFacetPermutation::CanBeScheduledKey = QStringLiteral("canBeScheduled");
const QString LKFacetPermutation::MostRecentlyStudiedDateKey = QStringLiteral("mostRecentlyStudiedDate");
const QString LKFacetPermutation::OneYearRetentionAtLastUpdateKey = QStringLiteral("oneYearRetentionAtLastUpdate");
const QString LKFacetPermutation::DateOfLastUpdateKey = QStringLiteral("dateOfLastUpdate");
const QString LKFacetPermutation::NoteKey = QStringLiteral("note");
const QString LKFacetPermutation::PromptFacetKey = QStringLiteral("promptFacet");
const QString LKFacetPermutation::ResponseFacetKey = QStringLiteral("responseFacet");
const QString LKFacetPermutation::ScheduleProgressKey = QStringLiteral("scheduleProgress");
const QString LKFacetPermutation::StudyEventsKey = QStringLiteral("studyEvents");

bool LKFacetPermutation::canBeScheduled() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CanBeScheduledKey));
    return value.toBool();
}

void LKFacetPermutation::setCanBeScheduled(bool value)
{
    setAttributeValue(entity()->attributeNamed(CanBeScheduledKey), QVariant(value));
}

QDateTime LKFacetPermutation::mostRecentlyStudiedDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MostRecentlyStudiedDateKey));
    return value.toDateTime();
}

void LKFacetPermutation::setMostRecentlyStudiedDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(MostRecentlyStudiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

double LKFacetPermutation::oneYearRetentionAtLastUpdate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OneYearRetentionAtLastUpdateKey));
    return value.toDouble();
}

void LKFacetPermutation::setOneYearRetentionAtLastUpdate(double value)
{
    setAttributeValue(entity()->attributeNamed(OneYearRetentionAtLastUpdateKey), QVariant(value));
}

QDateTime LKFacetPermutation::dateOfLastUpdate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DateOfLastUpdateKey));
    return value.toDateTime();
}

void LKFacetPermutation::setDateOfLastUpdate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(DateOfLastUpdateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKNote *LKFacetPermutation::note() const
{
    return dynamic_cast<lk::LKNote *>(toOne(entity()->relationshipNamed(NoteKey)));
}

void LKFacetPermutation::setNote(lk::LKNote *value)
{
    setToOne(entity()->relationshipNamed(NoteKey), value);
}

lk::LKNoteFacet *LKFacetPermutation::promptFacet() const
{
    return dynamic_cast<lk::LKNoteFacet *>(toOne(entity()->relationshipNamed(PromptFacetKey)));
}

void LKFacetPermutation::setPromptFacet(lk::LKNoteFacet *value)
{
    setToOne(entity()->relationshipNamed(PromptFacetKey), value);
}

lk::LKNoteFacet *LKFacetPermutation::responseFacet() const
{
    return dynamic_cast<lk::LKNoteFacet *>(toOne(entity()->relationshipNamed(ResponseFacetKey)));
}

void LKFacetPermutation::setResponseFacet(lk::LKNoteFacet *value)
{
    setToOne(entity()->relationshipNamed(ResponseFacetKey), value);
}

lk::LKScheduleProgress *LKFacetPermutation::scheduleProgress() const
{
    return dynamic_cast<lk::LKScheduleProgress *>(toOne(entity()->relationshipNamed(ScheduleProgressKey)));
}

void LKFacetPermutation::setScheduleProgress(lk::LKScheduleProgress *value)
{
    setToOne(entity()->relationshipNamed(ScheduleProgressKey), value);
}

QList<lk::LKStudyEvent *> LKFacetPermutation::studyEvents() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(StudyEventsKey));
    QList<lk::LKStudyEvent *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKStudyEvent *>(member))
            result.append(typed);
    return result;
}

void LKFacetPermutation::setStudyEvents(const QList<lk::LKStudyEvent *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKStudyEvent *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(StudyEventsKey), members);
}

void LKFacetPermutation::addStudyEventsObject(lk::LKStudyEvent *value)
{
    addToMany(entity()->relationshipNamed(StudyEventsKey), value);
}

void LKFacetPermutation::removeStudyEventsObject(lk::LKStudyEvent *value)
{
    removeFromToMany(entity()->relationshipNamed(StudyEventsKey), value);
}

void LKFacetPermutation::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKFacetPermutation>(EntityName);
}

} // namespace lk::generated
