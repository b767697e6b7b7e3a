#include "model/entities/SavingExtensions.h"

#include "objectstore/ManagedObjectContext.h"

namespace lk::SavingExtensions {

QDateTime dateOfCurrentSave(const ManagedObjectContext *context)
{
    if (!context)
        return {};
    if (const auto *source = dynamic_cast<const SaveDateSource *>(context))
        return source->dateOfCurrentSave();
    // Every other context: when its own save began, by its own clock, so
    // that two libraries in one process (two simulated machines) never
    // share a date.
    return context->saveStartDate();
}

} // namespace lk::SavingExtensions
