#pragma once

#include "foundation/Environment.h"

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
// removes its own entries. One table per environment (two simulated machines
// in one process keep theirs apart), shared by the environment's contexts
// and threads, cleared as a whole by the readers when they finish. The
// environment outlives its contexts and so the objects in the table; when it
// goes, the objects still listed are told so.
class LKUniqueAttributeCache : public Environment::Part
{
public:
    explicit LKUniqueAttributeCache(Environment &environment);
    ~LKUniqueAttributeCache() override;

    // The table of the context's environment.
    static LKUniqueAttributeCache &of(const ManagedObjectContext &context);

    // "<context address>__<class>__<attribute>__<value>"
    static QString key(const ManagedObjectContext *context, const QString &className,
                       const QString &attribute, const QVariant &value);

    LKManagedObject *object(const QString &key) const;
    void insert(const QString &key, LKManagedObject *object);
    void clear();
    void forget(LKManagedObject *object);

private:
    // Unmarks the objects listed (under the lock).
    void releaseAll();

    mutable std::mutex m_mutex;
    QHash<QString, LKManagedObject *> m_objects;
};

} // namespace lk
