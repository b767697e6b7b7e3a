#pragma once

#include "study/generated/LKLongTermStudySchedulerGenerated.h"

namespace lk {

// Long-term study (mode 1): intervals of 1 day, 6 days, then the last
// interval times an ease factor that right answers raise by 0.1 and wrong
// ones lower by 0.5, kept within 1.3 to 2.5; a wrong answer starts again at
// 1 day.
class LKLongTermStudyScheduler : public generated::LKLongTermStudyScheduler
{
public:
    using generated::LKLongTermStudyScheduler::LKLongTermStudyScheduler;

    static void registerEntityClass();

    static constexpr double minimumEaseFactor = 1.3;
    static constexpr double maximumEaseFactor = 2.5;
    static constexpr double correctEaseStep = 0.1;
    static constexpr double incorrectEaseStep = -0.5;

    // One interval state and its successor after an answer.
    struct Interval
    {
        int intervalIndex = 0;
        int lengthInDays = 1;
        double easeFactor = 2.5;
    };
    static Interval nextInterval(const Interval &current, bool correct);

    // The interval a review interval of t seconds corresponds to (for
    // libraries of the previous version): whole days d; index 1, length 1;
    // from 6 days index 2, length 6, then lengths growing by 2.5 while d
    // reaches them.
    static void intervalIndex(quint32 *index, quint32 *lengthOfCurrentInterval, double timeInterval);

    static QString progressEntityName();
    int studyMode() const override { return LongTermStudyMode; }
    QString scheduleProgressEntityName() const override { return progressEntityName(); }
    LKScheduleProgress *insertNewScheduleProgress() override;
    void updateScheduleProgress(LKScheduleProgress *progress, bool userResponseWasCorrect) override;
};

} // namespace lk
