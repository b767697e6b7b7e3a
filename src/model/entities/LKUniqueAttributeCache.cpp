#include "model/entities/LKUniqueAttributeCache.h"

#include "model/entities/LKManagedObject.h"

namespace lk {

LKUniqueAttributeCache &LKUniqueAttributeCache::shared()
{
    static LKUniqueAttributeCache cache;
    return cache;
}

QString LKUniqueAttributeCache::key(const ManagedObjectContext *context, const QString &className,
                                    const QString &attribute, const QVariant &value)
{
    const QString address = QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(context), 0, 16);
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("(null)");
    return address + QStringLiteral("__") + className + QStringLiteral("__") + attribute +
           QStringLiteral("__") + text;
}

LKManagedObject *LKUniqueAttributeCache::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_objects.value(key);
}

void LKUniqueAttributeCache::insert(const QString &key, LKManagedObject *object)
{
    std::lock_guard lock(m_mutex);
    object->m_inUniqueAttributeCache = true;
    m_objects.insert(key, object);
}

void LKUniqueAttributeCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_objects.clear();
}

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
