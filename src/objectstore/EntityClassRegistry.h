#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace lk {

class EntityDescription;
class ManagedObject;

// Maps a class name (an entity's name) to the C++ class that implements it
// and to the key dependencies that class declares ("correctResponseRatio"
// depends on "numberOfResponses" and "numberOfCorrectResponses"). Entities
// without a registered class are plain ManagedObjects. Like the class table
// of a runtime, there is one registry per process (shared()), filled at start
// by the model layer; every context makes its objects through it. C++ classes
// are process-wide, so two libraries (or two simulated machines) in one
// process share it; a registry made apart serves only its own callers (the
// registry's own tests).
class EntityClassRegistry
{
public:
    using Factory = std::function<ManagedObject *(const EntityDescription *)>;

    static EntityClassRegistry &shared();

    // `keysAffectingKey` names the keys the class derives from others
    // (answered by its valueForKey) with what they depend on;
    // `derivedKeys` the further keys it answers beyond its entity's
    // properties. Predicates of fetches may name both.
    void registerClass(const QString &className, Factory factory,
                       QHash<QString, QStringList> keysAffectingKey = {}, QStringList derivedKeys = {});
    template<class T>
    void registerClass(const QString &className, QHash<QString, QStringList> keysAffectingKey = {},
                       QStringList derivedKeys = {})
    {
        registerClass(
            className, [](const EntityDescription *e) -> ManagedObject * { return new T(e); },
            std::move(keysAffectingKey), std::move(derivedKeys));
    }

    // A new object of the entity's class (or of its nearest registered
    // ancestor entity's class), never null.
    ManagedObject *create(const EntityDescription *entity) const;
    // What create() calls for the entity: to make many objects of one
    // entity without looking the class up for each.
    Factory factoryFor(const EntityDescription *entity) const;
    // The keys whose values depend on the given key, for this entity's class
    // and its ancestors' classes (transitively).
    QStringList keysAffectedByKey(const EntityDescription *entity, const QString &key) const;
    // The keys that the given key depends on, for this entity's class and
    // its ancestors' classes, followed through plain keys (transitively).
    // Member paths such as "facets.orderIndex" are listed as they were
    // declared; objects do not follow them themselves, key-path observation
    // does.
    QStringList keysAffectingKey(const EntityDescription *entity, const QString &key) const;
    // Whether the class of the entity or of an ancestor entity derives the
    // key (declared with its dependencies or as a derived key).
    bool declaresDerivedKey(const EntityDescription *entity, const QString &key) const;

    // Declares that a derived key of the class answers, for an object
    // without unsaved changes, what a stored key path answers: an aggregate
    // "<to-many>.@min.<to-one>...<attribute>" (or @max), e.g. the earliest
    // "facetPermutations.@min.scheduleProgress.dueDate". A fetch ordered by
    // the key may then have a store order by the path while no unsaved
    // change reaches it; in memory the key itself is read. Kept apart from
    // registerClass, so that registering the class again keeps it.
    void registerStoredOrder(const QString &className, const QString &key, const QString &keyPath);
    // The key path declared for the key by the entity's class or an
    // ancestor's; empty when none is.
    QString storedOrderKeyPath(const EntityDescription *entity, const QString &key) const;

private:
    struct Entry
    {
        Factory factory;
        QHash<QString, QStringList> affecting; // key -> keys it depends on
        QHash<QString, QStringList> affected;  // key -> keys that depend on it
        QSet<QString> derived;
    };
    // Breadth-first walk of one dependency table over the entity's class
    // chain; dotted member paths are followed only when asked.
    QStringList dependencyClosure(const EntityDescription *entity, const QString &key,
                                  QHash<QString, QStringList> Entry::*table, bool followMemberPaths) const;

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_classes;
    QHash<QString, QHash<QString, QString>> m_storedOrders; // class -> key -> key path
};

} // namespace lk
