#include "objectstore/predicate/LKKeyValueObserver.h"

#include "foundation/Error.h"

namespace lk {

const QString LKKeyValueObserver::ChangeKindKey = QStringLiteral("kind");

LKKeyValueObserver::LKKeyValueObserver(ManagedObject *object, QString keyPath, Block block)
    : m_object(object), m_keyPath(std::move(keyPath)), m_block(std::move(block))
{
}

std::unique_ptr<LKKeyValueObserver>
LKKeyValueObserver::keyValueObserverForObject(ManagedObject *object, const QString &keyPath, Block block)
{
    if (keyPath.contains(QLatin1Char('.')))
        throw InvalidArgumentException(
            QStringLiteral("Only plain keys can be observed, not \"%1\"").arg(keyPath));
    std::unique_ptr<LKKeyValueObserver> observer(new LKKeyValueObserver(object, keyPath, std::move(block)));
    if (object) {
        LKKeyValueObserver *self = observer.get();
        observer->m_token = object->addObserver(keyPath, [self](ManagedObject *changed, const QString &key) {
            self->observeValueForKeyPath(key, changed, {{ChangeKindKey, 1}});
        });
    }
    return observer;
}

LKKeyValueObserver::~LKKeyValueObserver()
{
    stopObserving();
}

void LKKeyValueObserver::observeValueForKeyPath(const QString &, ManagedObject *, const QVariantMap &change)
{
    m_changes = change;
    if (m_block)
        m_block();
}

void LKKeyValueObserver::stopObserving()
{
    if (!m_object)
        return;
    m_object->removeObserver(m_token);
    m_object = nullptr;
    m_token = 0;
}

} // namespace lk
