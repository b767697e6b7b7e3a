/*
 * Checks password-based file encryption from the outside: lengths, damage, key derivation, key
 * storage, and the byte layout as seen by the openssl command. An encrypted file is a 16-byte
 * header IV, a 48-byte wrapped file key and IV, the padded content, and a 32-byte HMAC over what
 * precedes it. Setting a password derives the master key and puts it in the device's secret store,
 * so a password must be set before encrypting or decrypting. Cryptors on one device share that
 * key, while two devices have separate stores. The fixtures build on one another: device, then
 * configured cryptor, then the openssl helpers.
 */
#include "sync/PMQCryptor.h"

#include "SyncTestSupport.h"
#include "support/sync/MemorySecretStore.h"
#include "sync/PMQKeyManager.h"
#include "sync/PMQKeyManagerSecretStore.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

namespace lk {
namespace {

using test::MemorySecretStore;
using test::readFile;
using test::SyncDevice;
using test::treeOf;
using test::writeFile;

// Gives the same bytes for the same size, so results can be compared without keeping a copy. The
// factor 131 is odd, so 256 neighbouring positions run through all byte values; adding i / 977
// shifts the run by one every 977 bytes, so that long inputs do not simply repeat every 256. Byte
// 1 is 131, and byte 977 is 244 instead of 243.
QByteArray patterned(qsizetype size)
{
    // The buffer may start uninitialized because the loop below writes all of its bytes; size 0
    // gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

// A device with an in-memory secret store.
struct Device : SyncDevice
{
    // Shared between this struct and the sync object, so a test can inspect or break the very
    // store the cryptor works with.
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    Device() { sync.setSecretStore(store); }
    // Reads the key directly from the store, not through a cryptor; empty when nothing is stored
    // under the service name.
    QByteArray storedKey() const { return store->items().value(PMQKeyManagerSecretStore::serviceName()); }
};

// Starts each test with a configured cryptor in an empty temporary folder. A fatal failure in
// SetUp keeps the test body from running.
class SyncCryptorTest : public ::testing::Test
{
protected:
    // Must stay above cryptor: members are built in declaration order, and cryptor is initialized
    // from device.sync.
    Device device;
    QTemporaryDir folder;
    PMQCryptor cryptor{device.sync};
    // A fixed salt lets a test change the password alone, so a different key can come from nothing
    // else.
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(cryptor.setPassword(QStringLiteral("correct horse"), salt).has_value());
    }
    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }
};

// Sizes at the padding boundaries and one large enough for many chunks.
TEST_F(SyncCryptorTest, RoundTripsGiveTheFormatsLengths)
{
    struct Case
    {
        qsizetype plain;
        qint64 cipher;
    };
    // The fixed part is 16 + 48 + 32 = 96 bytes. The content is padded up to the next multiple of
    // 16, with a whole block added when it is already aligned: 15 bytes become 16, giving 112, but
    // 16 become 32, giving 128. Even an empty file gets one block of padding.
    const Case cases[] = {
        {0, 112},
        {1, 112},
        {15, 112},
        {16, 128},
        {4095, 96 + 4096},
        {4096, 96 + 4112},
        {1 << 20, 96 + (1 << 20) + 16},
    };
    // The three names are reused, so from the second round on both directions also have to replace
    // an existing target.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        const QByteArray plain = patterned(c.plain);
        ASSERT_TRUE(writeFile(path("plain"), plain));
        Error error;
        ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("cipher"), &error))
            << error.toString().toStdString();
        EXPECT_EQ(QFileInfo(path("cipher")).size(), c.cipher);
        ASSERT_TRUE(cryptor.decryptFileAtLocation(path("cipher"), path("back"), &error))
            << error.toString().toStdString();
        EXPECT_EQ(readFile(path("back")), plain);
    }
    // Nothing left under hidden names, and the plain text is the user's only.
    EXPECT_EQ(treeOf(folder.path()), (QSet<QString>{"plain", "cipher", "back"}));
    // Masks out everything but the group and other read bits and expects none of them to remain;
    // the owner's bits are not looked at.
    EXPECT_EQ(QFileInfo(path("back")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

// Compares two encryptions of one file region by region, since a difference in the header alone
// would not show that the file key or the content changed too.
TEST_F(SyncCryptorTest, TheSameFileEncryptsToDifferentBytesEachTime)
{
    ASSERT_TRUE(writeFile(path("plain"), patterned(5000)));
    ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("one")));
    ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("two")));
    const QByteArray one = readFile(path("one")), two = readFile(path("two"));
    // The length depends on the plain size alone, so it must agree even though the bytes differ.
    // It is also checked first because the slices below assume the same layout in both.
    ASSERT_EQ(one.size(), two.size());
    EXPECT_NE(one.left(16), two.left(16));       // header IV
    EXPECT_NE(one.mid(16, 48), two.mid(16, 48)); // wrapped file key
    EXPECT_NE(one.mid(64, 16), two.mid(64, 16)); // first content block
}

// Every damaged or foreign file fails its check with 10000, writes no plain
// text and leaves an existing target byte for byte.
TEST_F(SyncCryptorTest, DamagedFilesAndAWrongPasswordFailTheAuthenticationAndLeaveTheTarget)
{
    const QByteArray plain = patterned(10000);
    ASSERT_TRUE(writeFile(path("plain"), plain));
    ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("good")));
    const QByteArray good = readFile(path("good"));
    // 10000 is a multiple of 16, so a full padding block is added: 96 + 10000 + 16 = 10112 bytes.
    // The offsets in the cases below rely on this layout.
    ASSERT_EQ(good.size(), 96 + 10000 + 16 - 10000 % 16);

    // Works on a copy of the good file, so a case differs from it in exactly one bit.
    auto flipped = [&](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray file;
        bool wrongPassword = false;
    };
    // The flipped offsets fall in different regions: 5 in the header IV (0 to 15), 40 in the
    // wrapped key (16 to 63), 5064 in the content, and the last byte in the tag. 95 bytes is one
    // too few for header and tag; the 96-byte case has both but no content between them. An
    // appended byte moves the last 32 bytes, where the tag is expected, along by one.
    const Case cases[] = {
        {"wrong password", good, true},
        {"header IV", flipped(5)},
        {"wrapped key", flipped(40)},
        {"body", flipped(64 + 5000)},
        {"last byte of the tag", flipped(good.size() - 1)},
        {"truncated", good.left(good.size() / 2)},
        {"95 bytes", good.left(95)},
        {"96 bytes", good.left(64) + good.right(32)},
        {"empty", QByteArray()},
        {"one byte appended", good + '\0'},
    };
    const QByteArray old = "the target as it was";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, so a target spoiled by one case cannot affect
        // the next.
        ASSERT_TRUE(writeFile(path("damaged"), c.file));
        ASSERT_TRUE(writeFile(path("target"), old));
        // The file is intact here; only the key changes. Setting the password replaces the key in
        // the device's store.
        if (c.wrongPassword) {
            ASSERT_TRUE(cryptor.setPassword(QStringLiteral("correct horsf"), salt));
        }
        Error error;
        EXPECT_FALSE(cryptor.decryptFileAtLocation(path("damaged"), path("target"), &error));
        EXPECT_TRUE(error.is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError))
            << error.toString().toStdString();
        EXPECT_EQ(readFile(path("target")), old);
        EXPECT_EQ(treeOf(folder.path()), (QSet<QString>{"plain", "good", "damaged", "target"}));
        // The right password has to come back before the next case, otherwise the later files
        // would fail because of the key and not because of their damage.
        if (c.wrongPassword) {
            ASSERT_TRUE(cryptor.setPassword(QStringLiteral("correct horse"), salt));
        }
    }
    // A missing target is not created either.
    Error error;
    // The damaged file still holds the last case, the one with a byte appended.
    EXPECT_FALSE(cryptor.decryptFileAtLocation(path("damaged"), path("none"), &error));
    EXPECT_FALSE(QFileInfo::exists(path("none")));
}

// The two directions report a missing key differently: encrypting fails with the key manager's
// domain, decrypting with the same authentication error as a damaged file. Callers cannot tell a
// missing key from a wrong one by the decryption error.
TEST_F(SyncCryptorTest, WithoutAKeyNothingIsEncryptedAndNothingDecrypts)
{
    ASSERT_TRUE(writeFile(path("plain"), "text"));
    // Encrypted while the key is still there, so the later decryption meets a well-formed file and
    // can fail only for want of the key.
    ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("cipher")));
    cryptor.clearPasswordAndSalt();
    EXPECT_FALSE(cryptor.isConfigured());
    Error error;
    EXPECT_FALSE(cryptor.encryptFileAtLocation(path("plain"), path("other"), &error));
    EXPECT_EQ(error.domain(), PMQKeyManager::ErrorDomain);
    EXPECT_FALSE(QFileInfo::exists(path("other")));
    EXPECT_FALSE(cryptor.decryptFileAtLocation(path("cipher"), path("back"), &error));
    EXPECT_TRUE(error.is(PMQCryptor::ErrorDomain, PMQCryptor::AuthenticationFailedError));
    EXPECT_FALSE(QFileInfo::exists(path("back")));
    // A missing source is the file system's error.
    ASSERT_TRUE(cryptor.setPassword(QStringLiteral("x"), salt));
    // A key is set again just above, so this failure comes from the missing source and not from
    // the missing key.
    EXPECT_FALSE(cryptor.encryptFileAtLocation(path("missing"), path("other"), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("NSPOSIXErrorDomain"));
}

// Independent form of the derivation to compare against: one hash over the input, then 7499 over
// the previous raw 32-byte digest, 7500 in all. The loop starts at 1 because the first hash is
// done before it.
QByteArray iteratedSha256(const QByteArray &input)
{
    QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    for (int i = 1; i < 7500; ++i)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return digest;
}

TEST(SyncKeyDerivation, SamePasswordAndSaltGiveOneKeyOnEveryDeviceAndUTF16IsHashed)
{
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // Two devices with separate stores, so equal keys can come only from the derivation and not
    // from shared state.
    Device a, b;
    PMQCryptor onA(a.sync), onB(b.sync);
    // The call answers the salt it used, which must be the one passed in.
    ASSERT_EQ(onA.setPassword(QStringLiteral("secret"), salt), salt);
    ASSERT_EQ(onB.setPassword(QStringLiteral("secret"), salt), salt);
    EXPECT_EQ(a.storedKey().size(), 32);
    EXPECT_EQ(a.storedKey(), b.storedKey());
    // Only the second device changes its salt, while the password stays the same; that alone must
    // change the key.
    ASSERT_TRUE(onB.setPassword(QStringLiteral("secret"), QByteArray(16, 'x')));
    EXPECT_NE(a.storedKey(), b.storedKey());

    // An ASCII password is hashed as UTF-16LE, not as its UTF-8 bytes.
    EXPECT_EQ(PMQKeyManager::keyFromPassword(QStringLiteral("secret"), salt),
              iteratedSha256(QByteArray("s\0e\0c\0r\0e\0t\0", 12) + salt));
    // Both inputs put the salt after the password and differ only in its encoding: 12 bytes as
    // UTF-16LE, 6 as UTF-8.
    EXPECT_NE(PMQKeyManager::keyFromPassword(QStringLiteral("secret"), salt),
              iteratedSha256("secret" + salt));

    // Computed once with another tool:
    //   python3 -c "import hashlib; d=hashlib.sha256('Pässwörd
    //   €'.encode('utf-16-le')+bytes(range(16))).digest() [d := hashlib.sha256(d).digest() for _ in
    //   range(7499)]; print(d.hex())"
    EXPECT_EQ(PMQKeyManager::keyFromPassword(QString::fromUtf8("Pässwörd €"), salt).toHex(),
              "7a7affa23d64c9ef1858b5d1c54693b5c46c22a2b73a5ae39c095884cd560266");
}

TEST(SyncKeyDerivation, ANewSaltIsDrawnOnlyWhenNoneIsGiven)
{
    Device device;
    PMQCryptor cryptor(device.sync);
    const auto first = cryptor.setPassword(QStringLiteral("p"));
    const auto second = cryptor.setPassword(QStringLiteral("p"));
    // Both results are optionals and are dereferenced below, so an empty one has to end the test
    // here.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 16);
    EXPECT_NE(*first, *second);
    // The store holds the key of the latest call. Its salt is drawn at random, so the returned
    // value is what allows the same key to be derived again.
    EXPECT_EQ(device.storedKey(), PMQKeyManager::keyFromPassword(QStringLiteral("p"), *second));
}

// Being configured is a property of the device's store, not of a cryptor object: a password set or
// cleared through one cryptor shows in the others of that device.
TEST(SyncKeyStore, StoringAgainReplacesAndClearingReachesEveryCryptorOfTheDeviceOnly)
{
    Device a, b;
    PMQCryptor first(a.sync), second(a.sync), other(b.sync);
    EXPECT_FALSE(first.isConfigured());
    ASSERT_TRUE(first.setPassword(QStringLiteral("one")));
    ASSERT_TRUE(second.setPassword(QStringLiteral("two")));
    ASSERT_TRUE(other.setPassword(QStringLiteral("three")));
    // Two passwords were set on this device, but both went under one service name, so the second
    // key replaced the first.
    EXPECT_EQ(a.store->items().size(), 1);
    EXPECT_TRUE(first.isConfigured() && second.isConfigured() && other.isConfigured());

    second.clearPasswordAndSalt();
    EXPECT_FALSE(first.isConfigured());
    EXPECT_FALSE(second.isConfigured());
    EXPECT_TRUE(other.isConfigured());
    EXPECT_TRUE(first.keyManager().key().isEmpty()); // missing is "not configured", not an error
    second.clearPasswordAndSalt();                   // clearing none is no failure

    // A secret that is no key of ours (another length) configures nothing.
    a.store->write(PMQKeyManagerSecretStore::serviceName(), QByteArray(16, 'k'));
    // The store does hold an entry now, but it has 16 bytes where a key has 32, so the mere
    // presence of a secret is not enough.
    EXPECT_FALSE(first.isConfigured());
}

// Covers both ways of having no usable store: none at all, and one that is unavailable. Both must
// end in the same error.
TEST(SyncKeyStore, WithoutAWorkingSecretStoreSettingAPasswordFailsAndWritesNothing)
{
    Device withNone;
    withNone.sync.setSecretStore(nullptr);
    Device locked;
    locked.store->unavailable = true;
    for (Device *device : {&withNone, &locked}) {
        const QString home = device->environment->paths().homeDirectory();
        // Snapshot of the home folder, compared at the end to show that the failed call did not
        // put the key or anything else on disk instead.
        const auto before = treeOf(home);
        PMQCryptor cryptor(device->sync);
        Error error;
        EXPECT_FALSE(cryptor.setPassword(QStringLiteral("pw"), {}, &error));
        EXPECT_TRUE(error.is(PMQKeyManager::ErrorDomain, 0)) << error.toString().toStdString();
        EXPECT_TRUE(error.userInfo().contains(PMQKeyManager::SecurityFrameworkErrorKey));
        EXPECT_FALSE(cryptor.isConfigured());
        EXPECT_EQ(treeOf(home), before);
    }
}

TEST(SyncKeyManager, TheAbstractManagerRaisesItsException)
{
    PMQKeyManager base;
    // Written out as try and catch because the exception's name and reason are checked as well,
    // which EXPECT_THROW gives no access to.
    try {
        base.key();
        FAIL() << "no exception";
    } catch (const PMQKeyManagerAbstractClassException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("PMQKeyManagerAbstractClassException"));
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Use +[PMQKeyManager newKeyManager] to get an appropriate subclass"));
    }
    EXPECT_THROW(base.randomDataOfLength(16), PMQKeyManagerAbstractClassException);
    EXPECT_THROW(base.storeKeyDerivedFromPassword({}, {}, nullptr), PMQKeyManagerAbstractClassException);
    EXPECT_THROW(base.clearPasswordAndSalt(), PMQKeyManagerAbstractClassException);
    EXPECT_THROW(base.hasKey(), PMQKeyManagerAbstractClassException);
}

// The format checked against the openssl command line, both ways.
class SyncCryptorInteroperability : public SyncCryptorTest
{
protected:
    // Runs the openssl command on input (through files: posix_spawn and
    // waitpid, not QProcess, whose child watching the thread sanitizer
    // cannot follow) and answers its output.
    QByteArray openssl(QStringList arguments, const QByteArray &input)
    {
        const QString in = path("openssl-in"), out = path("openssl-out");
        if (!writeFile(in, input))
            return {};
        // Removes output of an earlier run, so that a command that writes nothing cannot pass off
        // old bytes as its own.
        QFile::remove(out);
        // after the command, before its algorithm
        arguments = arguments.mid(0, 1) + QStringList{"-in", in, "-out", out} + arguments.mid(1);
        // Owns the argument bytes that argv points into. The pointers are taken in a second loop,
        // once the vector has stopped growing, and storage must live until the process is spawned.
        std::vector<QByteArray> storage{"openssl"};
        for (const QString &argument : arguments)
            storage.push_back(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &argument : storage)
            argv.push_back(argument.data());
        // The argument array has to end with a null pointer.
        argv.push_back(nullptr);
        pid_t child = 0;
        if (::posix_spawnp(&child, "openssl", nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "openssl cannot be started (scripts/install-deps installs it)";
            return {};
        }
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so EINTR means waiting
        // again.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // An ASSERT cannot be used in a function that returns a value, so the output is still read
        // and returned after a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments.join(' ').toStdString();
        const QByteArray output = readFile(out);
        QFile::remove(in);
        QFile::remove(out);
        return output;
    }
    // The key is passed in hex because it may hold any byte, and -binary asks for the raw 32 bytes
    // instead of hex text.
    QByteArray hmac(const QByteArray &key, const QByteArray &data)
    {
        return openssl({"mac", "-digest", "SHA256", "-macopt", "hexkey:" + key.toHex(), "-binary", "HMAC"},
                       data);
    }
    // Key and IV are given outright, so openssl derives nothing from a password. Without padding
    // the data must be a multiple of 16 bytes long, as the 48 bytes of file key and IV are.
    QByteArray aes(bool encrypt, bool pad, const QByteArray &key, const QByteArray &iv,
                   const QByteArray &data)
    {
        QStringList arguments{"enc",     encrypt ? "-e" : "-d", "-aes-256-cbc", "-K", key.toHex(), "-iv",
                              iv.toHex()};
        if (!pad)
            arguments << "-nopad";
        return openssl(arguments, data);
    }
};

TEST_F(SyncCryptorInteroperability, OurFilesOpenWithOpensslAndOpensslsFilesOpenWithUs)
{
    // The stored master key both wraps the file key and keys the HMAC.
    const QByteArray master = device.storedKey();
    const QByteArray plain = patterned(5000);

    // Ours, taken apart by openssl.
    ASSERT_TRUE(writeFile(path("plain"), plain));
    ASSERT_TRUE(cryptor.encryptFileAtLocation(path("plain"), path("ours")));
    const QByteArray ours = readFile(path("ours"));
    // The tag covers everything before it, header IV and wrapped key included.
    EXPECT_EQ(hmac(master, ours.chopped(32)), ours.right(32));
    // Unwraps to 48 bytes, exactly three blocks and therefore unpadded: the 32-byte file key
    // followed by the 16-byte content IV.
    const QByteArray fileKeyAndIv = aes(false, false, master, ours.left(16), ours.mid(16, 48));
    ASSERT_EQ(fileKeyAndIv.size(), 48);
    // Content starts at 64 and ends 32 before the end, hence size - 96. For 5000 plain bytes that
    // is 5008 with padding.
    EXPECT_EQ(aes(false, true, fileKeyAndIv.left(32), fileKeyAndIv.right(16), ours.mid(64, ours.size() - 96)),
              plain);

    // Built by openssl, opened by us.
    const QByteArray headerIv = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    // Fixed values cut from the pattern: bytes 3 to 34 as the key, 48 to 63 as the IV.
    const QByteArray fileKey = patterned(48).mid(3, 32), fileIv = patterned(64).right(16);
    QByteArray theirs = headerIv + aes(true, false, master, headerIv, fileKey + fileIv) +
                        aes(true, true, fileKey, fileIv, plain);
    // The HMAC is computed over the file so far, before its result is appended.
    theirs += hmac(master, theirs);
    ASSERT_TRUE(writeFile(path("theirs"), theirs));
    Error error;
    ASSERT_TRUE(cryptor.decryptFileAtLocation(path("theirs"), path("back"), &error))
        << error.toString().toStdString();
    EXPECT_EQ(readFile(path("back")), plain);
}

} // namespace
} // namespace lk
