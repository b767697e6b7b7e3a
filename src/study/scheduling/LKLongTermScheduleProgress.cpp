#include "study/scheduling/LKLongTermScheduleProgress.h"

#include "study/scheduling/LKSchedulingEntityClass.h"

namespace lk {

void LKLongTermScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKLongTermScheduleProgress, LKSchedulingEntityClass>(
        EntityName);
}

void LKLongTermScheduleProgress::awakeFromInsert()
{
    generated::LKLongTermScheduleProgress::awakeFromInsert();
    setDueDate(lastScheduleChangeDate());
}

void LKLongTermScheduleProgress::reset()
{
    generated::LKLongTermScheduleProgress::reset();
    setIntervalIndex(0);
    setEaseFactor(2.5);
    setLengthOfCurrentInterval(1);
    setDueDate(lastScheduleChangeDate());
}

} // namespace lk
