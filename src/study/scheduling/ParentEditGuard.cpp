/*
 * Compares the child's updated objects with the copies registered in the parent and gives up the
 * child's changes where the two have diverged. The child's committed values serve as the record of
 * what it read; its own pending values play no part in the comparison.
 */
#include "study/scheduling/ParentEditGuard.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/RelationshipDescription.h"

#include <QSet>

namespace lk {

namespace {

ObjectID idOf(const QVariant &value)
{
    // A null or foreign value gives the empty id, so a to-one relationship unset on both sides
    // compares as equal.
    const auto *object = dynamic_cast<const ManagedObject *>(objectFromVariant(value));
    return object ? object->objectID() : ObjectID();
}

QSet<ObjectID> idsOf(const QVariant &members)
{
    // Ids can be compared across contexts, where each side has its own objects, and a set keeps a
    // mere difference in member order from counting as an edit.
    QSet<ObjectID> ids;
    for (const QVariant &member : members.toList())
        ids.insert(idOf(member));
    return ids;
}

// Whether any property of the parent's object differs from what the child
// read (its committed values).
bool changedSinceRead(const ManagedObject &mine, const ManagedObject &theirs)
{
    const QVariantMap read = mine.committedValues();
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        const PropertyDescription *property = mine.entity()->propertyNamed(it.key());
        if (!property || property->isTransient())
            continue;
        const QVariant current = theirs.valueForKey(it.key());
        if (property->isAttribute()) {
            const QVariant &then = it.value();
            // A value present on one side only is a change; one missing on both sides is not.
            if (then.isValid() != current.isValid() || (then.isValid() && then != current))
                return true;
        } else if (static_cast<const RelationshipDescription *>(property)->isToMany()) {
            if (idsOf(it.value()) != idsOf(current))
                return true;
        } else if (idOf(it.value()) != idOf(current)) {
            return true;
        }
    }
    return false;
}

} // namespace

void keepEditsMadeInParentMeanwhile(ManagedObjectContext &child, ManagedObjectContext &parent)
{
    const QList<ManagedObject *> updated = child.updatedObjects();
    for (ManagedObject *mine : updated) {
        const ManagedObject *theirs = parent.objectRegisteredForID(mine->objectID());
        // Never loaded by the parent: nobody can have edited it there.
        if (!theirs)
            continue;
        if (theirs->isDeleted() || !theirs->managedObjectContext() || changedSinceRead(*mine, *theirs))
            child.refreshObject(mine, false);
    }
}

} // namespace lk
