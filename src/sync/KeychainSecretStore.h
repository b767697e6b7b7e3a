#pragma once

#include "sync/core/SecretStore.h"

namespace lk {

// The program's SecretStore: the user's secret service (GNOME Keyring,
// KWallet ... through QtKeychain), one item per service name with an empty
// account, kept across launches and sessions. There is never a plain-file
// fallback: where no secret service answers, or it stays locked, every call
// fails with an error and nothing is written.
//
// QtKeychain's jobs are asynchronous and its job queue is not thread-safe,
// so every job of the process runs on one keychain thread with an event
// loop of its own; a call posts its job there and waits for the answer (at
// most waitSeconds). It can therefore be called from any thread, the main
// thread included, without that thread running an event loop. A
// QCoreApplication must exist.
//
// Errors: domain ErrorDomain, the QtKeychain error code as code and its
// message as description.
class KeychainSecretStore : public SecretStore
{
public:
    static const QString ErrorDomain; // "org.larkspan.Keychain"
    // A job not answered by then fails (the service is hung or waiting for
    // a prompt nobody can answer).
    static constexpr int waitSeconds = 30;

    bool contains(const QString &service, Error *error = nullptr) override;
    QByteArray read(const QString &service, Error *error = nullptr) override;
    bool write(const QString &service, const QByteArray &secret, Error *error = nullptr) override;
    bool remove(const QString &service, Error *error = nullptr) override;
};

} // namespace lk
