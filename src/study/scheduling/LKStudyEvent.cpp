/*
 * Dates a study event on insertion from its environment's clock, once the generated base class has
 * done its own insertion work.
 */
#include "study/scheduling/LKStudyEvent.h"

#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

namespace lk {

void LKStudyEvent::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKStudyEvent, LKSchedulingEntityClass>(EntityName);
}

void LKStudyEvent::awakeFromInsert()
{
    generated::LKStudyEvent::awakeFromInsert();
    setDate(noteScheduling::now(*this));
}

} // namespace lk
