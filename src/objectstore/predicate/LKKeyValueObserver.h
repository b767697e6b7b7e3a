#pragma once

#include "objectstore/ManagedObject.h"
#include "objectstore/observation/KeyPathObservation.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace lk {

// Runs a block on every change of one key path of one object, until
// stopObserving() or its destruction. The object is not owned: the owner of
// the observer must stop it before the object goes away. Keys that the
// entity class declares as depending on others fire when those change; a
// dotted path fires for every object along it and follows replaced objects
// (see KeyPathObservation). The block may destroy the observer.
class LKKeyValueObserver
{
public:
    using Block = std::function<void()>;

    // "kind" = 1 (a value was set): observation carries no old or new values.
    static const QString ChangeKindKey; // "kind"

    static std::unique_ptr<LKKeyValueObserver> keyValueObserverForObject(ManagedObject *object,
                                                                         const QString &keyPath, Block block);
    ~LKKeyValueObserver();
    LKKeyValueObserver(const LKKeyValueObserver &) = delete;
    LKKeyValueObserver &operator=(const LKKeyValueObserver &) = delete;

    ManagedObject *object() const { return m_object; }
    const QString &keyPath() const { return m_keyPath; }
    const Block &block() const { return m_block; }
    const QVariantMap &changes() const { return m_changes; }
    void setChanges(const QVariantMap &changes) { m_changes = changes; }

    // Keeps the change and runs the block.
    void observeValueForKeyPath(const QString &keyPath, ManagedObject *object, const QVariantMap &change);
    // Unregisters and forgets the object; a second call does nothing.
    void stopObserving();

private:
    LKKeyValueObserver(ManagedObject *object, QString keyPath, Block block);

    ManagedObject *m_object;
    QString m_keyPath;
    Block m_block;
    QVariantMap m_changes;
    std::unique_ptr<KeyPathObservation> m_observation;
};

} // namespace lk
