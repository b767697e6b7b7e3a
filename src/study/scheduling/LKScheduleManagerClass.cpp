/*
 * Resolves duplicate managers after a merge: uniqueness is enforced on the unique id, and of two
 * managers the one created earlier survives.
 */
#include "study/scheduling/LKScheduleManagerClass.h"

#include "foundation/Logging.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKScheduleManager.h"

namespace lk {

void LKScheduleManagerClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    enforceUniquenessOfKey(LKManagedObject::UniqueIdKey, context);
}

LKManagedObject *LKScheduleManagerClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    systemLog(QStringLiteral("Deleting extraneous LKScheduleManager objects"));
    auto *a = dynamic_cast<LKScheduleManager *>(first);
    auto *b = dynamic_cast<LKScheduleManager *>(second);
    if (!a || !b)
        return LKManagedObjectClass::mergeObject(first, second);
    // A missing date counts as the latest, so a dated manager wins over it.
    const QDateTime da = a->creationDate();
    const QDateTime db = b->creationDate();
    // With a made on day 5 and b on day 3, b survives; equal dates, or none on either side, keep
    // a.
    const bool keepSecond = db.isValid() && (!da.isValid() || db < da);
    LKScheduleManager *survivor = keepSecond ? b : a;
    LKScheduleManager *loser = keepSecond ? a : b;
    // Deletion goes through the loser's own context, so a loser without one is left as it is.
    if (loser->managedObjectContext())
        loser->managedObjectContext()->deleteObject(loser);
    return survivor;
}

} // namespace lk
