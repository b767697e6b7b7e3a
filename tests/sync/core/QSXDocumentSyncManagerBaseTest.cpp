#include "RecordingTestModel.h"

#include <QFileInfo>

namespace lk::recordingtest {
namespace {

const QString kNote = QStringLiteral("RecNote");
const QString kFolder = QStringLiteral("RecFolder");

using DocumentSyncManagerBaseTest = RecordingFixture;

TEST_F(DocumentSyncManagerBaseTest, SuccessfulSavesReachTheStoreFileAsTheyWereRecorded)
{
    auto *note = insert(kNote);
    note->setValue(QStringLiteral("Title"), QStringLiteral("title"));
    note->setValue(QByteArray("\x00\x01\x02", 3), QStringLiteral("payload"));
    save();

    const QString path = manager->unsynchronizedSyncChangesStorePath();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("UnsynchronizedSyncChanges.syncchg"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(helper.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))); // rollback journal

    const QList<Record> stored = storedRecords();
    ASSERT_EQ(stored.size(), 3); // insertion, folder (empty), pinned (empty)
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
    EXPECT_EQ(other.documentSyncManager(), nullptr);
    ManagedObjectContext *first = manager->syncChangesMocForDocumentMoc(context.get());
    ManagedObjectContext *second = manager->syncChangesMocForDocumentMoc(&other);
    EXPECT_EQ(other.documentSyncManager(), manager.get());
    EXPECT_NE(first, second);
    EXPECT_EQ(manager->syncChangesMocForDocumentMoc(&other), second);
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
    EXPECT_TRUE(manager->syncChangesMocForDocumentMoc(context.get())->insertedObjects().isEmpty());

    folder->setValue(QStringLiteral("Inbox"), QStringLiteral("name"));
    save();
    const QList<Record> stored = storedRecords();
    int noteInsertions = 0, folderInsertions = 0;
    for (const Record &r : stored) {
        if (r.type == QSXSyncChange::InsertionChange) {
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
    context->deleteObject(folder);
    save();
    for (const Record &r : storedRecords())
        EXPECT_NE(r.entity, kFolder);
}

TEST_F(DocumentSyncManagerBaseTest, ManagerAndContextsDetachWhenEitherGoes)
{
    auto extra = std::make_unique<QSXSynchronizedManagedObjectContext>(coordinator, environment.get());
    manager->addSyncChangesMocForDocumentMoc(extra.get());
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
    a.reset();
    EXPECT_EQ(context->documentSyncManager(), b.get());
    context.reset();
    b.reset();
}

} // namespace
} // namespace lk::recordingtest
