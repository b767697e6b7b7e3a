#include "model/entities/SavingExtensions.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk::SavingExtensions {

QDateTime dateOfCurrentSave(const ManagedObjectContext *context)
{
    if (!context)
        return {};
    if (const auto *source = dynamic_cast<const SaveDateSource *>(context))
        return source->dateOfCurrentSave();
    // Thread-safe once-only initialisation; the date never changes after.
    static const QDateTime processDate = Environment::current().clock().now();
    return processDate;
}

} // namespace lk::SavingExtensions
