#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace lk {

// Where a device keeps the secrets of its sync data (the key of encrypted
// sync files): one secret per service name, kept across launches, never in
// a plain file. Each SyncEnvironment holds its own, so that two simulated
// devices in one process never share one. Called from any thread.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Whether a secret is stored under service; false with an error when
    // the store could not be asked.
    virtual bool contains(const QString &service, Error *error = nullptr) = 0;
    // The secret, or an empty value when none is stored (no error) or the
    // store could not be asked (error set).
    virtual QByteArray read(const QString &service, Error *error = nullptr) = 0;
    // Stores the secret, replacing the one stored before.
    virtual bool write(const QString &service, const QByteArray &secret, Error *error = nullptr) = 0;
    // Removes the secret; removing none is no failure.
    virtual bool remove(const QString &service, Error *error = nullptr) = 0;
};

} // namespace lk
