// Three devices on one encrypted shared folder, each a process of its own
// with a secret service of its own (GNOME Keyring on a private session bus,
// made by scripts/with-secret-service), so that every key lives where a
// user's does. C is given a key made from a wrong password: its run must
// end with the encryption error and ask for the password again; with the
// right one it catches up. A and B stay up meanwhile and lose nothing:
// afterwards they hold each other's notes and C's, the one C saved before
// its failed run included.
#include "SyncRigHelpers.h"

#include "objectstore/FetchRequest.h"
#include "support/ChildProcess.h"
#include "support/sync/RecordingTestModel.h"
#include "sync/KeychainSecretStore.h"
#include "sync/PMQCryptor.h"
#include "sync/core/QSXError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lk {
namespace {

using test::pumpUntil;
using test::SimulatedDevice;

const QString RightPassword = QStringLiteral("a shared secret");
const QString WrongPassword = QStringLiteral("not the password");

// Lets a document's first registration go on at once, as the in-process
// synchronisation tests do: the whole-store upload is not what is tested.
class QuickDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    std::shared_ptr<QSXWholeStoreUploadOperation> wholeStoreUploadOperation() override
    {
        return std::make_shared<test::TestTask<QSXWholeStoreUploadOperation>>(syncEnvironment(),
                                                                              weak_from_this());
    }
};

std::shared_ptr<const ManagedObjectModel> recordingModel()
{
    for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
        EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(QString::fromLatin1(name));
    ValueTransformer::setValueTransformer(std::make_shared<recordingtest::UpperCaseTransformer>(),
                                          QStringLiteral("RecUpperCaseTransformer"));
    return ManagedObjectModel::fromJson(recordingtest::recordingModelJson());
}

// One synchronisation to its end; true when it finished, false when it
// failed or did not end.
bool syncOnce(SimulatedDevice &device)
{
    const auto ended = [&] {
        return device.delegate.count("Doc.DidFinishSynchronizing") +
               device.delegate.count("Doc.DidFailToSynchronize");
    };
    const int before = ended();
    device.documentSyncManager->initiateSynchronization();
    return pumpUntil([&] { return ended() > before; }, 60000) &&
           device.delegate.calls.last() == QStringLiteral("Doc.DidFinishSynchronizing");
}

bool settled(SimulatedDevice &device)
{
    return device.documentSyncManager &&
           device.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
           device.documentSyncManager->synchronizationQueue().operationCount() == 0;
}

QStringList titlesOf(ManagedObjectContext &context)
{
    QStringList titles;
    for (ManagedObject *note : context.executeFetchRequest(FetchRequest(QStringLiteral("RecNote"))))
        titles << note->valueForKey(QStringLiteral("title")).toString();
    titles.sort();
    return titles;
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Arguments: shared folder, client identifier, control folder, role
// ("stays" or "wrong-key"). Every device keeps its key in the secret
// service of its own session, answers the password pauses with the right
// password, registers and saves a note "from <client>".
//
// "stays" synchronises, writes <client>.ready into the control folder,
// waits there for "go", synchronises again and prints its notes' titles.
// "wrong-key" puts a key made from a wrong password in place of its own,
// synchronises, and prints how that ended and whether the password was
// asked for again; then synchronises once more and prints its notes.
const bool deviceRoleRegistered = test::registerChildRole("keyring-device", [](const QStringList &arguments) {
    if (arguments.size() != 4)
        return 2;
    const QString client = arguments[1];
    const QDir control(arguments[2]);
    SimulatedDevice device(client, arguments[0]);
    device.open({.model = recordingModel()});
    device.syncEnvironment->setSecretStore(std::make_shared<KeychainSecretStore>());
    device.delegate.password = RightPassword;
    device.delegate.syncAfterRegistering = false;
    device.makeDocumentSyncManager = [](SyncEnvironment &sync) {
        return std::make_shared<QuickDocumentSyncManager>(sync);
    };
    device.startSync();
    if (!pumpUntil([&] { return device.isRegistered() && settled(device); }, 60000)) {
        say(QStringLiteral("not registered"));
        return 1;
    }
    device.delegate.registerDocumentAfterApplication = false;
    device.context->insertNewObject(QStringLiteral("RecNote"))
        ->setValue(QStringLiteral("from ") + client, QStringLiteral("title"));
    device.save();

    if (arguments[3] == QLatin1String("stays")) {
        if (!syncOnce(device)) {
            say(QStringLiteral("first run failed"));
            return 3;
        }
        QFile ready(control.filePath(client + QStringLiteral(".ready")));
        if (!ready.open(QIODevice::WriteOnly))
            return 4;
        ready.close();
        if (!pumpUntil([&] { return control.exists(QStringLiteral("go")); }, 240000)) {
            say(QStringLiteral("never told to go on"));
            return 5;
        }
        if (!syncOnce(device)) {
            say(QStringLiteral("last run failed"));
            return 6;
        }
        for (const QString &title : titlesOf(*device.context))
            say(QStringLiteral("note ") + title);
        return 0;
    }

    QFile saltFile(device.applicationDirectory() + QStringLiteral("/Encryption/salt.qsxync"));
    if (!saltFile.open(QIODevice::ReadOnly))
        return 7;
    if (!PMQCryptor(*device.syncEnvironment).setPassword(WrongPassword, saltFile.readAll())) {
        say(QStringLiteral("the wrong key could not be stored"));
        return 8;
    }
    const int asked = device.delegate.count("App.DidPauseToRequestPassword");
    const int registrations = device.delegate.count("App.DidFinishRegistering");
    const bool firstRun = syncOnce(device);
    say(QStringLiteral("wrong key run: ") + (firstRun ? "finished" : "failed"));
    const Error failure =
        device.delegate.synchronizationErrors.value(device.delegate.synchronizationErrors.size() - 1);
    say(QStringLiteral("wrong key error: ") + (failure.is(QSXError::Domain, QSXError::EncryptionError)
                                                   ? QStringLiteral("encryption")
                                                   : failure.toString()));
    say(QStringLiteral("wrong key warnings: %1").arg(device.delegate.synchronizationWarnings.size()));
    say(QStringLiteral("wrong key notes: ") + titlesOf(*device.context).join(QLatin1Char(',')));
    const bool askedAgain = pumpUntil(
        [&] {
            return device.delegate.count("App.DidFinishRegistering") > registrations &&
                   device.isRegistered() && settled(device);
        },
        60000);
    say(QStringLiteral("asked again: %1")
            .arg(askedAgain ? device.delegate.count("App.DidPauseToRequestPassword") - asked : -1));
    say(QStringLiteral("right key run: ") + (syncOnce(device) ? "finished" : "failed"));
    say(QStringLiteral("right key warnings: %1").arg(device.delegate.synchronizationWarnings.size()));
    for (const QString &title : titlesOf(*device.context))
        say(QStringLiteral("note ") + title);
    return 0;
});

// A device process under scripts/with-secret-service: a session bus and a
// keyring of its own, whatever session this test runs in.
class KeyringDevice
{
public:
    KeyringDevice(const QString &outputPath) : m_outputPath(outputPath) {}
    ~KeyringDevice()
    {
        if (m_pid > 0 && !m_ended) {
            // The wrapper's process group: the bus and the keyring go too.
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
    }
    KeyringDevice(const KeyringDevice &) = delete;
    KeyringDevice &operator=(const KeyringDevice &) = delete;

    bool start(const QStringList &arguments)
    {
        std::vector<QByteArray> storage{QByteArrayLiteral(LARKSPAN_SOURCE_DIR "/scripts/with-secret-service"),
                                        QFile::encodeName(QCoreApplication::applicationFilePath()),
                                        "--larkspan-child-role", "keyring-device"};
        for (const QString &argument : arguments)
            storage.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Not the session of the test, if it runs in one: a new one.
        std::vector<QByteArray> variables;
        for (char **entry = environ; *entry; ++entry) {
            const QByteArray variable(*entry);
            if (!variable.startsWith("LARKSPAN_SECRET_SESSION=") &&
                !variable.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                variables.push_back(variable);
        }
        std::vector<char *> envp;
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const QByteArray output = QFile::encodeName(m_outputPath);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int failed = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0;
    }
    bool isRunning()
    {
        if (m_ended)
            return false;
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        m_ended = done == m_pid || (done < 0 && errno != EINTR);
        return !m_ended;
    }
    bool waitForEnd(int timeoutMs)
    {
        for (int waited = 0; isRunning(); waited += 50) {
            if (waited >= timeoutMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    int exitCode() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    QStringList lines() const
    {
        return QString::fromUtf8(test::readFile(m_outputPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_outputPath;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

bool waitForFile(const QString &path, KeyringDevice &writer, int timeoutMs)
{
    for (int waited = 0; !QFileInfo::exists(path); waited += 50) {
        if (waited >= timeoutMs || !writer.isRunning())
            return QFileInfo::exists(path);
        QThread::msleep(50);
    }
    return true;
}

TEST(SyncThreeKeyringProcesses, AWrongKeyEndsTheRunAsksForThePasswordAndLosesNothing)
{
    ASSERT_TRUE(deviceRoleRegistered);
    test::SharedFolder shared;
    QTemporaryDir control;
    ASSERT_TRUE(shared.isValid() && control.isValid());
    const auto output = [&](const char *name) { return control.filePath(QString::fromLatin1(name)); };

    // A and B one after the other: A makes the encrypted folder, B joins.
    KeyringDevice a(output("a.out")), b(output("b.out"));
    ASSERT_TRUE(a.start({shared.path(), "DeviceA-0001", control.path(), "stays"}));
    ASSERT_TRUE(waitForFile(control.filePath("DeviceA-0001.ready"), a, 120000))
        << a.lines().join('\n').toStdString();
    ASSERT_TRUE(b.start({shared.path(), "DeviceB-0002", control.path(), "stays"}));
    ASSERT_TRUE(waitForFile(control.filePath("DeviceB-0002.ready"), b, 120000))
        << b.lines().join('\n').toStdString();

    KeyringDevice c(output("c.out"));
    ASSERT_TRUE(c.start({shared.path(), "DeviceC-0003", control.path(), "wrong-key"}));
    ASSERT_TRUE(c.waitForEnd(240000));
    const QStringList ofC = c.lines();
    ASSERT_EQ(c.exitCode(), 0) << ofC.join('\n').toStdString();
    const QStringList expectedOfC{
        "wrong key run: failed",  "wrong key error: encryption",
        "wrong key warnings: 0",  "wrong key notes: from DeviceC-0003",
        "asked again: 1",         "right key run: finished",
        "right key warnings: 0",  "note from DeviceA-0001",
        "note from DeviceB-0002", "note from DeviceC-0003",
    };
    EXPECT_EQ(ofC, expectedOfC);

    QFile go(control.filePath("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const QStringList everyNote{"note from DeviceA-0001", "note from DeviceB-0002", "note from DeviceC-0003"};
    for (KeyringDevice *device : {&a, &b}) {
        ASSERT_TRUE(device->waitForEnd(120000));
        EXPECT_EQ(device->exitCode(), 0) << device->lines().join('\n').toStdString();
        EXPECT_EQ(device->lines(), everyNote);
    }
}

} // namespace
} // namespace lk
