/*
 * Answers lookups by class name, walking from an entity up through its superentities until a
 * registered class has the answer. Registration stores each dependency in both directions, so the
 * two transitive queries run the same breadth-first walk over different tables. Creation goes
 * through the factory lookup and falls back to a plain ManagedObject. One mutex guards both
 * tables, and it is not recursive, so no method may call another locking method while holding it.
 */
#include "objectstore/EntityClassRegistry.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"

#include <QSet>

namespace lk {

EntityClassRegistry &EntityClassRegistry::shared()
{
    static EntityClassRegistry registry;
    return registry;
}

void EntityClassRegistry::registerClass(const QString &className, Factory factory,
                                        QHash<QString, QStringList> keysAffectingKey, QStringList derivedKeys)
{
    Entry entry;
    entry.factory = std::move(factory);
    entry.derived = QSet<QString>(derivedKeys.cbegin(), derivedKeys.cend());
    // Inverts the declaration: "correctResponseRatio" with "numberOfResponses" becomes
    // affected["numberOfResponses"] = ["correctResponseRatio"]. This must run before the map is
    // moved into the entry below.
    for (auto it = keysAffectingKey.cbegin(); it != keysAffectingKey.cend(); ++it) {
        for (const QString &dependency : it.value())
            entry.affected[dependency].append(it.key());
    }
    entry.affecting = std::move(keysAffectingKey);
    std::lock_guard lock(m_mutex);
    // Replaces an earlier entry of the same class whole, so its old dependencies and derived keys
    // are gone, not merged.
    m_classes.insert(className, std::move(entry));
}

EntityClassRegistry::Factory EntityClassRegistry::factoryFor(const EntityDescription *entity) const
{
    {
        // The lock ends with this block and the factory is returned as a copy, so create() runs it
        // unlocked and an object's constructor may itself query the registry.
        std::lock_guard lock(m_mutex);
        for (const EntityDescription *e = entity; e; e = e->superentity()) {
            auto it = m_classes.constFind(e->name());
            // A class registered with an empty factory, for its keys alone, is passed over in
            // favour of an ancestor's factory.
            if (it != m_classes.cend() && it->factory)
                return it->factory;
        }
    }
    return [](const EntityDescription *e) { return new ManagedObject(e); };
}

ManagedObject *EntityClassRegistry::create(const EntityDescription *entity) const
{
    return factoryFor(entity)(entity);
}

QStringList EntityClassRegistry::keysAffectedByKey(const EntityDescription *entity, const QString &key) const
{
    return dependencyClosure(entity, key, &Entry::affected, true);
}

QStringList EntityClassRegistry::keysAffectingKey(const EntityDescription *entity, const QString &key) const
{
    // Member paths are listed but not followed: key-path observation does that.
    return dependencyClosure(entity, key, &Entry::affecting, false);
}

bool EntityClassRegistry::declaresDerivedKey(const EntityDescription *entity, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    for (const EntityDescription *e = entity; e; e = e->superentity()) {
        auto it = m_classes.constFind(e->name());
        if (it != m_classes.cend() && (it->derived.contains(key) || it->affecting.contains(key)))
            return true;
    }
    return false;
}

void EntityClassRegistry::registerStoredOrder(const QString &className, const QString &key,
                                              const QString &keyPath)
{
    std::lock_guard lock(m_mutex);
    m_storedOrders[className].insert(key, keyPath);
}

QString EntityClassRegistry::storedOrderKeyPath(const EntityDescription *entity, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    for (const EntityDescription *e = entity; e; e = e->superentity()) {
        auto it = m_storedOrders.constFind(e->name());
        // The nearest class that declares this very key wins; one that declares only other keys
        // does not end the walk.
        if (it != m_storedOrders.cend() && it->contains(key))
            return it->value(key);
    }
    return {};
}

QStringList EntityClassRegistry::dependencyClosure(const EntityDescription *entity, const QString &key,
                                                   QHash<QString, QStringList> Entry::*table,
                                                   bool followMemberPaths) const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    // Starting with the key itself marked as seen keeps it out of the result and ends cycles: with
    // a -> b -> a, asking for a gives just b.
    QSet<QString> seen{key};
    QStringList queue{key};
    while (!queue.isEmpty()) {
        const QString current = queue.takeFirst();
        // Every queued key is looked up along the whole chain, because a subclass's key may depend
        // on one whose own dependencies an ancestor declares.
        for (const EntityDescription *e = entity; e; e = e->superentity()) {
            auto it = m_classes.constFind(e->name());
            if (it == m_classes.cend())
                continue;
            for (const QString &next : ((*it).*table).value(current)) {
                if (seen.contains(next))
                    continue;
                seen.insert(next);
                result.append(next);
                // With following off, a key depending on "count" and "facets.orderIndex" gets both
                // in the result, but only "count" is expanded further.
                if (followMemberPaths || !next.contains(QLatin1Char('.')))
                    queue.append(next);
            }
        }
    }
    return result;
}

} // namespace lk
