/*
 * Checks file access in a shared folder that goes through a file coordinator: copying, existence
 * tests, listings, attributes, and the folder hierarchies and property lists an operation makes
 * with it. The tests work on real files in a temporary folder. For the time limit they put in a
 * coordinator that stalls, run the call on a second thread, and move the device's clock forward
 * from the test thread. The order there matters: wait until the coordinator is entered, advance
 * the clock, then join before reading results.
 */
#include "sync/QSXCoordinatedFiles.h"

#include "SyncTestSupport.h"
#include "sync/QSXOperation.h"
#include "sync/QSXRemotePaths.h"
#include "sync/SharedFolderFiles.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <thread>

namespace lk {
namespace {

using test::SyncDevice;

class SyncCoordinatedFilesTest : public ::testing::Test
{
protected:
    SyncDevice device;
    QTemporaryDir shared;
    QSXCoordinatedFiles files{device.sync};

    QString at(const QString &relative) const { return shared.filePath(relative); }
};

// Besides the replaced content, this checks that the source is kept and that no hidden working
// file remains in the folder.
TEST_F(SyncCoordinatedFilesTest, ACopyOntoAFileReplacesItAndLeavesNothingHidden)
{
    ASSERT_TRUE(test::writeFile(at("source"), "new content"));
    ASSERT_TRUE(test::writeFile(at("target"), "old"));
    Error error;
    ASSERT_TRUE(files.copyItem(at("source"), at("target"), &error)) << error.toString().toStdString();
    EXPECT_EQ(test::readFile(at("target")), "new content");
    EXPECT_EQ(test::readFile(at("source")), "new content");
    EXPECT_TRUE(test::hiddenEntriesIn(shared.path()).isEmpty());
}

// What an operation writes as an object it reads back as one; a file that
// is missing or holds no property list reads as nothing.
TEST_F(SyncCoordinatedFilesTest, AnObjectWrittenReadsBackAndAnythingElseReadsAsNothing)
{
    // The empty weak pointer means the operation has no delegate; reading and writing objects must
    // work without one.
    auto op = std::make_shared<QSXOperation>(device.sync, std::weak_ptr<QSXOperationDelegate>());
    const QVariantMap object{
        {QStringLiteral("name"), QStringLiteral("C1")},
        {QStringLiteral("list"), QVariantList{QStringLiteral("one"), QStringLiteral("two")}}};
    ASSERT_TRUE(op->writeObject(object, at("info.plist")));
    EXPECT_EQ(op->readObjectFromFile(at("info.plist")), QVariant(object));
    EXPECT_FALSE(op->readObjectFromFile(at("missing.plist")).isValid());
    ASSERT_TRUE(test::writeFile(at("garbage.plist"), "no property list"));
    EXPECT_FALSE(op->readObjectFromFile(at("garbage.plist")).isValid());
}

// A coordination held up past the time limit is given up: a copy fails with
// the cancellation and is not tried again without coordination, while an
// existence test falls back on an uncoordinated one.
TEST_F(SyncCoordinatedFilesTest, AStalledCoordinationIsGivenUpAfterTheTimeLimit)
{
    // Has to be in place before the copy starts, since the copy is meant to be held up in it.
    auto stalling = std::make_shared<test::StallingFileCoordinator>();
    device.sync.setFileCoordinator(stalling);
    ASSERT_TRUE(test::writeFile(at("source"), "data"));

    // Starts as the opposite of the expected result, so the check below cannot pass on a value the
    // thread never wrote.
    bool copied = true;
    Error error;
    std::thread copier([&] { copied = files.copyItem(at("source"), at("target"), &error); });
    // Without this wait the clock could be advanced before the coordination has begun, and that
    // time might not count towards its limit.
    ASSERT_TRUE(stalling->waitUntilEntered(1));
    // The two steps close in on the limit from both sides: after 19.9 the copy must still be
    // waiting, and after 20.0 + 0.1 = 20.1 in total it must have been given up.
    device.clock().advance(19.9);
    EXPECT_EQ(stalling->entered(), 1);
    device.clock().advance(0.2);
    copier.join();
    EXPECT_FALSE(copied);
    EXPECT_TRUE(error.is(FileCoordination::ErrorDomain, FileCoordination::CancelledError))
        << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("target"))); // no second, uncoordinated copy
    // Still one entry: the cancelled copy did not ask for coordination a second time.
    EXPECT_EQ(stalling->entered(), 1);

    bool exists = false, missing = true;
    // The two existence tests run one after the other, so each is held up and needs its own
    // advance of the clock. The coordinator's count goes on from the copy, which makes them
    // entries 2 and 3.
    std::thread tester([&] {
        exists = files.fileExists(at("source"));
        missing = files.fileExists(at("missing"));
    });
    ASSERT_TRUE(stalling->waitUntilEntered(2));
    device.clock().advance(20.1);
    ASSERT_TRUE(stalling->waitUntilEntered(3));
    device.clock().advance(20.1);
    tester.join();
    // The right answers in both directions show that the fallback really looked at the disk and
    // did not settle for a fixed value.
    EXPECT_TRUE(exists);
    EXPECT_FALSE(missing);
}

// The listing itself keeps hidden names; leaving them out is a separate step that a caller looking
// for clients has to take.
TEST_F(SyncCoordinatedFilesTest, ListingsAreSortedAndHiddenEntriesAreNoClients)
{
    const QString syncChanges = at("SyncChanges");
    for (const char *name : {"C2", "C10", "C1", ".DS_Store"})
        ASSERT_TRUE(QDir().mkpath(syncChanges + QLatin1Char('/') + QLatin1String(name)));
    // A file being written by a peer right now.
    ASSERT_TRUE(test::writeFile(syncChanges + QLatin1Char('/') + SharedFolderFiles::StagingPrefix + "x", "."));
    Error error;
    const auto names = files.contentsOfDirectory(syncChanges, &error);
    ASSERT_TRUE(names) << error.toString().toStdString();
    // Sorted character by character, not by number: C10 comes before C2, and names starting with a
    // dot come before the letters.
    EXPECT_EQ(*names, (QStringList{".DS_Store", SharedFolderFiles::StagingPrefix + "x", "C1", "C10", "C2"}));
    EXPECT_EQ(SharedFolderFiles::withoutHiddenNames(*names), (QStringList{"C1", "C10", "C2"}));

    // A missing folder gives no value at all, which keeps it apart from an empty folder, and the
    // error carries the system's code.
    EXPECT_FALSE(files.contentsOfDirectory(at("nothing"), &error));
    EXPECT_EQ(error.code(), ENOENT);
}

// Modification times order change sets: they survive a copy whole.
TEST_F(SyncCoordinatedFilesTest, ModificationTimesKeepTheirNanoseconds)
{
    // All nine decimals are in use, so rounding to seconds, milliseconds or microseconds on the
    // way would change the value. The LL suffix makes the product 64-bit; about 1.23e18 fits.
    const qint64 time = 1234567890LL * 1000000000 + 123456789;
    ASSERT_TRUE(test::writeFile(at("set.syncchg"), "x"));
    // Set after the content is written, because writing would move the time again.
    ASSERT_TRUE(SharedFolderFiles::setModificationTime(at("set.syncchg"), time));
    ASSERT_TRUE(files.copyItem(at("set.syncchg"), at("copy.syncchg")));
    const auto attributes = files.attributesOfItem(at("copy.syncchg"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->modificationTimeNs, time);
    EXPECT_EQ(attributes->type, FileAttributes::Type::Regular);
    EXPECT_EQ(attributes->size, 1);
}

// Keeps only the folders of a tree. Entries are relative to root, so the root is put back in front
// to test them, while the result stays relative for comparison.
QSet<QString> folders(const QString &root)
{
    QSet<QString> result;
    for (const QString &entry : test::treeOf(root))
        if (QFileInfo(root + QLatin1Char('/') + entry).isDir())
            result.insert(entry);
    return result;
}

TEST_F(SyncCoordinatedFilesTest, TheHierarchiesMakeExactlyTheirFolders)
{
    auto op = std::make_shared<QSXOperation>(device.sync, std::weak_ptr<QSXOperationDelegate>());
    const QString app = at("com.tarnwick.larkspan.v1");
    const QString document = app + QStringLiteral("/Documents/Larkspan");
    Error error;
    // The app's own hierarchy comes first, then the document's, whose root lies inside the app
    // folder.
    ASSERT_TRUE(op->createDirectoryHierarchy(QSXUtilities::remoteGlobalAppDirectoryHierarchy(), app, &error));
    ASSERT_TRUE(op->createDirectoryHierarchy(QSXUtilities::remoteDocumentDirectoryHierarchy(), document, &error));
    EXPECT_EQ(folders(app),
              (QSet<QString>{"ClientDevices", "Documents", "Encryption", "Information", "Information/DeletedDocuments",
                             "Information/DeletedClients", "Documents/Larkspan", "Documents/Larkspan/WholeStore",
                             "Documents/Larkspan/SyncChanges", "Documents/Larkspan/SyncCommands",
                             "Documents/Larkspan/RecentSyncs", "Documents/Larkspan/DeletedClients",
                             "Documents/Larkspan/IntegrityKey", "Documents/Larkspan/TemporaryFiles",
                             "Documents/Larkspan/TemporaryFiles/WholeStore"}));
    // The whole tree equals its folders, so no file was left among them.
    EXPECT_EQ(test::treeOf(app), folders(app)); // folders only
    // Made again over what exists: nothing changes, nothing fails.
    EXPECT_TRUE(op->createDirectoryHierarchy(QSXUtilities::remoteDocumentDirectoryHierarchy(), document, &error));
}

// The failure arrives in two layers: the operation's own file manager error outside, and the
// system's error inside it with the actual cause.
TEST_F(SyncCoordinatedFilesTest, AHierarchyUnderAFileFailsWithTheFileSystemsError)
{
    auto op = std::make_shared<QSXOperation>(device.sync, std::weak_ptr<QSXOperationDelegate>());
    ASSERT_TRUE(test::writeFile(at("plain"), "not a folder"));
    Error error;
    // The path leads through a regular file as if it were a folder, which the system answers with
    // ENOTDIR.
    EXPECT_FALSE(op->createDirectoryHierarchy(QSXUtilities::remoteGlobalAppDirectoryHierarchy(),
                                              at("plain/com.tarnwick.larkspan.v1"), &error));
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::FileManagerError)) << error.toString().toStdString();
    // Ends the test here if there is no inner error, since the next lines dereference it.
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(error.underlyingError()->domain(), QSXUtilities::PosixErrorDomain);
    EXPECT_EQ(error.underlyingError()->code(), ENOTDIR);
    EXPECT_EQ(test::readFile(at("plain")), "not a folder");
}

// A stalled coordination of a folder fails the walk at its first folder.
TEST_F(SyncCoordinatedFilesTest, AHierarchyStopsAtItsFirstFailedCoordination)
{
    auto stalling = std::make_shared<test::StallingFileCoordinator>();
    device.sync.setFileCoordinator(stalling);
    auto op = std::make_shared<QSXOperation>(device.sync, std::weak_ptr<QSXOperationDelegate>());
    Error error;
    bool made = true;
    // Runs on its own thread because the call blocks in the stalled coordinator until this thread
    // advances the clock.
    std::thread maker([&] {
        made = op->createDirectoryHierarchy(QSXUtilities::remoteGlobalAppDirectoryHierarchy(), at("app"), &error);
    });
    ASSERT_TRUE(stalling->waitUntilEntered(1));
    device.clock().advance(20.1);
    // The error and the result are written by the other thread and may be read only after this
    // join.
    maker.join();
    EXPECT_FALSE(made);
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::FileManagerError));
    // The hierarchy has several folders, but a single entry shows that none was attempted after
    // the first failure.
    EXPECT_EQ(stalling->entered(), 1);
    // Nor was the folder made without coordination, unlike the existence test, which does fall
    // back.
    EXPECT_FALSE(QFileInfo::exists(at("app")));
}

} // namespace
} // namespace lk
