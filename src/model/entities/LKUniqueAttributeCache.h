#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <mutex>

namespace lk {

class LKManagedObject;
class ManagedObjectContext;

// Objects found by a unique attribute while reading property lists, so that
// a paste of many notes sharing roles or tags fetches each shared object once
// per context. Entries do not keep objects alive: an object leaving memory
// removes its own entries. One table per process, shared by every context
// and thread, cleared as a whole by the readers when they finish.
class LKUniqueAttributeCache
{
public:
    static LKUniqueAttributeCache &shared();

    // "<context address>__<class>__<attribute>__<value>"
    static QString key(const ManagedObjectContext *context, const QString &className,
                       const QString &attribute, const QVariant &value);

    LKManagedObject *object(const QString &key) const;
    void insert(const QString &key, LKManagedObject *object);
    void clear();
    void forget(LKManagedObject *object);

private:
    mutable std::mutex m_mutex;
    QHash<QString, LKManagedObject *> m_objects;
};

} // namespace lk
