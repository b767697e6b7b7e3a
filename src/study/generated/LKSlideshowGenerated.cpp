// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/LKSlideshowGenerated.h"

#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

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
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKSlideshow::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

int LKSlideshow::completionState() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CompletionStateKey));
    return value.toInt();
}

void LKSlideshow::setCompletionState(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CompletionStateKey), QVariant(value));
}

int LKSlideshow::noteSource() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NoteSourceKey));
    return value.toInt();
}

void LKSlideshow::setNoteSource(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NoteSourceKey), QVariant(value));
}

bool LKSlideshow::onlyDueNotes() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OnlyDueNotesKey));
    return value.toBool();
}

void LKSlideshow::setOnlyDueNotes(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OnlyDueNotesKey), QVariant(value));
}

int LKSlideshow::noteOrder() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NoteOrderKey));
    return value.toInt();
}

void LKSlideshow::setNoteOrder(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NoteOrderKey), QVariant(value));
}

bool LKSlideshow::groupNotesByCase() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), GroupNotesByCaseKey));
    return value.toBool();
}

void LKSlideshow::setGroupNotesByCase(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), GroupNotesByCaseKey), QVariant(value));
}

bool LKSlideshow::limitNotes() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LimitNotesKey));
    return value.toBool();
}

void LKSlideshow::setLimitNotes(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LimitNotesKey), QVariant(value));
}

int LKSlideshow::maximumNotes() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MaximumNotesKey));
    return value.toInt();
}

void LKSlideshow::setMaximumNotes(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MaximumNotesKey), QVariant(value));
}

int LKSlideshow::noteFillMode() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NoteFillModeKey));
    return value.toInt();
}

void LKSlideshow::setNoteFillMode(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NoteFillModeKey), QVariant(value));
}

int LKSlideshow::promptSelectionMode() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), PromptSelectionModeKey));
    return value.toInt();
}

void LKSlideshow::setPromptSelectionMode(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), PromptSelectionModeKey), QVariant(value));
}

int LKSlideshow::responseSelectionMode() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), ResponseSelectionModeKey));
    return value.toInt();
}

void LKSlideshow::setResponseSelectionMode(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), ResponseSelectionModeKey), QVariant(value));
}

bool LKSlideshow::multipleChoiceQuiz() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MultipleChoiceQuizKey));
    return value.toBool();
}

void LKSlideshow::setMultipleChoiceQuiz(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MultipleChoiceQuizKey), QVariant(value));
}

bool LKSlideshow::shuffleWrongChoices() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), ShuffleWrongChoicesKey));
    return value.toBool();
}

void LKSlideshow::setShuffleWrongChoices(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), ShuffleWrongChoicesKey), QVariant(value));
}

bool LKSlideshow::mergeFacetsOnSlides() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MergeFacetsOnSlidesKey));
    return value.toBool();
}

void LKSlideshow::setMergeFacetsOnSlides(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MergeFacetsOnSlidesKey), QVariant(value));
}

bool LKSlideshow::revealMergedFacetsIndividually() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), RevealMergedFacetsIndividuallyKey));
    return value.toBool();
}

void LKSlideshow::setRevealMergedFacetsIndividually(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), RevealMergedFacetsIndividuallyKey), QVariant(value));
}

bool LKSlideshow::animateTransitions() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), AnimateTransitionsKey));
    return value.toBool();
}

void LKSlideshow::setAnimateTransitions(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), AnimateTransitionsKey), QVariant(value));
}

bool LKSlideshow::repeatWrongNotesThroughout() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), RepeatWrongNotesThroughoutKey));
    return value.toBool();
}

void LKSlideshow::setRepeatWrongNotesThroughout(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), RepeatWrongNotesThroughoutKey), QVariant(value));
}

bool LKSlideshow::repeatWrongNotesAtEnd() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), RepeatWrongNotesAtEndKey));
    return value.toBool();
}

void LKSlideshow::setRepeatWrongNotesAtEnd(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), RepeatWrongNotesAtEndKey), QVariant(value));
}

int LKSlideshow::defaultGrade() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DefaultGradeKey));
    return value.toInt();
}

void LKSlideshow::setDefaultGrade(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DefaultGradeKey), QVariant(value));
}

bool LKSlideshow::gradingAdvancesImmediately() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), GradingAdvancesImmediatelyKey));
    return value.toBool();
}

void LKSlideshow::setGradingAdvancesImmediately(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), GradingAdvancesImmediatelyKey), QVariant(value));
}

bool LKSlideshow::updateStudyScheduleProgress() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), UpdateStudyScheduleProgressKey));
    return value.toBool();
}

void LKSlideshow::setUpdateStudyScheduleProgress(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), UpdateStudyScheduleProgressKey), QVariant(value));
}

QList<lk::LKSlideSetOccurrence *> LKSlideshow::slideSetOccurrences() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), SlideSetOccurrencesKey));
    QList<lk::LKSlideSetOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKSlideSetOccurrence>(member))
            result.append(typed);
    return result;
}

void LKSlideshow::setSlideSetOccurrences(const QList<lk::LKSlideSetOccurrence *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKSlideSetOccurrence *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), SlideSetOccurrencesKey), members);
}

void LKSlideshow::addSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), SlideSetOccurrencesKey), value);
}

void LKSlideshow::removeSlideSetOccurrencesObject(lk::LKSlideSetOccurrence *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), SlideSetOccurrencesKey), value);
}

lk::LKSlideSetOccurrence *LKSlideshow::selectedSlideSetOccurrence() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKSlideSetOccurrence>(toOne(property.relationship(entity(), SelectedSlideSetOccurrenceKey)));
}

void LKSlideshow::setSelectedSlideSetOccurrence(lk::LKSlideSetOccurrence *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), SelectedSlideSetOccurrenceKey), value);
}

void LKSlideshow::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKSlideshow>(EntityName);
}

} // namespace lk::generated
