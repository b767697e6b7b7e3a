// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKFacetPermutationGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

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
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CanBeScheduledKey));
    return value.toBool();
}

void LKFacetPermutation::setCanBeScheduled(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CanBeScheduledKey), QVariant(value));
}

QDateTime LKFacetPermutation::mostRecentlyStudiedDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MostRecentlyStudiedDateKey));
    return value.toDateTime();
}

void LKFacetPermutation::setMostRecentlyStudiedDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MostRecentlyStudiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

double LKFacetPermutation::oneYearRetentionAtLastUpdate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OneYearRetentionAtLastUpdateKey));
    return value.toDouble();
}

void LKFacetPermutation::setOneYearRetentionAtLastUpdate(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OneYearRetentionAtLastUpdateKey), QVariant(value));
}

QDateTime LKFacetPermutation::dateOfLastUpdate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DateOfLastUpdateKey));
    return value.toDateTime();
}

void LKFacetPermutation::setDateOfLastUpdate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DateOfLastUpdateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

lk::LKNote *LKFacetPermutation::note() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNote>(toOne(property.relationship(entity(), NoteKey)));
}

void LKFacetPermutation::setNote(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteKey), value);
}

lk::LKNoteFacet *LKFacetPermutation::promptFacet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteFacet>(toOne(property.relationship(entity(), PromptFacetKey)));
}

void LKFacetPermutation::setPromptFacet(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), PromptFacetKey), value);
}

lk::LKNoteFacet *LKFacetPermutation::responseFacet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteFacet>(toOne(property.relationship(entity(), ResponseFacetKey)));
}

void LKFacetPermutation::setResponseFacet(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ResponseFacetKey), value);
}

lk::LKScheduleProgress *LKFacetPermutation::scheduleProgress() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKScheduleProgress>(toOne(property.relationship(entity(), ScheduleProgressKey)));
}

void LKFacetPermutation::setScheduleProgress(lk::LKScheduleProgress *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ScheduleProgressKey), value);
}

QList<lk::LKStudyEvent *> LKFacetPermutation::studyEvents() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), StudyEventsKey));
    QList<lk::LKStudyEvent *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKStudyEvent>(member))
            result.append(typed);
    return result;
}

void LKFacetPermutation::setStudyEvents(const QList<lk::LKStudyEvent *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKStudyEvent *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), StudyEventsKey), members);
}

void LKFacetPermutation::addStudyEventsObject(lk::LKStudyEvent *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), StudyEventsKey), value);
}

void LKFacetPermutation::removeStudyEventsObject(lk::LKStudyEvent *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), StudyEventsKey), value);
}

void LKFacetPermutation::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKFacetPermutation>(EntityName);
}

} // namespace lk::generated
