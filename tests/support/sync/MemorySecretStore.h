/*
 * Keeps secrets in a hash keyed by service name, with one mutex held during each call. The
 * SecretStore calls first ask refuse(), which fills in the error and turns them away while the
 * public switch is set. Entries stay in the hash meanwhile and can be read again once the switch
 * is cleared.
 */
#pragma once

#include "sync/core/SecretStore.h"

#include <QHash>

#include <mutex>

namespace lk::test {

// A SecretStore in memory, for a simulated device that has no secret
// service of its own. `unavailable` makes every call fail as a missing or
// locked secret service would.
class MemorySecretStore : public SecretStore
{
public:
    bool unavailable = false;

    bool contains(const QString &service, Error *error = nullptr) override
    {
        std::lock_guard lock(m_mutex);
        if (refuse(error))
            return false;
        return m_items.contains(service);
    }
    QByteArray read(const QString &service, Error *error = nullptr) override
    {
        std::lock_guard lock(m_mutex);
        if (refuse(error))
            return {};
        // An unknown service gives an empty array without setting an error; a refusal also gives
        // an empty array, so the error tells them apart.
        return m_items.value(service);
    }
    bool write(const QString &service, const QByteArray &secret, Error *error = nullptr) override
    {
        std::lock_guard lock(m_mutex);
        if (refuse(error))
            return false;
        m_items.insert(service, secret);
        return true;
    }
    bool remove(const QString &service, Error *error = nullptr) override
    {
        std::lock_guard lock(m_mutex);
        if (refuse(error))
            return false;
        m_items.remove(service);
        return true;
    }

    QHash<QString, QByteArray> items() const
    {
        // Skips refuse(), so a test can inspect the entries even while the store is unavailable.
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    bool refuse(Error *error) const
    {
        if (unavailable && error)
            *error = Error(QStringLiteral("test.SecretStore"), 5,
                           {{Error::LocalizedDescriptionKey, QStringLiteral("No secret service")}});
        return unavailable;
    }

    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_items;
};

} // namespace lk::test
