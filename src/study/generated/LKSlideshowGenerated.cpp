// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideshowGenerated.h"

#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKSlideshow::EntityName = QStringLiteral("LKSlideshow");
const QString LKSlideshow::CreationDateKey = QStringLiteral("creationDate");
const QString LKSlideshow::CompletionStateKey = QStringLiteral("completionState");
const QString LKSlideshow::NoteSourceKey = QStringLiteral("noteSource");
const QString LKSlideshow::OnlyDueNotesKey = QStringLiteral("onlyDueNotes");
const QString LKSlideshow::NoteOrderKey = QStringLiteral("noteOrder");
const QString LKSlideshow::GroupNotesByCaseKey = QStringLiteral("groupNotesByCase");
const QString LKSlideshow::LimitNotesKey = QStringLiteral("limitNotes");
const QString LKSlideshow::MaximumNotesKey = QStringLiteral("maximumNotes");
const QString LKSlideshow::NoteFillModeKey = QStringLiteral("noteFillMode");
const QString LKSlideshow::PromptSelectionModeKey = QStringLiteral("promptSelectionMode");
const QString LKSlideshow::ResponseSelectionModeKey = QStringLiteral("responseSelectionMode");
const QString LKSlideshow::MultipleChoiceQuizKey = QStringLiteral("multipleChoiceQuiz");
const QString LKSlideshow::ShuffleWrongChoicesKey = QStringLiteral("shuffleWrongChoices");
const QString LKSlideshow::MergeFacetsOnSlidesKey = QStringLiteral("mergeFacetsOnSlides");
const QString LKSlideshow::RevealMergedFacetsIndividuallyKey = QStringLiteral("revealMergedFacetsIndividually");
const QString LKSlideshow::AnimateTransitionsKey = QStringLiteral("animateTransitions");
const QString LKSlideshow::RepeatWrongNotesThroughoutKey = QStringLiteral("repeatWrongNotesThroughout");
const QString LKSlideshow::RepeatWrongNotesAtEndKey = QStringLiteral("repeatWrongNotesAtEnd");
const QString LKSlideshow::DefaultGradeKey = QStringLiteral("defaultGrade");
const QString LKSlideshow::GradingAdvancesImmediatelyKey = QStringLiteral("gradingAdvancesImmediately");
const QString LKSlideshow::UpdateStudyScheduleProgressKey = QStringLiteral("updateStudyScheduleProgress");
const QString LKSlideshow::SlideSetOccurrencesKey = QStringLiteral("slideSetOccurrences");
const QString LKSlideshow::SelectedSlideSetOccurrenceKey = QStringLiteral("selectedSlideSetOccurrence");

QDateTime LKSlideshow::creationDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKSlideshow::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKSlideshow::completionState() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CompletionStateKey));
    return value.toInt();
}

void LKSlideshow::setCompletionState(int value)
{
    setAttributeValue(entity()->attributeNamed(CompletionStateKey), QVariant(value));
}

int LKSlideshow::noteSource() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NoteSourceKey));
    return value.toInt();
}

void LKSlideshow::setNoteSource(int value)
{
    setAttributeValue(entity()->attributeNamed(NoteSourceKey), QVariant(value));
}

bool LKSlideshow::onlyDueNotes() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(OnlyDueNotesKey));
    return value.toBool();
}

void LKSlideshow::setOnlyDueNotes(bool value)
{
    setAttributeValue(entity()->attributeNamed(OnlyDueNotesKey), QVariant(value));
}

int LKSlideshow::noteOrder() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NoteOrderKey));
    return value.toInt();
}

void LKSlideshow::setNoteOrder(int value)
{
    setAttributeValue(entity()->attributeNamed(NoteOrderKey), QVariant(value));
}

bool LKSlideshow::groupNotesByCase() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(GroupNotesByCaseKey));
    return value.toBool();
}

void LKSlideshow::setGroupNotesByCase(bool value)
{
    setAttributeValue(entity()->attributeNamed(GroupNotesByCaseKey), QVariant(value));
}

bool LKSlideshow::limitNotes() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LimitNotesKey));
    return value.toBool();
}

void LKSlideshow::setLimitNotes(bool value)
{
    setAttributeValue(entity()->attributeNamed(LimitNotesKey), QVariant(value));
}

int LKSlideshow::maximumNotes() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MaximumNotesKey));
    return value.toInt();
}

void LKSlideshow::setMaximumNotes(int value)
{
    setAttributeValue(entity()->attributeNamed(MaximumNotesKey), QVariant(value));
}

int LKSlideshow::noteFillMode() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NoteFillModeKey));
    return value.toInt();
}

void LKSlideshow::setNoteFillMode(int value)
{
    setAttributeValue(entity()->attributeNamed(NoteFillModeKey), QVariant(value));
}

int LKSlideshow::promptSelectionMode() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(PromptSelectionModeKey));
    return value.toInt();
}

void LKSlideshow::setPromptSelectionMode(int value)
{
    setAttributeValue(entity()->attributeNamed(PromptSelectionModeKey), QVariant(value));
}

int LKSlideshow::responseSelectionMode() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(ResponseSelectionModeKey));
    return value.toInt();
}

void LKSlideshow::setResponseSelectionMode(int value)
{
    setAttributeValue(entity()->attributeNamed(ResponseSelectionModeKey), QVariant(value));
}

bool LKSlideshow::multipleChoiceQuiz() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MultipleChoiceQuizKey));
    return value.toBool();
}

void LKSlideshow::setMultipleChoiceQuiz(bool value)
{
    setAttributeValue(entity()->attributeNamed(MultipleChoiceQuizKey), QVariant(value));
}

bool LKSlideshow::shuffleWrongChoices() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(ShuffleWrongChoicesKey));
    return value.toBool();
}

void LKSlideshow::setShuffleWrongChoices(bool value)
{
    setAttributeValue(entity()->attributeNamed(ShuffleWrongChoicesKey), QVariant(value));
}

bool LKSlideshow::mergeFacetsOnSlides() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MergeFacetsOnSlidesKey));
    return value.toBool();
}

void LKSlideshow::setMergeFacetsOnSlides(bool value)
{
    setAttributeValue(entity()->attributeNamed(MergeFacetsOnSlidesKey), QVariant(value));
}

bool LKSlideshow::revealMergedFacetsIndividually() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(RevealMergedFacetsIndividuallyKey));
    return value.toBool();
}

void LKSlideshow::setRevealMergedFacetsIndividually(bool value)
{
    setAttributeValue(entity()->attributeNamed(RevealMergedFacetsIndividuallyKey), QVariant(value));
}

bool LKSlideshow::animateTransitions() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(AnimateTransitionsKey));
    return value.toBool();
}

void LKSlideshow::setAnimateTransitions(bool value)
{
    setAttributeValue(entity()->attributeNamed(AnimateTransitionsKey), QVariant(value));
}

bool LKSlideshow::repeatWrongNotesThroughout() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(RepeatWrongNotesThroughoutKey));
    return value.toBool();
}

void LKSlideshow::setRepeatWrongNotesThroughout(bool value)
{
    setAttributeValue(entity()->attributeNamed(RepeatWrongNotesThroughoutKey), QVariant(value));
}

bool LKSlideshow::repeatWrongNotesAtEnd() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(RepeatWrongNotesAtEndKey));
    return value.toBool();
}

void LKSlideshow::setRepeatWrongNotesAtEnd(bool value)
{
    setAttributeValue(entity()->attributeNamed(RepeatWrongNotesAtEndKey), QVariant(value));
}

int LKSlideshow::defaultGrade() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DefaultGradeKey));
    return value.toInt();
}

void LKSlideshow::setDefaultGrade(int value)
{
    setAttributeValue(entity()->attributeNamed(DefaultGradeKey), QVariant(value));
}

bool LKSlideshow::gradingAdvancesImmediately() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(GradingAdvancesImmediatelyKey));
    return value.toBool();
}

void LKSlideshow::setGradingAdvancesImmediately(bool value)
{
    setAttributeValue(entity()->attributeNamed(GradingAdvancesImmediatelyKey), QVariant(value));
}

bool LKSlideshow::updateStudyScheduleProgress() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(UpdateStudyScheduleProgressKey));
    return value.toBool();
}

void LKSlideshow::setUpdateStudyScheduleProgress(bool value)
{
    setAttributeValue(entity()->attributeNamed(UpdateStudyScheduleProgressKey), QVariant(value));
}

QList<lk::LKSlideSetOccurrence *> LKSlideshow::slideSetOccurrences() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(SlideSetOccurrencesKey));
    QList<lk::LKSlideSetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKSlideSetOccurrence *>(member))
            result.append(typed);
    return result;
}

void LKSlideshow::setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideSetOccurrence *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), members);
}

void LKSlideshow::addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    addToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), value);
}

void LKSlideshow::removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    removeFromToMany(entity()->relationshipNamed(SlideSetOccurrencesKey), value);
}

lk::LKSlideSetOccurrence *LKSlideshow::selectedSlideSetOccurrence() const
{
    return dynamic_cast<lk::LKSlideSetOccurrence *>(toOne(entity()->relationshipNamed(SelectedSlideSetOccurrenceKey)));
}

void LKSlideshow::setSelectedSlideSetOccurrence(lk::LKSlideSetOccurrence *value)
{
    setToOne(entity()->relationshipNamed(SelectedSlideSetOccurrenceKey), value);
}

void LKSlideshow::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideshow>(EntityName);
}

} // namespace lk::generated
