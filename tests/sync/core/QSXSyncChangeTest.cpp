/*
 * Checks how sync change records hold their payloads and how change sets are looked up. Large byte
 * arrays given to a record are moved into files by the environment's QSXSyncChangeDataFolder, and
 * the record hands back mapped data equal to the original. The tests watch this through the value
 * read from the record, the folder's own account of its mappings, and the files on disk. The
 * record tests use a store opened in SetUp, while the change set test builds in-memory stores of
 * its own.
 */
#include "sync/core/QSXSyncChange.h"

#include "support/library/TestLibrary.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/QSCoreDataFactory.h"
#include "sync/core/QSXSyncChangeDataFolder.h"
#include "sync/core/QSXSyncChangeSet.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lk {
namespace {

// Records in a store of the sync-change model on disk.
class QSXSyncChangeTest : public ::testing::Test, public test::TestLibrary
{
protected:
    void SetUp() override
    {
        auto changesModel = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/QSXSyncChange.json"));
        ASSERT_TRUE(changesModel);
        storePath = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("changes.syncchg"));
        ASSERT_NO_FATAL_FAILURE(open({.stores = Stores::Sqlite, .model = changesModel}));
    }

    QSXSyncChangeDataFolder &folder() { return syncEnvironment->syncChangeDataFolder(); }
    // Lists what is on disk now; a folder that does not exist yet gives an empty list.
    QStringList spillFiles() { return QDir(folder().path()).entryList(QDir::Files); }
    QSXSyncChange *change(int type = QSXSyncChange::AttributeChange)
    {
        return QSXSyncChange::syncChangeOfType(type, *context);
    }
};

TEST_F(QSXSyncChangeTest, NewRecordsAreStampedWithTheirType)
{
    QSXSyncChange *record = change(QSXSyncChange::DeletionChange);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->changeType(), 10);
    // Exact equality needs the virtual clock to stand still between the stamp and this read.
    EXPECT_EQ(record->localTimeStamp(), environment->clock().now());
    EXPECT_EQ(record->shortDescription(), QStringLiteral("Deletion "));
    EXPECT_TRUE(record->description().contains(QStringLiteral("\nCHANGED ATTRIBUTES\n")));
}

TEST_F(QSXSyncChangeTest, DataAboveTenThousandBytesIsHeldAsAMappedFileInThePrivateTemporaryFolder)
{
    EXPECT_EQ(folder().path(),
              environment->paths().temporaryDirectory() + QStringLiteral("/QSXSyncChangeData"));
    // The two sizes sit on either side of the limit: 10000 bytes stay in memory and 10001 bytes go
    // to a file.
    const QByteArray limit(10000, 'a');
    const QByteArray above(10001, 'b');
    QSXSyncChange *inline_ = change();
    inline_->setChangedAttributes(limit);
    EXPECT_FALSE(folder().isMapped(inline_->changedAttributes().toByteArray()));
    EXPECT_EQ(folder().mappingCount(), 0);

    QSXSyncChange *spilled = change();
    spilled->setChangedAttributes(above);
    const QByteArray held = spilled->changedAttributes().toByteArray();
    EXPECT_EQ(held, above);
    EXPECT_TRUE(folder().isMapped(held));
    ASSERT_EQ(spillFiles().size(), 1);
    QFile file(QDir(folder().path()).filePath(spillFiles().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), above);
    // Masks the mode down to the read bits of group and others; zero means that neither may list
    // the folder.
    EXPECT_EQ(QFile::permissions(folder().path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(QSXSyncChangeTest, ADictionarySpillsOnlyItsLargeTopLevelValues)
{
    // At 20000 bytes this is over the limit wherever it appears, so the different treatment of
    // "big" and "nested" below comes from depth alone.
    const QByteArray big(20000, 'c');
    const QByteArray small(10, 'd');
    const QVariantMap nested{{QStringLiteral("inner"), big}};
    QSXSyncChange *record = change(QSXSyncChange::InsertionChange);
    record->setChangedAttributes(QVariantMap{{QStringLiteral("big"), big},
                                             {QStringLiteral("small"), small},
                                             {QStringLiteral("title"), QStringLiteral("T")},
                                             {QStringLiteral("nested"), nested}});
    const QVariantMap held = record->changedAttributes().toMap();
    EXPECT_TRUE(folder().isMapped(held.value(QStringLiteral("big")).toByteArray()));
    EXPECT_EQ(held.value(QStringLiteral("big")).toByteArray(), big);
    EXPECT_FALSE(folder().isMapped(held.value(QStringLiteral("small")).toByteArray()));
    EXPECT_EQ(held.value(QStringLiteral("title")), QVariant(QStringLiteral("T")));
    EXPECT_FALSE(folder().isMapped(
        held.value(QStringLiteral("nested")).toMap().value(QStringLiteral("inner")).toByteArray()));
    // One file for four entries: "big" is spilled, "small" has 10 bytes, "title" is a string and
    // "inner" lies one level down.
    EXPECT_EQ(spillFiles().size(), 1);
}

TEST_F(QSXSyncChangeTest, ALargeValueIsSpilledOncePerRecordNotAtEveryRead)
{
    const QByteArray big(15000, 'e');
    QSXSyncChange *record = change(QSXSyncChange::InsertionChange);
    record->setChangedAttributes(QVariantMap{{QStringLiteral("data"), big}});
    // Neither setting the other payload nor the three reads that follow may spill "data" again, so
    // the count stays at 1.
    record->setChangedRelationships(QStringLiteral("kept"));
    for (int i = 0; i < 3; ++i)
        record->changedAttributes();
    EXPECT_EQ(spillFiles().size(), 1);
    Error error;
    ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();

    // Read back from the store: spilled at the first read only.
    ManagedObjectContext reader(coordinator, environment.get());
    // The reader is a second context on the same coordinator, so it builds its own object from the
    // saved row and does not share the mapping held by the first record.
    const QList<ManagedObject *> fetched =
        reader.executeFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")));
    ASSERT_EQ(fetched.size(), 1);
    auto *stored = dynamic_cast<QSXSyncChange *>(fetched.first());
    ASSERT_NE(stored, nullptr);
    for (int i = 0; i < 3; ++i) {
        const QVariantMap value = stored->changedAttributes().toMap();
        EXPECT_EQ(value.value(QStringLiteral("data")).toByteArray(), big);
        EXPECT_TRUE(folder().isMapped(value.value(QStringLiteral("data")).toByteArray()));
    }
    // One file comes from the setter on the original record and one from the first read of the
    // fetched record; spilling at each of the three reads would give 4.
    EXPECT_EQ(spillFiles().size(), 2);
    EXPECT_EQ(stored->changedRelationships(), QVariant(QStringLiteral("kept")));
}

TEST_F(QSXSyncChangeTest, AnEarlierRunsSpillFilesAreRemovedAtTheFirstSpill)
{
    const QString path = environment->paths().temporaryDirectory() + QStringLiteral("/QSXSyncChangeData");
    ASSERT_TRUE(QDir().mkpath(path));
    QFile stale(path + QStringLiteral("/stale"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // A folder with a subfolder, so removing it has to be recursive; a plain rmdir would fail on
    // it.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".old/older")));

    change()->setChangedAttributes(QByteArray(10001, 'f'));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/stale")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".old")));
    EXPECT_EQ(spillFiles().size(), 1);
}

TEST_F(QSXSyncChangeTest, AFolderThatCannotBeUsedKeepsTheDataInMemory)
{
    QSXSyncChangeDataFolder unusable(QString{});
    const QByteArray big(10001, 'g');
    // On failure the caller gets equal bytes back, unmapped, so no data is lost.
    const QByteArray kept = unusable.mappedData(big, QStringLiteral("name"));
    EXPECT_EQ(kept, big);
    EXPECT_FALSE(unusable.isMapped(kept));
    // A name that would lead out of the folder is refused in the same way: the bytes come back and
    // no mapping is added.
    EXPECT_EQ(folder().mappedData(big, QStringLiteral("../escape")), big); // not a plain name
    EXPECT_EQ(folder().mappingCount(), 0);
}

TEST(QSXSyncChangeSetTest, RecordsAreFoundByIdentifier)
{
    auto environment = Environment::makeVirtual();
    QSCoreDataFactory factory(QStringLiteral("QSXSyncChangeSet"), environment.get());
    factory.setPersistentStoreType(QSCoreDataFactory::InMemoryStoreType);
    std::shared_ptr<ManagedObjectContext> context = factory.managedObjectContext();
    ASSERT_TRUE(context);
    const QDateTime created = environment->clock().now();
    QSXSyncChangeSet *set = QSXSyncChangeSet::syncChangeSetWithIdentifier(
        QStringLiteral("S1"), QStringLiteral("C1"), created, *context);
    ASSERT_NE(set, nullptr);
    // The entity's name has one S fewer than the class name; a lookup by entity name needs this
    // spelling.
    EXPECT_EQ(set->entity()->name(), QStringLiteral("QSXyncChangeSet"));
    EXPECT_EQ(set->fileName(), QStringLiteral("S1.syncchg"));
    EXPECT_EQ(set->clientIdentifier(), QStringLiteral("C1"));
    EXPECT_EQ(set->creationDate(), created);
    EXPECT_FALSE(set->localDateOfApplication().isValid());
    // The set has not been saved, so the lookup has to find pending inserts too, and it returns
    // the same object rather than a second one.
    EXPECT_EQ(QSXSyncChangeSet::changeSetWithIdentifier(QStringLiteral("S1"), *context), set);
    EXPECT_TRUE(QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(QStringLiteral("S1"), *context));
    EXPECT_FALSE(QSXSyncChangeSet::hasSyncChangeSetWithIdentifer(QStringLiteral("S2"), *context));
    // A store of another model has no change sets.
    QSCoreDataFactory other(QStringLiteral("QSXSyncChange"), environment.get());
    other.setPersistentStoreType(QSCoreDataFactory::InMemoryStoreType);
    EXPECT_EQ(QSXSyncChangeSet::changeSetWithIdentifier(QStringLiteral("S1"), *other.managedObjectContext()),
              nullptr);
}

} // namespace
} // namespace lk
