/*
 * Keeps the master key as one entry of the device's secret store and reads, replaces or removes it
 * on request. Each operation asks the environment for the store and holds it in a shared pointer
 * until it returns, so no key or store is cached between calls. Storing derives the key from
 * password and salt, writes it and wipes the local copy; reading checks the length of what comes
 * back. Read and store failures are logged through one helper, and storing also wraps them in the
 * key manager's own error domain.
 */
#include "sync/PMQKeyManagerSecretStore.h"

#include "sync/core/QSXLog.h"
#include "sync/core/SecretStore.h"
#include "sync/core/SyncEnvironment.h"

#include <openssl/rand.h>

#include <climits>

namespace lk {

const QString PMQKeyManagerSecretStore::ApplicationIdentifier = QStringLiteral("org.larkspan.Larkspan");

namespace {

constexpr const char *ReportMethod = "PMQKeyManagerSecretStore::reportStoreError";

// Copies the store's code and text into a key manager error and attaches the original as the
// underlying one. An empty storeError stands for a missing store: the code becomes -1 and nothing
// is attached.
Error keyManagerError(const Error &storeError)
{
    const QString message = storeError ? storeError.localizedDescription()
                                       : QStringLiteral("No secret store is available on this device");
    Error error(PMQKeyManager::ErrorDomain, 0,
                {{PMQKeyManager::SecurityFrameworkErrorKey, storeError ? storeError.code() : qint64(-1)},
                 {Error::LocalizedDescriptionKey, message}});
    return storeError ? error.withUnderlyingError(storeError) : error;
}

} // namespace

PMQKeyManagerSecretStore::PMQKeyManagerSecretStore(SyncEnvironment &environment) : m_environment(environment)
{
}

QString PMQKeyManagerSecretStore::serviceName()
{
    return ApplicationIdentifier + QStringLiteral(".encryption");
}

void PMQKeyManagerSecretStore::reportStoreError(const Error &error, const QString &description) const
{
    const QString message = error ? error.localizedDescription() : QStringLiteral("no secret store");
    QSXLog::log(m_environment, 1, ReportMethod,
                QStringLiteral("PMQCryptor Mac Key Manager Error %1: %2").arg(description, message));
}

QByteArray PMQKeyManagerSecretStore::key()
{
    const std::shared_ptr<SecretStore> store = m_environment.secretStore();
    if (!store)
        return {};
    Error error;
    QByteArray secret = store->read(serviceName(), &error);
    if (error) {
        reportStoreError(error, QStringLiteral("Couldn't fetch keychain content"));
        // Bytes may have arrived along with the error, so they are wiped before the array is
        // dropped.
        cleanse(secret);
        return {};
    }
    // An empty result without an error is left unreported: it means that nothing is stored yet.
    if (!secret.isEmpty() && secret.size() != KeyLength) {
        // Not a key this program stored: unusable, so none.
        reportStoreError(Error(), QStringLiteral("Stored key has the wrong length"));
        cleanse(secret);
    }
    return secret;
}

QByteArray PMQKeyManagerSecretStore::randomDataOfLength(qint64 length)
{
    // RAND_bytes takes its count as an int, so a length of 2147483648 would not survive the cast
    // below.
    if (length < 0 || length > INT_MAX)
        return {};
    // Uninitialized memory is fine here because RAND_bytes fills the whole array, and the array is
    // discarded if it fails.
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    // Length 0 skips the generator and yields an empty array, which looks the same to the caller
    // as a failure.
    if (length > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(length)) != 1)
        return {};
    return bytes;
}

bool PMQKeyManagerSecretStore::storeKeyDerivedFromPassword(const QString &password, const QByteArray &salt,
                                                           Error *error)
{
    const std::shared_ptr<SecretStore> store = m_environment.secretStore();
    if (!store) {
        reportStoreError(Error(), QStringLiteral("Couldn't update existing keychain item"));
        if (error)
            *error = keyManagerError(Error());
        return false;
    }
    QByteArray key = keyFromPassword(password, salt);
    Error failure;
    // The store replaces an existing secret of the service in place, so
    // storing again never leaves a second one.
    const bool stored = !key.isEmpty() && store->write(serviceName(), key, &failure);
    // Wiped before the result is examined, so that neither return below can leave the derived key
    // behind.
    cleanse(key);
    if (stored)
        return true;
    reportStoreError(failure, QStringLiteral("Couldn't update existing keychain item"));
    if (error)
        *error = keyManagerError(failure);
    return false;
}

void PMQKeyManagerSecretStore::clearPasswordAndSalt()
{
    const std::shared_ptr<SecretStore> store = m_environment.secretStore();
    constexpr const char *method = "PMQKeyManagerSecretStore::clearPasswordAndSalt";
    Error error;
    // Without a store the second operand is not evaluated and error stays empty, so that case is
    // logged as a missing item and not as a store failure.
    if (!store || !store->contains(serviceName(), &error)) {
        if (error)
            reportStoreError(error, QStringLiteral("Couldn't fetch keychain content"));
        else
            QSXLog::log(m_environment, 100, method,
                        QStringLiteral(
                            "PMQCryptor Mac Key Manager couldn't find an existing keychain item to delete"));
        return;
    }
    // The outcome goes to the log alone; the caller gets no sign that a key is still stored.
    if (store->remove(serviceName(), &error))
        QSXLog::log(m_environment, 100, method,
                    QStringLiteral("PMQCryptor Mac Key Manager deleted "
                                   "keychain item"));
    else
        QSXLog::log(m_environment, 1, method,
                    QStringLiteral("PMQCryptor Mac Key Manager failed to "
                                   "delete keychain item: %1")
                        .arg(error.code()));
}

} // namespace lk
