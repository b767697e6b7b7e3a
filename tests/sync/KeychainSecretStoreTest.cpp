// The QtKeychain secret store against a real secret service (GNOME Keyring
// on a private session bus). These run under scripts/with-secret-service,
// as the CTest sync.KeychainUnderSecretService does; anywhere else they
// skip, since the developer's own keyring must not be touched.
#include "sync/KeychainSecretStore.h"

#include "SyncTestSupport.h"
#include "foundation/UniqueId.h"
#include "support/ChildProcess.h"
#include "sync/PMQCryptor.h"
#include "sync/PMQKeyManager.h"
#include "sync/PMQKeyManagerSecretStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QHash>
#include <QTemporaryDir>

#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lk {
namespace {

using test::SyncDevice;
using test::treeOf;

bool underSecretService()
{
    return qgetenv("LARKSPAN_SECRET_SERVICE") == "required";
}

const char *const SkipReason = "needs a secret service on a private session bus: run under "
                               "scripts/with-secret-service (the CTest sync.KeychainUnderSecretService)";

// Runs f on a thread of its own (as an operation's thread) and waits.
template <typename F> void onWorkerThread(F f)
{
    std::thread worker(std::move(f));
    worker.join();
}

// Runs a program and waits for it (posix_spawn and waitpid, not QProcess:
// the thread sanitizer follows neither QProcess's child watching nor a fork
// of a process with threads). Extra variables replace those of this
// process, a null value removes one; standard output goes to outputPath
// when one is given. The exit status, or -1 when it could not run or did
// not exit.
int spawnAndWait(const QByteArray &program, const QStringList &arguments,
                 const QHash<QByteArray, QByteArray> &variables = {}, const QString &outputPath = {})
{
    std::vector<QByteArray> storage{program};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (!variables.contains(variable.left(variable.indexOf('='))))
            environment.push_back(variable);
    }
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        if (!it.value().isNull())
            environment.push_back(it.key() + '=' + it.value());
    std::vector<char *> envp;
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = QFile::encodeName(outputPath);
    if (!outputPath.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many items the secret service holds for a service of QtKeychain.
int itemsOfService(const QString &service)
{
    QTemporaryDir folder;
    const QString reply = folder.filePath(QStringLiteral("reply"));
    if (spawnAndWait("dbus-send",
                     {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
                      "dict:string:string:server," + service},
                     {}, reply) != 0)
        return -1;
    return int(test::readFile(reply).count("object path \"/org/freedesktop/secrets/collection/"));
}

// Whether any file below folder holds the key, raw, in hex or in base64.
bool folderHolds(const QString &folder, const QByteArray &key)
{
    const QByteArray forms[] = {key, key.toHex(), key.toHex().toUpper(), key.toBase64()};
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QByteArray &form : forms)
            if (content.contains(form))
                return true;
    }
    return false;
}

struct KeychainDevice : SyncDevice
{
    KeychainDevice() { sync.setSecretStore(std::make_shared<KeychainSecretStore>()); }
};

class SyncKeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!underSecretService())
            GTEST_SKIP() << SkipReason;
    }
    void TearDown() override
    {
        if (underSecretService()) {
            store.remove(service);
            KeychainDevice device;
            PMQCryptor(device.sync).clearPasswordAndSalt();
        }
    }
    const QString service = QStringLiteral("org.larkspan.tests.") + UniqueId::uuidString();
    KeychainSecretStore store;
};

TEST_F(SyncKeychainTest, OneItemIsStoredReplacedReadAndRemovedFromAWorkerThread)
{
    const QByteArray first(32, '\x01'), second = QByteArray::fromHex(QByteArray(64, 'a')) + '\0';
    onWorkerThread([&] {
        Error error;
        EXPECT_FALSE(store.contains(service, &error));
        EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
        EXPECT_TRUE(store.read(service, &error).isEmpty());
        EXPECT_TRUE(error.isNull()) << "a missing secret is no error";
        ASSERT_TRUE(store.write(service, first, &error)) << error.toString().toStdString();
        EXPECT_TRUE(store.contains(service));
        EXPECT_EQ(store.read(service), first);
        ASSERT_TRUE(store.write(service, second, &error)) << error.toString().toStdString();
        EXPECT_EQ(store.read(service), second);
    });
    EXPECT_EQ(itemsOfService(service), 1);
    // From the main thread too, which runs no event loop here.
    EXPECT_EQ(store.read(service), second);
    onWorkerThread([&] {
        Error error;
        EXPECT_TRUE(store.remove(service, &error)) << error.toString().toStdString();
        EXPECT_FALSE(store.contains(service));
        EXPECT_TRUE(store.remove(service, &error)) << "removing none is no failure";
    });
    EXPECT_EQ(itemsOfService(service), 0);
}

TEST_F(SyncKeychainTest, TheMasterKeyIsInTheSecretServiceAndInNoFile)
{
    KeychainDevice device;
    PMQCryptor cryptor(device.sync);
    std::optional<QByteArray> salt;
    onWorkerThread([&] {
        Error error;
        salt = cryptor.setPassword(QStringLiteral("a password"), {}, &error);
        EXPECT_TRUE(salt) << error.toString().toStdString();
    });
    ASSERT_TRUE(salt);
    const QByteArray key = PMQKeyManager::keyFromPassword(QStringLiteral("a password"), *salt);
    EXPECT_EQ(cryptor.keyManager().key(), key);
    EXPECT_TRUE(cryptor.isConfigured());
    EXPECT_EQ(itemsOfService(PMQKeyManagerSecretStore::serviceName()), 1);

    const QStringList folders{QDir::homePath(), device.environment->paths().homeDirectory(),
                              device.sync.helperFileDirectoryRoot(),
                              QString::fromLocal8Bit(qgetenv("LARKSPAN_SECRET_SERVICE_HOME"))};
    for (const QString &folder : folders)
        if (!folder.isEmpty()) {
            EXPECT_FALSE(folderHolds(folder, key)) << folder.toStdString();
        }
}

// The second process: reads the key the first stored. Exit 0 when it
// equals the key of the password and salt given, 3 when none is stored, 4
// when another one is.
const bool registered = test::registerChildRole("keychain-read-key", [](const QStringList &arguments) {
    SyncDevice device;
    device.sync.setSecretStore(std::make_shared<KeychainSecretStore>());
    PMQCryptor cryptor(device.sync);
    if (!cryptor.isConfigured())
        return 3;
    const QByteArray expected = PMQKeyManager::keyFromPassword(
        arguments.value(0), QByteArray::fromHex(arguments.value(1).toLatin1()));
    return cryptor.keyManager().key() == expected ? 0 : 4;
});

// Starts this executable in a role and waits for it.
int runChild(const char *role, const QStringList &arguments,
             const QHash<QByteArray, QByteArray> &variables = {})
{
    return spawnAndWait(QFile::encodeName(QCoreApplication::applicationFilePath()),
                        QStringList{"--larkspan-child-role", QString::fromLatin1(role)} + arguments,
                        variables);
}

TEST_F(SyncKeychainTest, TheKeyIsKeptAcrossLaunchesUntilCleared)
{
    KeychainDevice device;
    PMQCryptor cryptor(device.sync);
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(cryptor.setPassword(QStringLiteral("kept"), salt));
    EXPECT_EQ(runChild("keychain-read-key", {"kept", salt.toHex()}), 0);
    cryptor.clearPasswordAndSalt();
    EXPECT_FALSE(cryptor.isConfigured());
    EXPECT_EQ(runChild("keychain-read-key", {"kept", salt.toHex()}), 3);
}

// Without any secret service: setting a password fails with the key
// manager's error and writes nothing into the process's home.
const bool registeredNoService = test::registerChildRole("keychain-without-service", [](const QStringList &) {
    SyncDevice device;
    device.sync.setSecretStore(std::make_shared<KeychainSecretStore>());
    const QString home = QDir::homePath();
    const auto before = treeOf(home);
    PMQCryptor cryptor(device.sync);
    Error error;
    if (cryptor.setPassword(QStringLiteral("pw"), {}, &error)) {
        std::fprintf(stderr, "a password was set without a secret service\n");
        return 1;
    }
    if (!error.is(PMQKeyManager::ErrorDomain, 0)) {
        std::fprintf(stderr, "unexpected error %s\n", qPrintable(error.toString()));
        return 2;
    }
    if (cryptor.isConfigured() || treeOf(home) != before)
        return 3;
    return 0;
});

TEST(SyncKeychainWithoutService, SettingAPasswordFailsWithTheKeyManagersErrorAndWritesNothing)
{
    QTemporaryDir nowhere;
    // No bus at all, and no display to start one on; a null value removes
    // the variable.
    const QHash<QByteArray, QByteArray> variables{
        {"DBUS_SESSION_BUS_ADDRESS",
         "unix:path=" + QFile::encodeName(nowhere.filePath(QStringLiteral("no-bus")))},
        {"DISPLAY", QByteArray()},
        {"WAYLAND_DISPLAY", QByteArray()},
    };
    EXPECT_EQ(runChild("keychain-without-service", {}, variables), 0);
}

// A locked keyring whose prompt nobody can answer: setting a password fails
// with the key manager's error and no key is read. It locks the keyring for
// good, so it runs in a session of its own (the CTest
// sync.KeychainLockedSecretService).
TEST(SyncKeychainLocked, SettingAPasswordFailsWithTheKeyManagersErrorAndNothingIsRead)
{
    if (!underSecretService())
        GTEST_SKIP() << SkipReason;
    KeychainDevice device;
    PMQCryptor cryptor(device.sync);
    ASSERT_TRUE(cryptor.setPassword(QStringLiteral("before"), QByteArray(16, 's')));
    const QString home = QDir::homePath();
    const auto before = treeOf(home);
    ASSERT_EQ(spawnAndWait("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                         "array:objpath:/org/freedesktop/secrets/collection/login"}),
              0);

    Error error;
    EXPECT_FALSE(cryptor.setPassword(QStringLiteral("after"), QByteArray(16, 's'), &error));
    EXPECT_TRUE(error.is(PMQKeyManager::ErrorDomain, 0)) << error.toString().toStdString();
    EXPECT_TRUE(cryptor.keyManager().key().isEmpty());
    EXPECT_EQ(treeOf(home), before);
}

} // namespace
} // namespace lk
