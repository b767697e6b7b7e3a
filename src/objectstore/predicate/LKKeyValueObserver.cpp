/*
 * Ties one key path of one object to a block: the factory registers an observation, a reported
 * change is stored in m_changes and then the block runs, and the destructor ends it through
 * stopObserving().
 */
#include "objectstore/predicate/LKKeyValueObserver.h"

namespace lk {

const QString LKKeyValueObserver::ChangeKindKey = QStringLiteral("kind");

LKKeyValueObserver::LKKeyValueObserver(ManagedObject *object, QString keyPath, Block block)
    : m_object(object), m_keyPath(std::move(keyPath)), m_block(std::move(block))
{
}

std::unique_ptr<LKKeyValueObserver>
LKKeyValueObserver::keyValueObserverForObject(ManagedObject *object, const QString &keyPath, Block block)
{
    std::unique_ptr<LKKeyValueObserver> observer(new LKKeyValueObserver(object, keyPath, std::move(block)));
    if (object) {
        // The observation keeps a bare pointer to its observer. That works because the observer
        // owns the observation and resets it before going away. Without an object nothing is
        // registered.
        LKKeyValueObserver *self = observer.get();
        observer->m_observation = std::make_unique<KeyPathObservation>(object, keyPath, [self] {
            self->observeValueForKeyPath(self->m_keyPath, self->m_object, {{ChangeKindKey, 1}});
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
    if (m_block) {
        // The block may destroy this observer (and with it m_block).
        Block block = m_block;
        block();
    }
}

void LKKeyValueObserver::stopObserving()
{
    if (!m_object)
        return;
    m_observation.reset();
    m_object = nullptr;
}

} // namespace lk
