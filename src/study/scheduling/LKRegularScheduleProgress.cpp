/*
 * Gives a regular progress, new or reset, a due date equal to its last change date.
 */
#include "study/scheduling/LKRegularScheduleProgress.h"

#include "model/entities/LKManagedObjectClass.h"

namespace lk {

void LKRegularScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKRegularScheduleProgress>(EntityName);
}

void LKRegularScheduleProgress::awakeFromInsert()
{
    generated::LKRegularScheduleProgress::awakeFromInsert();
    // The base call comes first because it stamps the date copied here.
    setDueDate(lastScheduleChangeDate());
}

void LKRegularScheduleProgress::reset()
{
    generated::LKRegularScheduleProgress::reset();
    setDueDate(lastScheduleChangeDate());
}

} // namespace lk
