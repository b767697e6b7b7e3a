// Opening a store never turns a file into something it was not: damaged,
// gutted and foreign files, and files a newer version of the program
// wrote, are refused with an error naming the file and left byte for byte
// as they were; only a path where nothing exists gets a new store.

#include "HostileStoreFiles.h"

#include "objectstore/ManagedObject.h"
#include "foundation/Logging.h"
#include "objectstore/StoreFileErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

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
            EXPECT_EQ(error.userInfoValue(StoreFileErrors::PathKey).toString(), path);
            EXPECT_EQ(error.userInfoValue(StoreFileErrors::ProblemKey).toString(), hostile.problem);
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

namespace {

// The store's own files of external data with their hashes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, fileHash(folder + QLatin1Char('/') + name));
    return files;
}


} // namespace

// A file of external data that no row names may be just what a damaged row
// meant, so no open deletes it: a read-only open leaves it, a read-write
// open moves it into "Unreferenced Files" beside the store, whole, and
// says so once. Files not named as the store names them stay untouched,
// and a link is moved as the link, never followed.
TEST_F(StoreFileSafety, FilesNoRowNamesAreKeptAsideAndReportedOnce)
{
    struct Case
    {
        const char *name;
        const char *sql;   // the damage done to the rows
        int unnamed;       // how many of the three pictures no row names after it
        bool planted;      // files of our naming no save ever listed, and others
    };
    const Case cases[] = {
        {"one character of a name changed",
         "UPDATE Note SET picture = 'X' || substr(picture, 2) WHERE _pk = (SELECT MIN(_pk) FROM Note)", 1, false},
        {"every name garbled", "UPDATE Note SET picture = 'garbled ' || _pk", 3, false},
        {"planted files", "SELECT 1", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder(dir.filePath(QStringLiteral("case-XXXXXX")));
        const QString path = folder.filePath(QStringLiteral("Library.sqlite"));
        const QString data = folder.filePath(QStringLiteral(".Library_SUPPORT/_EXTERNAL_DATA"));
        const QString kept = folder.filePath(SqliteStore::UnreferencedFilesFolderName);
        writeWholeStore(path, env.get());
        const QMap<QString, QByteArray> pictures = filesIn(data);
        ASSERT_EQ(pictures.size(), 3);
        ASSERT_TRUE(runSql(path, c.sql));
        QMap<QString, QByteArray> unlisted;
        const QString outside = folder.filePath(QStringLiteral("outside.txt"));
        const QStringList foreign{QStringLiteral("readme.txt"), QStringLiteral("0f2d5a8c-1b3e-4c6d-9e7f-a1b2c3d4e5f6")};
        if (c.planted) {
            ASSERT_TRUE(writeBytes(outside, "not ours"));
            for (const QString &name : {QStringLiteral("0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6"),
                                        QStringLiteral("0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F7.Ab12Cd"),
                                        QStringLiteral(".0F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F8-4242-0000000000000001.partial")})
                ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + name, QByteArray(3000, 'o')));
            ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("/1F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6")));
            for (const QString &name : foreign)
                ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + name, "someone else's"));
            unlisted = filesIn(data);
            for (const QString &name : pictures.keys() + foreign)
                unlisted.remove(name);
        } else {
            unlisted = pictures;
            for (const QString &name : namedPictures(path))
                unlisted.remove(name);
            ASSERT_EQ(unlisted.size(), c.unnamed);
        }
        const QMap<QString, QByteArray> before = filesIn(data);

        Error error;
        ASSERT_NE(open(path, &error, true), nullptr) << error.toString().toStdString();
        coordinator.reset();
        EXPECT_EQ(filesIn(data), before) << "a read-only open changed nothing";
        EXPECT_FALSE(QFileInfo::exists(kept));

        SystemLogCapture log;
        auto *store = static_cast<SqliteStore *>(open(path, &error));
        ASSERT_NE(store, nullptr) << error.toString().toStdString();
        EXPECT_EQ(store->unreferencedFilesMoved(), unlisted.size());
        EXPECT_EQ(store->unreferencedFilesFolder(), kept);
        // Nothing lost: what left the folder is in the other, byte for byte.
        QMap<QString, QByteArray> after = filesIn(data);
        after.insert(filesIn(kept));
        EXPECT_EQ(after, before);
        EXPECT_EQ(filesIn(kept), unlisted);
        const QString told = QStringLiteral("Moved %1 external data file(s) of %2 that no row names to %3")
                                 .arg(unlisted.size())
                                 .arg(path, kept);
        EXPECT_EQ(log.lines().count(told), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        if (c.planted) {
            EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/1F2D5A8C-1B3E-4C6D-9E7F-A1B2C3D4E5F6")).isSymLink());
            EXPECT_TRUE(QFile::exists(outside));
        }

        // A row whose name leads nowhere reads as no picture; the others
        // read whole.
        ManagedObjectContext context(coordinator, env.get());
        int pictured = 0;
        for (ManagedObject *note : context.executeFetchRequest(FetchRequest(key("Note")))) {
            const QByteArray picture = note->valueForKey(key("picture")).toByteArray();
            EXPECT_TRUE(picture.isEmpty() || picture.size() == 2000);
            pictured += !picture.isEmpty();
        }
        EXPECT_EQ(pictured, 3 - c.unnamed);

        // Told once: the next open finds nothing to move.
        coordinator.reset();
        log.clear();
        store = static_cast<SqliteStore *>(open(path, &error));
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->unreferencedFilesMoved(), 0);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        coordinator.reset();
    }
}

// A save cut short left its list of files: the next open removes what it
// lists that no row names (and the temporaries they were written under),
// keeps what a row does name (the save committed before it could clear its
// list), moves aside what no list names, and never acts on a listed name
// that is not one of the store's own.
TEST_F(StoreFileSafety, ASaveCutShortLosesExactlyTheFilesItListed)
{
    const QString path = dir.filePath(QStringLiteral("Library.sqlite"));
    const QString data = dir.filePath(QStringLiteral(".Library_SUPPORT/_EXTERNAL_DATA"));
    writeWholeStore(path, env.get());
    const QStringList named = filesIn(data).keys();
    ASSERT_EQ(named.size(), 3);
    const QString placed = QStringLiteral("6A1E0B22-5C4D-4E3F-8A7B-9C0D1E2F3A4B");
    const QString half = QStringLiteral("7B2F1C33-6D5E-4F40-9B8C-0D1E2F3A4B5C");
    const QString unlisted = QStringLiteral("8C3A2D44-7E6F-4051-AC9D-1E2F3A4B5C6D");
    for (const QString &name : {placed, QLatin1Char('.') + half + QStringLiteral(".partial"), unlisted})
        ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + name, QByteArray(1500, 'n')));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("victim.txt")), "not the store's"));
    const QString journal = QStringLiteral(".save-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.journal");
    ASSERT_TRUE(writeBytes(data + QLatin1Char('/') + journal,
                           (QStringList{placed, half, named.first(), QStringLiteral("../../victim.txt"),
                                        QStringLiteral("9D4B3E55-8F70-4162-BDAE-2F3A4B5C6D7E")}
                                .join(QLatin1Char('\n')) +
                            QLatin1Char('\n'))
                               .toUtf8()));

    SystemLogCapture log;
    Error error;
    auto *store = static_cast<SqliteStore *>(open(path, &error));
    ASSERT_NE(store, nullptr) << error.toString().toStdString();
    EXPECT_EQ(filesIn(data).keys(), named);
    EXPECT_EQ(filesIn(store->unreferencedFilesFolder()).keys(), QStringList{unlisted});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("victim.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Removed 2 external data file(s) that an interrupted save left in %1").arg(data)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    ManagedObjectContext context(coordinator, env.get());
    for (ManagedObject *note : context.executeFetchRequest(FetchRequest(key("Note"))))
        EXPECT_EQ(note->valueForKey(key("picture")).toByteArray().size(), 2000);
}

namespace {

// Flips the bits of the page type of the last index's first page: the rows
// read whole, the file is damaged.
void damageAnIndexPage(const QString &path)
{
    qint64 pageSize = 0, page = 0;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT page_size FROM pragma_page_size), rootpage FROM sqlite_master "
                           "WHERE type = 'index' AND sql IS NOT NULL ORDER BY rootpage DESC LIMIT 1",
                       -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    pageSize = sqlite3_column_int64(stmt, 0);
    page = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    char type = 0;
    ASSERT_TRUE(file.getChar(&type));
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    ASSERT_TRUE(file.putChar(char(~type)));
}

} // namespace

// A store whose data pages are damaged (bits flipped on the disk, a bad
// copy) is refused for writing before anything is written, with an error
// that names the file, says it is damaged and points to the backups; a
// read-only open still reads what it can.
TEST_F(StoreFileSafety, ADamagedStoreIsRefusedForWritingButStillReads)
{
    const QString path = dir.filePath(QStringLiteral("Library.sqlite"));
    writeWholeStore(path, env.get());
    ASSERT_NO_FATAL_FAILURE(damageAnIndexPage(path));
    const QMap<QString, QByteArray> before = folderState();

    Error error;
    EXPECT_EQ(open(path, &error), nullptr);
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
    EXPECT_EQ(error.userInfoValue(StoreFileErrors::ProblemKey).toString(), StoreFileErrors::Damaged);
    EXPECT_EQ(error.userInfoValue(StoreFileErrors::PathKey).toString(), path);
    for (const QString &words : {path, QStringLiteral("is damaged"), QStringLiteral("dated backups")})
        EXPECT_TRUE(error.localizedDescription().contains(words)) << error.toString().toStdString();
    coordinator.reset();
    EXPECT_EQ(folderState(), before);
    // Refused again: the damage is no less for having been found once.
    EXPECT_EQ(open(path, &error), nullptr);
    coordinator.reset();

    ASSERT_NE(open(path, &error, true), nullptr) << error.toString().toStdString();
    ManagedObjectContext context(coordinator, env.get());
    EXPECT_EQ(context.executeFetchRequest(FetchRequest(key("Note"))).size(), 3);
    coordinator.reset();
    EXPECT_EQ(folderState(), before);
}

// The check costs a read of the whole file, so it runs only where damage
// may have come in since the last clean close: a file left exactly as that
// close recorded it opens without it (damage that came in without changing
// the file's size or time goes unseen until then), and the same file with
// a later modification time (a crash after writing, a copy put in its
// place) is checked.
TEST_F(StoreFileSafety, TheCheckRunsWhenTheFileChangedSinceTheLastCleanClose)
{
    const QString path = dir.filePath(QStringLiteral("Library.sqlite"));
    writeWholeStore(path, env.get());
    struct stat closed;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &closed), 0);
    ASSERT_NO_FATAL_FAILURE(damageAnIndexPage(path));
    const struct timespec times[2] = {closed.st_atim, closed.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    Error error;
    EXPECT_NE(open(path, &error), nullptr) << "as the clean close left it: not checked";
    coordinator.reset();
    // That open closed cleanly too; the file is now changed after it.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0), 0);
    EXPECT_EQ(open(path, &error), nullptr);
    EXPECT_EQ(error.userInfoValue(StoreFileErrors::ProblemKey).toString(), StoreFileErrors::Damaged);
}
