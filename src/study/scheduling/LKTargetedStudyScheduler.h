#pragma once

#include "study/generated/LKTargetedStudySchedulerGenerated.h"

namespace lk {

class Calendar;
class LKTargetedScheduleProgress;

// Targeted study (mode 2): intervals chosen so that a pair is still
// remembered with targetRetention on targetDate. A pair reviews after 1 day,
// then after the longest first interval f (7 down to 1 days) whose
// simulated retention on the target day reaches the target, then at
// doubling intervals (ease 2.0); when no f reaches it, daily (ease 1.0).
// A pair whose next review falls on or after the target day is complete.
class LKTargetedStudyScheduler : public generated::LKTargetedStudyScheduler
{
public:
    using generated::LKTargetedStudyScheduler::LKTargetedStudyScheduler;

    static void registerEntityClass();

    // The initial stability of the retention model, in days.
    static constexpr double initialStabilityInDays = 136.4700802235657;
    // A new scheduler's target lies this far ahead.
    static constexpr qint64 defaultTargetInterval = 2592000; // 30 days

    // The simulated retention on the target day when study begins on
    // `begin` with first interval f days and ease e; `studyDays` receives the
    // simulated study days (0 = the day of `begin`). Whole calendar days in
    // the given calendar.
    static double finalRetention(const Calendar &calendar, const QDateTime &begin, const QDateTime &target,
                                 double easeFactor, int firstInterval, QList<int> *studyDays = nullptr);
    double finalRetentionForBeginDate(const QDateTime &begin, double easeFactor, int firstInterval,
                                      QList<int> *studyDays = nullptr) const;

    // Complete (and without due date) when the due day is on or after the
    // target day.
    void updateCompleteStatusOfScheduleProgress(LKTargetedScheduleProgress *progress) const;
    // Resets the progress and chooses its ease and first interval for the target.
    void resetSchedulingParametersForProgress(LKTargetedScheduleProgress *progress) const;
    // The same for the progress of every pair this scheduler governs.
    void resetAllScheduleProgressParameters();

    // The target date as the configuration sheet edits it: setting a
    // different date re-plans every pair; the same date changes nothing.
    QDateTime bindableTargetDate() const { return targetDate(); }
    void setBindableTargetDate(const QDateTime &date);

    static QString progressEntityName();
    int studyMode() const override { return TargetedStudyMode; }
    QString scheduleProgressEntityName() const override { return progressEntityName(); }
    LKScheduleProgress *insertNewScheduleProgress() override;
    void updateScheduleProgress(LKScheduleProgress *progress, bool userResponseWasCorrect) override;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
