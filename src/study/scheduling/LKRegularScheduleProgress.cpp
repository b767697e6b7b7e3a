#include "study/scheduling/LKRegularScheduleProgress.h"

#include "study/scheduling/LKSchedulingEntityClass.h"

namespace lk {

void LKRegularScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKRegularScheduleProgress, LKSchedulingEntityClass>(EntityName);
}

void LKRegularScheduleProgress::awakeFromInsert()
{
    generated::LKRegularScheduleProgress::awakeFromInsert();
    setDueDate(lastScheduleChangeDate());
}

void LKRegularScheduleProgress::reset()
{
    generated::LKRegularScheduleProgress::reset();
    setDueDate(lastScheduleChangeDate());
}

} // namespace lk
