// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKCase.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKNoteOccurrence;
class LKNoteTemplate;
class LKStudyScheduler;

namespace generated {

class LKManualCase : public lk::LKCase
{
public:
    explicit LKManualCase(const EntityDescription *entity) : lk::LKCase(entity) {}

    static const QString EntityName;
    static const QString FacetViewTimeKey;
    static const QString MaximumNotesDueKey;
    static const QString NoteOccurrencesKey;
    static const QString NoteTemplateKey;
    static const QString StudySchedulerKey;

    double facetViewTime() const;
    void setFacetViewTime(double value);
    int maximumNotesDue() const;
    void setMaximumNotesDue(int value);

    // In no particular order.
    QList<lk::LKNoteOccurrence *> noteOccurrences() const;
    void setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value);
    void addNoteOccurrencesObject(lk::LKNoteOccurrence *value);
    void removeNoteOccurrencesObject(lk::LKNoteOccurrence *value);

    lk::LKNoteTemplate *noteTemplate() const;
    void setNoteTemplate(lk::LKNoteTemplate *value);

    lk::LKStudyScheduler *studyScheduler() const;
    void setStudyScheduler(lk::LKStudyScheduler *value);

    // Registers lk::LKManualCase with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
