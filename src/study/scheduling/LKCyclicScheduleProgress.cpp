/*
 * Decides whether a pair may be due by comparing its box with the scheduler's current one, and
 * puts the pair back in box 0 on a reset.
 */
#include "study/scheduling/LKCyclicScheduleProgress.h"

#include "model/entities/LKManagedObjectClass.h"
#include "study/scheduling/LKCyclicStudyScheduler.h"

namespace lk {

void LKCyclicScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKCyclicScheduleProgress>(EntityName);
}

bool LKCyclicScheduleProgress::canBeDue() const
{
    const auto *scheduler = dynamic_cast<const LKCyclicStudyScheduler *>(studyScheduler());
    // With the current box at 2, pairs in boxes 0 to 2 qualify; a complete pair, or a scheduler of
    // another mode, gives false.
    return scheduler && !isComplete() && scheduler->currentBoxIndex() >= boxIndex();
}

void LKCyclicScheduleProgress::reset()
{
    generated::LKCyclicScheduleProgress::reset();
    setBoxIndex(0);
}

} // namespace lk
