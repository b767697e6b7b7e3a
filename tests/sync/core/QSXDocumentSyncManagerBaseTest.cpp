/*
 * Saves document objects and checks which change records end up in a separate file, also when the
 * save fails, the file refuses a record or cannot be written. A document context is tied to a
 * manager, which keeps a second context for the records; a save of the first brings about a save
 * of the second, and the tests read the file back through storedRecords. The later tests move the
 * pending file to a merge location and check that records are neither lost nor doubled, even while
 * another thread saves. A context is attached to a manager before its changes are recorded, and
 * either may be destroyed first.
 */
#include "support/sync/RecordingTestModel.h"

#include "foundation/Dates.h"
#include "foundation/Logging.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXUtilities.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace lk::recordingtest {
namespace {

const QString kNote = QStringLiteral("RecNote");
const QString kFolder = QStringLiteral("RecFolder");

using DocumentSyncManagerBaseTest = RecordingFixture;

TEST_F(DocumentSyncManagerBaseTest, SuccessfulSavesReachTheStoreFileAsTheyWereRecorded)
{
    auto *note = insert(kNote);
    note->setValue(QStringLiteral("Title"), QStringLiteral("title"));
    // The length is given because the data starts with a zero byte; without it the constructor
    // would stop there and the payload would be empty.
    note->setValue(QByteArray("\x00\x01\x02", 3), QStringLiteral("payload"));
    save();

    const QString path = manager->unsynchronizedSyncChangesStorePath();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("UnsynchronizedSyncChanges.syncchg"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(helper.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))); // rollback journal

    const QList<Record> stored = storedRecords();
    ASSERT_EQ(stored.size(), 3); // insertion, folder (empty), pinned (empty)
    // The record is searched for by type, so the test does not depend on the order in which the
    // store returns them.
    const auto insertion =
        std::find_if(stored.begin(), stored.end(), [](const Record &r) { return r.type == 1; });
    ASSERT_NE(insertion, stored.end());
    EXPECT_EQ(insertion->attributes.toMap(),
              (QVariantMap{{QStringLiteral("qsxSyncID"), note->qsxSyncID()},
                           {QStringLiteral("title"), QStringLiteral("Title")},
                           {QStringLiteral("payload"), QByteArray("\x00\x01\x02", 3)}}));
}

TEST_F(DocumentSyncManagerBaseTest, OneSyncChangesContextPerDocumentContext)
{
    QSXSynchronizedManagedObjectContext other(coordinator, environment.get());
    // A new context has no manager. Asking the manager for its sync changes context attaches it,
    // as the check after the two calls shows.
    EXPECT_EQ(other.documentSyncManager(), nullptr);
    ManagedObjectContext *first = manager->syncChangesMocForDocumentMoc(context.get());
    ManagedObjectContext *second = manager->syncChangesMocForDocumentMoc(&other);
    EXPECT_EQ(other.documentSyncManager(), manager.get());
    EXPECT_NE(first, second);
    // Asking again returns the context made the first time, so records already waiting in it are
    // not left behind.
    EXPECT_EQ(manager->syncChangesMocForDocumentMoc(&other), second);
    // The contexts are separate, but they share one coordinator and so write to the same store.
    EXPECT_EQ(first->persistentStoreCoordinator(), second->persistentStoreCoordinator());
}

TEST_F(DocumentSyncManagerBaseTest, AFailedSaveDropsItsRecordsAndTheRetryPublishesEachChangeOnce)
{
    auto *note = insert(kNote);
    auto *folder = insert(kFolder); // its mandatory name is missing: the save fails
    note->setToOne(QStringLiteral("folder"), folder);
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(manager->failedCount, 1);
    // The records made for the failed save are gone from the recording context. If they stayed,
    // the retry would add a second insertion for the same objects.
    EXPECT_TRUE(manager->syncChangesMocForDocumentMoc(context.get())->insertedObjects().isEmpty());

    folder->setValue(QStringLiteral("Inbox"), QStringLiteral("name"));
    save();
    const QList<Record> stored = storedRecords();
    int noteInsertions = 0, folderInsertions = 0;
    for (const Record &r : stored) {
        if (r.type == QSXSyncChange::InsertionChange) {
            // A comparison adds 1 when it holds and 0 otherwise, so one pass counts both entities.
            noteInsertions += r.entity == kNote;
            folderInsertions += r.entity == kFolder;
        }
    }
    EXPECT_EQ(noteInsertions, 1);
    EXPECT_EQ(folderInsertions, 1);
    EXPECT_EQ(stored.size(), 4); // two insertions, the note's folder and pinned
}

TEST_F(DocumentSyncManagerBaseTest, ARepairThatDeletesTheFailingObjectLeavesNoRecordOfIt)
{
    insert(kNote);
    auto *folder = insert(kFolder);
    Error error;
    EXPECT_FALSE(context->save(&error));
    // The folder was never saved, so deleting it cancels the insertion. Neither an insertion nor a
    // deletion of it may be recorded.
    context->deleteObject(folder);
    save();
    for (const Record &r : storedRecords())
        EXPECT_NE(r.entity, kFolder);
}

// Finds the insertion record of one object, or returns nullptr if there is none. The result points
// into the given list and must not outlive it; where a temporary list is passed below, the result
// is only compared with nullptr.
const Record *insertionOf(const QList<Record> &records, const QString &syncID)
{
    for (const Record &r : records)
        if (r.type == QSXSyncChange::InsertionChange && r.syncID == syncID)
            return &r;
    return nullptr;
}

TEST_F(DocumentSyncManagerBaseTest, ARecordTheStoreRefusesIsSetAsideAndTheOthersAreStored)
{
    // A date no property list holds: the insertion record of this note can
    // never be stored.
    auto *refused = insert(kNote);
    refused->setValue(QStringLiteral("Far"), QStringLiteral("title"));
    refused->setValue(QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("due"));
    auto *kept = insert(kNote);
    kept->setValue(QStringLiteral("Near"), QStringLiteral("title"));
    // Another extreme date, but one that can be stored. It shows that the refusal depends on the
    // value itself and not on its being far from today.
    kept->setValue(Dates::distantPast(), QStringLiteral("due"));

    SystemLogCapture log;
    Error error;
    // The save reports failure although the document's own data has been written. A caller has to
    // look at the error code to tell this from a save that wrote nothing.
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::SyncChangesContextSaveError))
        << error.toString().toStdString();
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_TRUE(error.underlyingError()->is(ManagedObjectContext::ErrorDomain,
                                            ManagedObjectContext::PersistentStoreSaveError));
    // The error carries the path of the side file, so that whoever handles it can find the record
    // that was left out.
    EXPECT_EQ(error.userInfoValue(QStringLiteral("NSFilePath")).toString(),
              manager->setAsideSyncChangesPath());
    EXPECT_FALSE(context->hasChanges()) << "the document's data is saved";

    QList<Record> stored = storedRecords();
    EXPECT_EQ(insertionOf(stored, refused->qsxSyncID()), nullptr);
    const Record *keptInsertion = insertionOf(stored, kept->qsxSyncID());
    ASSERT_NE(keptInsertion, nullptr);
    EXPECT_EQ(keptInsertion->attributes.toMap().value(QStringLiteral("due")), QVariant(Dates::distantPast()));
    // The refused note's other records (its empty folder and pin) are stored.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [&](const Record &r) { return r.syncID == refused->qsxSyncID(); }),
              2);

    QFile side(manager->setAsideSyncChangesPath());
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    const QString described = QString::fromUtf8(side.readAll());
    EXPECT_TRUE(described.contains(refused->qsxSyncID()));
    EXPECT_TRUE(described.contains(QStringLiteral("12000-01-01"))) << described.toStdString();
    const QStringList logged = log.lines();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const QString &line) { return line.contains(QStringLiteral("set aside")); }));

    // Nothing blocks later saves.
    kept->setValue(QStringLiteral("Nearer"), QStringLiteral("title"));
    save();
    // The one changed title adds one record, and the refused record does not come back with this
    // save.
    EXPECT_EQ(storedRecords().size(), stored.size() + 1);
}

TEST_F(DocumentSyncManagerBaseTest, RecordsAStoreCannotWriteNowWaitForTheNextSave)
{
    auto *first = insert(kNote);
    first->setValue(QStringLiteral("First"), QStringLiteral("title"));

    // A file-size limit makes the store's writes fail, whoever we run as.
    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    tiny.rlim_cur = 1;
    SystemLogCapture log;
    Error error;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later. An assertion that returned from here would leave the
    // limit and the ignored signal in force for the tests that follow.
    const bool savedOk = context->save(&error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_TRUE(error.is(QSXError::Domain, QSXError::SyncChangesContextSaveError))
        << error.toString().toStdString();
    // This tells the two failures apart: a path in the error means records were set aside, no path
    // means they are still waiting.
    EXPECT_FALSE(error.userInfoValue(QStringLiteral("NSFilePath")).isValid()) << "nothing was set aside";
    EXPECT_FALSE(context->hasChanges()) << "the document's data is saved";
    const QStringList logged = log.lines();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const QString &line) {
        return line.contains(QStringLiteral("stored with the next save"));
    }));
    EXPECT_EQ(insertionOf(storedRecords(), first->qsxSyncID()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(manager->setAsideSyncChangesPath()));

    auto *second = insert(kNote);
    second->setValue(QStringLiteral("Second"), QStringLiteral("title"));
    // One save writes both the records held back before and the new note's own. With three per
    // note, that makes the 6 counted below.
    save();
    const QList<Record> stored = storedRecords();
    EXPECT_NE(insertionOf(stored, first->qsxSyncID()), nullptr);
    EXPECT_NE(insertionOf(stored, second->qsxSyncID()), nullptr);
    EXPECT_EQ(stored.size(), 6); // per note: insertion, folder, pinned
}

TEST_F(DocumentSyncManagerBaseTest, ManagerAndContextsDetachWhenEitherGoes)
{
    auto extra = std::make_unique<QSXSynchronizedManagedObjectContext>(coordinator, environment.get());
    manager->addSyncChangesMocForDocumentMoc(extra.get());
    // Here the context goes before the manager; the next steps take the opposite order. Each side
    // has to clear the link held by the other, or a later call would use a destroyed object.
    extra.reset(); // the manager must not reach it later

    insert(kNote);
    manager.reset();
    EXPECT_EQ(context->documentSyncManager(), nullptr);
    Error error;
    EXPECT_TRUE(context->save(&error)); // records nothing, touches no manager

    // Re-attaching to another manager detaches from the previous one.
    auto a = std::make_unique<CapturingManager>(helper.path(), environment.get());
    auto b = std::make_unique<CapturingManager>(helper.path(), environment.get());
    context->setDocumentSyncManager(a.get());
    context->setDocumentSyncManager(b.get());
    // The context now belongs to b, so destroying a must leave that link alone.
    a.reset();
    EXPECT_EQ(context->documentSyncManager(), b.get());
    // The context goes before b, which then has no context left to detach from.
    context.reset();
    b.reset();
}

} // namespace
} // namespace lk::recordingtest

namespace lk::recordingtest {
namespace {

// A manager whose store file cannot be renamed when the test says so.
class RenameFailingManager : public CapturingManager
{
public:
    using CapturingManager::CapturingManager;
    // Off by default, so the class behaves like its base until a test switches it on.
    bool failRename = false;

protected:
    // Replaces the rename step of the hand-over. When told to fail, it returns before touching any
    // file and reports EXDEV, the error a rename gives across file systems, so the records must
    // still be at their old path afterwards.
    bool moveSyncChangesStore(const QString &from, const QString &to, Error *error) override
    {
        if (!failRename)
            return CapturingManager::moveSyncChangesStore(from, to, error);
        *error = QSXUtilities::fileSystemError(EXDEV, from);
        return false;
    }
};

class SyncChangesHandOver : public RecordingFixture
{
protected:
    // Runs one hand-over and checks its outcome against the expected one. The merge location is
    // returned, empty if none was given, and the error is kept in lastError for tests that expect
    // a failure.
    QString handOver(bool expectSuccess = true)
    {
        QString mergeLocation;
        Error error;
        EXPECT_EQ(
            manager->moveUnsynchronizedSyncChangesToMergeLocation(context.get(), &mergeLocation, &error),
            expectSuccess)
            << error.toString().toStdString();
        lastError = error;
        return mergeLocation;
    }
    // Saves at once, so the insertion is in the pending store before the next hand-over. The
    // returned sync id is what the tests use to find the record in a file.
    QString noteWithTitle(const QString &title)
    {
        auto *note = insert(kNote);
        note->setValue(title, QStringLiteral("title"));
        save();
        return note->qsxSyncID();
    }
    // Overwritten by each call of handOver, so it must be read before the next one.
    Error lastError;
};

TEST_F(SyncChangesHandOver, NoRecordsMoveNoFileAndGiveNoMergeLocation)
{
    // Having nothing to hand over counts as success. The empty location, not the result, tells the
    // caller that there is no file to merge.
    EXPECT_TRUE(handOver().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(manager->syncChangesBeingSynchronizedStorePath()));
}

TEST_F(SyncChangesHandOver, RecordsMoveAndLaterOnesWaitInAFreshStore)
{
    const QString first = noteWithTitle(QStringLiteral("first"));
    const QString being = manager->syncChangesBeingSynchronizedStorePath();
    EXPECT_EQ(handOver(), being);
    EXPECT_NE(insertionOf(storedRecords(being), first), nullptr);
    // After the move a new pending store already exists and is empty, so later saves have
    // somewhere to go.
    ASSERT_TRUE(QFileInfo::exists(manager->unsynchronizedSyncChangesStorePath()));
    EXPECT_TRUE(storedRecords().isEmpty());

    // A second request while the file is there keeps the newer records back.
    const QString second = noteWithTitle(QStringLiteral("second"));
    // The same path comes back because the first file has not been taken away yet. It keeps its
    // content, and the second note waits in the pending store for a later hand-over.
    EXPECT_EQ(handOver(), being);
    EXPECT_EQ(insertionOf(storedRecords(being), second), nullptr);
    EXPECT_NE(insertionOf(storedRecords(), second), nullptr);
}

TEST_F(SyncChangesHandOver, AFailedRenameLeavesTheRecordsWhereTheyWere)
{
    auto failing = std::make_unique<RenameFailingManager>(helper.path(), environment.get());
    failing->failRename = true;
    // The context is detached before its manager is replaced, since the assignment below destroys
    // the old manager. The context must then be added to the new one, or nothing would be
    // recorded.
    context->setDocumentSyncManager(nullptr);
    manager = std::move(failing);
    ASSERT_TRUE(manager->addSyncChangesMocForDocumentMoc(context.get()));
    const QString id = noteWithTitle(QStringLiteral("kept"));
    EXPECT_TRUE(handOver(false).isEmpty());
    EXPECT_TRUE(lastError.is(QSXError::Domain, QSXError::FileManagerError))
        << lastError.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(manager->syncChangesBeingSynchronizedStorePath()));
    EXPECT_NE(insertionOf(storedRecords(), id), nullptr);
    // Recording goes on into the reopened store.
    EXPECT_NE(insertionOf(storedRecords(), noteWithTitle(QStringLiteral("later"))), nullptr);
}

// Saves on a second thread while this one hands over again and again: every
// record lands in exactly one of the handed-over files or the pending store.
TEST_F(SyncChangesHandOver, SavesRacingTheHandOverLoseNothing)
{
    // The saver thread makes one insertion per save, so 60 ids are expected in the end, spread
    // over a number of files that depends on timing.
    constexpr int saves = 60;
    std::atomic<bool> done{false};
    QStringList ids;
    std::thread saver([&] {
        // The thread makes and uses its own document context. The two threads share the manager,
        // whose handling of concurrent calls is what is being tested.
        auto own = newContext(coordinator);
        manager->addSyncChangesMocForDocumentMoc(own.get());
        for (int i = 0; i < saves; ++i) {
            auto *note = static_cast<QSXSynchronizedManagedObject *>(own->insertNewObject(kNote));
            note->setValue(QStringLiteral("n%1").arg(i), QStringLiteral("title"));
            Error error;
            EXPECT_TRUE(own->save(&error)) << error.toString().toStdString();
            // The list has no lock. The main thread reads it only after the join, when the appends
            // are finished.
            ids.append(note->qsxSyncID());
        }
        own->setDocumentSyncManager(nullptr);
        // Set after the last save and the detaching, so the hand-over loop keeps running for as
        // long as records are being made.
        done = true;
    });
    QStringList handedOver;
    while (!done.load()) {
        QString mergeLocation;
        Error error;
        EXPECT_TRUE(
            manager->moveUnsynchronizedSyncChangesToMergeLocation(context.get(), &mergeLocation, &error));
        if (!mergeLocation.isEmpty()) {
            // The file is moved away so that the next hand-over can publish newer records; left in
            // place, it would be returned again. The list size numbers the copies: published-0,
            // published-1 and so on.
            const QString kept = helper.path() + QStringLiteral("/published-%1").arg(handedOver.size());
            ASSERT_TRUE(QFile::rename(mergeLocation, kept));
            handedOver.append(kept);
        }
    }
    saver.join();
    QHash<QString, int> seen;
    // Whatever was saved after the last hand-over is still in the pending store, so that file has
    // to be counted too.
    for (const QString &file : handedOver + QStringList{manager->unsynchronizedSyncChangesStorePath()}) {
        for (const Record &record : storedRecords(file)) {
            if (record.type == QSXSyncChange::InsertionChange)
                ++seen[record.syncID];
        }
    }
    ASSERT_EQ(ids.size(), saves);
    // A count of 0 would mean a lost record, and 2 one that is both in a handed-over file and
    // somewhere else. An id that was not found reads as 0.
    for (const QString &id : ids)
        EXPECT_EQ(seen.value(id), 1) << id.toStdString();
}

} // namespace
} // namespace lk::recordingtest
