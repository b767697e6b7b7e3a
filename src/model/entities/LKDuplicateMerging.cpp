/*
 * Folds the later-created of two duplicates into the earlier one, moving its members across before
 * it is deleted.
 */
#include "model/entities/LKDuplicateMerging.h"

#include "model/entities/LKManagedObject.h"

#include "objectstore/ManagedObjectContext.h"

#include <QDateTime>

namespace lk {

LKManagedObject *mergeDuplicatesByCreationDate(LKManagedObject *kept, LKManagedObject *found,
                                               const QString &relationshipKey)
{
    // The same object passed twice must stop here, or it would be deleted as its own duplicate.
    // With one null the other is answered, with two nulls null.
    if (!kept || !found || kept == found)
        return kept ? kept : found;
    static const QString creationDateKey = QStringLiteral("creationDate");
    const QDateTime keptDate = kept->valueForKey(creationDateKey).toDateTime();
    const QDateTime foundDate = found->valueForKey(creationDateKey).toDateTime();
    // Strictly older, so equal dates keep `kept`.
    const bool foundIsOlder = keptDate.isValid() && foundDate.isValid() && foundDate < keptDate;
    LKManagedObject *survivor = foundIsOlder ? found : kept;
    LKManagedObject *other = foundIsOlder ? kept : found;
    for (ManagedObject *member : other->toMany(relationshipKey))
        survivor->addToMany(relationshipKey, member);
    if (ManagedObjectContext *context = other->managedObjectContext())
        context->deleteObject(other);
    return survivor;
}

} // namespace lk
