#pragma once

// How the slide stack follows the slide controller: n is the controller's
// occurrence index, d the one the stack shows. A jump of two or more
// reloads every location; a step of one slides the stack; on the same
// occurrence the stack only takes the controller's slide and facet, and
// does nothing when it has them already.

#include <QList>
#include <QtGlobal>

namespace lk {

enum class StackFollowStep
{
    Nothing,
    Reload,
    ShiftNext,
    ShiftPrevious,
    SetIndexes,
};

struct StackPosition
{
    qint64 slideIndex = 0;
    qint64 facetInSlideIndex = 0;
};

StackFollowStep stackFollowStep(qint64 controllerOccurrence, qint64 displayedOccurrence, StackPosition stack,
                                StackPosition controller);

// Whether repeats inserted at these session positions land among the sets
// the stack holds (the current one and the two after it): the stack must
// then reload, or it would slide to a set that is no longer next.
bool insertionsReachStack(qint64 currentOccurrence, const QList<qint64> &insertedIndexes);

} // namespace lk
