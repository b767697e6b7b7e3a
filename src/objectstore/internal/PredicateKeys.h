#pragma once

#include <QSet>
#include <QString>

namespace lk {

class EntityClassRegistry;
class EntityDescription;
class Predicate;

// What the key paths of a predicate name, read against the model of the
// entity it is evaluated on.
struct PredicateKeys
{
    // The first key path with a key that the entity it reaches has neither
    // as an attribute or a relationship (nor has a kind of that entity) nor
    // declares as a derived key of its class, or with an unknown collection
    // operator; that key, and the entity (null for an operator). Empty when
    // every key is known. Such a key would read nil on every object.
    QString unknownKeyPath;
    QString unknownKey;
    const EntityDescription *unknownKeyEntity = nullptr;
    // The hierarchies (by root entity) whose objects the predicate reads
    // besides the evaluated object's own row: every entity a key path passes
    // through or ends in by way of a relationship.
    QSet<const EntityDescription *> reachedRoots;
    // The hierarchies whose objects a key path ends on ("manualCase ==
    // %@", "ANY tags IN %@") but reads no value of: what answers is the
    // evaluated object's own relationship, so only the deletion of such an
    // object (which a save turns into a change of the rows that point to
    // it) can make rows and objects disagree. Holds no root that is also
    // in reachedRoots.
    QSet<const EntityDescription *> identityRoots;
    // The predicate may read anything: a variable, a derived key or one of a
    // sub-entity, whose values the model does not describe, or a key below
    // an attribute.
    bool readsAnything = false;

    static PredicateKeys of(const Predicate &predicate, const EntityDescription *entity,
                            const EntityClassRegistry &registry);
};

} // namespace lk
