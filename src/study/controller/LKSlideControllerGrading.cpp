// The grading half of the slide controller: verdicts on the current slide
// set, rescheduling each set once, and repeats of wrongly answered notes.

#include "study/controller/LKSlideController.h"

#include "foundation/Logging.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/controller/LKSlideControllerDelegate.h"
#include "study/slideshow/UndoRegistrationPause.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"

#include <algorithm>
#include <cstdlib>

namespace lk {

namespace {

// Null for a facet without text; trimming keeps it null.
QString plainTextOf(const LKNoteFacet *facet)
{
    const LKScalableText *text = facet ? facet->scalableText() : nullptr;
    return text ? text->plainString() : QString();
}

// Decides both whether the next facet can be answered by typing and which facet is the last one
// with text. A facet holding only whitespace counts as having none.
bool hasNonBlankText(const LKNoteFacet *facet)
{
    const QString text = plainTextOf(facet);
    return !text.isNull() && !text.trimmed().isEmpty();
}

} // namespace

// False when there is no current set, and false for good once the set has been rescheduled, since
// its grade has then been used.
bool LKSlideController::canGradeCurrentSlideSet() const
{
    LKSlideSet *slideSet = currentSlideSet();
    return slideSet && !slideSet->hasBeenRescheduled();
}

// Repeats share their slide set with the original occurrence. A verdict on a repeat after
// rescheduling therefore marks only that occurrence as graded and leaves the set's grade alone.
// The delegate is told in either case, with gradeChange false for such a frozen set.
void LKSlideController::grade(int value)
{
    LKSlideSetOccurrence *occurrence = presentOccurrenceAt(m_occurrenceIndex);
    LKSlideSet *slideSet = currentSlideSet();
    const bool frozen = slideSet && slideSet->hasBeenRescheduled();
    if (occurrence) {
        UndoRegistrationPause undoOff(context());
        occurrence->setHasBeenGraded(true);
        if (slideSet && !frozen)
            slideSet->setGrade(value);
    }
    tellSlideSetGraded(!frozen);
}

void LKSlideController::gradeCurrentSlideSetCorrect()
{
    grade(LKSlideSet::Correct);
}

void LKSlideController::gradeCurrentSlideSetIncorrect()
{
    grade(LKSlideSet::Incorrect);
}

// Grades at once but moves on only after GradeAdvanceDelay, and only when forced or when the
// slideshow advances on grading.
void LKSlideController::gradeCurrentSlideSetCorrectAndForceAdvance(bool force)
{
    gradeCurrentSlideSetCorrect();
    if (force || (m_slideshow && m_slideshow->gradingAdvancesImmediately()))
        scheduleAdvance(GradeAdvanceDelay, false);
}

void LKSlideController::gradeCurrentSlideSetIncorrectAndForceAdvance(bool force)
{
    gradeCurrentSlideSetIncorrect();
    if (force || (m_slideshow && m_slideshow->gradingAdvancesImmediately()))
        scheduleAdvance(GradeAdvanceDelay, false);
}

bool LKSlideController::canAcceptTextEntry() const
{
    return hasNonBlankText(nextNoteFacetInSet());
}

// Trailing facets without text are passed over, so this can be an earlier facet than the one
// lastNoteFacetInSlideSet() returns, even one on an earlier slide.
LKNoteFacet *LKSlideController::lastNoteFacetWithTextInSlideSet() const
{
    LKNoteFacet *last = nullptr;
    for (LKSlide *slide : slidesOfOccurrence(m_occurrenceIndex)) {
        for (LKNoteFacet *facet : slide->orderedNoteFacets()) {
            if (hasNonBlankText(facet))
                last = facet;
        }
    }
    return last;
}

// Looks at the last slide only: if that slide has no facets the result is null, even when earlier
// slides have some.
LKNoteFacet *LKSlideController::lastNoteFacetInSlideSet() const
{
    const QList<LKSlide *> slides = slidesOfOccurrence(m_occurrenceIndex);
    if (slides.isEmpty())
        return nullptr;
    const QList<LKNoteFacet *> facets = slides.last()->orderedNoteFacets();
    return facets.isEmpty() ? nullptr : facets.last();
}

// Checks the text against the next hidden facet, then reveals that facet. With two facets to type,
// a wrong first answer grades the set incorrect, and a right second answer leaves it so. A right
// answer before the last facet sets no grade.
void LKSlideController::gradeCurrentSlideSetWithEnteredText(const QString &text)
{
    if (!canAcceptTextEntry())
        return;
    // Both values must be taken before the reveal below, because revealing changes which facet is
    // next.
    LKNoteFacet *expected = nextNoteFacetInSet();
    const bool isLast = expected == lastNoteFacetInSlideSet();
    const LKSlideSetOccurrence *occurrence = slideSetOccurrenceAtIndex(m_occurrenceIndex);
    // Exact and case-sensitive; only the ends are trimmed.
    if (plainTextOf(expected).trimmed() != text.trimmed()) {
        gradeCurrentSlideSetIncorrect();
        m_typedMismatchOccurrence = occurrence;
    } else if (isLast && m_typedMismatchOccurrence != occurrence) {
        // A set answered facet by facet is correct only when every typed
        // facet matched in this visit.
        gradeCurrentSlideSetCorrect();
    }
    // The internal move is used because the public selectNextFacet() is a user's move, which
    // cancels a pending advance.
    doSelectNextFacet();
    if (isLast && m_slideshow && m_slideshow->gradingAdvancesImmediately())
        scheduleAdvance(AnswerAdvanceDelay, true);
}

// Records the chosen facet and grades by comparing it with the correct one. On a slide with a
// prompt and four choices, choice 3 is position 4, while choice 4 is out of range: it clears every
// response mark and grades incorrect.
void LKSlideController::gradeCurrentSlideSetWithChoice(qint64 choice)
{
    const QList<LKSlideFacetOccurrence *> occurrences = facetOccurrencesOf(currentSlide());
    LKSlideFacetOccurrence *correct = nullptr;
    for (LKSlideFacetOccurrence *occurrence : occurrences) {
        if (occurrence->isCorrectResponse())
            correct = occurrence;
    }
    // Without a correct choice there is nothing to compare with, so neither the response marks nor
    // the grade are touched.
    if (!correct) {
        qCWarning(lcStudy) << "No correct choice found";
        return;
    }
    // Position 0 holds the prompt; a negative choice is out of range, not the prompt.
    LKSlideFacetOccurrence *chosen =
        choice >= 0 && choice + 1 < occurrences.size() ? occurrences.at(choice + 1) : nullptr;
    {
        UndoRegistrationPause undoOff(context());
        for (LKSlideFacetOccurrence *occurrence : occurrences)
            occurrence->setIsUsersResponse(occurrence == chosen);
    }
    if (chosen == correct)
        gradeCurrentSlideSetCorrect();
    else
        gradeCurrentSlideSetIncorrect();
    if (m_slideshow && m_slideshow->gradingAdvancesImmediately())
        scheduleAdvance(AnswerAdvanceDelay, true);
}

// Settles the current set: fills in a missing grade, adds repeats for a wrong answer, then updates
// the study schedule. The rescheduled flag lets this happen once per set, however often its
// occurrences are visited.
void LKSlideController::rescheduleCurrentSlideSet()
{
    if (m_occurrenceIndex < 0 || m_occurrenceIndex >= m_occurrences.size())
        return;
    LKSlideSet *slideSet = currentSlideSet();
    if (!slideSet || !m_slideshow)
        return;
    UndoRegistrationPause undoOff(context());
    // The default grade may itself leave the set ungraded. Then the delegate hears nothing and the
    // set stays open for a later grade.
    if (!slideSet->hasBeenGraded()) {
        slideSet->setGrade(m_slideshow->defaultGrade());
        if (slideSet->hasBeenGraded())
            tellSlideSetGraded(true);
    }
    // Must come before the flag is set below, as the flag is what keeps a repeat of this set from
    // adding further repeats.
    if (slideSet->grade() == LKSlideSet::Incorrect && !slideSet->hasBeenRescheduled())
        addSlideSetRepeatsSoonAfterCurrent(true, true);
    if (!slideSet->hasBeenGraded() || slideSet->hasBeenRescheduled())
        return;
    const bool correct = slideSet->grade() == LKSlideSet::Correct;
    // Set even when the slideshow does not update schedules, so the grade is frozen and no more
    // repeats are added in that case too.
    slideSet->setHasBeenRescheduled(true);
    if (!m_slideshow->updateStudyScheduleProgress())
        return;
    LKFacetPermutation *pair = slideSet->facetPermutation();
    if (!pair)
        return;
    if (LKScheduleProgress *progress = pair->scheduleProgress()) {
        if (progress->canBeDue()) {
            if (LKStudyScheduler *scheduler = pair->studyScheduler())
                scheduler->updateScheduleProgress(progress, correct);
        } else if (progress->isDueForStudy()) {
            // Studied ahead of its due day: the schedule stays as it is.
            progress->setIsDueForStudy(false);
        }
    }
    // The study event is inserted whether or not the pair has progress and whichever branch was
    // taken above.
    pair->insertStudyEventForCorrectResponse(correct);
}

// Inserts up to two new occurrences of the current set: one a few places ahead, one at the end.
// Each needs both its argument and the matching slideshow option. The stored order indexes are
// kept in step with the list positions.
void LKSlideController::addSlideSetRepeatsSoonAfterCurrent(bool soon, bool atEnd)
{
    const qint64 current = m_occurrenceIndex;
    const qint64 count = m_occurrences.size();
    // The last two places get no repeat, which also ends chains of repeats.
    if (current > count - 3)
        return;
    LKSlideSet *slideSet = currentSlideSet();
    ManagedObjectContext *ctx = context();
    if (!slideSet || !ctx)
        return;
    QList<qint64> inserted;
    {
        UndoRegistrationPause undoOff(ctx);
        auto newRepeat = [&](qint64 orderIndex) {
            auto *repeat = ctx->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
            repeat->setIsRepeat(true);
            repeat->setSlideSet(slideSet);
            repeat->setOrderIndex(int(orderIndex));
            repeat->setSlideshow(m_slideshow);
            return repeat;
        };
        if (soon && m_slideshow->repeatWrongNotesThroughout()) {
            // The repeat lands 5 to 10 places ahead, but no later than just before the last
            // occurrence. With 20 occurrences, current 3 and r % 6 equal to 2, the position is 10;
            // with current 16 it is capped at 19.
            const int r = std::rand();
            const qint64 position = std::min(count - 1, current + 5 + r % 6);
            // Makes room in the stored order while the list still has its old positions: for
            // position 10 of 20, occurrences 10 to 19 get order indexes 11 to 20. After the
            // insertion the same loop would read shifted entries.
            for (qint64 i = position; i < count; ++i) {
                if (LKSlideSetOccurrence *later = presentOccurrenceAt(i))
                    later->setOrderIndex(int(i + 1));
            }
            m_occurrences.insert(position, newRepeat(position));
            inserted.append(position);
        }
        if (atEnd && m_slideshow->repeatWrongNotesAtEnd()) {
            // Read after the first insertion, so it counts that repeat: 20 occurrences plus one
            // give 21 here, and the reported positions are 10 and 21, both valid in the finished
            // list.
            const qint64 end = m_occurrences.size();
            m_occurrences.append(newRepeat(end));
            inserted.append(end);
        }
    }
    if (inserted.isEmpty())
        return;
    notify(QStringLiteral("mutableSlideSetOccurrences"));
    if (m_delegate)
        m_delegate->slideControllerDidInsertSlideSetOccurrencesAtIndexes(this, inserted);
}

} // namespace lk
