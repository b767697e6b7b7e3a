/*
 * Checks that writes made by another process in watched folders arrive as notifications on the
 * main event loop. A test watches folders, schedules the watcher, runs a child process that writes
 * files, and then pumps events so the watcher can read what has piled up. The fixture's observer
 * collects the user info of the notifications in a list, which the tests compare and clear between
 * rounds. Nothing is delivered from the folders unless the watcher is scheduled and events are
 * pumped.
 */
#include "sync/QSKQDirectoryWatcher.h"

#include "SyncTestSupport.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lk {
namespace {

// Another process writing into the folders, as a peer's copy service would:
// makes `count` files named <prefix>-<n> in each folder given, then exits.
const bool writerRegistered = test::registerChildRole("folder-writer", [](const QStringList &args) {
    // The arguments are the prefix, the count, and then any number of folders.
    const QString prefix = args.value(0);
    const int count = args.value(1).toInt();
    for (const QString &folder : args.mid(2)) {
        for (int n = 0; n < count; ++n) {
            QFile file(QDir(folder).filePath(QStringLiteral("%1-%2").arg(prefix).arg(n)));
            // "change" is 6 bytes long, so a short write counts as a failure too. The nonzero exit
            // code reaches the test through the exit code check in writeFromAnotherProcess.
            if (!file.open(QIODevice::WriteOnly) || file.write("change") != 6)
                return 2;
        }
    }
    return 0;
});

class SyncDirectoryWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Registered for this watcher as the sender, so activity reported by another watcher would
        // not be collected.
        observer = device.environment->notificationCenter().addObserver(
            QSKQDirectoryWatcher::ObservedDirectoryActivityNotification, &watcher,
            [this](const Notification &n) { posted.append(n.userInfo); });
    }
    // The observer's lambda captures the fixture, so it has to be removed before the fixture goes
    // away.
    void TearDown() override { device.environment->notificationCenter().removeObserver(observer); }
    QString folder(const QString &name) const
    {
        const QString path = QDir(root.path()).filePath(name);
        // Creates missing parents as well, as needed for names such as SyncChanges/A.
        QDir().mkpath(path);
        return path;
    }
    // Runs the writer to its end, then lets the watcher read what it saw.
    void writeFromAnotherProcess(const QString &prefix, int count, const QStringList &folders)
    {
        // Spawned and reaped directly: the thread sanitizer cannot follow
        // QProcess's watching of its children.
        auto child = test::SpawnedChild::start(QStringLiteral("folder-writer"),
                                               QStringList{prefix, QString::number(count)} + folders,
                                               output.filePath(QStringLiteral("writer-output")));
        // A failed ASSERT leaves only this helper, not the test calling it, which is why the calls
        // are wrapped in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitForFinished(20000));
        ASSERT_TRUE(child->exitedNormally());
        ASSERT_EQ(child->exitCode(), 0);
        settle();
    }
    // The condition never holds, so events are pumped for the full 150. That gives surplus
    // notifications time to show up, which stopping at the first one would miss.
    void settle() { pumpEventsUntil([] { return false; }, 150); }
    QStringList expandedPaths() const
    {
        QStringList paths;
        for (const QVariantMap &info : posted)
            paths.append(info.value(QSKQDirectoryWatcher::ExpandedDirectoryKey).toString());
        return paths;
    }

    test::SyncDevice device;
    QTemporaryDir root;
    QTemporaryDir output; // outside the watched folders
    QSKQDirectoryWatcher watcher{device.sync};
    QList<QVariantMap> posted;
    ObserverToken observer;
};

// Both a missing path and a regular file are refused, and neither may leave an entry in the list
// of watched folders.
TEST_F(SyncDirectoryWatcherTest, AFolderThatCannotBeWatchedIsRefused)
{
    EXPECT_FALSE(watcher.watchDirectory(QDir(root.path()).filePath(QStringLiteral("missing"))));
    QFile file(QDir(root.path()).filePath(QStringLiteral("a file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(watcher.watchDirectory(file.fileName()));
    EXPECT_TRUE(watcher.watchedDirectories().isEmpty());
}

TEST_F(SyncDirectoryWatcherTest, WritesOfAnotherProcessGiveOneNotificationPerFolderAndBatch)
{
    const QString clientA = folder(QStringLiteral("SyncChanges/A"));
    const QString clientB = folder(QStringLiteral("SyncChanges/B"));
    ASSERT_TRUE(watcher.watchDirectory(clientA));
    ASSERT_TRUE(watcher.watchDirectory(clientB));
    ASSERT_TRUE(watcher.scheduleWatcherOnMainRunLoop());
    ASSERT_TRUE(watcher.scheduleWatcherOnMainRunLoop()) << "scheduling again replaces the first";

    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess(QStringLiteral("one"), 1, {clientA}));
    EXPECT_EQ(expandedPaths(), QStringList{clientA}) << "one write, one notification, delivered once";
    EXPECT_EQ(posted.value(0).value(QSKQDirectoryWatcher::DirectoryKey).toString(), clientA)
        << "not under the home folder: shown as it is";

    // Each round starts from an empty list, so it counts its own notifications alone.
    posted.clear();
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess(QStringLiteral("burst"), 25, {clientA, clientB}));
    // The writer has exited before events are pumped, so the changes are waiting together: 25
    // files in each of 2 folders, 50 in all, give 2 notifications.
    EXPECT_EQ(expandedPaths(), (QStringList{clientA, clientB})) << "a burst read at once: one per folder";

    posted.clear();
    // The folders were not unwatched; taking the watcher off the event loop is enough to stop the
    // notifications.
    watcher.cancelRunLoopSourceRef();
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess(QStringLiteral("unscheduled"), 1, {clientB}));
    EXPECT_TRUE(posted.isEmpty());
}

// Removing one watched folder must drop it from the list without disturbing the other, which is
// written to afterwards to show that it still reports.
TEST_F(SyncDirectoryWatcherTest, ARemovedFolderIsForgotten)
{
    const QString kept = folder(QStringLiteral("kept"));
    const QString removed = folder(QStringLiteral("removed"));
    ASSERT_TRUE(watcher.watchDirectory(kept));
    ASSERT_TRUE(watcher.watchDirectory(removed));
    ASSERT_TRUE(watcher.scheduleWatcherOnMainRunLoop());
    ASSERT_TRUE(QDir(removed).removeRecursively());
    settle();
    EXPECT_EQ(watcher.watchedDirectories(), QStringList{kept});
    EXPECT_TRUE(posted.isEmpty()) << "the folder's own removal is not a change of its entries";
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess(QStringLiteral("after"), 1, {kept}));
    EXPECT_EQ(expandedPaths(), QStringList{kept});
}

TEST_F(SyncDirectoryWatcherTest, PathsUnderTheHomeFolderAreShownWithATilde)
{
    // Called directly, with no folder watched and no events pumped, so the notifications must be
    // posted before the call returns. A path may come in with a tilde or in full; both keys are
    // filled in either case.
    watcher.notifyActivityOnPath(QStringLiteral("~/Shared/SyncChanges"));
    watcher.notifyActivityOnPath(QDir::homePath() + QStringLiteral("/Shared"));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].value(QSKQDirectoryWatcher::DirectoryKey).toString(), QStringLiteral("~/Shared/SyncChanges"));
    EXPECT_EQ(posted[0].value(QSKQDirectoryWatcher::ExpandedDirectoryKey).toString(),
              QDir::homePath() + QStringLiteral("/Shared/SyncChanges"));
    EXPECT_EQ(posted[1].value(QSKQDirectoryWatcher::DirectoryKey).toString(), QStringLiteral("~/Shared"));
}

} // namespace
} // namespace lk
