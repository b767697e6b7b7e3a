#pragma once

#include <QString>

namespace lk {

class LKManagedObject;

// The merge of two duplicates that roles and tags share: `kept` is the
// object kept so far for a value, `found` the one met later. The survivor
// is the one created first (`kept` when the dates are equal or either is
// missing); the other's members of the to-many relationship move to the
// survivor, the other is deleted, and the survivor is answered.
LKManagedObject *mergeDuplicatesByCreationDate(LKManagedObject *kept, LKManagedObject *found,
                                               const QString &relationshipKey);

} // namespace lk
