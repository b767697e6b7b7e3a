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

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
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
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    QProcess *launch(const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = programEnvironment(home.path(), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home.path());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(LARKSPAN_PROGRAM), arguments);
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
        return tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed() : QString();
    }
    // The first visible window of the process, waited for.
    static QString windowOf(QProcess *process)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(process->processId())})
            .section(QLatin1Char('\n'), 0, 0);
    }
    // The visible windows of the process now (not waited for).
    static QStringList visibleWindowsOf(QProcess *process)
    {
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), QString::number(process->processId())});
        return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The process's visible window with that name, waited for.
    static QString windowOfNamed(QProcess *process, const QString &name)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(process->processId()), QStringLiteral("--name"), name})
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

// Asks the window to close as the close button of its title bar does: the
// window manager's WM_DELETE_WINDOW message.
bool requestClose(const QString &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.toULong());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    const bool sent = xcb_flush(connection) > 0;
    xcb_disconnect(connection);
    return sent;
}

// During a long import a person closes the main window (or another
// program destroys it), presses Ctrl+Q, and launches the program again.
// The running program keeps a window on screen for as long as it runs; the
// second launch is taken by it; the import is whole once the program has
// ended by itself; a launch after that starts a program of its own.
TEST_F(UnderWindowManager, ClosingAndQuittingDuringAnImportNeverLeavesAProcessWithoutAWindow)
{
    constexpr int Lines = 5000;
    const QString csv = home.filePath(QStringLiteral("words.csv"));
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < Lines; ++i)
            file.write("front " + QByteArray::number(i) + ",back " + QByteArray::number(i) + "\n");
    }
    struct Row
    {
        const char *name;
        std::function<void(const QString &mainWindow)> close;
    };
    const std::vector<Row> rows{
        {"the window manager's close request", [](const QString &main) { EXPECT_TRUE(requestClose(main)); }},
        {"the window destroyed by another program",
         [](const QString &main) {
             xdotool({QStringLiteral("windowclose"), main});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(LKAppDelegate::applicationSupportDirectory(*paths)).removeRecursively();
        QFile::remove(paths->userDefaultsFile());
        {
            UserDefaults defaults(paths->userDefaultsFile());
            defaults.setBool(false, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey);
            ASSERT_TRUE(defaults.synchronize());
        }
        QProcess *program = launch({csv});
        // The question before an import: Return on it is Import. Typed only
        // while the question is up (the program's one dialog before the
        // import), as Return on the progress panel is its Cancel.
        ASSERT_FALSE(windowOfNamed(program, QStringLiteral("^Larkspan$")).isEmpty()) << "the program shows";
        const auto windowsOfNamed = [program](const QString &name) {
            return xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                            QString::number(program->processId()), QStringLiteral("--name"), name})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        const auto isDialog = [](const QString &window) {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")});
            return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("_DIALOG");
        };
        QString panel;
        for (int attempt = 0; attempt < 120 && panel.isEmpty(); ++attempt) {
            QThread::msleep(250);
            panel = windowsOfNamed(QStringLiteral("^Import$")).value(0);
            if (!panel.isEmpty())
                break;
            for (const QString &window : visibleWindowsOf(program)) {
                if (!isDialog(window))
                    continue;
                // It has the keyboard: the program's modal question.
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                break;
            }
        }
        ASSERT_FALSE(panel.isEmpty()) << "the import's progress panel shows";
        const QStringList mainWindows = windowsOfNamed(QStringLiteral("^Larkspan$"));
        ASSERT_EQ(mainWindows.size(), 1) << "the main window, the question gone";
        const QString main = mainWindows.first();

        row.close(main);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QProcess *second = launch();
        ASSERT_TRUE(second->waitForFinished(30000)) << "the second launch hung";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << "the running program took the launch";

        // For as long as it runs, something of it is on screen; a moment
        // without a window is only the very end.
        bool ended = false;
        for (int waited = 0; waited < 240 && !ended; ++waited) {
            ended = program->waitForFinished(500);
            if (!ended && visibleWindowsOf(program).isEmpty()) {
                ended = program->waitForFinished(15000);
                ASSERT_TRUE(ended) << "a process without a window";
            }
        }
        ASSERT_TRUE(ended) << "the program did not end after the import";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(notesInNextRun(home.path()), Lines) << "the import was let finish";

        QProcess *third = launch();
        EXPECT_FALSE(windowOfNamed(third, QStringLiteral("^Larkspan$")).isEmpty())
            << "a launch after the program ended starts its own";
        ::kill(pid_t(third->processId()), SIGTERM);
        ASSERT_TRUE(third->waitForFinished(20000));
        EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(third->exitCode(), 0);
    }
}

// With nothing running, the main window destroyed by another program ends
// the program as closing it does, its settings and library saved.
TEST_F(UnderWindowManager, AMainWindowDestroyedFromOutsideEndsTheProgram)
{
    {
        UserDefaults defaults(paths->userDefaultsFile());
        defaults.setBool(false, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey);
        ASSERT_TRUE(defaults.synchronize());
    }
    QProcess *program = launch();
    const QString main = windowOfNamed(program, QStringLiteral("^Larkspan$"));
    ASSERT_FALSE(main.isEmpty());
    xdotool({QStringLiteral("windowclose"), main});
    ASSERT_TRUE(program->waitForFinished(20000)) << "the program ran on without its window";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(notesInNextRun(home.path()), 0) << "the library opens again";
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
