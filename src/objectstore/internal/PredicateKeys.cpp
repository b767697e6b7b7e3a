/*
 * Walks a predicate tree and sorts what its key paths touch into one result. Predicates lead to
 * their expressions, and each key path is followed through the model from the evaluated entity,
 * one relationship at a time. Roots whose values are read and roots merely ended on are gathered
 * apart, and the two sets are made disjoint only after the whole walk.
 */
#include "objectstore/internal/PredicateKeys.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/predicate/Expression.h"
#include "objectstore/predicate/Predicate.h"

namespace lk {

namespace {

class KeyWalk
{
public:
    // Keeps references and the entity pointer, so the result and the registry must outlive the
    // walk.
    KeyWalk(PredicateKeys &keys, const EntityDescription *entity, const EntityClassRegistry &registry)
        : m_keys(keys), m_entity(entity), m_registry(registry)
    {
    }

    void walk(const Predicate &p)
    {
        switch (p.kind()) {
        case Predicate::Kind::True:
        case Predicate::Kind::False:
            return;
        case Predicate::Kind::And:
        case Predicate::Kind::Or:
        case Predicate::Kind::Not:
            for (const PredicatePtr &sub : p.subpredicates())
                walk(*sub);
            return;
        case Predicate::Kind::Comparison:
            // Left before right, and subpredicates in order: this decides which unknown key counts
            // as the first.
            walk(p.leftExpression().get());
            walk(p.rightExpression().get());
            return;
        }
    }

private:
    void walk(const Expression *e)
    {
        if (!e)
            return;
        switch (e->kind()) {
        case Expression::Kind::Constant:
        case Expression::Kind::EvaluatedObject:
            return;
        case Expression::Kind::Variable:
            // What a variable will stand for is not in the predicate, so no set of roots could
            // bound it.
            m_keys.readsAnything = true;
            return;
        case Expression::Kind::Aggregate:
            for (const ExpressionPtr &member : e->members())
                walk(member.get());
            return;
        case Expression::Kind::KeyPath:
            walk(e->keyPath());
            return;
        }
    }

    void walk(const KeyPath &path)
    {
        const EntityDescription *current = m_entity;
        // The hierarchy of the objects the last relationship reached: read
        // (its values decide) once a key follows, compared by identity
        // alone when the path ends on them.
        const EntityDescription *lastReached = nullptr;
        auto read = [&]() {
            if (lastReached)
                m_keys.reachedRoots.insert(lastReached);
            lastReached = nullptr;
        };
        for (const QString &component : path.components()) {
            // Collection operators work on the members reached so far.
            if (component.startsWith(QLatin1Char('@'))) {
                if (!KeyPath::isCollectionOperator(component))
                    unknown(path, component, nullptr);
                // Neither current nor lastReached changes, so keys after an operator, even an
                // unknown one, are still resolved against the members' entity.
                continue;
            }
            // Must run before the key is resolved: even a key that turns out unknown or derived
            // counts as a read of the objects reached.
            read();
            if (!current) {
                // A key of a value the model does not describe (below an
                // attribute or a derived key): anything may answer it.
                m_keys.readsAnything = true;
                return;
            }
            if (const RelationshipDescription *r = current->relationshipNamed(component)) {
                current = r->destinationEntity();
                lastReached = current->rootEntity();
                continue;
            }
            if (current->attributeNamed(component)) {
                // An attribute ends what the model can describe; a further key finds current null
                // and sets readsAnything.
                current = nullptr;
                continue;
            }
            // Not a property of the entity itself: a sub-entity's property
            // or a value the class derives reads what it likes.
            if (!knownBelowOrDerived(current, component)) {
                unknown(path, component, current);
                return;
            }
            m_keys.readsAnything = true;
            return;
        }
        if (lastReached)
            m_keys.identityRoots.insert(lastReached);
    }

    // The entity itself is searched too, because its own derived keys are not found by the two
    // lookups in walk().
    bool knownBelowOrDerived(const EntityDescription *entity, const QString &key) const
    {
        for (const EntityDescription *e : entity->selfAndDescendants()) {
            if (e->propertyNamed(key) || m_registry.declaresDerivedKey(e, key))
                return true;
        }
        return false;
    }

    void unknown(const KeyPath &path, const QString &key, const EntityDescription *entity)
    {
        // The first finding wins; the three fields are set together and describe the same key.
        if (!m_keys.unknownKeyPath.isEmpty())
            return;
        m_keys.unknownKeyPath = path.toString();
        m_keys.unknownKey = key;
        m_keys.unknownKeyEntity = entity;
    }

    PredicateKeys &m_keys;
    const EntityDescription *m_entity;
    const EntityClassRegistry &m_registry;
};

} // namespace

PredicateKeys PredicateKeys::of(const Predicate &predicate, const EntityDescription *entity,
                                const EntityClassRegistry &registry)
{
    PredicateKeys keys;
    KeyWalk(keys, entity, registry).walk(predicate);
    // One path may end on a hierarchy that another reads, as in "owner == x AND owner.name == y".
    // Reading is the stronger claim, so the root stays in reachedRoots alone; this has to wait
    // until every path is walked.
    keys.identityRoots.subtract(keys.reachedRoots);
    return keys;
}

} // namespace lk
