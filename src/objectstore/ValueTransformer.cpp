#include "objectstore/ValueTransformer.h"

#include <QHash>

#include <mutex>

namespace lk {

namespace {
struct Registry
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const ValueTransformer>> byName;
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
