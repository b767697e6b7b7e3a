#pragma once

#include "study/generated/LKScheduleProgressGenerated.h"

namespace lk {

class LKStudyScheduler;

// The schedule state of one prompt/response pair under the study mode of its
// note's primary case. Each mode has its own progress entity; this base
// holds the due flag, the completion flag and the date of the last change.
class LKScheduleProgress : public generated::LKScheduleProgress
{
public:
    using generated::LKScheduleProgress::LKScheduleProgress;

    static void registerEntityClass();

    // The day from which the pair may be due; the modes that store a due
    // date answer it (their generated accessor overrides this), the others
    // never have one.
    virtual QDateTime dueDate() const { return {}; }

    // Whether an answer given today may move the schedule on: a due date on
    // or before today and not complete. The cyclic mode answers by box.
    virtual bool canBeDue() const;

    // Back to the state of a fresh schedule: not complete, not due, changed
    // now. The modes add their own start values.
    virtual void reset();

    // Stores the flag, then has every case of the pair's note recount its
    // due notes (even when the flag did not change).
    void setIsDueForStudy(bool value);

    bool shouldDelete() const override { return facetPermutation() == nullptr; }

    // The scheduler of the pair's note's primary case, or null.
    LKStudyScheduler *studyScheduler() const;

protected:
    void awakeFromInsert() override;
};

} // namespace lk
