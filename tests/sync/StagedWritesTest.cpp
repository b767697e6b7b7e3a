#include "sync/SharedFolderFiles.h"

#include "SyncTestSupport.h"
#include "support/ChildProcess.h"
#include "sync/QSXCoordinatedFiles.h"
#include "sync/core/QSXUtilities.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {
namespace {

const QByteArray OldContent = "the old file, as it was saved";

// Writes 1 MB into destination after limiting this process's file size to
// 64 KB, so that the disk itself refuses the rest; a second argument
// "synced" asks for a synced write. Exit status 0 when the write failed with
// EFBIG, as it must.
const bool diskLimitRegistered =
    test::registerChildRole("staged-write-over-limit", [](const QStringList &args) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        Error error;
        const auto durability = args.value(1) == QStringLiteral("synced")
                                    ? SharedFolderFiles::Durability::Synced
                                    : SharedFolderFiles::Durability::Visible;
        if (SharedFolderFiles::writeDataStaged(args.value(0), QByteArray(1 << 20, 'n'), &error, {},
                                               durability))
            return 1;
        return error.domain() == QSXUtilities::PosixErrorDomain && error.code() == EFBIG ? 0 : 2;
    });

class SyncStagedWritesTest : public ::testing::Test
{
protected:
    QTemporaryDir shared;
    // Where children write their standard output, away from the shared folder.
    QTemporaryDir outside;
    QString at(const QString &relative) const { return shared.filePath(relative); }
    void SetUp() override { ASSERT_TRUE(test::writeFile(at("file"), OldContent)); }
};

// A write that fails part-way leaves the old file byte for byte and no
// hidden leftover, whichever way it fails.
TEST_F(SyncStagedWritesTest, AFailingWriterLeavesTheOldFile)
{
    struct Case
    {
        const char *name;
        qint64 bytesBeforeFailure;
        bool withError;
    };
    for (const Case &c : {Case{"at once", 0, true}, Case{"after 4 KB", 4096, true},
                          Case{"after everything, no reason given", 1 << 20, false}}) {
        SCOPED_TRACE(c.name);
        Error error;
        const bool written = SharedFolderFiles::writeStaged(
            at("file"),
            [&](QFile &out, Error *why) {
                out.write(QByteArray(int(c.bytesBeforeFailure), 'n'));
                if (c.withError && why)
                    *why = QSXUtilities::fileSystemError(ENOSPC, out.fileName());
                return false;
            },
            &error);
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isNull());
        if (c.withError) {
            EXPECT_EQ(error.code(), ENOSPC);
        }
        EXPECT_EQ(test::readFile(at("file")), OldContent);
        EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());
    }
}

TEST_F(SyncStagedWritesTest, ADiskThatRefusesMidWayLeavesTheOldFile)
{
    for (const char *durability : {"visible", "synced"}) {
        SCOPED_TRACE(durability);
        auto child = test::SpawnedChild::start(
            QStringLiteral("staged-write-over-limit"), {at("file"), QString::fromLatin1(durability)},
            outside.filePath(QStringLiteral("child-output-%1").arg(durability)));
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_TRUE(child->exitedNormally());
        EXPECT_EQ(child->exitCode(), 0);
        EXPECT_EQ(test::readFile(at("file")), OldContent);
        EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());
    }
}

TEST_F(SyncStagedWritesTest, SuccessfulWritesLeaveNothingHidden)
{
    ASSERT_TRUE(SharedFolderFiles::writeDataStaged(at("file"), "new"));
    EXPECT_EQ(test::readFile(at("file")), "new");
    ASSERT_TRUE(SharedFolderFiles::writeDataStaged(at("synced"), "flushed", nullptr, {},
                                                   SharedFolderFiles::Durability::Synced));
    EXPECT_EQ(test::readFile(at("synced")), "flushed");
    EXPECT_EQ(QFileInfo(at("synced")).permissions(), QFileInfo(at("file")).permissions())
        << "a synced file gets the mode of any other";
    ASSERT_TRUE(SharedFolderFiles::writeStaged(
        at("other"), [](QFile &out, Error *) { return out.write("streamed") == 8; }));
    EXPECT_EQ(test::readFile(at("other")), "streamed");

    // A folder replaces a folder in one step.
    ASSERT_TRUE(QDir().mkpath(at("tree/sub")));
    ASSERT_TRUE(test::writeFile(at("tree/sub/a"), "a"));
    ASSERT_TRUE(QDir().mkpath(at("old/stale")));
    ASSERT_TRUE(SharedFolderFiles::copyStaged(at("tree"), at("old")));
    EXPECT_EQ(test::treeOf(at("old")), (QSet<QString>{"sub", "sub/a"}));
    // A file can replace that folder, and a folder the file.
    ASSERT_TRUE(SharedFolderFiles::copyStaged(at("file"), at("old")));
    EXPECT_EQ(test::readFile(at("old")), "new");
    ASSERT_TRUE(SharedFolderFiles::copyStaged(at("tree"), at("old")));
    EXPECT_TRUE(QFileInfo(at("old")).isDir());
    EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());
}

// A file whose folder's listing keeps hidden names is built elsewhere.
TEST_F(SyncStagedWritesTest, AStagingFolderKeepsTheBuildOutOfTheDestinationsFolder)
{
    ASSERT_TRUE(QDir().mkpath(at("IntegrityKey")));
    ASSERT_TRUE(QDir().mkpath(at("TemporaryFiles")));
    ASSERT_TRUE(
        SharedFolderFiles::writeDataStaged(at("IntegrityKey/KEY-1"), "key", nullptr, at("TemporaryFiles")));
    EXPECT_EQ(QDir(at("IntegrityKey")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"KEY-1"});
    EXPECT_EQ(test::treeOf(at("TemporaryFiles")), QSet<QString>());
}

// A peer's link inside a folder is never copied: it could point a later
// write at any file of this user.
TEST_F(SyncStagedWritesTest, LinksInsideACopiedFolderAreRefused)
{
    ASSERT_TRUE(QDir().mkpath(at("store")));
    ASSERT_TRUE(QFile::link(at("file"), at("store/Data.sqlite")));
    Error error;
    EXPECT_FALSE(SharedFolderFiles::copyStaged(at("store"), at("copy"), &error));
    EXPECT_EQ(error.code(), EPERM);
    EXPECT_FALSE(QFileInfo::exists(at("copy")));
    EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());
}

// A move from another file system (tmpfs) copies to a hidden name beside the
// destination, renames it into place and only then removes the source.
TEST_F(SyncStagedWritesTest, AMoveFromAnotherFileSystemArrivesWhole)
{
    QTemporaryDir local(QStringLiteral("/dev/shm/larkspan-move-XXXXXX"));
    struct stat here
    {
    }, there{};
    if (!local.isValid() || ::stat(QFile::encodeName(local.path()).constData(), &there) != 0 ||
        ::stat(QFile::encodeName(shared.path()).constData(), &here) != 0)
        GTEST_SKIP() << "no tmpfs folder in /dev/shm";
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm and the test folder are one file system: nothing crosses";

    const qint64 time = 1700000000LL * 1000000000 + 987654321;
    ASSERT_TRUE(QDir().mkpath(local.filePath("WholeStore/sub")));
    ASSERT_TRUE(test::writeFile(local.filePath("WholeStore/Data.sqlite"), QByteArray(300000, 's')));
    ASSERT_TRUE(test::writeFile(local.filePath("WholeStore/sub/x"), "x"));
    ASSERT_TRUE(SharedFolderFiles::setModificationTime(local.filePath("WholeStore/Data.sqlite"), time));
    ASSERT_TRUE(test::writeFile(local.filePath("set.syncchg"), "set"));
    ASSERT_TRUE(SharedFolderFiles::setModificationTime(local.filePath("set.syncchg"), time));

    test::SyncDevice device;
    QSXCoordinatedFiles files(device.sync);
    Error error;
    ASSERT_TRUE(files.moveItem(local.filePath("set.syncchg"), at("set.syncchg"), &error))
        << error.toString().toStdString();
    ASSERT_TRUE(files.moveItem(local.filePath("WholeStore"), at("WholeStore"), &error))
        << error.toString().toStdString();
    EXPECT_EQ(test::readFile(at("set.syncchg")), "set");
    EXPECT_EQ(test::readFile(at("WholeStore/Data.sqlite")), QByteArray(300000, 's'));
    EXPECT_EQ(test::readFile(at("WholeStore/sub/x")), "x");
    EXPECT_EQ(files.attributesOfItem(at("set.syncchg"))->modificationTimeNs, time);
    EXPECT_EQ(files.attributesOfItem(at("WholeStore/Data.sqlite"))->modificationTimeNs, time);
    EXPECT_EQ(test::treeOf(local.path()), QSet<QString>());
    EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());

    // Onto something that exists, a move fails and touches neither side.
    ASSERT_TRUE(test::writeFile(local.filePath("again"), "again"));
    EXPECT_FALSE(files.moveItem(local.filePath("again"), at("file"), &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(test::readFile(at("file")), OldContent);
    EXPECT_EQ(test::readFile(local.filePath("again")), "again");
}

// --- a reader in a second process -----------------------------------------

// Each version of the file is a 16-byte header (length, version) and
// `length` bytes equal to the version's low byte; a read of anything else is
// a torn read.
QByteArray versionContent(qint64 version)
{
    const qint64 length = 64 * 1024 + (version * 7919 % 16) * 64 * 1024;
    QByteArray data(16 + length, char(version & 0xff));
    std::memcpy(data.data(), &length, 8);
    std::memcpy(data.data() + 8, &version, 8);
    return data;
}

bool isWholeVersion(const QByteArray &data)
{
    if (data.size() < 16)
        return false;
    qint64 length = 0, version = 0;
    std::memcpy(&length, data.constData(), 8);
    std::memcpy(&version, data.constData() + 8, 8);
    if (data.size() != 16 + length)
        return false;
    const char fill = char(version & 0xff);
    return std::all_of(data.constBegin() + 16, data.constEnd(), [fill](char c) { return c == fill; });
}

// Reads the file over and over until the stop file appears; prints a line
// every 25 reads. Exit status 1 on the first torn read.
const bool readerRegistered = test::registerChildRole("torn-reader", [](const QStringList &args) {
    const QByteArray path = QFile::encodeName(args.value(0));
    const QString stop = args.value(1);
    for (qint64 reads = 1;; ++reads) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 2; // the file must always be there
        QByteArray data;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        ::close(fd);
        if (!isWholeVersion(data)) {
            fprintf(stderr, "torn read of %lld bytes after %lld reads\n", qlonglong(data.size()),
                    qlonglong(reads));
            return 1;
        }
        if (reads % 25 == 0) {
            printf("%lld\n", qlonglong(reads));
            fflush(stdout);
        }
        if (QFile::exists(stop))
            return 0;
    }
});

TEST_F(SyncStagedWritesTest, AReaderInAnotherProcessNeverSeesAPartialFile)
{
    test::SyncDevice device;
    QSXCoordinatedFiles files(device.sync);
    const QString target = at("RecentSyncs-C1.recentsync");
    ASSERT_TRUE(files.writeData(versionContent(0), target));
    auto reader = test::SpawnedChild::start(QStringLiteral("torn-reader"), {target, at("stop")},
                                            outside.filePath(QStringLiteral("reader-output")));
    ASSERT_TRUE(reader);
    int progressLines = 0;
    qint64 version = 1;
    // Rewrite until the reader has read a few hundred times meanwhile.
    for (; version < 20000 && progressLines < 8 && reader->isRunning(); ++version) {
        Error error;
        ASSERT_TRUE(files.writeData(versionContent(version), target, &error))
            << error.toString().toStdString();
        if (version % 16 == 0)
            progressLines = int(reader->output().count('\n'));
    }
    ASSERT_TRUE(test::writeFile(at("stop"), "stop"));
    ASSERT_TRUE(reader->waitForFinished(60000));
    progressLines = int(reader->output().count('\n'));
    EXPECT_TRUE(reader->exitedNormally());
    EXPECT_EQ(reader->exitCode(), 0) << "after " << version << " writes";
    EXPECT_GE(progressLines, 1) << "the reader must have read while the file was rewritten";
    EXPECT_EQ(test::hiddenEntriesIn(shared.path()), QStringList());
}

} // namespace
} // namespace lk
