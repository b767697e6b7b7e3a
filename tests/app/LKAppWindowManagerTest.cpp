// The real program on an X display with a window manager (openbox), driven
// the way a person drives it, with xdotool: keys to windows, a quit right
// after a change, a second launch. What a run leaves is read from the files
// on disk afterwards.
//
// Runs only under tests/e2e/under-openbox (CTest's app.UnderWindowManager),
// which sets LARKSPAN_WINDOW_MANAGER; elsewhere the tests skip.

#include "AppFixture.h"

#include "app/LKAppDelegate.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>

namespace lk::apptest {
namespace {

class UnderWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("LARKSPAN_WINDOW_MANAGER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager (tests/e2e/under-openbox)";
        ASSERT_TRUE(home.isValid());
        runtime = home.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        paths = Paths::underHome(home.path());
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
    QProcess *launch()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = programEnvironment(home.path(), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home.path());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(LARKSPAN_PROGRAM), QStringList{});
        process->waitForStarted(10000);
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    // Runs xdotool; its standard output, trimmed. Empty when it failed or
    // did not end within the time.
    static QString xdotool(const QStringList &arguments, int ms = 20000)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(ms)) {
            tool.kill();
            tool.waitForFinished(2000);
            return {};
        }
        return tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed()
                                    : QString();
    }
    // The first visible window of the process, waited for.
    static QString windowOf(QProcess *process)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(process->processId())})
            .section(QLatin1Char('\n'), 0, 0);
    }
    static QString windowNamed(const QString &name)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), name})
            .section(QLatin1Char('\n'), 0, 0);
    }
    QString dataFile() const
    {
        return QDir(LKAppDelegate::libraryRootPath(*paths)).filePath(LKLibrary::DataFileName);
    }
    QVariant settingOnDisk(const QString &key) const
    {
        return UserDefaults(paths->userDefaultsFile()).objectForKey(key);
    }

    QTemporaryDir home;
    QString runtime;
    std::shared_ptr<Paths> paths;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// Untick "Show this window when Larkspan starts" in the welcome window and
// quit at once: the next start must find the box unticked.
TEST_F(UnderWindowManager, ASettingChangedRightBeforeQuittingIsKept)
{
    struct Row
    {
        const char *name;
        std::function<void(QProcess *, const QString &welcome)> quit;
    };
    const std::vector<Row> rows{
        {"Ctrl+Q",
         [](QProcess *, const QString &welcome) {
             // Typed into the active window, as a person types.
             xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), welcome});
             xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
         }},
        {"SIGTERM", [](QProcess *program, const QString &) { ::kill(pid_t(program->processId()), SIGTERM); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(paths->userDefaultsFile());
        QDir(LKAppDelegate::applicationSupportDirectory(*paths)).removeRecursively();
        QProcess *program = launch();
        const QString welcome = windowNamed(QStringLiteral("^Welcome to Larkspan$"));
        ASSERT_FALSE(welcome.isEmpty()) << "the welcome window shows at the first start";
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), welcome});
        // From the first button back to the last control, the check box.
        xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("space")});
        row.quit(program, welcome);
        ASSERT_TRUE(program->waitForFinished(20000)) << "the program ended";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(settingOnDisk(LKAppDelegate::ShowSoftLandingWindowAtLaunchKey), QVariant(false));
    }
}

// Random bytes where the library's store goes: one alert, a second launch
// meanwhile is taken by the first (which brings its alert forward), and
// answering the alert ends the program at once; the file stays as it was.
TEST_F(UnderWindowManager, ABrokenLibraryIsOneAlertAndAnsweringItEndsTheProgram)
{
    QByteArray bytes(32 * 1024, Qt::Uninitialized);
    std::mt19937 random(5);
    for (char &c : bytes)
        c = char(random() & 0xff);
    QDir().mkpath(QFileInfo(dataFile()).absolutePath());
    {
        QFile file(dataFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QProcess *program = launch();
    const QString alert = windowOf(program);
    ASSERT_FALSE(alert.isEmpty()) << "the alert shows";

    QProcess *second = launch();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0) << "the running program took the launch";
    EXPECT_EQ(program->state(), QProcess::Running) << "the alert waits for its answer";

    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QElapsedTimer ending;
    ending.start();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    // Nothing is left to wait for once the alert is answered (it used to be
    // the library's 10 s termination limit).
    EXPECT_LT(ending.elapsed(), qint64(LKLibrary::TerminationTimeLimit * 1000 / 2));
    QFile file(dataFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

} // namespace
} // namespace lk::apptest
