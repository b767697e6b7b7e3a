// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LibraryEntities.h"

#include "model/entities/LKManagedObject.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKNoteTemplate.h"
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

void registerLibraryEntityClasses()
{
    LKManagedObject::registerClass();
    LKNote::registerEntityClass();
    LKNoteOccurrence::registerEntityClass();
    LKNoteFacet::registerEntityClass();
    LKScalableText::registerEntityClass();
    LKMediaFile::registerEntityClass();
    LKNoteFacetRole::registerEntityClass();
    LKTag::registerEntityClass();
    LKCase::registerEntityClass();
    LKCollectionCase::registerEntityClass();
    LKManualCase::registerEntityClass();
    LKSmartCase::registerEntityClass();
    LKNoteTemplate::registerEntityClass();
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
