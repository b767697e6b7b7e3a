/*
 * Plans targeted reviews by simulating them. finalRetention walks the study days from a begin date
 * to the target; resetSchedulingParametersForProgress tries first intervals against it and stores
 * the chosen one in the progress. Answers do not simulate again: updateScheduleProgress works from
 * the stored interval and ease. Both paths end in updateCompleteStatusOfScheduleProgress, which
 * decides whether another review still fits before the target. A changed target date plans the
 * pairs anew and sets their interval index back to 0.
 */
#include "study/scheduling/LKTargetedStudyScheduler.h"

#include "foundation/Calendar.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/LKTargetedScheduleProgress.h"
#include "study/scheduling/NoteScheduling.h"

#include <cmath>
#include <limits>

namespace lk {

namespace {

const Calendar &calendar()
{
    return Calendar::sharedGregorianCalendar();
}

} // namespace

void LKTargetedStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKTargetedStudyScheduler, LKSchedulingEntityClass>(
        EntityName, {{QStringLiteral("bindableTargetDate"), {TargetDateKey}}});
}

QString LKTargetedStudyScheduler::progressEntityName()
{
    return LKTargetedScheduleProgress::EntityName;
}

void LKTargetedStudyScheduler::awakeFromInsert()
{
    generated::LKTargetedStudyScheduler::awakeFromInsert();
    setTargetDate(noteScheduling::now(*this).addSecs(defaultTargetInterval));
}

double LKTargetedStudyScheduler::finalRetention(const Calendar &calendar, const QDateTime &begin,
                                                const QDateTime &target, double easeFactor, int firstInterval,
                                                QList<int> *studyDays)
{
    QList<int> days;
    const qint64 totalDays = calendar.daysFromDate(begin, target);
    double result = 1.0;
    // With three days or fewer, study is daily and the retention stays 1.0, so the search accepts
    // its first candidate for a wanted retention up to 1. For 3 days the list is 0, 1, 2; for 0 or
    // less it is empty.
    if (totalDays <= 3) {
        for (qint64 d = 0; d < totalDays; ++d)
            days.append(int(d));
    } else {
        days.append(0);
        const double c = LKMemoryRetentionEvaluator::decayConstant;
        qint64 day = 1;
        double stability = initialStabilityInDays;
        qint64 interval = firstInterval;
        qint64 last = day;
        double lastStability = stability;
        // The body runs before the test, so day 1 is always studied. With 30 days, a first
        // interval of 7 and ease 2.0, the walk studies days 1, 8 and 22; the next would be 50,
        // beyond the limit of 29. last and lastStability then hold day 22 and the stability on
        // reaching it, without the growth for the interval that is not used.
        do {
            last = day;
            lastStability = stability;
            days.append(int(day));
            stability *= std::exp2(double(interval) / (stability * c));
            day += interval;
            // An interval that cannot grow (ease <= 1 or a first interval of 0)
            // still moves on by at least a day, so the walk always ends.
            interval = std::max<qint64>(1, qint64(std::ceil(double(interval) * easeFactor)));
        } while (day < totalDays - 1);
        // Memory decays from the last study day to the target, 30 - 22 = 8 days in that example.
        result = std::exp(-double(totalDays - last) / lastStability);
    }
    if (studyDays)
        *studyDays = days;
    return result;
}

double LKTargetedStudyScheduler::finalRetentionForBeginDate(const QDateTime &begin, double easeFactor,
                                                            int firstInterval, QList<int> *studyDays) const
{
    return finalRetention(calendar(), begin, targetDate(), easeFactor, firstInterval, studyDays);
}

void LKTargetedStudyScheduler::updateCompleteStatusOfScheduleProgress(
    LKTargetedScheduleProgress *progress) const
{
    if (!progress)
        return;
    // Without a due date (or a target) there is no next review before the target.
    const QDateTime due = progress->dueDate();
    const QDateTime target = targetDate();
    // Calendar days count here, not hours: a review due in the morning of the target day gives 0
    // and completes the progress, even if the target time is that evening.
    const bool complete = !due.isValid() || !target.isValid() || calendar().daysFromDate(due, target) <= 0;
    progress->setIsComplete(complete);
    if (complete)
        progress->setDueDate({});
}

void LKTargetedStudyScheduler::resetSchedulingParametersForProgress(
    LKTargetedScheduleProgress *progress) const
{
    if (!progress)
        return;
    const QDateTime now = noteScheduling::now(*this);
    const double wanted = targetRetention();
    int first = 0;
    // Counting down makes the first hit the longest interval that suffices. If none does, first
    // stays 0 and selects the daily plan below.
    for (int f = 7; f >= 1; --f) {
        if (finalRetentionForBeginDate(now, 2.0, f) >= wanted) {
            first = f;
            break;
        }
    }
    // The reset must precede the setters, since it writes an ease of 2.5 and a length of 1 itself.
    // It also lifts an earlier completed state, which the final check may set again.
    progress->reset();
    progress->setEaseFactor(first >= 1 ? 2.0 : 1.0);
    progress->setFirstIntervalLength(first >= 1 ? first : 1);
    progress->setLengthOfCurrentInterval(progress->firstIntervalLength());
    updateCompleteStatusOfScheduleProgress(progress);
}

void LKTargetedStudyScheduler::resetAllScheduleProgressParameters()
{
    for (LKFacetPermutation *pair : facetPermutations()) {
        // A pair without progress, or with progress of another class, fails the cast and is
        // skipped.
        if (auto *progress = dynamic_cast<LKTargetedScheduleProgress *>(pair->scheduleProgress()))
            resetSchedulingParametersForProgress(progress);
    }
}

void LKTargetedStudyScheduler::setBindableTargetDate(const QDateTime &date)
{
    const QString key = QStringLiteral("bindableTargetDate");
    willChangeValueForKey(key);
    if (date != targetDate()) {
        // The new target must be stored first, because the planning reads it back through
        // targetDate().
        setTargetDate(date);
        resetAllScheduleProgressParameters();
    }
    didChangeValueForKey(key);
}

LKScheduleProgress *LKTargetedStudyScheduler::insertNewScheduleProgress()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return nullptr;
    auto *progress = context->insert<LKTargetedScheduleProgress>(progressEntityName());
    resetSchedulingParametersForProgress(progress);
    return progress;
}

void LKTargetedStudyScheduler::updateScheduleProgress(LKScheduleProgress *progress,
                                                      bool userResponseWasCorrect)
{
    auto *p = dynamic_cast<LKTargetedScheduleProgress *>(progress);
    // A completed progress ignores answers until a reset reopens it.
    if (!p || p->isComplete())
        return;
    // A right answer moves one step on, a wrong one returns to step 1. With a first interval of 5
    // and ease 2.0, right answers after a reset give 1, 5, 10 and 20 days; a wrong one then gives
    // 1 day, and the next right one 5.
    const int index = userResponseWasCorrect ? p->intervalIndex() + 1 : 1;
    int length = 1;
    if (index == 2)
        length = p->firstIntervalLength();
    else if (index > 2)
        length = p->easeFactor() == 1.0
                     ? p->lengthOfCurrentInterval()
                     : int(std::ceil(double(p->lengthOfCurrentInterval()) * p->easeFactor()));
    p->setLengthOfCurrentInterval(length);
    p->setIntervalIndex(index);
    p->setIsDueForStudy(false);
    p->setLastScheduleChangeDate(noteScheduling::now(*this));
    // This must come before the completion check, which reads the due date and may clear it.
    p->setDueDate(p->lastScheduleChangeDate().addSecs(qint64(length) * 86400));
    updateCompleteStatusOfScheduleProgress(p);
}

} // namespace lk
