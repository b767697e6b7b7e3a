/*
 * Keeps the process-wide table of named transformers behind one mutex, with an atomic counter
 * beside it that lets readers notice changes without locking.
 */
#include "objectstore/ValueTransformer.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace lk {

namespace {
struct Registry
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const ValueTransformer>> byName;
    std::atomic<quint64> registrations{0};
};

Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (transformer)
        r.byName.insert(name, std::move(transformer));
    else
        r.byName.remove(name);
    // Raised after the table has changed and still under the lock, so a reader who sees the new
    // number looks up the new state. Removing an unknown name counts too.
    r.registrations.fetch_add(1, std::memory_order_release);
}

quint64 ValueTransformer::registrationCount()
{
    return registry().registrations.load(std::memory_order_acquire);
}

std::shared_ptr<const ValueTransformer> ValueTransformer::valueTransformerForName(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.byName.value(name);
}

} // namespace lk
