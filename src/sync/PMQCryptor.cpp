/*
 * Encrypts a file into header, ciphertext and tag, and decrypts one only after its tag has
 * matched. Every encryption draws a new file key and IV, which wrapFileKey wraps under the master
 * key; the content runs through that file key, while an HMAC keyed with the master key covers
 * header and ciphertext. Both directions copy the master key into a wiping buffer, stream through
 * one ChunkBuffer and write to a StagedOutput, whose commit() has to come last. An early return
 * leaves the cleanup to destructors, which remove the hidden file, wipe the keys and free the
 * contexts.
 */
#include "sync/PMQCryptor.h"

#include "foundation/FileDescriptor.h"
#include "foundation/UniqueId.h"
#include "sync/PMQKeyManager.h"
#include "sync/PMQKeyManagerSecretStore.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

const QString PMQCryptor::ErrorDomain = QStringLiteral("com.moxbrindle.pmqcryptor");

namespace {

constexpr int KeyLength = PMQKeyManager::KeyLength;
constexpr int IvLength = 16;
constexpr int WrappedLength = KeyLength + IvLength; // file key and file IV
// 64 + 32 = 96 bytes, the length with no ciphertext at all. The encryptor's smallest output is
// 112, because padding adds a full block even to an empty file.
constexpr int MinimumCipherFileLength = PMQCryptor::HeaderLength + PMQCryptor::TagLength;

struct CipherContextFree
{
    // Freeing the context also clears the key material it holds, so each return path drops the key
    // schedule.
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacContextFree
{
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// Fetched once; fetched algorithms may be shared between threads.
const EVP_CIPHER *aes256Cbc()
{
    // The static is initialised once even when threads race for it, and is kept for the life of
    // the process. A failed fetch stays null from then on, so wrapFileKey tests the result before
    // using it.
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

EVP_MAC *hmacAlgorithm()
{
    // Kept like the cipher above; startHmac turns a null result into a null context.
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

// Bytes that are wiped when they go.
template <std::size_t N> struct SecretBytes
{
    std::array<unsigned char, N> bytes{};
    SecretBytes() = default;
    // Copying is barred so that no second copy of the secret arises that this destructor would not
    // wipe.
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    // OPENSSL_cleanse is used because a plain memset just before the object dies may be optimised
    // away.
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), N); }
    unsigned char *data() { return bytes.data(); }
};

// The one working buffer of a file: a chunk read and its cipher output
// (which can be up to a block longer than the chunk).
struct ChunkBuffer
{
    std::array<unsigned char, PMQCryptor::ChunkLength> in;
    std::array<unsigned char, PMQCryptor::ChunkLength + 2 * EVP_MAX_BLOCK_LENGTH> out;
    ~ChunkBuffer()
    {
        // Both halves are wiped because the plain text is in one or the other: in `in` when
        // encrypting, in `out` when decrypting.
        OPENSSL_cleanse(in.data(), in.size());
        OPENSSL_cleanse(out.data(), out.size());
    }
};

bool fail(Error *error, const Error &value)
{
    // A caller may pass no error object. The result is false in either case, so a failing step can
    // report and return in one statement.
    if (error)
        *error = value;
    return false;
}

// The cipher library's error code of the failed call, or 1 when it left
// none; the queue is emptied so that a later failure is not blamed on it.
Error cipherError()
{
    // ERR_get_error takes the oldest entry of this thread's queue, which is why the public file
    // operations empty the queue before they start.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    qint64 value = code ? qint64(code) : 1;
    // A library code that happened to equal 10000 would read as a wrong password to the caller, so
    // it is replaced by the general value 1.
    if (value == PMQCryptor::AuthenticationFailedError)
        value = 1;
    return Error(PMQCryptor::ErrorDomain, value,
                 {{Error::LocalizedDescriptionKey, QStringLiteral("The encryption library failed")}});
}

Error authenticationError()
{
    return Error(
        PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError,
        {{Error::LocalizedDescriptionKey,
          QStringLiteral("The encrypted file failed its authentication check: the password is wrong or the "
                         "file is damaged")}});
}

Error noKeyError()
{
    return Error(PMQKeyManager::ErrorDomain, 0,
                 {{Error::LocalizedDescriptionKey, QStringLiteral("can't encrypt without a key")}});
}

// Reads up to length bytes at offset (or from the current position when
// offset is negative) until that many came or the file ended. Answers the
// count, or -1 with errno set.
ssize_t readFully(int fd, unsigned char *buffer, size_t length, off_t offset = -1)
{
    size_t done = 0;
    while (done < length) {
        // pread leaves the descriptor's position alone, so decryption can read the tag, then the
        // content, then the header again in any order. The offset moves on by the bytes already
        // received.
        const ssize_t n = offset < 0 ? ::read(fd, buffer + done, length - done)
                                     : ::pread(fd, buffer + done, length - done, offset + off_t(done));
        if (n < 0) {
            // A signal that interrupts the call before any data came is no failure; the same read
            // is tried again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file ends the loop with a short count, and callers rely on that: a count below
        // length means that the file has no more bytes, not that the read was merely split.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// An output built under a hidden name beside its target and renamed into
// place by commit(); dropped (and the hidden file removed) otherwise.
class StagedOutput
{
public:
    explicit StagedOutput(const QString &target) : m_target(target) {}
    ~StagedOutput()
    {
        // Runs after success and failure alike. After commit() has taken the descriptor, m_fd is
        // -1 and only the name may still need removing.
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_hidden.isEmpty() && !m_committed)
            ::unlink(m_hidden.constData());
    }
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    bool create(mode_t mode, Error *error)
    {
        // The hidden file goes into the target's own folder because rename() cannot move a file
        // across file systems.
        const QString folder = QFileInfo(m_target).absolutePath();
        const QString hidden =
            folder + QLatin1Char('/') + SharedFolderFiles::StagingPrefix + UniqueId::processUniqueString();
        m_hidden = QFile::encodeName(hidden);
        // O_EXCL makes the open fail if the name already exists, so a file of someone else's is
        // never truncated or written into.
        m_fd = ::open(m_hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0) {
            // Nothing was created, so the name is forgotten; otherwise the destructor would unlink
            // a file that this object does not own.
            m_hidden.clear();
            return fail(error, QSXUtilities::fileSystemError(errno, m_target));
        }
        return true;
    }

    bool write(const unsigned char *data, size_t length, Error *error)
    {
        // write() may take fewer bytes than offered, so the rest is offered again until none is
        // left. A length of 0 succeeds without a call, which happens when the cipher produced no
        // output.
        while (length > 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(error, QSXUtilities::fileSystemError(errno, m_target));
            }
            data += n;
            length -= size_t(n);
        }
        return true;
    }

    bool commit(Error *error)
    {
        const int fd = m_fd;
        // Given up before close() is called, since the descriptor must not be closed twice: after
        // the first close its number may already belong to a file opened by another thread.
        m_fd = -1;
        // Some file systems report a delayed write error only here, so a failed close must keep
        // the output from replacing the target.
        if (::close(fd) != 0)
            return fail(error, QSXUtilities::fileSystemError(errno, m_target));
        // Replaces an existing target in one step, so a reader sees either the old file or the
        // complete new one. If it fails, m_committed stays false and the destructor removes the
        // hidden file.
        if (::rename(m_hidden.constData(), QFile::encodeName(m_target).constData()) != 0)
            return fail(error, QSXUtilities::fileSystemError(errno, m_target));
        m_committed = true;
        return true;
    }

private:
    QString m_target;
    // Encoded name of the hidden file; empty unless create() succeeded, which tells the destructor
    // whether there is anything to unlink.
    QByteArray m_hidden;
    int m_fd = -1;
    bool m_committed = false;
};

// The stored master key into key; false when there is none.
bool readMasterKey(PMQKeyManager &manager, SecretBytes<KeyLength> &key)
{
    QByteArray stored = manager.key();
    // A stored value of any other length counts as no key, so the copy below always fills the 32
    // bytes exactly.
    const bool ok = stored.size() == KeyLength;
    if (ok)
        std::copy_n(reinterpret_cast<const unsigned char *>(stored.constData()), KeyLength, key.data());
    PMQKeyManager::cleanse(stored);
    return ok;
}

MacContext startHmac(SecretBytes<KeyLength> &key)
{
    MacContext context(hmacAlgorithm() ? EVP_MAC_CTX_new(hmacAlgorithm()) : nullptr);
    if (!context)
        return nullptr;
    // The parameter constructor takes a non-const char pointer, hence a local array; the size 0
    // makes it measure the string itself. The array has to live until EVP_MAC_init has read it.
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(context.get(), key.data(), KeyLength, parameters) != 1)
        return nullptr;
    return context;
}

bool finishHmac(EVP_MAC_CTX *context, std::array<unsigned char, PMQCryptor::TagLength> &tag)
{
    size_t length = 0;
    // The tag has to come out at exactly 32 bytes. The context is finished after this, so each
    // pass over a file starts its own.
    return EVP_MAC_final(context, tag.data(), &length, tag.size()) == 1 && length == tag.size();
}

// AES-256-CBC without padding over exactly 48 bytes, either way.
bool wrapFileKey(bool encrypt, SecretBytes<KeyLength> &masterKey, const unsigned char *headerIv,
                 const unsigned char *input, unsigned char *output)
{
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0, last = 0;
    // The 48 bytes are three whole AES blocks, so output and input have the same length. With
    // padding on, encryption would yield 64 bytes and overrun the 48 reserved in the header.
    // Without padding, unwrapping under a wrong key gives random-looking bytes instead of an
    // error, so the tag has to be checked beforehand.
    return context && aes256Cbc() &&
           EVP_CipherInit_ex2(context.get(), aes256Cbc(), masterKey.data(), headerIv, encrypt ? 1 : 0,
                              nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
           EVP_CipherUpdate(context.get(), output, &length, input, WrappedLength) == 1 &&
           length == WrappedLength && EVP_CipherFinal_ex(context.get(), output + length, &last) == 1 &&
           last == 0;
}

} // namespace

PMQCryptor::PMQCryptor(SyncEnvironment &environment)
    : PMQCryptor(std::make_unique<PMQKeyManagerSecretStore>(environment))
{
}

PMQCryptor::PMQCryptor(std::unique_ptr<PMQKeyManager> keyManager) : m_keyManager(std::move(keyManager)) {}

// Defined here because the header only declares PMQKeyManager, and destroying the unique_ptr needs
// the complete type.
PMQCryptor::~PMQCryptor() = default;

bool PMQCryptor::isConfigured()
{
    return m_keyManager->hasKey();
}

void PMQCryptor::clearPasswordAndSalt()
{
    m_keyManager->clearPasswordAndSalt();
}

std::optional<QByteArray> PMQCryptor::setPassword(const QString &password, const QByteArray &salt,
                                                  Error *error)
{
    // An empty salt counts as none given. The caller has to keep the returned salt, since the same
    // password gives the same key only together with it.
    QByteArray used = salt;
    if (used.isEmpty()) {
        used = m_keyManager->randomDataOfLength(SaltLength);
        if (used.size() != SaltLength) {
            if (error)
                *error = cipherError();
            return std::nullopt;
        }
    }
    if (!m_keyManager->storeKeyDerivedFromPassword(password, used, error))
        return std::nullopt;
    return used;
}

bool PMQCryptor::encryptFileAtLocation(const QString &plainPath, const QString &cipherPath, Error *error)
{
    // Entries left by earlier library calls on this thread would otherwise be reported as the
    // cause of a failure here.
    ERR_clear_error();
    const FileDescriptor in(::open(QFile::encodeName(plainPath).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen())
        return fail(error, QSXUtilities::fileSystemError(errno, plainPath));
    SecretBytes<KeyLength> masterKey;
    if (!readMasterKey(*m_keyManager, masterKey))
        return fail(error, noKeyError());

    // Created only once the input is open and a key is there, so those failures never touch the
    // target's folder.
    StagedOutput out(cipherPath);
    if (!out.create(0666, error)) // the umask decides, as for any file of the user
        return false;
    const auto buffer = std::make_unique<ChunkBuffer>();

    const MacContext mac = startHmac(masterKey);
    if (!mac)
        return fail(error, cipherError());

    // Header: a random IV and a random file key and IV wrapped under the
    // master key.
    std::array<unsigned char, HeaderLength> header{};
    SecretBytes<WrappedLength> fileKeyAndIv;
    // The IV takes header bytes 0 to 15 and the 48 wrapped bytes follow at 16 to 63, which fills
    // all 64. The unwrapped key and IV exist only in fileKeyAndIv.
    if (RAND_bytes(header.data(), IvLength) != 1 || RAND_bytes(fileKeyAndIv.data(), WrappedLength) != 1 ||
        !wrapFileKey(true, masterKey, header.data(), fileKeyAndIv.data(), header.data() + IvLength))
        return fail(error, cipherError());
    // The header is part of the authenticated data, so a changed IV or wrapped key is noticed as
    // surely as changed content.
    if (EVP_MAC_update(mac.get(), header.data(), header.size()) != 1)
        return fail(error, cipherError());
    if (!out.write(header.data(), header.size(), error))
        return false;

    const CipherContext cipher(EVP_CIPHER_CTX_new());
    // aes256Cbc() is not null here, as wrapFileKey has just succeeded with it. Padding stays at
    // its default, on, unlike in wrapFileKey.
    if (!cipher || EVP_EncryptInit_ex2(cipher.get(), aes256Cbc(), fileKeyAndIv.data(),
                                       fileKeyAndIv.data() + KeyLength, nullptr) != 1)
        return fail(error, cipherError());

    // A plain file of 5000 bytes comes as 4096 and 904. The cipher gives out 4096, then 896 while
    // holding back 8 bytes, and the final call adds one block of 16: 5008 bytes, or 5104 with
    // header and tag.
    for (;;) {
        const ssize_t n = readFully(in.get(), buffer->in.data(), buffer->in.size());
        if (n < 0)
            return fail(error, QSXUtilities::fileSystemError(errno, plainPath));
        int produced = 0;
        if (n > 0) {
            // The HMAC takes the cipher's output, not the plain text, so that decryption can check
            // a file before it decrypts anything.
            if (EVP_EncryptUpdate(cipher.get(), buffer->out.data(), &produced, buffer->in.data(), int(n)) !=
                    1 ||
                EVP_MAC_update(mac.get(), buffer->out.data(), size_t(produced)) != 1)
                return fail(error, cipherError());
            if (!out.write(buffer->out.data(), size_t(produced), error))
                return false;
        }
        // A file of exactly 4096 bytes fills the first read, and the second answers 0 and ends the
        // loop here.
        if (size_t(n) < buffer->in.size())
            break;
    }
    int produced = 0;
    std::array<unsigned char, TagLength> tag{};
    // The final call releases the last padded block, which must enter the HMAC before the tag is
    // computed; in another order the tag would not cover it.
    if (EVP_EncryptFinal_ex(cipher.get(), buffer->out.data(), &produced) != 1 ||
        EVP_MAC_update(mac.get(), buffer->out.data(), size_t(produced)) != 1 || !finishHmac(mac.get(), tag))
        return fail(error, cipherError());
    if (!out.write(buffer->out.data(), size_t(produced), error) || !out.write(tag.data(), tag.size(), error))
        return false;
    return out.commit(error);
}

bool PMQCryptor::decryptFileAtLocation(const QString &cipherPath, const QString &plainPath, Error *error)
{
    ERR_clear_error();
    const FileDescriptor in(::open(QFile::encodeName(cipherPath).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen())
        return fail(error, QSXUtilities::fileSystemError(errno, cipherPath));
    struct stat info
    {
    };
    // Measured on the open descriptor, not the path, so the size belongs to the file being read
    // even if the path is replaced meanwhile.
    if (::fstat(in.get(), &info) != 0)
        return fail(error, QSXUtilities::fileSystemError(errno, cipherPath));
    // Too short to hold a header and a tag: it cannot be authentic.
    if (info.st_size < MinimumCipherFileLength)
        return fail(error, authenticationError());
    // Without a key no file authenticates (as under a wrong password).
    SecretBytes<KeyLength> masterKey;
    if (!readMasterKey(*m_keyManager, masterKey))
        return fail(error, authenticationError());
    // In a file of 5104 bytes the tag starts at 5072, and the ciphertext is bytes 64 to 5071.
    const off_t end = info.st_size - TagLength; // end of the authenticated part
    const auto buffer = std::make_unique<ChunkBuffer>();

    // The stored tag: exactly the last 32 bytes (a file that grew since it
    // was measured has more and fails).
    std::array<unsigned char, TagLength + 1> stored{};
    // The array has room for one byte more than the tag: 33 bytes read means that the file grew,
    // fewer than 32 that it shrank. A read error, -1, is answered as an authentication failure
    // too.
    if (readFully(in.get(), stored.data(), stored.size(), end) != TagLength)
        return fail(error, authenticationError());

    // Pass 1: authenticate everything before the tag.
    {
        const MacContext mac = startHmac(masterKey);
        if (!mac)
            return fail(error, cipherError());
        for (off_t position = 0; position < end;) {
            // Never reads into the tag: with an end of 5072 the requests are 4096 and then 976
            // bytes.
            const size_t want = size_t(std::min<off_t>(ChunkLength, end - position));
            const ssize_t n = readFully(in.get(), buffer->in.data(), want, position);
            if (n < 0)
                return fail(error, QSXUtilities::fileSystemError(errno, cipherPath));
            if (size_t(n) != want) // shrank under us
                return fail(error, authenticationError());
            if (EVP_MAC_update(mac.get(), buffer->in.data(), want) != 1)
                return fail(error, cipherError());
            position += n;
        }
        std::array<unsigned char, TagLength> computed{};
        if (!finishHmac(mac.get(), computed))
            return fail(error, cipherError());
        // Compares in a time that does not depend on where the first difference lies.
        if (CRYPTO_memcmp(computed.data(), stored.data(), TagLength) != 0)
            return fail(error, authenticationError());
    }

    // Pass 2: unwrap the file key and decrypt into a hidden file. The bytes
    // are authenticated again on the way, so that a file changed in place
    // between the two passes never reaches the target.
    std::array<unsigned char, HeaderLength> header{};
    // Read afresh, so these bytes need not be the ones pass 1 saw. They go into the second HMAC
    // below, which ties the header actually used to the stored tag.
    if (readFully(in.get(), header.data(), header.size(), 0) != HeaderLength)
        return fail(error, authenticationError());
    SecretBytes<WrappedLength> fileKeyAndIv;
    if (!wrapFileKey(false, masterKey, header.data(), header.data() + IvLength, fileKeyAndIv.data()))
        return fail(error, cipherError());
    const MacContext mac = startHmac(masterKey);
    const CipherContext cipher(EVP_CIPHER_CTX_new());
    if (!mac || EVP_MAC_update(mac.get(), header.data(), header.size()) != 1 || !cipher ||
        EVP_DecryptInit_ex2(cipher.get(), aes256Cbc(), fileKeyAndIv.data(), fileKeyAndIv.data() + KeyLength,
                            nullptr) != 1)
        return fail(error, cipherError());

    StagedOutput out(plainPath);
    // Only the owner gets access from the moment the file exists, as plain text is written to it
    // before the second check is done.
    if (!out.create(0600, error))
        return false;
    for (off_t position = HeaderLength; position < end;) {
        const size_t want = size_t(std::min<off_t>(ChunkLength, end - position));
        const ssize_t n = readFully(in.get(), buffer->in.data(), want, position);
        if (n < 0)
            return fail(error, QSXUtilities::fileSystemError(errno, cipherPath));
        if (size_t(n) != want)
            return fail(error, authenticationError());
        int produced = 0;
        // The cipher holds back the last block it has seen, since that may be padding. For 5008
        // bytes of ciphertext it gives out 4080, then 912, and the final call the remaining 8:
        // 5000 in all.
        if (EVP_MAC_update(mac.get(), buffer->in.data(), want) != 1 ||
            EVP_DecryptUpdate(cipher.get(), buffer->out.data(), &produced, buffer->in.data(), int(want)) != 1)
            return fail(error, cipherError());
        if (!out.write(buffer->out.data(), size_t(produced), error))
            return false;
        position += n;
    }
    std::array<unsigned char, TagLength> again{};
    if (!finishHmac(mac.get(), again))
        return fail(error, cipherError());
    // Compared with the tag kept in memory since before pass 1. On a mismatch the plain text
    // written so far goes with the hidden file.
    if (CRYPTO_memcmp(again.data(), stored.data(), TagLength) != 0)
        return fail(error, authenticationError());
    int produced = 0;
    // A bad padding after a good tag is a cipher failure, not an
    // authentication one: the writer had the key.
    if (EVP_DecryptFinal_ex(cipher.get(), buffer->out.data(), &produced) != 1)
        return fail(error, cipherError());
    if (!out.write(buffer->out.data(), size_t(produced), error))
        return false;
    return out.commit(error);
}

} // namespace lk
