/*
 * Turns a password and a salt into the 32-byte master key by repeated SHA-256 and forms the base
 * for classes that store it. keyFromPassword needs no object and touches no storage. The storage
 * operations and the random source throw here, so a subclass has to override the ones it uses;
 * hasKey works through the virtual key() and needs no override.
 */
#include "sync/PMQKeyManager.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace lk {

const QString PMQKeyManager::ErrorDomain = QStringLiteral("com.moxbrindle.pmqcryptor.keymanager");
const QString PMQKeyManager::SecurityFrameworkErrorKey =
    QStringLiteral("kPMQKeyManagerSecurityFrameworkError");

PMQKeyManagerAbstractClassException::PMQKeyManagerAbstractClassException()
    : Exception(QStringLiteral("PMQKeyManagerAbstractClassException"),
                QStringLiteral("Use +[PMQKeyManager newKeyManager] to get an appropriate subclass"))
{
}

PMQKeyManager::~PMQKeyManager() = default;

namespace {

struct MdContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

constexpr int DerivationRounds = 7500;

} // namespace

QByteArray PMQKeyManager::keyFromPassword(const QString &password, const QByteArray &salt)
{
    // UTF-16 little-endian whatever the host's byte order.
    QByteArray input;
    // Room for the whole input at once, so that appending does not reallocate and leave an unwiped
    // piece of the password in freed memory.
    input.reserve(password.size() * 2 + salt.size());
    for (const QChar c : password) {
        const char16_t unit = c.unicode();
        // Low byte first: the euro sign, U+20AC, becomes AC 20.
        input.append(char(unit & 0xff));
        input.append(char(unit >> 8));
    }
    input.append(salt);

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    QByteArray key;
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) &&
              EVP_DigestUpdate(context.get(), input.constData(), size_t(input.size())) &&
              EVP_DigestFinal_ex(context.get(), digest.data(), &length) && length == KeyLength;
    // Starts at 1 because the hash above was the first of the 7500. A failed step ends the loop
    // and leaves the key empty.
    for (int round = 1; ok && round < DerivationRounds; ++round)
        ok = EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) &&
             EVP_DigestUpdate(context.get(), digest.data(), KeyLength) &&
             EVP_DigestFinal_ex(context.get(), digest.data(), &length) && length == KeyLength;
    if (ok)
        key = QByteArray(reinterpret_cast<const char *>(digest.data()), KeyLength);
    // The digest is the key itself, so it is wiped on failure and success alike.
    OPENSSL_cleanse(digest.data(), digest.size());
    cleanse(input);
    return key;
}

bool PMQKeyManager::hasKey()
{
    // Fetches the real key just to see whether there is one, so the copy has to be wiped.
    QByteArray stored = key();
    const bool has = !stored.isEmpty();
    cleanse(stored);
    return has;
}

QByteArray PMQKeyManager::key()
{
    throw PMQKeyManagerAbstractClassException();
}

QByteArray PMQKeyManager::randomDataOfLength(qint64)
{
    throw PMQKeyManagerAbstractClassException();
}

bool PMQKeyManager::storeKeyDerivedFromPassword(const QString &, const QByteArray &, Error *)
{
    throw PMQKeyManagerAbstractClassException();
}

void PMQKeyManager::clearPasswordAndSalt()
{
    throw PMQKeyManagerAbstractClassException();
}

void PMQKeyManager::cleanse(QByteArray &secret)
{
    // data() detaches an array that shares its bytes: the wipe would then hit a new copy and leave
    // the original as it was.
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

} // namespace lk
