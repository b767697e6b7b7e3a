// The library as a whole: preparing for the end of the program, dated
// backups and replacing the whole store.

#include "support/library/LibraryFixture.h"

#include "foundation/Scheduler.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKTag.h"
#include "objectstore/SqliteStore.h"

#include <QDateTime>
#include <QTimeZone>

namespace lk::librarytest {
namespace {

// Adds a way to read a store file apart from the library's own context, which tells what is on
// disk from what is only in memory.
class LKLibraryTerminationTest : public LibraryFixture
{
protected:
    // Counts the notes in the store file itself, through a coordinator of
    // its own.
    qint64 notesOnDisk(const QString &dataFile)
    {
        // Borrows the open library's model, so a library must be loaded when this is called.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(library->managedObjectModel());
        // -1 keeps a file that cannot be opened apart from a store with no notes, which gives 0.
        if (!coordinator->addSqliteStore(dataFile))
            return -1;
        ManagedObjectContext reader(coordinator, environment.get());
        return reader.countForFetchRequest(FetchRequest(LKNote::EntityName));
    }
};

TEST_F(LKLibraryTerminationTest, LocalModeFinishesInsideTheCallAndDropsUnusedRolesAndTags)
{
    openLibrary();
    auto *role = insert<LKNoteFacetRole>();
    role->setLowercaseTitle(QStringLiteral("etymology"));
    // The role is marked as made by the user and no facet is given it, so it is the one role
    // expected to go.
    role->setUserCreated(true);
    auto *tag = insert<LKTag>();
    tag->setLabel(QStringLiteral("unused"));
    auto *usedTag = insert<LKTag>();
    usedTag->setLabel(QStringLiteral("used"));
    LKNote *note = noteWithFacets(1, QStringLiteral("kept"));
    // The link to a note is all that sets this tag apart from the unused one.
    note->addTagsObject(usedTag);
    library->saveAndSync(false);
    // Counted after the save and with the new role included, so the expected number after the
    // clean-up is one less.
    const qint64 rolesBefore = countOf(LKNoteFacetRole::EntityName);

    NotificationLog log(environment->notificationCenter(), {LKLibrary::WillPrepareForTerminationNotification});
    int calls = 0;
    library->prepareForTermination([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "a local save ends at once";
    EXPECT_FALSE(library->preparingToTerminate());
    EXPECT_EQ(log.count(LKLibrary::WillPrepareForTerminationNotification), 1);
    // Goes past the time limit to show that it does not call the handler a second time.
    advance(LKLibrary::TerminationTimeLimit + 1);
    EXPECT_EQ(calls, 1) << "the time limit finds nothing left to do";

    reopenLibrary();
    EXPECT_EQ(countOf(LKNoteFacetRole::EntityName), rolesBefore - 1);
    EXPECT_EQ(findTag(QStringLiteral("unused")), nullptr);
    EXPECT_NE(findTag(QStringLiteral("used")), nullptr);
    EXPECT_EQ(countOf(LKNote::EntityName), 1);
}

TEST_F(LKLibraryTerminationTest, CloudModeRunThatOutlastsTheLimitIsCutOffOnce)
{
    makeCloudContainer();
    library = makeLibrary();
    auto cloud = std::make_unique<FakeCloudMode>();
    // The library takes ownership of the cloud mode; the plain pointer is kept to read its counter
    // afterwards.
    FakeCloudMode *fake = cloud.get();
    library->setCloudMode(std::move(cloud));
    ASSERT_TRUE(load(*library, true)->success);
    ASSERT_TRUE(library->usingCloudStorage());

    int calls = 0;
    library->prepareForTermination([&] { ++calls; });
    // The run has started but the fake does not end it, so the handler waits and the library stays
    // in its preparing state.
    EXPECT_EQ(fake->synchronizations, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(library->preparingToTerminate());
    // Stops half a second before the limit; the next step of one second ends half a second after
    // it. The handler's call is thus pinned to the limit itself.
    advance(LKLibrary::TerminationTimeLimit - 0.5);
    EXPECT_EQ(calls, 0);
    advance(1);
    EXPECT_EQ(calls, 1);
    // Plays the end of the run by hand, after the limit has already answered.
    library->synchronizationDidEnd();
    EXPECT_EQ(calls, 1) << "the run's late end does not answer again";
}

TEST_F(LKLibraryTerminationTest, BackupIsANamedConsistentCopyAndASecondOfTheSameSecondIsNotMade)
{
    // 4 March 2014, 14:05:09 local time.
    const QDateTime moment(QDate(2014, 3, 4), QTime(14, 5, 9), Qt::LocalTime);
    EXPECT_EQ(LKLibrary::backupFolderName(moment), QStringLiteral("Library_2014-03-04_14-05_09s.larkspan2lib"));

    // A machine whose clock reads that moment, in the fixture's home.
    std::unique_ptr<Environment> fixtureEnvironment = std::move(environment);
    // The name is made from local time while the clock runs in UTC, so the moment is converted;
    // the expected name is then the same in every time zone. The home folder stays that of the
    // fixture.
    environment = std::make_unique<Environment>(std::make_unique<VirtualClock>(moment.toUTC()),
                                                Paths::underHome(fixtureEnvironment->paths().homeDirectory()));
    openLibrary();
    const QString backups = QDir(environment->paths().documentsDirectory()).filePath(QStringLiteral("Larkspan Backups"));
    // Without a backup folder the call answers with an empty path and does not choose a place
    // itself.
    EXPECT_TRUE(library->backupLibrary().isEmpty()) << "no backup folder, no backup";
    library->setBackupDirectory(backups);

    noteWithFacets(1, QStringLiteral("saved"));
    library->saveAndSync(false);
    // This note stays in the context only. The backup must hold 1 note, not 2, so making it may
    // not save first.
    noteWithFacets(1, QStringLiteral("unsaved"));

    const QString backup = library->backupLibrary();
    ASSERT_EQ(backup, QDir(backups).filePath(QStringLiteral("Library_2014-03-04_14-05_09s.larkspan2lib")));
    EXPECT_EQ(notesOnDisk(QDir(backup).filePath(LKLibrary::DataFileName)), 1) << "what was saved, nothing more";
    // The clock has not moved, so the name is already taken. The second call answers with an empty
    // path, and the folder still holds one backup.
    EXPECT_TRUE(library->backupLibrary().isEmpty()) << "the same second gives the same name";
    EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // The library works on the environment made above, so it is closed and its queued work done
    // before the fixture's own environment comes back.
    library.reset();
    runMainQueue();
    environment = std::move(fixtureEnvironment);
}

TEST_F(LKLibraryTerminationTest, ReplacementSwapsTheStoreOrLeavesTheOldOneLoaded)
{
    // Another library with two notes, closed.
    const QString otherRoot = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Other.larkspan2lib"));
    {
        auto other = makeLibrary(otherRoot);
        ASSERT_TRUE(load(*other)->success);
        // The fixture's helpers insert into its library member, so the other library is moved
        // there to be filled.
        library = std::move(other);
        noteWithFacets(1, QStringLiteral("one"));
        noteWithFacets(1, QStringLiteral("two"));
        library->saveAndSync(false);
        // Closes the other library, so that its store is at rest when it serves as the replacement
        // and the member is free for the library under test.
        library.reset();
        runMainQueue();
    }
    openLibrary();
    noteWithFacets(1, QStringLiteral("mine"));
    library->saveAndSync(false);

    // A damaged replacement: the current library stays, loaded.
    const QString damagedRoot = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Damaged"));
    QDir().mkpath(damagedRoot);
    {
        // The inner scope closes the file, so all 4096 bytes are written before the library tries
        // to read them. They do not form a SQLite database.
        QFile damaged(QDir(damagedRoot).filePath(LKLibrary::DataFileName));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
    }
    // Empty means not answered yet, which a plain bool could not tell from a refusal.
    std::optional<bool> answer;
    library->replaceAllContentWithLibraryAtURL(damagedRoot, [&](bool ok) { answer = ok; });
    runMainQueue();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    ASSERT_TRUE(library->isLoaded());
    // The one note is the library's own, so the failed replacement has changed nothing.
    EXPECT_EQ(countOf(LKNote::EntityName), 1);

    // Without the reset, the answer to the first attempt would pass for an answer to the second.
    answer.reset();
    library->replaceAllContentWithLibraryAtURL(otherRoot, [&](bool ok) { answer = ok; });
    runMainQueue();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    // Two notes mean the content was replaced; a merge with the library's own note would give
    // three.
    EXPECT_EQ(countOf(LKNote::EntityName), 2);
}

TEST_F(LKLibraryTerminationTest, TrashTakesAFileAndAnswersNoForNothing)
{
    openLibrary();
    const QString file = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("old.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_FALSE(library->trashItemAtPath(file + QStringLiteral(".missing")));
    // A refusal for a file that does exist is taken to mean that the system has no trash, so the
    // test is skipped, not failed.
    if (!library->trashItemAtPath(file))
        GTEST_SKIP() << "no trash on this system";
    EXPECT_FALSE(QFileInfo::exists(file));
}

} // namespace
} // namespace lk::librarytest
