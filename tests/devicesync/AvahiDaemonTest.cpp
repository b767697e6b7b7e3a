// The Avahi browser against a real avahi-daemon: the daemon runs on a
// private system bus of its own, and a phone's service is published with
// avahi-publish, so nothing here depends on the machine's own daemon.

#include "devicesync/discovery/LKAvahiServiceBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lk::devicesynctest {
namespace {

// Stores each callback in order of arrival, so a test can wait for a list to fill and then check
// how many entries it got.
struct Recorder : LKServiceBrowserDelegate
{
    void serviceBrowserDidFindService(const LKResolvedService &s) override { found.append(s); }
    void serviceBrowserDidRemoveService(const LKResolvedService &s) override { removed.append(s); }
    void serviceDidResolve(const LKResolvedService &s) override { resolved.append(s); }
    void serviceDidNotResolve(const LKResolvedService &s) override { unresolved.append(s); }
    void serviceBrowserDidFail(const QString &reason) override { failures.append(reason); }

    bool hasFound(const QString &name) const
    {
        return std::any_of(found.cbegin(), found.cend(), [&](const auto &s) { return s.name == name; });
    }
    QList<LKResolvedService> found, removed, resolved, unresolved;
    QStringList failures;
};

// Waits with the event loop running, so the browser's watches fire.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    // Returns true as soon as the condition holds, and false after the timeout. The 20 seconds are
    // an upper limit and cost nothing when things go well.
    return QTest::qWaitFor(condition, timeoutMs);
}

// The private bus lives as long as the test program: the D-Bus library reads
// the system bus's address once per process.
struct PrivateBus
{
    // Holds the bus's socket and configuration. It is declared before the process, so it is
    // removed after it.
    QTemporaryDir folder;
    QProcess process;
    // Together with running this gives three outcomes: a reason means the tests are skipped,
    // running means they can go on, and neither means the start failed and the tests fail.
    QString skipReason;
    bool running = false;

    static PrivateBus &shared()
    {
        // Built on first use and kept until the program exits. A failed start is not tried again,
        // so every later test sees the same result.
        static PrivateBus bus;
        return bus;
    }

private:
    PrivateBus()
    {
        if (geteuid() != 0) {
            skipReason = QStringLiteral("avahi-daemon runs only as root");
            return;
        }
        // Looks in PATH first and then in /usr/sbin, where daemons are often installed and which
        // PATH may leave out.
        for (const char *tool : {"dbus-daemon", "avahi-daemon", "avahi-publish"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin")})
                    .isEmpty()) {
                skipReason = QString::fromLatin1(tool) + QStringLiteral(" is not installed");
                return;
            }
        QFile pidFile(QStringLiteral("/run/avahi-daemon/pid"));
        // A missing file or unreadable number gives 0, which counts as no daemon.
        const int pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
        // Signal 0 is not delivered and only tells whether the process exists, so a pid file left
        // by a dead daemon does not cause a skip. The check for pid > 0 is needed because kill
        // with 0 addresses the caller's own process group.
        if (pid > 0 && ::kill(pid, 0) == 0) {
            skipReason = QStringLiteral("an avahi-daemon already runs on this machine");
            return;
        }
        const QString busPath = folder.filePath(QStringLiteral("bus"));
        QFile config(folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // The open policy lets avahi-daemon claim its bus name and lets clients call it without
        // further policy files.
        config.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>system</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_type=\"method_call\"/><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                .arg(busPath)
                .toUtf8());
        // Closing writes the buffered text to disk, which must happen before dbus-daemon reads it.
        config.close();
        process.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays a child of this QProcess and can be stopped through it.
        // The address it prints is the sign of readiness that the wait below looks for.
        process.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                              QStringLiteral("--config-file=") + config.fileName()});
        process.start();
        if (!process.waitForStarted() || !process.waitForReadyRead(10000))
            return;
        // Has to happen before anything in this process connects to the system bus. Child
        // processes inherit the variable, so avahi-daemon and avahi-publish reach the same private
        // bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + busPath.toUtf8());
        running = true;
    }
    ~PrivateBus()
    {
        // Runs before the members are destroyed, so the bus has up to 5 seconds to stop while its
        // folder still exists.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

// Gives each test its own avahi-daemon and configuration folder on the shared private bus. The
// lock is taken first and released last, so it covers the daemon's whole life.
class AvahiDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The daemon's pid file has a fixed place, so the tests that start
        // one take turns, also when they run as parallel processes.
        m_lock = ::open("/tmp/larkspan-avahi-daemon-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_lock, 0);
        // Blocks until another process lets go of the lock. The kernel frees it when the
        // descriptor is closed, also after a crash, and O_CLOEXEC keeps the started programs from
        // inheriting it and holding it longer.
        ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
        // Must come after the lock: the first call looks for a running avahi-daemon and would
        // otherwise find that of a parallel test process and skip.
        PrivateBus &bus = PrivateBus::shared();
        // Asked before running, which is false for a skipped bus too and would turn the skip into
        // a failure.
        if (!bus.skipReason.isEmpty())
            GTEST_SKIP() << bus.skipReason.toStdString();
        ASSERT_TRUE(bus.running) << "the private bus did not start";
        ASSERT_TRUE(m_folder.isValid());
        QFile config(m_folder.filePath(QStringLiteral("avahi.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                     "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        config.close();
        startDaemon();
    }

    // GoogleTest calls this even when SetUp failed or skipped, so neither the processes nor the
    // lock can be taken for granted.
    void TearDown() override
    {
        for (QProcess *p : {&m_publisher, &m_daemon})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                // Asks politely first and kills only after 5 seconds without an exit.
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        // Comes last, so that the next process starts its daemon only once this one is gone.
        if (m_lock >= 0)
            ::close(m_lock);
    }

    void startDaemon()
    {
        m_daemon.setProgram(QStringLiteral("avahi-daemon"));
        m_daemon.setArguments({QStringLiteral("--file=") + m_folder.filePath(QStringLiteral("avahi.conf")),
                               QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                               QStringLiteral("--no-rlimits"), QStringLiteral("--no-proc-title")});
        // Merges standard error into the output, so that readAll sees the log whichever channel it
        // is written to.
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted());
        // Also ends when the daemon exits, so a failed start is reported at once with its log and
        // not after the full timeout. The check after it tells the two endings apart.
        ASSERT_TRUE(waitUntil([&] {
            // Appends, because the awaited line may arrive split over several reads.
            m_daemonLog += m_daemon.readAll();
            return m_daemonLog.contains("Server startup complete") ||
                   m_daemon.state() == QProcess::NotRunning;
        })) << m_daemonLog.constData();
        ASSERT_TRUE(m_daemonLog.contains("Server startup complete")) << m_daemonLog.constData();
    }

    // The service exists as long as avahi-publish runs, so the process is left running on return
    // and stopping it withdraws the service. There is one m_publisher, hence one service at a
    // time.
    void publish(const QString &name, quint16 port)
    {
        m_publisher.setProgram(QStringLiteral("avahi-publish"));
        m_publisher.setArguments(
            {QStringLiteral("-s"), name, LKServiceBrowser::SyncServiceType, QString::number(port)});
        m_publisher.setProcessChannelMode(QProcess::MergedChannels);
        m_publisher.start();
        ASSERT_TRUE(m_publisher.waitForStarted());
        QByteArray log;
        ASSERT_TRUE(waitUntil([&] {
            log += m_publisher.readAll();
            return log.contains("Established") || m_publisher.state() == QProcess::NotRunning;
        })) << log.constData();
        ASSERT_TRUE(log.contains("Established")) << log.constData();
    }

    QTemporaryDir m_folder;
    QProcess m_daemon, m_publisher;
    QByteArray m_daemonLog;
    // -1 means that no lock file is open.
    int m_lock = -1;
};

TEST_F(AvahiDaemon, APublishedPhoneIsFoundResolvedAndLeavesWhenItStops)
{
    // Declared before the browser and so destroyed after it, since the browser is given a pointer
    // to it.
    Recorder recorder;
    LKAvahiServiceBrowser browser;
    browser.setDelegate(&recorder);
    browser.searchForServices(LKServiceBrowser::SyncServiceType, {});
    ASSERT_TRUE(recorder.failures.isEmpty()) << recorder.failures.join(u'\n').toStdString();

    // A name with spaces and a non-ASCII letter, as phones name themselves.
    const QString name = QStringLiteral("Ada’s Phone");
    // An ASSERT inside a helper leaves only the helper. This wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(publish(name, 51234));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasFound(name); }));
    // A copy, because the list can grow while later waits run the event loop, which would
    // invalidate a reference into it.
    const LKResolvedService found = *std::find_if(recorder.found.cbegin(), recorder.found.cend(),
                                                  [&](const auto &s) { return s.name == name; });
    EXPECT_EQ(found.type, LKServiceBrowser::SyncServiceType);
    // Seen on every interface, listed once.
    QTest::qWait(500);
    EXPECT_EQ(std::count_if(recorder.found.cbegin(), recorder.found.cend(),
                            [&](const auto &s) { return s.name == name; }),
              1);

    browser.resolve(found, LKServiceBrowser::ResolveTimeoutSeconds);
    // Waits for either outcome, so an unresolved service fails right away in the next check.
    ASSERT_TRUE(waitUntil([&] { return !recorder.resolved.isEmpty() || !recorder.unresolved.isEmpty(); }));
    ASSERT_EQ(recorder.resolved.size(), 1);
    const LKResolvedService resolved = recorder.resolved.first();
    EXPECT_EQ(resolved.name, name);
    EXPECT_EQ(resolved.port, 51234);
    EXPECT_FALSE(resolved.hostName.isEmpty());
    EXPECT_FALSE(resolved.preferredAddress().isNull());

    m_publisher.terminate();
    ASSERT_TRUE(m_publisher.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(recorder.removed.cbegin(), recorder.removed.cend(),
                           [&](const auto &s) { return s.name == name; });
    }));
    EXPECT_TRUE(recorder.failures.isEmpty());
}

TEST_F(AvahiDaemon, ADaemonThatStopsWhileBrowsingGivesTheReason)
{
    Recorder recorder;
    LKAvahiServiceBrowser browser;
    browser.setDelegate(&recorder);
    browser.searchForServices(LKServiceBrowser::SyncServiceType, {});
    ASSERT_TRUE(recorder.failures.isEmpty());

    m_daemon.terminate();
    ASSERT_TRUE(m_daemon.waitForFinished(5000));
    // The failure is reported through the event loop, which the blocking wait for the process does
    // not run.
    ASSERT_TRUE(waitUntil([&] { return !recorder.failures.isEmpty(); }));
    EXPECT_FALSE(recorder.failures.first().isEmpty());

    // Searching again once the daemon is back works as the first time.
    recorder.failures.clear();
    // An old "Server startup complete" would satisfy startDaemon at once, before the new daemon is
    // ready.
    m_daemonLog.clear();
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    // The same browser is used again with its delegate still set, so it must recover from the lost
    // daemon by itself.
    browser.searchForServices(LKServiceBrowser::SyncServiceType, {});
    ASSERT_NO_FATAL_FAILURE(publish(QStringLiteral("Back Again"), 51235));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasFound(QStringLiteral("Back Again")); }));
    EXPECT_TRUE(recorder.failures.isEmpty());
}

} // namespace
} // namespace lk::devicesynctest
