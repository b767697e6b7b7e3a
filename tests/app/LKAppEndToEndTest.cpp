// The program as a person starts it: the real binary on a home of its own,
// a second launch, and a process killed in the middle of its work.

#include "AppFixture.h"

#include "support/ChildProcess.h"

#include "model/entities/LKTag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <unistd.h>

namespace lk::apptest {
namespace {

// --- The real program --------------------------------------------------------------

class LKAppEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        runtime = home.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        for (auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    QProcess *launch(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = programEnvironment(home.path(), runtime);
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("larkspan.app.info=true"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home.path());
        process->start(QStringLiteral(LARKSPAN_PROGRAM), arguments);
        process->waitForStarted(10000);
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    static bool waitFor(const std::function<bool()> &condition, int ms) { return pumpEventsUntil(condition, ms); }

    QTemporaryDir home;
    QString runtime;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(LKAppEndToEndTest, ASecondLaunchHandsOverItsFileAndExits)
{
    if (!QFileInfo(QStringLiteral(LARKSPAN_PROGRAM)).isExecutable())
        GTEST_SKIP() << "the program is not built";
    QProcess *first = launch({});
    const QString socket = QDir(runtime).filePath(QStringLiteral("larkspan-instance.socket"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }, 20000)) << "the first instance never listened";
    ASSERT_TRUE(waitFor(
        [&] {
            return QFileInfo::exists(
                QDir(home.path()).filePath(QStringLiteral(".local/share/Larkspan/Library.larkspan2lib/Data.sqlite")));
        },
        20000));

    QFile notes(QDir(home.path()).filePath(QStringLiteral("notes.larkspan")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Relative to the second launch's working folder.
    QProcess *second = launch({QStringLiteral("notes.larkspan")});
    ASSERT_TRUE(second->waitForFinished(15000)) << "the second launch kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    QByteArray log;
    EXPECT_TRUE(waitFor(
        [&] {
            first->waitForReadyRead(100);
            log += first->readAllStandardError();
            return log.contains("open request for 1 file(s)");
        },
        10000))
        << log.constData();
    EXPECT_EQ(first->state(), QProcess::Running);

    // SIGTERM ends it by the same road as Quit: the library saves and the
    // program exits cleanly, even with the import question on screen.
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(LKAppEndToEndTest, AFileWhereTheDataFolderGoesEndsTheStartCleanly)
{
    if (!QFileInfo(QStringLiteral(LARKSPAN_PROGRAM)).isExecutable())
        GTEST_SKIP() << "the program is not built";
    QDir().mkpath(QDir(home.path()).filePath(QStringLiteral(".local/share")));
    QFile blocker(QDir(home.path()).filePath(QStringLiteral(".local/share/Larkspan")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess *program = launch({});
    // The alert naming the folder waits for a person; SIGTERM answers for
    // one here.
    QByteArray log;
    EXPECT_TRUE(waitFor(
        [&] {
            log += program->readAllStandardError();
            return log.contains("alert shown") || program->state() == QProcess::NotRunning;
        },
        20000))
        << log.constData();
    EXPECT_EQ(program->state(), QProcess::Running) << "the alert is up";
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(15000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program->exitCode(), 0);
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile()) << "the file in the way is left alone";
}

// --- Killed in the middle of its work -------------------------------------------------

// home: runs the application on that home, and every virtual minute adds a
// tag and lets the autosave run, printing the tag's number once saved;
// runs until it is killed.
const bool autosavesForever = test::registerChildRole("autosave-forever", [](const QStringList &args) {
    DelegateOnHome program(args.value(0));
    if (!program.loaded())
        return 2;
    Environment *environment = program.environment.get();
    LKAppDelegate &delegate = *program.delegate;
    // Ends on its own once the test that started it is gone.
    const pid_t parent = ::getppid();
    for (int n = 1; ::getppid() == parent; ++n) {
        LKManagedObjectContext *context = delegate.library()->managedObjectContext();
        auto *tag = context->insert<LKTag>(LKTag::EntityName);
        tag->setLabel(QStringLiteral("tag %1").arg(n));
        environment->virtualClock()->advance(LKAppDelegate::AutoSaveInterval);
        environment->mainExecutor().runPending();
        if (context->hasChanges())
            return 3;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
    return 0;
});

TEST(LKAppKilledTest, NothingOlderThanTheLastAutosaveIsLost)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Spawned rather than run through QProcess, so that the thread sanitizer
    // can follow the tests after this one.
    const QString outputPath = QDir(home.path()).filePath(QStringLiteral("child-output.txt"));
    std::unique_ptr<test::SpawnedChild> child =
        test::SpawnedChild::start(QStringLiteral("autosave-forever"), {home.path()}, outputPath);
    ASSERT_TRUE(child);
    // The last number on a whole line of the child's output.
    auto lastReported = [](const QByteArray &out) {
        int last = 0;
        const QList<QByteArray> lines = out.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (!lines.at(i).isEmpty())
                last = std::max(last, lines.at(i).toInt());
        return last;
    };
    int lastSaved = 0;
    pumpEventsUntil(
        [&] {
            lastSaved = lastReported(child->output());
            return lastSaved >= 8 || !child->isRunning();
        },
        60000);
    ASSERT_GE(lastSaved, 8) << "the child stopped: " << child->exitCode();
    child.reset(); // SIGKILL, in the middle of whatever it does
    QFile output(outputPath);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    lastSaved = std::max(lastSaved, lastReported(output.readAll()));

    // The next start finds every tag that an autosave had reported.
    auto environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(), Paths::underHome(home.path()));
    auto library = LKLibrary::withRootPath(LKAppDelegate::libraryRootPath(environment->paths()), *environment);
    ASSERT_TRUE(library);
    bool loaded = false;
    library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
    environment->mainExecutor().runPending();
    ASSERT_TRUE(loaded) << "the library opens after the kill";
    for (int n = 1; n <= lastSaved; ++n)
        EXPECT_TRUE(LKTag::tagWithLabel(QStringLiteral("tag %1").arg(n), library->managedObjectContext()))
            << "tag " << n;
    library.reset();
    environment->mainExecutor().runPending();
}

} // namespace
} // namespace lk::apptest
