// Two coordinators on one store file, each with its own SQLite connection:
// whatever one of them reads must leave no read transaction open behind it,
// or the other's commit waits for a lock that never comes ("database is
// locked"), or, with a write-ahead log, the reader stays on an old snapshot
// and never sees the other's rows.

#include "ObjectStoreFixture.h"

#include "objectstore/internal/SqliteStatementCache.h"

#include <QByteArray>

#include <sqlite3.h>

#include <functional>

using namespace lk;
using lk::test::key;

namespace {

// One way of reading a store. The numbers and strings its function expects are those that fill()
// saves, so the two have to change together.
struct ReadPath
{
    const char *name;
    // Reads through the reader's context from a note saved with two facets,
    // a tag, a text and a picture kept in a file.
    std::function<void(ManagedObjectContext &, PersistentStore &, const ObjectID &note)> read;
};

// The list is built on the first call and shared by later ones. Each entry checks what it read, so
// a path that quietly reads nothing fails here instead of passing the lock test for lack of a
// read.
const std::vector<ReadPath> &readPaths()
{
    static const std::vector<ReadPath> paths{
        {"fetch",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &) {
             EXPECT_EQ(c.executeFetchRequest(FetchRequest(key("Note"))).size(), 1);
         }},
        {"sorted fetch with a limit",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &) {
             // Both facets match and the limit lets one through, so this read ends with a matching
             // row left over.
             FetchRequest request(key("Facet"), nullptr, {SortDescriptor(key("orderIndex"), true)}, 1);
             EXPECT_EQ(c.executeFetchRequest(request).size(), 1);
         }},
        {"fetch with a predicate",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &) {
             // The facets have order indexes 0 and 1, so "orderIndex > 0" matches just the second.
             FetchRequest request(key("Facet"), Predicate::withFormat(key("orderIndex > 0")));
             EXPECT_EQ(c.executeFetchRequest(request).size(), 1);
         }},
        {"count", [](ManagedObjectContext &c, PersistentStore &,
                     const ObjectID &) { EXPECT_EQ(c.countForFetchRequest(FetchRequest(key("Facet"))), 2); }},
        {"count with a predicate",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &) {
             EXPECT_EQ(c.countForFetchRequest(
                           FetchRequest(key("Facet"), Predicate::withFormat(key("orderIndex > 0")))),
                       1);
         }},
        {"object by id", [](ManagedObjectContext &c, PersistentStore &,
                            const ObjectID &note) { EXPECT_NE(c.existingObjectWithID(note), nullptr); }},
        {"fault fired",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &note) {
             EXPECT_EQ(c.objectWithID(note)->valueForKey(key("title")).toString(), key("first"));
         }},
        {"to-many by foreign key",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &note) {
             EXPECT_EQ(c.objectWithID(note)->valueForKey(key("facets")).toList().size(), 2);
         }},
        {"to-many by join table",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &note) {
             // fill() sets this relationship from the tag's side, through "notes"; here it is read
             // from the note's side.
             EXPECT_EQ(c.objectWithID(note)->valueForKey(key("tags")).toList().size(), 1);
         }},
        {"to-one",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &note) {
             const QVariant text = c.objectWithID(note)->valueForKey(key("text"));
             // A failed ASSERT returns from this lambda only, before the pointer below is used;
             // the test that called it goes on.
             ASSERT_TRUE(text.isValid());
             EXPECT_EQ(text.value<KeyValueCoding *>()->valueForKey(key("content")).toString(), key("body"));
         }},
        {"external data",
         [](ManagedObjectContext &c, PersistentStore &, const ObjectID &note) {
             EXPECT_EQ(c.objectWithID(note)->valueForKey(key("picture")).toByteArray().size(), 4000);
         }},
        {"metadata",
         [](ManagedObjectContext &, PersistentStore &store, const ObjectID &) {
             EXPECT_FALSE(store.metadata().value(key("storeIdentifier")).toString().isEmpty());
         }},
    };
    return paths;
}

class SharedStoreFile : public ::testing::Test
{
protected:
    // One coordinator with its store and a context on it. The store is a plain pointer that a Side
    // does not own, and the context is declared last so that it is destroyed before the Side lets
    // go of the coordinator.
    struct Side
    {
        std::shared_ptr<PersistentStoreCoordinator> coordinator;
        PersistentStore *store = nullptr;
        std::unique_ptr<ManagedObjectContext> context;
    };

    // Opens the file through a coordinator of its own, so calling it twice with one path gives the
    // two independent sides. A failed open is recorded, but the Side still comes back, with a null
    // store.
    Side open(const QString &path, SqliteStoreOptions::JournalMode mode)
    {
        Side side;
        SqliteStoreOptions options;
        options.journalMode = mode;
        // The 4000-byte picture from fill() is over this limit, so it goes to a file of its own
        // and the "external data" path has one to read.
        options.externalDataThreshold = 1000;
        side.coordinator = std::make_shared<PersistentStoreCoordinator>(test::testModel());
        Error error;
        side.store = side.coordinator->addSqliteStore(path, options, &error);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a Side.
        EXPECT_NE(side.store, nullptr) << error.toString().toStdString();
        side.context = std::make_unique<ManagedObjectContext>(side.coordinator, env.get());
        return side;
    }

    // A note with everything the read paths follow; answers its id.
    static ObjectID fill(ManagedObjectContext &context)
    {
        ManagedObject *note = context.insertNewObject(key("Note"));
        note->setValue(key("first"), key("title"));
        note->setValue(QByteArray(4000, 'p'), key("picture"));
        for (int i = 0; i < 2; ++i) {
            ManagedObject *facet = context.insertNewObject(key("Facet"));
            facet->setValue(i, key("orderIndex"));
            // Wrapped as KeyValueCoding *, the same type the "to-one" path takes out of its
            // variant; a variant holding ManagedObject * would be a different type.
            facet->setValue(QVariant::fromValue<KeyValueCoding *>(note), key("note"));
        }
        ManagedObject *tag = context.insertNewObject(key("Tag"));
        tag->setValue(QVariantList{QVariant::fromValue<KeyValueCoding *>(note)}, key("notes"));
        ManagedObject *text = context.insertNewObject(key("Text"));
        text->setValue(key("body"), key("content"));
        text->setValue(QVariant::fromValue<KeyValueCoding *>(note), key("note"));
        Error error;
        EXPECT_TRUE(context.save(&error)) << error.toString().toStdString();
        return note->objectID();
    }

    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
};

} // namespace

// Runs every read path once in each journal mode. The order matters: the reader's side fills the
// file, the writer opens it, the reader reads, and only then does the writer commit, so a read
// transaction left open would be in its way.
TEST_F(SharedStoreFile, EveryReadLetsTheOtherCoordinatorCommitAndThenSeesItsRows)
{
    const std::pair<SqliteStoreOptions::JournalMode, const char *> modes[] = {
        {SqliteStoreOptions::JournalMode::Delete, "rollback journal"},
        {SqliteStoreOptions::JournalMode::Wal, "write-ahead log"},
    };
    int file = 0;
    for (const auto &[mode, modeName] : modes) {
        for (const ReadPath &path : readPaths()) {
            SCOPED_TRACE(std::string(modeName) + ", " + path.name);
            // Each case gets a new file, Shared1.sqlite, Shared2.sqlite and so on, so the counts
            // and titles always start from what fill() saved.
            const QString storePath = dir.filePath(QStringLiteral("Shared%1.sqlite").arg(++file));
            Side reader = open(storePath, mode);
            const ObjectID note = fill(*reader.context);
            Side writer = open(storePath, mode);
            ASSERT_NE(writer.store, nullptr);

            // A fresh context, so that every read reaches the store.
            reader.context = std::make_unique<ManagedObjectContext>(reader.coordinator, env.get());
            path.read(*reader.context, *reader.store, note);

            // This facet belongs to no note. With the two from fill() it makes the three counted
            // below.
            ManagedObject *added = writer.context->insertNewObject(key("Facet"));
            added->setValue(7, key("orderIndex"));
            // An id belongs to the store that made it, so the note is handed over as a path and
            // looked up again through the writer's own coordinator.
            ManagedObject *changed =
                writer.context->objectWithID(writer.context->objectIDForURIRepresentation(note.uriPath()));
            changed->setValue(key("second"), key("title"));
            Error error;
            // The commit under test. The reader's context is still alive here, so its destruction
            // cannot be what ended the read.
            EXPECT_TRUE(writer.context->save(&error)) << error.toString().toStdString();

            // Same coordinator as the read before, but a new context with no objects loaded, so
            // the rows must come from the store. A connection stuck on its old snapshot would
            // still count 2 facets and find the title "first".
            ManagedObjectContext later(reader.coordinator, env.get());
            EXPECT_EQ(later.countForFetchRequest(FetchRequest(key("Facet"))), 3);
            EXPECT_EQ(later.executeFetchRequest(FetchRequest(key("Facet"))).size(), 3);
            EXPECT_EQ(later.objectWithID(note)->valueForKey(key("title")).toString(), key("second"));
            // And the reader can write in turn.
            later.objectWithID(note)->setValue(key("third"), key("title"));
            EXPECT_TRUE(later.save(&error)) << error.toString().toStdString();
        }
    }
}

// The leases themselves: a statement is reset when its lease ends, however
// far it has stepped, and a read that asks for its own statement again from
// inside its loop gets another one instead of cutting the first short.
TEST(SqliteStatementCacheTest, LeaseResetsOnScopeExitAndNestedUseGetsItsOwnStatement)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    {
        // The inner block ends the cache before the connection is closed at the end.
        SqliteStatementCache cache(db);
        const QString sql = QStringLiteral("SELECT v FROM t ORDER BY v");
        sqlite3_stmt *handle = nullptr;
        {
            const auto first = cache.statement(sql);
            handle = first->handle();
            // One step of three rows: the statement is left midway, which is what makes it busy.
            ASSERT_TRUE(first->step());
            EXPECT_TRUE(sqlite3_stmt_busy(handle));
        }
        // The bare handle is still usable after the lease, because the cache keeps the statement
        // and only resets it.
        EXPECT_FALSE(sqlite3_stmt_busy(handle));

        QList<qint64> outer, inner;
        {
            const auto reading = cache.statement(sql);
            EXPECT_EQ(reading->handle(), handle); // the cached one again
            while (reading->step()) {
                outer.append(reading->int64(0));
                // This lease ends with each turn of the loop, so the nested read starts over and
                // gets row 1 every time, while the outer one moves on through 1, 2, 3.
                const auto again = cache.statement(sql);
                EXPECT_NE(again->handle(), handle);
                ASSERT_TRUE(again->step());
                inner.append(again->int64(0));
            }
        }
        EXPECT_EQ(outer, (QList<qint64>{1, 2, 3}));
        EXPECT_EQ(inner, (QList<qint64>{1, 1, 1}));
        EXPECT_FALSE(sqlite3_stmt_busy(handle));
        EXPECT_EQ(sqlite3_next_stmt(db, nullptr), handle); // the nested ones are gone
        // Nothing follows the cached statement in the connection's list, so it is the only one
        // left.
        EXPECT_EQ(sqlite3_next_stmt(db, handle), nullptr);
    }
    // sqlite3_close answers SQLITE_BUSY while a statement is not finalized, so this also checks
    // that the cache finalized its own.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}
