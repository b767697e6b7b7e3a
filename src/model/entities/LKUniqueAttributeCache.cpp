/*
 * Keeps a locked table from text keys to objects, with a link back from each object. insert sets
 * that link and releaseAll clears it, so the two must change together under the mutex.
 */
#include "model/entities/LKUniqueAttributeCache.h"

#include "model/entities/LKManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

LKUniqueAttributeCache::LKUniqueAttributeCache(Environment &) {}

LKUniqueAttributeCache::~LKUniqueAttributeCache()
{
    std::lock_guard lock(m_mutex);
    releaseAll();
}

LKUniqueAttributeCache &LKUniqueAttributeCache::of(const ManagedObjectContext &context)
{
    return context.environment().part<LKUniqueAttributeCache>();
}

// The address keeps contexts apart, since an object belongs to one context. Value "Latin" may give
// "0x1f40__LKTag__label__Latin"; invalid and null values share the text "(null)".
QString LKUniqueAttributeCache::key(const ManagedObjectContext *context, const QString &className,
                                    const QString &attribute, const QVariant &value)
{
    const QString address = QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(context), 0, 16);
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("(null)");
    return address + QStringLiteral("__") + className + QStringLiteral("__") + attribute +
           QStringLiteral("__") + text;
}

// A missing key gives null, the default of QHash::value for a pointer.
LKManagedObject *LKUniqueAttributeCache::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_objects.value(key);
}

void LKUniqueAttributeCache::insert(const QString &key, LKManagedObject *object)
{
    std::lock_guard lock(m_mutex);
    object->m_uniqueAttributeCache = this;
    m_objects.insert(key, object);
}

void LKUniqueAttributeCache::clear()
{
    std::lock_guard lock(m_mutex);
    releaseAll();
}

// Must not lock by itself: both callers hold the mutex already, and std::mutex is not recursive.
void LKUniqueAttributeCache::releaseAll()
{
    // An object no longer listed must not call back here when it goes:
    // the table may be gone by then.
    for (LKManagedObject *object : std::as_const(m_objects))
        object->m_uniqueAttributeCache = nullptr;
    m_objects.clear();
}

// Walks the whole table, because one object may be listed under several keys. erase returns the
// next position, so the loop steps on only when nothing was removed.
void LKUniqueAttributeCache::forget(LKManagedObject *object)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        if (it.value() == object)
            it = m_objects.erase(it);
        else
            ++it;
    }
}

} // namespace lk
