/*
 * Puts a targeted progress into its starting state, on insertion and on reset. The base class runs
 * first in both, because the due date is copied from lastScheduleChangeDate as the base leaves it.
 */
#include "study/scheduling/LKTargetedScheduleProgress.h"

#include "model/entities/LKManagedObjectClass.h"

namespace lk {

void LKTargetedScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKTargetedScheduleProgress>(EntityName);
}

void LKTargetedScheduleProgress::awakeFromInsert()
{
    generated::LKTargetedScheduleProgress::awakeFromInsert();
    setDueDate(lastScheduleChangeDate());
}

void LKTargetedScheduleProgress::reset()
{
    generated::LKTargetedScheduleProgress::reset();
    setIntervalIndex(0);
    setEaseFactor(2.5);
    setLengthOfCurrentInterval(1);
    setDueDate(lastScheduleChangeDate());
    setIsComplete(false);
}

} // namespace lk
