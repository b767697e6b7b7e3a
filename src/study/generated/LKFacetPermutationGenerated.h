// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKNote;
class LKNoteFacet;
class LKScheduleProgress;
class LKStudyEvent;

namespace generated {

class LKFacetPermutation : public lk::LKManagedObject
{
public:
    explicit LKFacetPermutation(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString CanBeScheduledKey;
    static const QString MostRecentlyStudiedDateKey;
    static const QString OneYearRetentionAtLastUpdateKey;
    static const QString DateOfLastUpdateKey;
    static const QString NoteKey;
    static const QString PromptFacetKey;
    static const QString ResponseFacetKey;
    static const QString ScheduleProgressKey;
    static const QString StudyEventsKey;

    bool canBeScheduled() const;
    void setCanBeScheduled(bool value);
    QDateTime mostRecentlyStudiedDate() const;
    void setMostRecentlyStudiedDate(const QDateTime &value);
    double oneYearRetentionAtLastUpdate() const;
    void setOneYearRetentionAtLastUpdate(double value);
    QDateTime dateOfLastUpdate() const;
    void setDateOfLastUpdate(const QDateTime &value);

    lk::LKNote *note() const;
    void setNote(lk::LKNote *value);

    lk::LKNoteFacet *promptFacet() const;
    void setPromptFacet(lk::LKNoteFacet *value);

    lk::LKNoteFacet *responseFacet() const;
    void setResponseFacet(lk::LKNoteFacet *value);

    lk::LKScheduleProgress *scheduleProgress() const;
    void setScheduleProgress(lk::LKScheduleProgress *value);

    // In no particular order.
    QList<lk::LKStudyEvent *> studyEvents() const;
    void setStudyEvents(const QList<lk::LKStudyEvent *> &value);
    void addStudyEventsObject(lk::LKStudyEvent *value);
    void removeStudyEventsObject(lk::LKStudyEvent *value);

    // Registers lk::LKFacetPermutation with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
