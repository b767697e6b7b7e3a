/*
 * Keeps the schedule state shared by the study modes: insertion and reset stamp the change date,
 * the due test compares whole days, and writing the due flag clears the counts of the cases that
 * hold the note. The pair may be null, so it is checked before use.
 */
#include "study/scheduling/LKScheduleProgress.h"

#include "foundation/Calendar.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/NoteScheduling.h"

namespace lk {

void LKScheduleProgress::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKScheduleProgress>(EntityName);
}

void LKScheduleProgress::awakeFromInsert()
{
    generated::LKScheduleProgress::awakeFromInsert();
    setLastScheduleChangeDate(noteScheduling::now(*this));
}

bool LKScheduleProgress::canBeDue() const
{
    const QDateTime due = dueDate();
    if (!due.isValid() || isComplete())
        return false;
    const Calendar &calendar = Calendar::sharedGregorianCalendar();
    // Both times are cut to the start of their day, so a pair due at 18:00 already passes at 09:00
    // that day.
    return calendar.startOfDayOnDate(due) <= calendar.startOfDayOnDate(noteScheduling::now(*this));
}

void LKScheduleProgress::reset()
{
    setIsComplete(false);
    // Going through this setter also clears the cases' counts.
    setIsDueForStudy(false);
    setLastScheduleChangeDate(noteScheduling::now(*this));
}

void LKScheduleProgress::setIsDueForStudy(bool value)
{
    generated::LKScheduleProgress::setIsDueForStudy(value);
    LKFacetPermutation *pair = facetPermutation();
    if (LKNote *note = pair ? pair->note() : nullptr) {
        // A note can occur in several cases, so the counts of each are cleared.
        for (LKNoteOccurrence *occurrence : note->noteOccurrences()) {
            if (LKManualCase *manualCase = occurrence->manualCase())
                manualCase->clearCounts();
        }
    }
}

LKStudyScheduler *LKScheduleProgress::studyScheduler() const
{
    LKFacetPermutation *pair = facetPermutation();
    return pair ? pair->studyScheduler() : nullptr;
}

} // namespace lk
