#pragma once

#include <QDateTime>

namespace lk {

class ManagedObjectContext;

// A context that knows when its current save began. The library's own
// contexts implement it: they take the date as their save starts and drop
// it when the save ends, failed or not. Entities stamp their modification
// dates with it from willSave, so that every object changed by one save
// carries the same date.
class SaveDateSource
{
public:
    virtual ~SaveDateSource() = default;
    // The moment the current save began; a null date outside a save.
    virtual QDateTime dateOfCurrentSave() const = 0;
};

namespace SavingExtensions {

// The date of the context's current save when the context is a
// SaveDateSource. Any other context (a sync run's background context, for
// one) answers when its current save began by its own environment's clock
// (ManagedObjectContext::saveStartDate). Null without a context or outside
// a save.
QDateTime dateOfCurrentSave(const ManagedObjectContext *context);

} // namespace SavingExtensions
} // namespace lk
