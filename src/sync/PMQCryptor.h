#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace lk {

class PMQKeyManager;
class SyncEnvironment;

// Encrypts and decrypts whole files of the shared folder under the device's
// master key (PMQKeyManager), streaming in 4096-byte chunks, so memory does
// not grow with the file.
//
// The file format, which peers read and write too (no magic number, no
// version):
//   0 .. 15        header IV, random
//   16 .. 63       file key (32) and file IV (16), random, AES-256-CBC
//                  without padding under the master key and the header IV
//   64 .. 64+N-1   the plain file, AES-256-CBC with PKCS#7 padding under the
//                  file key and IV; N = (length / 16 rounded down + 1) * 16
//   last 32        HMAC-SHA-256 under the master key over every byte before
// so a file is 96 bytes plus the padded content (an empty file: 112).
//
// Errors: domain ErrorDomain with AuthenticationFailedError (10000: wrong
// password or damaged file) or the cipher library's error code; the file
// system's errors ("NSPOSIXErrorDomain"); PMQKeyManager::ErrorDomain code 0
// for the secret store. Callers hand them on as the underlying error of a
// QSXError EncryptionError.
//
// Outputs are written under a hidden temporary name beside the target and
// renamed into place only once complete, so a failure leaves the target as
// it was. Decrypted plain text is created readable by this user only.
//
// A cryptor is used by one thread at a time (its operation's); cryptors of
// one device share only the stored key.
class PMQCryptor
{
public:
    static const QString ErrorDomain; // "com.moxbrindle.pmqcryptor"
    static constexpr int AuthenticationFailedError = 10000;

    static constexpr int SaltLength = 16;
    static constexpr int HeaderLength = 64; // header IV and wrapped file key
    static constexpr int TagLength = 32;
    static constexpr int ChunkLength = 4096;

    // With the key manager of this program over the device's secret store
    // (PMQKeyManagerSecretStore).
    explicit PMQCryptor(SyncEnvironment &environment);
    // With a key manager of the caller's.
    explicit PMQCryptor(std::unique_ptr<PMQKeyManager> keyManager);
    ~PMQCryptor();
    PMQCryptor(const PMQCryptor &) = delete;
    PMQCryptor &operator=(const PMQCryptor &) = delete;

    PMQKeyManager &keyManager() const { return *m_keyManager; }

    // Whether the device holds a master key (asked each time).
    bool isConfigured();
    // Removes the device's master key, for every cryptor of the device.
    void clearPasswordAndSalt();

    // Derives the master key from the password and the salt (16 new random
    // bytes when none is given) and stores it. Answers the salt used, or
    // nothing with the key manager's error. The password is never logged.
    std::optional<QByteArray> setPassword(const QString &password, const QByteArray &salt = {},
                                          Error *error = nullptr);

    bool encryptFileAtLocation(const QString &plainPath, const QString &cipherPath, Error *error = nullptr);
    // Authenticates the whole file first and decrypts it only then, both
    // from one open descriptor; a file that fails the check (or is shorter
    // than 96 bytes) gives AuthenticationFailedError and no plain text.
    bool decryptFileAtLocation(const QString &cipherPath, const QString &plainPath, Error *error = nullptr);

private:
    std::unique_ptr<PMQKeyManager> m_keyManager;
};

} // namespace lk
