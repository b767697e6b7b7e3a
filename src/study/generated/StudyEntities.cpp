// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "study/generated/StudyEntities.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"
#include "study/scheduling/LKTargetedStudyScheduler.h"
#include "study/scheduling/LKCyclicStudyScheduler.h"
#include "study/scheduling/LKRegularStudyScheduler.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKTargetedScheduleProgress.h"
#include "study/scheduling/LKCyclicScheduleProgress.h"
#include "study/scheduling/LKRegularScheduleProgress.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"

namespace lk {

void registerStudyEntityClasses()
{
    LKFacetPermutation::registerEntityClass();
    LKStudyEvent::registerEntityClass();
    LKStudyScheduler::registerEntityClass();
    LKLongTermStudyScheduler::registerEntityClass();
    LKTargetedStudyScheduler::registerEntityClass();
    LKCyclicStudyScheduler::registerEntityClass();
    LKRegularStudyScheduler::registerEntityClass();
    LKScheduleProgress::registerEntityClass();
    LKLongTermScheduleProgress::registerEntityClass();
    LKTargetedScheduleProgress::registerEntityClass();
    LKCyclicScheduleProgress::registerEntityClass();
    LKRegularScheduleProgress::registerEntityClass();
    LKScheduleManager::registerEntityClass();
    LKSlideshow::registerEntityClass();
    LKSlideSetOccurrence::registerEntityClass();
    LKSlideSet::registerEntityClass();
    LKSlide::registerEntityClass();
    LKSlideFacetOccurrence::registerEntityClass();
}

} // namespace lk
