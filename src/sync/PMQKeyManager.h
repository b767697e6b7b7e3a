#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lk {

class SyncEnvironment;

// "PMQKeyManagerAbstractClassException": an abstract operation of the key
// manager was called on the base class (only a wrong subclass does that).
class PMQKeyManagerAbstractClassException : public Exception
{
public:
    PMQKeyManagerAbstractClassException();
};

// Derives the master key of encrypted sync files from a password and salt,
// and keeps it where the device keeps its secrets. The base derives; the
// storage is a subclass's; the program's cryptor picks its own
// (PMQKeyManagerSecretStore).
//
// The key and the password never reach a log line or a plain file. Keys
// handed out are the caller's to wipe (cleanse()) once used.
class PMQKeyManager
{
public:
    static const QString ErrorDomain;               // "com.moxbrindle.pmqcryptor.keymanager"
    static const QString SecurityFrameworkErrorKey; // "kPMQKeyManagerSecurityFrameworkError"
    static constexpr int KeyLength = 32;

    PMQKeyManager() = default;
    virtual ~PMQKeyManager();
    PMQKeyManager(const PMQKeyManager &) = delete;
    PMQKeyManager &operator=(const PMQKeyManager &) = delete;

    // The master key of a password and salt: SHA-256 over the password's
    // UTF-16 little-endian code units (no byte-order mark) followed by the
    // salt, then SHA-256 of the digest 7,499 times more. Every device and
    // every stored file depends on exactly this derivation, so it stays as
    // it is even though a slow, salted KDF would be stronger today.
    static QByteArray keyFromPassword(const QString &password, const QByteArray &salt);

    // Whether key() gives one (asked each time, nothing cached).
    virtual bool hasKey();

    // The stored master key, or empty when there is none or the store could
    // not be read (logged at verbosity 1).
    virtual QByteArray key();
    // Cryptographically secure random bytes, or empty on failure.
    virtual QByteArray randomDataOfLength(qint64 length);
    // Derives the key and stores it, replacing any stored before. On
    // failure, an error of ErrorDomain, code 0, with the store's own error
    // as underlying error.
    virtual bool storeKeyDerivedFromPassword(const QString &password, const QByteArray &salt, Error *error);
    // Removes the stored key; none stored is no failure.
    virtual void clearPasswordAndSalt();

    // Overwrites the bytes of a key or password buffer before it is freed
    // (it must not share its data with another QByteArray).
    static void cleanse(QByteArray &secret);
};

} // namespace lk
