// The file cryptor on a 64 MB file, each way, against a baseline that runs
// the same EVP cipher and HMAC over the same bytes, file to file, in the
// same 4096-byte chunks, and nothing else: no key store, no hidden file and
// rename, and (decrypting) one authentication pass instead of the
// cryptor's two (it authenticates again while it decrypts, so that a file
// changed in place between its passes never reaches the target).
#include "CryptorBench.h"
#include "support/PatternFile.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "sync/PMQCryptor.h"
#include "sync/core/SecretStore.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::bench::cryptor {
namespace {

// Times encryption and decryption of one patterned file through PMQCryptor and through direct EVP
// calls. setUp builds the Files that the four benchmarks share through g_files, so it has to run
// before them and tearDown after them. The password is set once there, and the secret then read
// back from the in-memory store gives the baseline its master key, with which it unwraps the key
// in the cryptor's own output. Both decrypting benchmarks make the cipher file themselves before
// the timed loop, so neither depends on an encrypting one having run.
constexpr qint64 FileSize = 64LL * 1024 * 1024;
constexpr size_t Chunk = 4096;

// Secrets live in a hash and last no longer than the object. An absent service reads as an empty
// array, and the Error pointers are left untouched. The mutex lets calls come from different
// threads.
class MemoryStore : public SecretStore
{
public:
    // Takes no lock itself, because read does and a std::mutex must not be locked twice by one
    // thread. A secret stored empty counts as absent.
    bool contains(const QString &service, Error *) override { return read(service, nullptr).size() > 0; }
    QByteArray read(const QString &service, Error *) override
    {
        std::lock_guard lock(m_mutex);
        return m_items.value(service);
    }
    bool write(const QString &service, const QByteArray &secret, Error *) override
    {
        std::lock_guard lock(m_mutex);
        m_items.insert(service, secret);
        return true;
    }
    bool remove(const QString &service, Error *) override
    {
        std::lock_guard lock(m_mutex);
        m_items.remove(service);
        return true;
    }

private:
    std::mutex m_mutex;
    QHash<QString, QByteArray> m_items;
};

// Members are destroyed in reverse order: the cryptor goes before the environment it was built on,
// and the folder, declared first, is removed last.
struct Files
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<PMQCryptor> cryptor;
    std::array<unsigned char, 32> master{};
    QString plain, cipher, back, baselineCipher, baselineBack;

    Files()
    {
        environment = std::make_unique<Environment>(nullptr, Paths::underHome(folder.path()));
        SyncEnvironment &sync = SyncEnvironment::of(*environment);
        // The store has to be in place before the cryptor gets its password, because the key is
        // read back from it below.
        sync.setSecretStore(std::make_shared<MemoryStore>());
        cryptor = std::make_unique<PMQCryptor>(sync);
        cryptor->setPassword(QStringLiteral("benchmark"));
        const QByteArray key =
            sync.secretStore()->read(QStringLiteral("org.larkspan.Larkspan.encryption"), nullptr);
        // Copies at most 32 bytes, the length of an AES-256 key; a shorter secret would leave the
        // rest of master at zero.
        std::copy_n(reinterpret_cast<const unsigned char *>(key.constData()),
                    std::min<qsizetype>(32, key.size()), master.begin());
        plain = folder.filePath(QStringLiteral("plain"));
        cipher = folder.filePath(QStringLiteral("cipher"));
        back = folder.filePath(QStringLiteral("back"));
        baselineCipher = folder.filePath(QStringLiteral("baseline-cipher"));
        baselineBack = folder.filePath(QStringLiteral("baseline-back"));
        lk::bench::writePatternFile(plain, FileSize);
    }
};

// Owned by setUp and tearDown, and null outside them; the benchmarks use it without a check.
Files *g_files = nullptr;

// The baseline's one pass of the cipher over a file, 4096 bytes at a time,
// with (when macKey is given) the HMAC of the output appended.
bool cipherFile(bool encrypt, const unsigned char *macKey, const unsigned char *key, const unsigned char *iv,
                const char *from, const char *to, off_t skip, off_t end)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *mac = EVP_MAC_CTX_new(hmac);
    // A writable array, since the OSSL_PARAM constructor takes a plain char pointer; the size 0
    // passed with it makes OpenSSL measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    bool ok = in >= 0 && out >= 0 && (!macKey || EVP_MAC_init(mac, macKey, 32, parameters)) &&
              EVP_CipherInit_ex2(context, EVP_aes_256_cbc(), key, iv, encrypt ? 1 : 0, nullptr);
    std::array<unsigned char, Chunk> buffer;
    // A CBC update can return up to a block more than it was given, when it releases bytes held
    // back earlier, so the output needs room beyond one chunk.
    std::array<unsigned char, Chunk + 32> output;
    off_t position = skip;
    while (ok && (end < 0 || position < end)) {
        // A negative end reads to the end of the file. Otherwise the last read is cut short at
        // end, so that a trailing tag is never fed to the cipher: with 16 bytes left, want is 16
        // and not 4096.
        const size_t want = end < 0 ? Chunk : size_t(std::min<off_t>(Chunk, end - position));
        const ssize_t n = ::pread(in, buffer.data(), want, position);
        if (n <= 0)
            break;
        // Advances by what was read, not by what was asked for, so a short read loses nothing.
        position += n;
        int produced = 0;
        // The MAC takes the cipher's output, not its input, and in the order it is written. A
        // short write counts as a failure.
        ok = EVP_CipherUpdate(context, output.data(), &produced, buffer.data(), int(n)) &&
             (!macKey || EVP_MAC_update(mac, output.data(), size_t(produced))) &&
             ::write(out, output.data(), size_t(produced)) == produced;
    }
    int produced = 0;
    unsigned char tag[32];
    size_t tagLength = 0;
    // When encrypting, the final call emits the padding block, which must enter the MAC before the
    // tag is taken. The 67108864 plain bytes are a multiple of 16, so a whole block of padding
    // follows, and with the tag the baseline's file has 67108912 bytes.
    ok = ok && EVP_CipherFinal_ex(context, output.data(), &produced) &&
         ::write(out, output.data(), size_t(produced)) == produced &&
         (!macKey || (EVP_MAC_update(mac, output.data(), size_t(produced)) &&
                      EVP_MAC_final(mac, tag, &tagLength, 32) && ::write(out, tag, 32) == 32));
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(context);
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

// The baseline's authentication pass over all but the last 32 bytes.
bool hmacFile(const unsigned char *key, const char *path, off_t end)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *mac = EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    bool ok = in >= 0 && EVP_MAC_init(mac, key, 32, parameters);
    std::array<unsigned char, Chunk> buffer;
    // Starts at 0, so a header in front of the ciphertext is covered too.
    for (off_t position = 0; ok && position < end;) {
        const ssize_t n =
            ::pread(in, buffer.data(), size_t(std::min<off_t>(Chunk, end - position)), position);
        // Reaching the end of the file before end is a failure, as is a read error; either way ok
        // ends the loop.
        ok = n > 0 && EVP_MAC_update(mac, buffer.data(), size_t(n));
        position += n;
    }
    unsigned char tag[32];
    size_t tagLength = 0;
    ok = ok && EVP_MAC_final(mac, tag, &tagLength, 32);
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    if (in >= 0)
        ::close(in);
    return ok;
}

void sync_encrypt_64mb(benchmark::State &state)
{
    for (auto _ : state) {
        Error error;
        if (!g_files->cryptor->encryptFileAtLocation(g_files->plain, g_files->cipher, &error)) {
            state.SkipWithError(error.toString().toUtf8().constData());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void evp_encrypt_64mb(benchmark::State &state)
{
    const QByteArray from = QFile::encodeName(g_files->plain),
                     to = QFile::encodeName(g_files->baselineCipher);
    // 32 bytes of key, then 16 of IV. They are fixed, and no header is written for them, so the
    // baseline's file is ciphertext and tag alone.
    const std::array<unsigned char, 48> fileKeyAndIv{1, 2, 3};
    for (auto _ : state) {
        if (!cipherFile(true, g_files->master.data(), fileKeyAndIv.data(), fileKeyAndIv.data() + 32,
                        from.constData(), to.constData(), 0, -1)) {
            state.SkipWithError("baseline encryption failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void sync_decrypt_64mb(benchmark::State &state)
{
    Error error;
    if (!g_files->cryptor->encryptFileAtLocation(g_files->plain, g_files->cipher, &error)) {
        state.SkipWithError(error.toString().toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        if (!g_files->cryptor->decryptFileAtLocation(g_files->cipher, g_files->back, &error)) {
            state.SkipWithError(error.toString().toUtf8().constData());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

// Each iteration makes one HMAC pass over header and ciphertext, unwraps the file's key and IV,
// then decrypts the body. Reading the size and the header stays outside the timing.
void evp_decrypt_64mb(benchmark::State &state)
{
    // The cryptor's own file, so that the baseline reads the same bytes.
    Error error;
    if (!g_files->cryptor->encryptFileAtLocation(g_files->plain, g_files->cipher, &error)) {
        state.SkipWithError(error.toString().toUtf8().constData());
        return;
    }
    const QByteArray from = QFile::encodeName(g_files->cipher), to = QFile::encodeName(g_files->baselineBack);
    struct stat info
    {
    };
    ::stat(from.constData(), &info);
    // The last 32 bytes are the tag, which both passes leave out.
    const off_t end = info.st_size - 32;
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    // Bytes 0 to 15 are the IV for unwrapping, bytes 16 to 63 the wrapped file key and IV; the
    // body starts at 64.
    std::array<unsigned char, 64> header{};
    const bool read = fd >= 0 && ::pread(fd, header.data(), header.size(), 0) == 64;
    if (fd >= 0)
        ::close(fd);
    if (!read) {
        state.SkipWithError("cannot read the header");
        return;
    }
    for (auto _ : state) {
        std::array<unsigned char, 48> fileKeyAndIv{};
        EVP_CIPHER_CTX *unwrap = EVP_CIPHER_CTX_new();
        int length = 0, last = 0;
        // The wrapped part is exactly three AES blocks, 48 bytes, without padding. With padding
        // left on, the update would hold back the last block and the final call would try to strip
        // it. The null macKey keeps cipherFile from running a second HMAC.
        const bool ok =
            hmacFile(g_files->master.data(), from.constData(), end) &&
            EVP_DecryptInit_ex2(unwrap, EVP_aes_256_cbc(), g_files->master.data(), header.data(), nullptr) &&
            EVP_CIPHER_CTX_set_padding(unwrap, 0) &&
            EVP_DecryptUpdate(unwrap, fileKeyAndIv.data(), &length, header.data() + 16, 48) &&
            EVP_DecryptFinal_ex(unwrap, fileKeyAndIv.data() + length, &last) &&
            cipherFile(false, nullptr, fileKeyAndIv.data(), fileKeyAndIv.data() + 32, from.constData(),
                       to.constData(), 64, end);
        EVP_CIPHER_CTX_free(unwrap);
        if (!ok) {
            state.SkipWithError("baseline decryption failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

// Real time makes waiting on the disk count. main in SyncBench.cpp pairs these benchmarks by name
// for its ratios, so a renamed one has to be changed there as well.
BENCHMARK(sync_encrypt_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(evp_encrypt_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(sync_decrypt_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(evp_decrypt_64mb)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

// To be called once before each tearDown; a second call would lose the first Files and its folder.
void setUp()
{
    g_files = new Files;
}

void tearDown()
{
    // Deleting the Files also removes its temporary folder and what the benchmarks wrote there.
    delete g_files;
    g_files = nullptr;
}

} // namespace lk::bench::cryptor
