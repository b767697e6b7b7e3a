// Reads arbitrary bytes as a previous-version library (".larkspanlib", an
// SQLite file) and, the same bytes, as a previous-version archive (XML),
// through LKLarkspanOneStore: every entity's objects, each object by key,
// each medium's content. A file that is not such a store must be refused
// with error 100, or read until a ReadError ends it; nothing may crash,
// leak, or run past the store's budget.
//
// Seeds are made, not stored: with LARKSPAN_FUZZ_WRITE_SEEDS=<folder> the
// fuzzer writes a few small old libraries there (a plain one, one whose
// table is a view, one with a trigger) and exits.

#include "FuzzSupport.h"
#include "importexport/previousversion/LKLarkspanOneStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

using Store = lk::LKLarkspanOneStore;

QTemporaryDir &folder()
{
    return fuzz::scratchFolder("previous-version-fuzzer");
}

void writeSeed(const QString &path, const char *extraSql)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        std::abort();
    const char *sql =
        "PRAGMA page_size = 512;"
        "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX "
        "INTEGER);"
        "INSERT INTO Z_PRIMARYKEY VALUES (1, 'CollectionGroup', 0, 1), (2, 'ManualKnowledgeCollection', 0, "
        "1),"
        " (3, 'LearningSchedule', 0, 1), (4, 'KnowledgeItem', 0, 2), (5, 'Media', 0, 2),"
        " (6, 'AudioMedia', 5, 0), (7, 'ImageMedia', 5, 0);"
        "CREATE TABLE ZCOLLECTIONGROUP (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME "
        "VARCHAR,"
        " ZSYNCWITHTOUCHDEVICE INTEGER, ZCREATIONDATE TIMESTAMP, ZUNIQUEID VARCHAR, ZGROUP INTEGER);"
        "INSERT INTO ZCOLLECTIONGROUP VALUES (1, 1, 1, 'Languages', 1, 250000000.0, 'g1', NULL);"
        "CREATE TABLE ZMANUALKNOWLEDGECOLLECTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
        " ZNAME VARCHAR, ZSYNCWITHTOUCHDEVICE INTEGER, ZCREATIONDATE TIMESTAMP, ZUNIQUEID VARCHAR, ZGROUP "
        "INTEGER,"
        " ZOVERRIDESLEARNINGSCHEDULE INTEGER, ZLEARNINGSCHEDULE INTEGER, ZOVERRIDESREVERSIBILITY INTEGER,"
        " ZREVERSIBLE INTEGER);"
        "INSERT INTO ZMANUALKNOWLEDGECOLLECTION VALUES (1, 2, 1, 'Spanish', 0, 250000000.0, 'c1', 1, 1, 1, "
        "0, 0);"
        "CREATE TABLE ZLEARNINGSCHEDULE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZUNIQUEID "
        "VARCHAR);"
        "INSERT INTO ZLEARNINGSCHEDULE VALUES (1, 3, 1, 'WeeklySchedule');"
        "CREATE TABLE ZKNOWLEDGEITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCREATIONDATE"
        " TIMESTAMP, ZUNIQUEID VARCHAR, ZPROMPT VARCHAR, ZTEXTCONTENT VARCHAR, ZOVERRIDESREVERSIBILITY "
        "INTEGER,"
        " ZREVERSIBLE INTEGER, ZISTRASH INTEGER, ZLASTSCHEDULEDDATE TIMESTAMP, ZLASTVIEWEDDATE TIMESTAMP,"
        " ZNEXTDISPLAYDATE TIMESTAMP, ZKNOWLEDGECOLLECTION INTEGER, ZPROMPTAUDIOMEDIA INTEGER, ZAUDIOMEDIA "
        "INTEGER,"
        " ZPROMPTIMAGECONTENT INTEGER, ZIMAGECONTENT INTEGER);"
        "INSERT INTO ZKNOWLEDGEITEM VALUES (1, 4, 1, 250000000.0, 'i1', 'uno', 'one', 0, 0, 0, 260000000.0, "
        "NULL,"
        " 262592000.0, 1, NULL, 1, NULL, 2), (2, 4, 1, NULL, NULL, NULL, '<b>two</b>', 1, 1, 1, NULL, NULL, "
        "NULL,"
        " 1, NULL, NULL, NULL, NULL);"
        "CREATE TABLE ZMEDIA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTENTDATA BLOB,"
        " ZMIMETYPE VARCHAR);"
        "INSERT INTO ZMEDIA VALUES (1, 6, 1, x'62706c6973743030', 'audio/wav'), (2, 7, 1, x'00', NULL);";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK ||
        (extraSql && sqlite3_exec(db, extraSql, nullptr, nullptr, nullptr) != SQLITE_OK))
        std::abort();
    sqlite3_close(db);
}

void writeSeeds(const QString &target)
{
    QDir().mkpath(target);
    writeSeed(QDir(target).filePath(QStringLiteral("plain")), nullptr);
    writeSeed(QDir(target).filePath(QStringLiteral("view")),
              "ALTER TABLE ZKNOWLEDGEITEM RENAME TO ZOLD;"
              "CREATE VIEW ZKNOWLEDGEITEM AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)"
              " SELECT x AS Z_PK, 4 AS Z_ENT, 'p' AS ZPROMPT FROM n;");
    writeSeed(QDir(target).filePath(QStringLiteral("trigger")),
              "CREATE TRIGGER grow AFTER INSERT ON ZMEDIA BEGIN INSERT INTO ZMEDIA (Z_ENT) VALUES (6); END;");
}

void readEverything(Store &store)
{
    try {
        for (const Store::Entity entity :
             {Store::Entity::CollectionGroup, Store::Entity::ManualKnowledgeCollection,
              Store::Entity::LearningSchedule, Store::Entity::KnowledgeItem, Store::Entity::AudioMedia,
              Store::Entity::ImageMedia}) {
            const QList<Store::Object> objects = store.objects(entity);
            for (const Store::Object &object : objects) {
                (void)store.object(entity, object.key);
                for (auto it = object.values.cbegin(); it != object.values.cend(); ++it) {
                    (void)object.string(it.key());
                    (void)object.boolean(it.key());
                    (void)object.date(it.key());
                }
                if (entity == Store::Entity::AudioMedia || entity == Store::Entity::ImageMedia)
                    (void)store.contentData(entity, object.key);
            }
        }
    } catch (const Store::ReadError &) {
        // The reading ends here, as the importer's does.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return fuzz::initialize(argc, argv, folder().isValid(), writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir root(folder().path());
    const QString work = root.filePath(QStringLiteral("work"));
    QDir(work).removeRecursively();
    if (!root.mkpath(QStringLiteral("work")))
        std::abort();
    // A budget far below the real one, so that a costly file shows as a
    // slow run only when the budget fails to stop it.
    Store::Limits limits;
    limits.steps = 20'000'000;
    limits.memoryBytes = qint64(256) << 20;
    limits.valueBytes = qint64(16) << 20;
    for (const auto &[name, kind] : {std::pair{QStringLiteral("Input.larkspanlib"), Store::Kind::Library},
                                     std::pair{QStringLiteral("Input.larkspan"), Store::Kind::Archive}}) {
        const QString path = root.filePath(name);
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
                std::abort();
        }
        lk::Error error;
        std::unique_ptr<Store> store = Store::open(path, kind, work, &error, limits);
        if (!store) {
            if (error.code() != Store::UnreadableStoreError)
                std::abort();
            continue;
        }
        readEverything(*store);
    }
    return 0;
}
