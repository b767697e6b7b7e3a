/*
 * Takes a library through creation, loading, saving and reopening on a folder, and checks what
 * each outcome leaves on disk, in the error and in the order of callbacks. A test gets its library
 * from makeLibrary, which does not load it yet, or from openLibrary, which does. A second library
 * on the same folder then shows what really reached the data file. Work that goes through the main
 * queue or the scheduler needs runMainQueue or advance before its result can be checked. The
 * refusal tests compare the bytes of the data file before and after, because a refused load must
 * not write to it.
 */
#include "support/library/LibraryFixture.h"

#include "foundation/Error.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "model/entities/LKTag.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreFileErrors.h"
#include "foundation/Scheduler.h"
#include "study/scheduling/LKScheduleManager.h"
#include "study/slideshow/LKSlideshow.h"

#include "foundation/UndoManager.h"

#include <sqlite3.h>

namespace lk::librarytest {
namespace {

using LibraryLoad = LibraryFixture;

TEST_F(LibraryLoad, TheFolderIsPreparedOrTheLibraryIsRefused)
{
    const QString home = environment->paths().homeDirectory();
    struct Case
    {
        const char *name;
        // Runs when its row is reached, not when the table is built, so the folder takes shape
        // just before makeLibrary looks at it.
        std::function<QString()> prepare; // answers the root path
        bool made;
        // Compared only when a library was made, so its value in the refused rows is not looked
        // at.
        bool isNew;
    };
    // Each row works under its own name below home, so what one row creates cannot change the
    // result of the next.
    const Case cases[] = {
        {"no root folder, no parent", [&] { return home + QStringLiteral("/a/b/Library.larkspan2lib"); }, true,
         true},
        {"root without data file",
         [&] {
             QDir().mkpath(home + QStringLiteral("/c/Library.larkspan2lib"));
             return home + QStringLiteral("/c/Library.larkspan2lib");
         },
         true, true},
        {"root with a data file",
         [&] {
             QDir().mkpath(home + QStringLiteral("/d/Library.larkspan2lib"));
             // Opening for writing creates a file of zero length. That is enough for isNew to be
             // false: the file's presence decides, not its content.
             QFile f(home + QStringLiteral("/d/Library.larkspan2lib/Data.sqlite"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return home + QStringLiteral("/d/Library.larkspan2lib");
         },
         true, false},
        {"a folder named Data.sqlite",
         [&] {
             // The path of the data file exists here, but as a directory, so merely asking whether
             // it exists would wrongly accept this root.
             QDir().mkpath(home + QStringLiteral("/e/Library.larkspan2lib/Data.sqlite"));
             return home + QStringLiteral("/e/Library.larkspan2lib");
         },
         false, false},
        {"a regular file as the parent",
         [&] {
             // No directory can be created below a regular file, so this root cannot be prepared.
             QFile f(home + QStringLiteral("/plainfile"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return home + QStringLiteral("/plainfile/Library.larkspan2lib");
         },
         false, false},
    };
    for (const Case &c : cases) {
        // Starts before makeLibrary, so the line logged by a refusal is caught, and is renewed for
        // each row, so an earlier row's line cannot count for a later one.
        SystemLogCapture log;
        const QString root = c.prepare();
        std::unique_ptr<LKLibrary> made = makeLibrary(root);
        EXPECT_EQ(bool(made), c.made) << c.name;
        if (made) {
            EXPECT_EQ(made->isNew(), c.isNew) << c.name;
            EXPECT_TRUE(QFileInfo(root).isDir()) << c.name;
            EXPECT_TRUE(made->isLoaded()) << c.name << ": a library is loaded until it starts loading";
        } else {
            EXPECT_FALSE(log.lines().isEmpty()) << c.name << ": the refusal is logged";
        }
    }
}

TEST_F(LibraryLoad, TheFirstLoadAddsTheDefaultObjectsAndSavesThemOnce)
{
    // A fatal assertion inside a helper returns only from the helper. The wrapper ends the test as
    // well, so the lines below do not use a library that failed to open.
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    EXPECT_TRUE(library->isNew());
    EXPECT_TRUE(library->defaultObjectsAdded());
    // What is left to save are the standard smart cases, which live in memory.
    for (ManagedObject *object : context()->insertedObjects() + context()->updatedObjects())
        EXPECT_EQ(object->objectID().persistentStore(), library->inMemoryStore())
            << object->entity()->name().toStdString() << " is not saved by the load";
    EXPECT_NE(LKScheduleManager::sharedDueNotesManagerInManagedObjectContext(context()), nullptr);
    // The exact numbers are left open: the first load must add some, and the second must end with
    // the same count. Defaults added twice would show as a larger count after reopening.
    const qint64 roles = countOf(LKNoteFacetRole::EntityName);
    const qint64 templates = countOf(LKNoteTemplate::EntityName);
    EXPECT_GT(roles, 0);
    EXPECT_GT(templates, 0);
    EXPECT_EQ(countOf(LKSlideshow::EntityName), 1);
    EXPECT_EQ(library->standardSmartCases().size(), 9);
    EXPECT_TRUE(library->standardManualCases().isEmpty());
    for (LKSmartCase *smartCase : library->standardSmartCases())
        EXPECT_EQ(smartCase->objectID().persistentStore(), library->inMemoryStore()) << "never saved to disk";
    EXPECT_FALSE(library->undoManager()->canUndo()) << "loading is not an undoable step";

    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    EXPECT_FALSE(library->isNew());
    EXPECT_FALSE(library->defaultObjectsAdded());
    EXPECT_EQ(countOf(LKNoteFacetRole::EntityName), roles);
    EXPECT_EQ(countOf(LKNoteTemplate::EntityName), templates);
    EXPECT_EQ(countOf(LKScheduleManager::EntityName), 1);
    EXPECT_EQ(countOf(LKSlideshow::EntityName), 1);
    EXPECT_EQ(library->standardSmartCases().size(), 9);
}

TEST_F(LibraryLoad, WhatIsSavedIsThereForTheNextLibraryOnTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    insert<LKTag>()->setLabel(QStringLiteral("kept"));
    library->saveAndSync(false);
    // The lookup goes through a second library on the folder, so the tag has to come from the data
    // file and not from the context it was inserted into.
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    ManagedObject *tag = findTag(QStringLiteral("kept"));
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(tag->objectID().isTemporary()) << "found, not made";
}

TEST_F(LibraryLoad, HandlerRunsBeforeTheFinishedNotificationAndStateSignalsEveryChange)
{
    library = makeLibrary();
    ASSERT_TRUE(library);
    int loadedChanges = 0;
    int contextChanges = 0;
    QObject::connect(library.get(), &LKLibrary::isLoadedChanged, [&] { ++loadedChanges; });
    QObject::connect(library.get(), &LKLibrary::managedObjectContextChanged, [&] { ++contextChanges; });
    NotificationLog log(environment->notificationCenter(), {LKLibrary::DidFinishLoadingNotification});
    QStringList order;
    QList<bool> loadedDuringLoad;
    // A second connection to the same signal records the value seen at each emission. A signal
    // sent before the state changes would give the wrong list even though the count was right.
    QObject::connect(library.get(), &LKLibrary::isLoadedChanged,
                     [&] { loadedDuringLoad.append(library->isLoaded()); });
    log.onPost = [&](const Notification &) { order.append(QStringLiteral("notification")); };
    library->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) {
        EXPECT_TRUE(success);
        order.append(QStringLiteral("handler"));
    });
    // There is no runMainQueue before these checks: a local load has called its handler and posted
    // its notification by the time the call returns.
    EXPECT_EQ(order, (QStringList{QStringLiteral("handler"), QStringLiteral("notification")}));
    EXPECT_EQ(loadedDuringLoad, (QList<bool>{false, true}));
    EXPECT_EQ(loadedChanges, 2);
    EXPECT_EQ(contextChanges, 3) << "loading on, loading off, and the context after the load";
    // Migrating makes isLoaded false too, so switching it on and off adds two signals to the two
    // of the load, which gives the 4 below.
    library->setMigrating(true);
    EXPECT_FALSE(library->isLoaded());
    library->setMigrating(false);
    EXPECT_EQ(loadedChanges, 4);
}

TEST_F(LibraryLoad, ALoadDuringALoadIsRefusedAndChangesNothing)
{
    makeCloudContainer();
    library = makeLibrary();
    auto cloud = std::make_unique<FakeCloudMode>();
    // Taken before the move, since cloud is null afterwards. The test steers the fake through this
    // pointer, so it must not be used once the library has let go of the mode.
    FakeCloudMode *fake = cloud.get();
    library->setCloudMode(std::move(cloud));
    // Holding back the answer keeps the load unfinished, which gives the test a moment when
    // loading() is true.
    fake->holdRegistrationAnswer = true;
    int calls = 0;
    library->loadWithCloudStorageAllowed(true, [&](bool success, const Error &) {
        ++calls;
        EXPECT_TRUE(success);
    });
    ASSERT_TRUE(fake->heldAnswer);
    ASSERT_TRUE(library->loading());
    // Both handlers raise the same counter, so calls staying at 0 shows that neither the refused
    // load nor the waiting one has answered.
    EXPECT_THROW(library->loadWithCloudStorageAllowed(false, [&](bool, const Error &) { ++calls; }), LKException);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(library->loading());
    EXPECT_EQ(library->diskStore(), nullptr);
    // Still one check: the refused load was turned away before it asked about registration again.
    EXPECT_EQ(fake->registrationChecks, 1);

    fake->heldAnswer(true, true);
    runMainQueue();
    EXPECT_EQ(calls, 1) << "the first load goes on undisturbed";
    EXPECT_NE(library->diskStore(), nullptr);
    // Migration blocks a load in the same way as a running load does, and again the handler is not
    // called.
    library->setMigrating(true);
    EXPECT_THROW(library->loadWithCloudStorageAllowed(false, [&](bool, const Error &) { ++calls; }), LKException);
    library->setMigrating(false);
    EXPECT_EQ(calls, 1);
}

TEST_F(LibraryLoad, ASecondLoadObservesOtherContextsOnce)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    // openLibrary has already loaded once, so this is the second load of the same library object.
    // If it added its observer again, the single save below would be merged twice and the count
    // would be 2.
    ASSERT_EQ(load(*library)->calls, 1);
    NotificationLog log(environment->notificationCenter(), {LKLibrary::DidMergeChangesNotification});
    auto other = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                          library->persistentStoreCoordinator(), *environment);
    insert<LKTag>(other.get())->setLabel(QStringLiteral("other"));
    ASSERT_TRUE(other->save());
    runMainQueue();
    EXPECT_EQ(log.count(LKLibrary::DidMergeChangesNotification), 1);
}

TEST_F(LibraryLoad, AStoreThatCannotBeOpenedFailsWith603NamingTheFileAndKeepsItsBytes)
{
    QDir().mkpath(rootPath);
    const QString data = QDir(rootPath).filePath(LKLibrary::DataFileName);
    // The bytes are fixed by the formula, so every run sees the same file: the first is 13 and the
    // second (7919 + 13) % 251 = 151. The file must not be left empty, because SQLite opens a file
    // of zero length as a new database.
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    {
        // The inner scope closes the file, so the noise is fully written before the library opens
        // it.
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(noise);
    }
    library = makeLibrary();
    ASSERT_TRUE(library);
    NotificationLog log(environment->notificationCenter(), {LKLibrary::DidFinishLoadingNotification});
    std::shared_ptr<LoadResult> result = load(*library);
    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error.domain(), LKLibrary::ErrorDomain);
    EXPECT_EQ(result->error.code(), LKLibrary::StoreNotAddedError);
    EXPECT_TRUE(result->error.localizedDescription().contains(data)) << result->error.toString().toStdString();
    // One sentence of ours with what to do; SQLite's own words stay in the
    // underlying error, for the log.
    EXPECT_TRUE(result->error.localizedDescription().contains(QStringLiteral("damaged or is not a Larkspan library")))
        << result->error.localizedDescription().toStdString();
    EXPECT_FALSE(result->error.localizedDescription().contains(QStringLiteral("database"), Qt::CaseInsensitive));
    EXPECT_FALSE(result->error.recoverySuggestion().isEmpty());
    // The cause travels with the error, so the alert does not work it out again.
    EXPECT_EQ(result->error.userInfoValue(StoreFileErrors::ProblemKey).toString(), StoreFileErrors::NotAStore);
    EXPECT_EQ(result->error.userInfoValue(StoreFileErrors::PathKey).toString(), data);
    ASSERT_NE(result->error.underlyingError(), nullptr);
    EXPECT_EQ(contentsOf(data), noise);
    EXPECT_TRUE(library->isLoaded()) << "a failed load leaves the library idle";
    EXPECT_EQ(library->diskStore(), nullptr);
    EXPECT_EQ(log.count(LKLibrary::DidFinishLoadingNotification), 0);
    EXPECT_EQ(library->loadErrorCount(), 0) << "local mode gives up at once";
}

TEST_F(LibraryLoad, ALibraryANewerProgramWroteIsRefusedAndLeftAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    insert<LKTag>()->setLabel(QStringLiteral("written by a newer program"));
    library->saveAndSync(false);
    // The library has to let go of the file, and its queued work has to run, before the test edits
    // the data through its own SQLite connection.
    library.reset();
    runMainQueue();
    const QString data = QDir(rootPath).filePath(LKLibrary::DataFileName);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(data).constData(), &db), SQLITE_OK);
    // The first statement writes its row whether or not the key exists. The second changes a row
    // only if there is one and otherwise succeeds without effect. The value 999 only has to be
    // higher than the version the program knows.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelVersionOrder', 999);"
                           "UPDATE _metadata SET value = '999' WHERE key = 'modelVersion'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Read after the connection is closed, so the reference contains the edit and any later
    // difference comes from the refused load.
    const QByteArray before = contentsOf(data);

    library = makeLibrary();
    std::shared_ptr<LoadResult> result = load(*library);
    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error.code(), LKLibrary::StoreNotAddedError);
    ASSERT_NE(result->error.underlyingError(), nullptr);
    EXPECT_EQ(result->error.underlyingError()->code(), ManagedObjectContext::PersistentStoreIncompatibleVersionError);
    EXPECT_TRUE(result->error.localizedDescription().contains(QStringLiteral("newer version of Larkspan")))
        << result->error.toString().toStdString();
    EXPECT_EQ(result->error.userInfoValue(StoreFileErrors::ProblemKey).toString(), StoreFileErrors::NewerVersion);
    EXPECT_EQ(contentsOf(data), before) << "nothing migrated, nothing lost";
}

TEST_F(LibraryLoad, SaveBeforeTheFirstLoadDoesNothingAndKeepsTheHandler)
{
    library = makeLibrary();
    int handled = 0;
    // There is no context yet, so nothing is saved and the block is kept. Neither this call, the
    // plain save after it nor the load may run it; the first save that finds a context does, once.
    library->saveAndSyncWithCompletionBlock([&] { ++handled; });
    library->saveAndSync(true);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(library->managedObjectContext(), nullptr);
    library->loadWithCloudStorageAllowed(false, [](bool, const Error &) {});
    EXPECT_EQ(handled, 0) << "the load's own save finds no context yet";
    library->saveAndSync(false);
    EXPECT_EQ(handled, 1) << "the first save after the load calls the pending handler";
}

// The store moves a file of the library's external data that no row names
// aside when it opens; the person is told once where it went: after the
// load has answered, not while another modal dialog is up, and not again
// by a later load.
TEST_F(LibraryLoad, FilesNoRowNamesAreReportedOnceWithTheirFolder)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    // The stray file is planted while no store is open, because the folder is examined when a
    // store opens.
    library.reset();
    runMainQueue();
    const QString data = QDir(rootPath).filePath(QStringLiteral(".Data_SUPPORT/_EXTERNAL_DATA"));
    const QString name = QStringLiteral("0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6");
    ASSERT_TRUE(QDir().mkpath(data));
    {
        QFile orphan(QDir(data).filePath(name));
        ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
        ASSERT_EQ(orphan.write(QByteArray(3000, 'o')), 3000);
    }
    // Alerts from the first open are dropped, so the counts below belong to the second one.
    alerts.alerts.clear();

    library = makeLibrary();
    std::shared_ptr<LoadResult> result = load(*library);
    ASSERT_TRUE(result->success) << result->error.toString().toStdString();
    const QString kept = QDir(rootPath).filePath(SqliteStore::UnreferencedFilesFolderName);
    EXPECT_EQ(contentsOf(QDir(kept).filePath(name)), QByteArray(3000, 'o')) << "moved whole, not deleted";
    EXPECT_TRUE(alerts.alerts.isEmpty()) << "never inside the load";

    // The alert is already waiting when the modal state begins. Running the due work must leave it
    // waiting, and running it again after leaveModal must show it.
    environment->scheduler().enterModal();
    advance(0);
    EXPECT_TRUE(alerts.alerts.isEmpty()) << "waits while a modal dialog is up";
    environment->scheduler().leaveModal();
    advance(0);
    // Fatal on purpose, since the next lines read the first alert.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts[0].contains(QDir::toNativeSeparators(kept))) << alerts.alerts[0].toStdString();
    EXPECT_TRUE(alerts.alerts[0].contains(QStringLiteral("1 file"))) << alerts.alerts[0].toStdString();

    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    advance(0);
    EXPECT_EQ(alerts.alerts.size(), 1) << "a later open moves nothing and says nothing";
}

} // namespace
} // namespace lk::librarytest
