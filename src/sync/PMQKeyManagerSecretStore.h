#pragma once

#include "sync/PMQKeyManager.h"

namespace lk {

class SecretStore;
class SyncEnvironment;

// The key manager of this program: the master key is the one secret kept in
// the device's SecretStore (SyncEnvironment::secretStore()) under the
// service "<application id>.encryption". Since every cryptor of the device
// asks that one store, a key stored or cleared through any of them
// configures or unconfigures all of them at once, and no cryptor of another
// device. The key lives nowhere else: with no store, or one that cannot be
// reached, storing fails and no key is read.
//
// May be called from any thread; holds no state of its own.
class PMQKeyManagerSecretStore : public PMQKeyManager
{
public:
    // The program's reverse-domain application identifier.
    static const QString ApplicationIdentifier; // "org.larkspan.Larkspan"

    explicit PMQKeyManagerSecretStore(SyncEnvironment &environment);

    // "<application id>.encryption".
    static QString serviceName();

    QByteArray key() override;
    QByteArray randomDataOfLength(qint64 length) override;
    bool storeKeyDerivedFromPassword(const QString &password, const QByteArray &salt, Error *error) override;
    void clearPasswordAndSalt() override;

private:
    void reportStoreError(const Error &error, const QString &description) const;

    SyncEnvironment &m_environment;
};

} // namespace lk
