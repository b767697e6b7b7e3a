/*
 * Compares occurrence indexes first; slide and facet count only when those agree.
 */
#include "studyscreens/screen/StackFollow.h"

#include <QList>

namespace lk {

StackFollowStep stackFollowStep(qint64 n, qint64 d, StackPosition stack, StackPosition controller)
{
    if (n - d >= 2 || d - n >= 2)
        return StackFollowStep::Reload;
    if (n == d + 1)
        return StackFollowStep::ShiftNext;
    if (n == d - 1)
        return StackFollowStep::ShiftPrevious;
    if (stack.slideIndex == controller.slideIndex && stack.facetInSlideIndex == controller.facetInSlideIndex)
        return StackFollowStep::Nothing;
    return StackFollowStep::SetIndexes;
}

bool insertionsReachStack(qint64 currentOccurrence, const QList<qint64> &insertedIndexes)
{
    for (qint64 index : insertedIndexes) {
        // At occurrence 5 the stack holds 5 to 7, so an insertion at 7 or earlier counts and one
        // at 8 does not.
        if (index <= currentOccurrence + 2)
            return true;
    }
    return false;
}

} // namespace lk
