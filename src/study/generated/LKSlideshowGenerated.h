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
class LKSlideSetOccurrence;

namespace generated {

class LKSlideshow : public lk::LKManagedObject
{
public:
    explicit LKSlideshow(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString CreationDateKey;
    static const QString CompletionStateKey;
    static const QString NoteSourceKey;
    static const QString OnlyDueNotesKey;
    static const QString NoteOrderKey;
    static const QString GroupNotesByCaseKey;
    static const QString LimitNotesKey;
    static const QString MaximumNotesKey;
    static const QString NoteFillModeKey;
    static const QString PromptSelectionModeKey;
    static const QString ResponseSelectionModeKey;
    static const QString MultipleChoiceQuizKey;
    static const QString ShuffleWrongChoicesKey;
    static const QString MergeFacetsOnSlidesKey;
    static const QString RevealMergedFacetsIndividuallyKey;
    static const QString AnimateTransitionsKey;
    static const QString RepeatWrongNotesThroughoutKey;
    static const QString RepeatWrongNotesAtEndKey;
    static const QString DefaultGradeKey;
    static const QString GradingAdvancesImmediatelyKey;
    static const QString UpdateStudyScheduleProgressKey;
    static const QString SlideSetOccurrencesKey;
    static const QString SelectedSlideSetOccurrenceKey;

    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    int completionState() const;
    void setCompletionState(int value);
    int noteSource() const;
    void setNoteSource(int value);
    bool onlyDueNotes() const;
    void setOnlyDueNotes(bool value);
    int noteOrder() const;
    void setNoteOrder(int value);
    bool groupNotesByCase() const;
    void setGroupNotesByCase(bool value);
    bool limitNotes() const;
    void setLimitNotes(bool value);
    int maximumNotes() const;
    void setMaximumNotes(int value);
    int noteFillMode() const;
    void setNoteFillMode(int value);
    int promptSelectionMode() const;
    void setPromptSelectionMode(int value);
    int responseSelectionMode() const;
    void setResponseSelectionMode(int value);
    bool multipleChoiceQuiz() const;
    void setMultipleChoiceQuiz(bool value);
    bool shuffleWrongChoices() const;
    void setShuffleWrongChoices(bool value);
    bool mergeFacetsOnSlides() const;
    void setMergeFacetsOnSlides(bool value);
    bool revealMergedFacetsIndividually() const;
    void setRevealMergedFacetsIndividually(bool value);
    bool animateTransitions() const;
    void setAnimateTransitions(bool value);
    bool repeatWrongNotesThroughout() const;
    void setRepeatWrongNotesThroughout(bool value);
    bool repeatWrongNotesAtEnd() const;
    void setRepeatWrongNotesAtEnd(bool value);
    int defaultGrade() const;
    void setDefaultGrade(int value);
    bool gradingAdvancesImmediately() const;
    void setGradingAdvancesImmediately(bool value);
    bool updateStudyScheduleProgress() const;
    void setUpdateStudyScheduleProgress(bool value);

    // In no particular order.
    QList<lk::LKSlideSetOccurrence *> slideSetOccurrences() const;
    void setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value);
    void addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value);
    void removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value);

    lk::LKSlideSetOccurrence *selectedSlideSetOccurrence() const;
    void setSelectedSlideSetOccurrence(lk::LKSlideSetOccurrence *value);

    // Registers lk::LKSlideshow with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
