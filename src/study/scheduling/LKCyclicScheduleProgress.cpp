#include "study/scheduling/LKCyclicScheduleProgress.h"

#include "study/scheduling/LKCyclicStudyScheduler.h"
#include "study/scheduling/LKSchedulingEntityClass.h"

namespace lk {

void LKCyclicScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKCyclicScheduleProgress, LKSchedulingEntityClass>(EntityName);
}

bool LKCyclicScheduleProgress::canBeDue() const
{
    const auto *scheduler = dynamic_cast<const LKCyclicStudyScheduler *>(studyScheduler());
    return scheduler && !isComplete() && scheduler->currentBoxIndex() >= boxIndex();
}

void LKCyclicScheduleProgress::reset()
{
    generated::LKCyclicScheduleProgress::reset();
    setBoxIndex(0);
}

} // namespace lk
