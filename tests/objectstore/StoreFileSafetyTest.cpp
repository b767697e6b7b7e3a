// Opening a store never turns a file into something it was not: damaged,
// gutted and foreign files, and files a newer version of the program
// wrote, are refused with an error naming the file and left byte for byte
// as they were; only a path where nothing exists gets a new store.

#include "HostileStoreFiles.h"

#include "objectstore/ManagedObject.h"
#include "foundation/Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace lk;
using namespace lk::test;

namespace {

class StoreFileSafety : public ::testing::Test
{
protected:
    PersistentStore *open(const QString &path, Error *error, bool readOnly = false,
                          std::shared_ptr<const ManagedObjectModel> model = testModel())
    {
        coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
        SqliteStoreOptions options;
        options.readOnly = readOnly;
        options.externalDataThreshold = 1000;
        return coordinator->addSqliteStore(path, options, error);
    }

    // Every file of the folder and below, with its hash.
    QMap<QString, QByteArray> folderState() const
    {
        QMap<QString, QByteArray> state;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            state.insert(QDir(dir.path()).relativeFilePath(file), fileHash(file));
        }
        return state;
    }

    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
};

} // namespace

TEST_F(StoreFileSafety, HostileFilesAreRefusedByNameAndLeftByteForByte)
{
    for (const HostileStoreFile &hostile : hostileStoreFiles()) {
        SCOPED_TRACE(hostile.name);
        QTemporaryDir folder(dir.filePath(QStringLiteral("case-XXXXXX")));
        const QString path = folder.filePath(QStringLiteral("Library.sqlite"));
        writeWholeStore(path, env.get());
        ASSERT_TRUE(hostile.make(path));
        const QMap<QString, QByteArray> before = folderState();

        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(readOnly ? "read-only" : "read-write");
            Error error;
            EXPECT_EQ(open(path, &error, readOnly), nullptr);
            EXPECT_EQ(error.code(), hostile.code) << error.toString().toStdString();
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(hostile.words)))
                << error.toString().toStdString();
            EXPECT_TRUE(error.localizedDescription().contains(path)) << error.toString().toStdString();
            coordinator.reset();
        }
        EXPECT_EQ(folderState(), before);
    }
}

TEST_F(StoreFileSafety, OnlyAPathWhereNothingIsGetsANewStore)
{
    // A link that leads nowhere: neither the link nor its target becomes a store.
    const QString target = dir.filePath(QStringLiteral("elsewhere.sqlite"));
    const QString link = dir.filePath(QStringLiteral("Linked.sqlite"));
    ASSERT_TRUE(QFile::link(target, link));
    Error error;
    EXPECT_EQ(open(link, &error), nullptr);
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
    EXPECT_FALSE(QFile::exists(target));

    // A folder where the store should be.
    const QString folder = dir.filePath(QStringLiteral("Folder.sqlite"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(open(folder, &error), nullptr);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Nothing there: a whole store, and nothing else left beside it.
    QTemporaryDir fresh(dir.filePath(QStringLiteral("fresh-XXXXXX")));
    const QString path = fresh.filePath(QStringLiteral("New.sqlite"));
    ASSERT_NE(open(path, &error), nullptr) << error.toString().toStdString();
    coordinator.reset();
    EXPECT_EQ(QDir(fresh.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("New.sqlite")});
    ASSERT_NE(open(path, &error, true), nullptr) << error.toString().toStdString();
    const QVariantMap metadata = coordinator->firstPersistentStore()->metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("modelVersion")).toString(), testModel()->versionIdentifier());
    EXPECT_EQ(metadata.value(QStringLiteral("modelVersionOrder")).toLongLong(), testModel()->versionOrder());
}

// An older store still moves forward, and then records this version's order.
TEST_F(StoreFileSafety, AnOlderStoreMigratesAndRecordsTheNewOrder)
{
    const QString path = dir.filePath(QStringLiteral("Old.sqlite"));
    writeWholeStore(path, env.get());
    ASSERT_TRUE(runSql(path, "UPDATE _metadata SET value = '6' WHERE key = 'modelVersion';"
                             "DELETE FROM _metadata WHERE key = 'modelVersionOrder';"
                             "CREATE TABLE Retired (_pk INTEGER PRIMARY KEY, _ent INTEGER, _ver INTEGER);"
                             "INSERT INTO _entities (id, name) VALUES (80, 'Retired');"));
    Error error;
    ASSERT_NE(open(path, &error), nullptr) << error.toString().toStdString();
    ManagedObjectContext context(coordinator, env.get());
    EXPECT_EQ(context.executeFetchRequest(FetchRequest(key("Note"))).size(), 3);
    const QVariantMap metadata = coordinator->firstPersistentStore()->metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("modelVersion")).toString(), key("7"));
    EXPECT_EQ(metadata.value(QStringLiteral("modelVersionOrder")).toLongLong(), 7);
}

// A damaged row below the ones an open looks at (an entity code that names
// nothing, a key below 1, a reference to one) fails the fetch instead of
// vanishing from the library or passing for an unsaved object.
TEST_F(StoreFileSafety, ADamagedRowFailsTheFetch)
{
    struct Case
    {
        const char *name;
        const char *sql;
        const char *entity;
        const char *sortKey; // a number, so that the store may sort the keys itself
        const char *words;
    };
    const Case cases[] = {
        {"unknown entity code",
         "UPDATE Note SET _ent = 99 WHERE _pk = (SELECT _pk FROM Note ORDER BY _pk LIMIT 1 OFFSET 1)", "Note",
         "medium", "entity code 99"},
        {"key below 1", "UPDATE Note SET _pk = -1 WHERE _pk = (SELECT _pk FROM Note ORDER BY _pk LIMIT 1 OFFSET 1)",
         "Note", "medium", "with the key -1"},
        {"reference below 1", "UPDATE Facet SET note = -3 WHERE _pk = (SELECT _pk FROM Facet ORDER BY _pk LIMIT 1 OFFSET 1)",
         "Facet", "orderIndex", "refers to the key -3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder(dir.filePath(QStringLiteral("case-XXXXXX")));
        const QString path = folder.filePath(QStringLiteral("Library.sqlite"));
        writeWholeStore(path, env.get());
        ASSERT_TRUE(runSql(path, c.sql));
        Error error;
        ASSERT_NE(open(path, &error), nullptr) << error.toString().toStdString();
        ManagedObjectContext context(coordinator, env.get());
        const QList<FetchRequest> requests{
            FetchRequest(key(c.entity)),
            FetchRequest(key(c.entity), nullptr, {SortDescriptor(key(c.sortKey), true)}),
            FetchRequest(key(c.entity), Predicate::withFormat(key("SELF != nil"))),
        };
        for (const FetchRequest &request : requests) {
            error = Error();
            EXPECT_TRUE(context.executeFetchRequest(request, &error).isEmpty());
            EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.words)))
                << error.toString().toStdString();
        }
    }
}

// Files of external data that no row names (a save that never committed)
// are removed at open and counted in the log; nothing else in the folder
// is touched, and a link is removed without touching what it leads to.
TEST_F(StoreFileSafety, OrphanedExternalDataIsSweptAtOpen)
{
    const QString path = dir.filePath(QStringLiteral("Library.sqlite"));
    writeWholeStore(path, env.get());
    const QString data = dir.filePath(QStringLiteral(".Library_SUPPORT/_EXTERNAL_DATA"));
    const QStringList named = QDir(data).entryList(QDir::Files);
    ASSERT_EQ(named.size(), 3);
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    ASSERT_TRUE(writeBytes(outside, "not ours"));
    const QStringList orphans{QStringLiteral("0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6"),
                              QStringLiteral("0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F7.Ab12Cd"),
                              QStringLiteral(".0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F8-4242-0000000000000001.partial")};
    for (const QString &name : orphans)
        ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + name, QByteArray(3000, 'o')));
    const QString orphanLink = QStringLiteral("1F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6");
    ASSERT_TRUE(QFile::link(outside, data + QLatin1Char('/') + orphanLink));
    const QStringList foreign{QStringLiteral("readme.txt"), QStringLiteral("0f2d5a8c-1b3e-4c6d-9e7f-a1b2c3d4e5f6")};
    for (const QString &name : foreign)
        ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + name, "someone else's"));

    SystemLogCapture log;
    Error error;
    ASSERT_NE(open(path, &error), nullptr) << error.toString().toStdString();
    QStringList left = QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    QStringList expected = named + foreign;
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(log.contains(QStringLiteral("Removed 4 orphaned external data file(s) from %1").arg(data)))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // Every picture is still there; a second open finds nothing to remove.
    ManagedObjectContext context(coordinator, env.get());
    for (ManagedObject *note : context.executeFetchRequest(FetchRequest(key("Note"))))
        EXPECT_EQ(note->valueForKey(key("picture")).toByteArray().size(), 2000);
    coordinator.reset();
    log.clear();
    ASSERT_NE(open(path, &error), nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
}
