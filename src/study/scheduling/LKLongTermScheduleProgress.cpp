/*
 * Gives a long-term progress its starting values, with a due date equal to its last schedule
 * change.
 */
#include "study/scheduling/LKLongTermScheduleProgress.h"

#include "model/entities/LKManagedObjectClass.h"

namespace lk {

void LKLongTermScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKLongTermScheduleProgress>(EntityName);
}

void LKLongTermScheduleProgress::awakeFromInsert()
{
    generated::LKLongTermScheduleProgress::awakeFromInsert();
    // Read after the base call, so that a date set there is the one copied.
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
