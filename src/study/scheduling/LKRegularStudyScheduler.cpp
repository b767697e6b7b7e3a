#include "study/scheduling/LKRegularStudyScheduler.h"

#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKRegularScheduleProgress.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

#include <algorithm>
#include <cmath>

namespace lk {

void LKRegularStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKRegularStudyScheduler, LKSchedulingEntityClass>(EntityName);
}

QString LKRegularStudyScheduler::progressEntityName()
{
    return LKRegularScheduleProgress::EntityName;
}

LKScheduleProgress *LKRegularStudyScheduler::insertNewScheduleProgress()
{
    ManagedObjectContext *context = managedObjectContext();
    return context ? context->insert<LKScheduleProgress>(progressEntityName()) : nullptr;
}

void LKRegularStudyScheduler::updateScheduleProgress(LKScheduleProgress *progress,
                                                     bool userResponseWasCorrect)
{
    auto *p = dynamic_cast<LKRegularScheduleProgress *>(progress);
    if (!p)
        return;
    const QDateTime now = noteScheduling::now(*this);
    p->setIsDueForStudy(false);
    p->setLastScheduleChangeDate(now);
    if (userResponseWasCorrect) {
        // A period that is not a finite number of days leaves the pair due now
        // rather than at an undefined date.
        // Periods beyond thousands of years are held there.
        const double period = timePeriodInDays() * 86400.0 * 1000.0;
        p->setDueDate(std::isfinite(period)
                          ? now.addMSecs(qint64(std::llround(std::clamp(period, -1e14, 1e14))))
                          : now);
    } else {
        p->setDueDate(now);
    }
}

} // namespace lk
