/*
 * Works out when a pair comes up again after an answer: right answers lengthen the interval and a
 * wrong one brings it back to one day. updateScheduleProgress reads index, length and ease from
 * the progress, passes them through nextInterval, which changes no object, and writes the result
 * back with a new due date. The static intervalIndex climbs the same steps at a fixed ease of 2.5
 * to find the one a time span reaches.
 */
#include "study/scheduling/LKLongTermStudyScheduler.h"

#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

#include <algorithm>
#include <cmath>

namespace lk {

void LKLongTermStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKLongTermStudyScheduler, LKSchedulingEntityClass>(EntityName);
}

QString LKLongTermStudyScheduler::progressEntityName()
{
    return LKLongTermScheduleProgress::EntityName;
}

LKLongTermStudyScheduler::Interval LKLongTermStudyScheduler::nextInterval(const Interval &current,
                                                                          bool correct)
{
    Interval next;
    next.easeFactor = current.easeFactor;
    // The first answer only starts the schedule; the ease moves from the second on.
    if (current.intervalIndex > 0) {
        next.easeFactor += correct ? correctEaseStep : incorrectEaseStep;
        // The ease is kept within its bounds here, before it is used for the length below.
        next.easeFactor = std::min(maximumEaseFactor, std::max(next.easeFactor, minimumEaseFactor));
    }
    // A wrong answer restarts at index 1, not 0, so the next answer already moves the ease.
    next.intervalIndex = correct ? current.intervalIndex + 1 : 1;
    // From the third step on the length is rounded up: 6 days at an ease of 2.5 give 15, and 15
    // days give 37.5, so 38.
    if (next.intervalIndex == 1)
        next.lengthInDays = 1;
    else if (next.intervalIndex == 2)
        next.lengthInDays = 6;
    else
        next.lengthInDays = int(std::ceil(double(current.lengthInDays) * next.easeFactor));
    return next;
}

void LKLongTermStudyScheduler::intervalIndex(quint32 *index, quint32 *lengthOfCurrentInterval,
                                             double timeInterval)
{
    // Part days are dropped and negative spans count as 0. The cap keeps the conversion to an
    // integer in range.
    const double wholeDays = std::floor(timeInterval / 86400.0);
    const quint64 days = wholeDays > 0 ? quint64(std::min(wholeDays, 1e15)) : 0;
    quint64 i = 1;
    quint64 length = 1;
    if (days >= 6) {
        i = 2;
        length = 6;
        // For 20 days, 15 fits and 38 does not, so the result is index 3 with length 15.
        for (int step = 0; step < 100; ++step) {
            const auto next = quint64(std::ceil(double(length) * 2.5));
            if (days < next)
                break;
            ++i;
            length = next;
        }
    }
    // Either pointer may be null when the caller does not want that value.
    if (index)
        *index = quint32(i);
    if (lengthOfCurrentInterval)
        *lengthOfCurrentInterval = quint32(std::min<quint64>(length, 0xffffffffu));
}

LKScheduleProgress *LKLongTermStudyScheduler::insertNewScheduleProgress()
{
    ManagedObjectContext *context = managedObjectContext();
    return context ? context->insert<LKScheduleProgress>(progressEntityName()) : nullptr;
}

void LKLongTermStudyScheduler::updateScheduleProgress(LKScheduleProgress *progress,
                                                      bool userResponseWasCorrect)
{
    auto *p = dynamic_cast<LKLongTermScheduleProgress *>(progress);
    if (!p)
        return;
    const Interval next = nextInterval({p->intervalIndex(), p->lengthOfCurrentInterval(), p->easeFactor()},
                                       userResponseWasCorrect);
    p->setLengthOfCurrentInterval(next.lengthInDays);
    p->setIntervalIndex(next.intervalIndex);
    p->setEaseFactor(next.easeFactor);
    p->setIsDueForStudy(false);
    p->setLastScheduleChangeDate(noteScheduling::now(*this));
    // A day counts as 86400 seconds. The product is taken in 64 bits, as 32 signed bits would
    // overflow from 24856 days on.
    p->setDueDate(p->lastScheduleChangeDate().addSecs(qint64(next.lengthInDays) * 86400));
}

} // namespace lk
