#include "ObjectStoreFixture.h"

#include "objectstore/InMemoryStore.h"
#include "objectstore/ValueTransformer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSize>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace lk;
using lk::test::key;

namespace {
class SqliteStoreTest : public test::StoreFixture
{
protected:
    // Gives the names of the files that hold externally stored values. A directory that does not
    // exist lists as empty, so an empty result covers both "never created" and "all removed".
    QStringList externalFiles() const
    {
        return QDir(dir.filePath(QStringLiteral(".Data_SUPPORT/_EXTERNAL_DATA"))).entryList(QDir::Files);
    }
};

// Drops the order of a fetch result, so that it can be compared with the unordered set a to-many
// relationship returns.
QSet<ManagedObject *> asSet(const QList<ManagedObject *> &list)
{
    return QSet<ManagedObject *>(list.begin(), list.end());
}
} // namespace

TEST_F(SqliteStoreTest, ReopenedStoreGivesBackEveryAttributeTypeExactly)
{
    // The 123 ms are there to be lost: a store that kept whole seconds would give back a different
    // value.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    // A negative count with a fraction: about 158 years before 1970, and 999 ms off a whole
    // second, so rounding towards zero and rounding down give different results.
    const QDateTime early = QDateTime::fromMSecsSinceEpoch(-5000000000999LL, Qt::UTC);
    // A nested property list with one value of each kind. The integer needs more than 32 bits, and
    // the bytes begin with a zero, so their length is passed explicitly; read as a C string they
    // would be empty.
    const QVariantMap plist{{key("s"), key("text ü")},
                            {key("n"), qint64(1) << 40},
                            {key("r"), 0.1},
                            {key("d"), date},
                            {key("b"), QByteArray("\0\1\2", 3)},
                            {key("a"), QVariantList{key("x"), qint64(2)}},
                            {key("m"), QVariantMap{{key("inner"), true}}}};
    struct Value
    {
        const char *key;
        QVariant value;
    };
    // Values at the edges of their types: the smallest 16-bit, the largest 32-bit and the largest
    // 64-bit integer. 0.1 + 0.2 is not the double nearest to 0.3, so a detour through a short
    // decimal text would show. The title holds both kinds of quotes and a statement, which come
    // back intact only if the text never becomes part of the SQL. The bytes hold a leading zero
    // and 0xff, which is not valid UTF-8.
    const QList<Value> values = {
        {"title", key("Ünïcødé \"quoted\" 'text' ; DROP TABLE Note")},
        {"creationDate", date},
        {"small", QVariant(-32768)},
        {"medium", QVariant(2147483647)},
        {"big", QVariant(qlonglong(9223372036854775807LL))},
        {"ratio", QVariant(0.1 + 0.2)},
        {"weight", QVariant(float(3.14159f))},
        {"flag", QVariant(true)},
        {"data", QVariant(QByteArray("\0binary\xff", 8))},
        {"extra", plist},
    };
    ManagedObject *note = insert("Note");
    for (const Value &v : values)
        note->setValue(v.value, key(v.key));
    // The second note leaves most attributes unset and takes the odd cases: a date before 1970,
    // bytes that are empty but not null, and a plain string where the first note has a map.
    ManagedObject *other = insert("Note");
    other->setValue(early, key("creationDate"));
    other->setValue(QByteArray(""), key("data"));
    other->setValue(key("just a string"), key("extra"));
    other->setValue(key("not stored"), key("scratch"));
    save();
    // Taken after the save, when the id is permanent, and kept as text because the object itself
    // does not outlive its context.
    const QString path = note->objectID().uriPath();
    reopen();
    ManagedObject *again = context->objectWithID(context->objectIDForURIRepresentation(path));
    ASSERT_TRUE(again);
    for (const Value &v : values) {
        const QVariant got = again->valueForKey(key(v.key));
        // The type is compared separately because QVariant equality converts between numeric
        // types: an int 1 equals a qlonglong 1, so a changed type would pass the value check
        // alone.
        EXPECT_EQ(got.metaType(), v.value.metaType()) << v.key;
        EXPECT_EQ(got, v.value) << v.key;
    }
    ManagedObject *second = nullptr;
    // Fetch order is not specified here, so the second note is found as the one that is not
    // `again`. That relies on objectWithID and the fetch giving the same pointer for the same row.
    for (ManagedObject *o : fetchAll("Note"))
        second = o != again ? o : second;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->valueForKey(key("creationDate")).toDateTime(), early);
    // Empty bytes must come back as a value that is present and empty. Stored as NULL they would
    // read as no value, and this check would fail before the next one.
    EXPECT_TRUE(second->valueForKey(key("data")).isValid());
    EXPECT_TRUE(second->valueForKey(key("data")).toByteArray().isEmpty());
    EXPECT_EQ(second->valueForKey(key("extra")), QVariant(key("just a string")));
    // scratch was set before the save, yet is expected to have no value after reading; title was
    // never set and has none either.
    EXPECT_FALSE(second->valueForKey(key("scratch")).isValid());
    EXPECT_FALSE(second->valueForKey(key("title")).isValid());
}

// Base roots no table: what it declares lives in the table of each entity
// below it, also below an abstract entity of its own (Item).
TEST_F(SqliteStoreTest, AttributesOfSharedBasesAreStoredWithEveryEntityBelowThem)
{
    const QList<const char *> entities = {"Note", "Tag", "SmartItem", "ManualItem"};
    // Each object's uid is its own entity name in lower case ("smartitem"), so a value read from
    // the wrong table or the wrong entity would be recognised.
    for (const char *entity : entities)
        insert(entity)->setValue(key(entity).toLower(), key("uid"));
    save();
    reopen();
    for (const char *entity : entities) {
        // The count of one also shows that entities sharing a table are kept apart: a fetch of
        // SmartItem must not return the ManualItem row.
        const QList<ManagedObject *> objects = fetchAll(entity);
        ASSERT_EQ(objects.size(), 1) << entity;
        EXPECT_EQ(objects.first()->valueForKey(key("uid")), QVariant(key(entity).toLower())) << entity;
    }

    // A file written while such attributes had no column gets them on open.
    context.reset();
    // The context goes first and then the coordinator it works on, which closes the store before a
    // second connection alters the table.
    coordinator.reset();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE Note DROP COLUMN uid", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    reopen();
    ASSERT_EQ(fetchAll("Note").size(), 1);
    ManagedObject *note = fetchAll("Note").first();
    // The column is back but its content went with the dropped one, so the row reads as having no
    // uid. The row itself is still there, as the size check before shows.
    EXPECT_FALSE(note->valueForKey(key("uid")).isValid());
    note->setValue(key("again"), key("uid"));
    save();
    reopen();
    EXPECT_EQ(fetchAll("Note").first()->valueForKey(key("uid")), QVariant(key("again")));
    // Only Note's table was altered, so Tag must still have the value from the first save.
    EXPECT_EQ(fetchAll("Tag").first()->valueForKey(key("uid")), QVariant(key("tag")));
}

// A save that at least doubles a table builds its indexes again after the
// rows; the store must come out with the same indexes, also when the save
// fails after they were set aside.
TEST_F(SqliteStoreTest, BulkInsertsRebuildIndexesInsideTheSave)
{
    context.reset();
    coordinator = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    SqliteStoreOptions options;
    // A low limit brings the rebuild within reach of a handful of rows: the four facets inserted
    // below exceed it, and they go into an empty table.
    options.indexRebuildRows = 3;
    auto *sqlite = dynamic_cast<SqliteStore *>(coordinator->addSqliteStore(storePath(), options));
    ASSERT_TRUE(sqlite);
    context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    // Lists each index as name and defining SQL, ordered by name so that two lists can be compared
    // directly. Indexes that SQLite creates by itself for constraints have no SQL text and are
    // left out. The query runs on the store's own connection.
    auto indexes = [sqlite] {
        QStringList list;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(sqlite->database(),
                           "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                           "ORDER BY name",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            list.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        return list;
    };
    const QStringList before = indexes();
    // Makes sure the index in question exists to begin with. Without this, the later comparisons
    // with `before` would also hold for a store that had no facet index at all. The WHERE clause
    // matters too: a rebuild that forgot it would give a different text.
    ASSERT_TRUE(before.contains(QStringLiteral("_i_Facet_note:CREATE INDEX \"_i_Facet_note\" ON \"Facet\" "
                                               "(\"note\") WHERE \"note\" IS NOT NULL")))
        << before.join(QLatin1Char('\n')).toStdString();

    // Fails on a value that no property list holds, after the facet index
    // was set aside: everything rolls back.
    ManagedObject *note = insert("Note");
    // Four rows into an empty table: enough for the bulk path, both in the failing save and in the
    // repeated one.
    for (int i = 0; i < 4; ++i)
        insert("Facet")->setToOne(key("note"), note);
    note->setValue(QVariant(QSize(1, 2)), key("extra"));
    Error error;
    EXPECT_FALSE(context->save(&error));
    // Read on the same connection right after the failure, so it sees whether the index that was
    // set aside came back with the rollback.
    EXPECT_EQ(indexes(), before);

    // The failed save left the objects pending in the context. With the unstorable value cleared,
    // the next save inserts the same note and four facets, again into an empty table.
    note->setValue(QVariant(), key("extra"));
    save();
    EXPECT_EQ(indexes(), before);
    // A second bulk save into the now non-empty table goes row by row.
    ManagedObject *other = insert("Note");
    // Three more rows on top of four make seven, less than twice the old size, so this save does
    // not double the table although its row count equals the option's value.
    for (int i = 0; i < 3; ++i)
        insert("Facet")->setToOne(key("note"), other);
    save();
    EXPECT_EQ(indexes(), before);
    const QString firstNote = note->objectID().uriPath();
    reopen();
    // The facets are reached through the relationship, whose column the rebuilt index covers. The
    // first note must find its four from the bulk save and the other its three from the row-by-row
    // one.
    for (ManagedObject *n : fetchAll("Note"))
        EXPECT_EQ(n->toMany(key("facets")).size(), n->objectID().uriPath() == firstNote ? 4 : 3);
    sqlite3_stmt *check = nullptr;
    // The connection is taken from `store` after the reopen; the `sqlite` pointer belongs to the
    // coordinator that was in use before it.
    sqlite3 *db = dynamic_cast<SqliteStore *>(store)->database();
    // The integrity check also compares index entries with table rows, so an index rebuilt with
    // entries left out would be reported here. A sound database gives a single row with the text
    // "ok".
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
}

// One insert statement serves every row of a save: each row's text must
// come back as bound, whatever the rows before it held in that column.
TEST_F(SqliteStoreTest, TextsOfSuccessiveRowsInOneSaveComeBackUnmixed)
{
    // The order is what tests the statement: an empty and a short text follow a long one, a null
    // follows a non-ASCII text, and a short one follows 300 characters. A length, a buffer or a
    // binding kept from the row before would show up in the next.
    const QList<QVariant> titles = {key("a long title that fills the column first"), key(""), key("short"),
                                    key("ünïcødé in the middle"), QVariant(), key("x"),
                                    key(QString(300, QLatin1Char('w')).toUtf8().constData()), key("tail")};
    for (int i = 0; i < titles.size(); ++i) {
        ManagedObject *note = insert("Note");
        note->setValue(titles[i], key("title"));
        // The position is stored along with the title, because the fetch below has no sort order
        // and each note must be matched with the text it was given.
        note->setValue(QVariant(i), key("small"));
    }
    save();
    reopen();
    const QList<ManagedObject *> notes = fetchAll("Note");
    ASSERT_EQ(notes.size(), titles.size());
    for (ManagedObject *note : notes) {
        const int i = note->valueForKey(key("small")).toInt();
        // Guards the index into `titles`: a damaged number stops the test here instead of reading
        // past the list.
        ASSERT_TRUE(i >= 0 && i < titles.size());
        // The entry without a value and the entry with an empty text are distinct, so neither may
        // come back as the other.
        EXPECT_EQ(note->valueForKey(key("title")), titles[i]) << i;
    }
}

// A large save runs with a large page cache and gives it back when it ends,
// whether it commits or fails; reads keep SQLite's default.
TEST_F(SqliteStoreTest, LargeSavesGiveTheirPageCacheBackWhenTheyEnd)
{
    sqlite3 *db = dynamic_cast<SqliteStore *>(store)->database();
    // The page cache size belongs to a connection, not to the file, so it has to be asked on the
    // store's own handle; another connection would report its own setting.
    auto cacheSize = [db] {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &stmt, nullptr);
        const qint64 size = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        return size;
    };
    const qint64 reading = cacheSize();
    // A negative cache_size counts KiB instead of pages, so this is about 2 MB. The exact value is
    // checked first so that the later comparisons are made with the default and not with an
    // already enlarged cache.
    EXPECT_EQ(reading, -2000);
    struct Case
    {
        int tags;
        bool fails;
    };
    // A small save, a large one that commits and a large one that fails. They run on one
    // connection, so a size left over from one case would still be seen in the next.
    for (const Case c : {Case{10, false}, Case{1500, false}, Case{1500, true}}) {
        for (int i = 0; i < c.tags; ++i)
            insert("Tag")->setValue(QString::number(i), key("name"));
        ManagedObject *note = insert("Note");
        if (c.fails)
            note->setValue(QVariant(QSize(1, 2)), key("extra")); // no property list holds it
        Error error;
        EXPECT_EQ(context->save(&error), !c.fails) << c.tags;
        // Measured straight after the save and before the rollback of the context, so it is the
        // save itself that has to restore the size, also on its failing path.
        EXPECT_EQ(cacheSize(), reading) << c.tags << (c.fails ? " failing" : "");
        if (c.fails)
            context->rollback();
    }
    reopen();
    // 10 + 1500 from the two saves that committed; the 1500 of the failing one must have left
    // nothing in the file.
    EXPECT_EQ(fetchAll("Tag").size(), 1510);
}

TEST_F(SqliteStoreTest, NamedTransformersStoreTheirForwardValue)
{
    // Turns a text into its UTF-8 bytes in reverse order and back again. The stored form thus
    // differs visibly from the value, which shows which of the two directions ran.
    struct Reverse : ValueTransformer
    {
        QVariant transformedValue(const QVariant &v) const override
        {
            QByteArray b = v.toString().toUtf8();
            std::reverse(b.begin(), b.end());
            return b;
        }
        QVariant reverseTransformedValue(const QVariant &v) const override
        {
            QByteArray b = v.toByteArray();
            std::reverse(b.begin(), b.end());
            return QString::fromUtf8(b);
        }
    };
    // A model of its own with a single attribute; the attribute refers to the transformer by name,
    // so the registration below is what connects the two.
    const char *json = R"({"name": "T", "versionIdentifier": "1", "entities": [{"name": "A", "attributes": [
        {"name": "v", "type": "transformable", "transformer": "TestReverseTransformer"}]}]})";
    auto model = ManagedObjectModel::fromJson(json);
    // Registration is by name and outside any store or coordinator. It lasts until it is replaced,
    // which the end of the test makes use of.
    ValueTransformer::setValueTransformer(std::make_shared<Reverse>(), key("TestReverseTransformer"));
    const QString path = dir.filePath(key("t.sqlite"));
    {
        // The block ends the life of context and coordinator, so the file is closed by the time it
        // is opened directly below.
        auto c = std::make_shared<PersistentStoreCoordinator>(model);
        ASSERT_TRUE(c->addSqliteStore(path));
        ManagedObjectContext ctx(c, env.get());
        ctx.insertNewObject(key("A"))->setValue(key("abc"), key("v"));
        ASSERT_TRUE(ctx.save());
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM A", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Looks at the column itself: "abc" must have been written as the bytes "cba". Reading through
    // the store alone could not tell this from a value stored without any transformation.
    EXPECT_EQ(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0)),
              QByteArray("cba"));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // A new coordinator on the same file: this context has never held "abc", so the value must
    // come from the row through reverseTransformedValue.
    auto c = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_TRUE(c->addSqliteStore(path));
    ManagedObjectContext ctx(c, env.get());
    EXPECT_EQ(ctx.executeFetchRequest(FetchRequest(key("A"))).first()->valueForKey(key("v")), QVariant(key("abc")));

    // A transformer registered anew under the name reads the next rows, on
    // the same open store; with none the data itself is read.
    struct Upper : Reverse
    {
        QVariant reverseTransformedValue(const QVariant &v) const override
        {
            return Reverse::reverseTransformedValue(v).toString().toUpper();
        }
    };
    ValueTransformer::setValueTransformer(std::make_shared<Upper>(), key("TestReverseTransformer"));
    // A new context is used for each registration, since `ctx` already holds the object with the
    // value it read earlier. The row is still "cba": Upper turns it back into "abc" and then into
    // "ABC".
    ManagedObjectContext again(c, env.get());
    EXPECT_EQ(again.executeFetchRequest(FetchRequest(key("A"))).first()->valueForKey(key("v")), QVariant(key("ABC")));
    // Passing null takes the registration away, which also keeps it from reaching tests that run
    // later in the same process.
    ValueTransformer::setValueTransformer(nullptr, key("TestReverseTransformer"));
    ManagedObjectContext without(c, env.get());
    EXPECT_NE(without.executeFetchRequest(FetchRequest(key("A"))).first()->valueForKey(key("v")), QVariant(key("ABC")));
}

TEST_F(SqliteStoreTest, RelationshipsSurviveReopeningAndLoadOnFirstAccess)
{
    ManagedObject *note = insert("Note"), *f1 = insert("Facet"), *f2 = insert("Facet"), *tag = insert("Tag");
    ManagedObject *text = insert("Text"), *media = insert("Media");
    note->setValue(key("n"), key("title"));
    note->setToMany(key("facets"), {f1, f2});
    note->addToMany(key("tags"), tag);
    note->setToOne(key("text"), text);
    note->setToOne(key("pinned"), f2);
    f1->addToMany(key("media"), media);
    // orderIndex tells the two facets apart after reopening: 1 is the one with the media, 2 the
    // pinned one.
    f1->setValue(1, key("orderIndex"));
    f2->setValue(2, key("orderIndex"));
    save();
    reopen();
    ManagedObject *again = fetchAll("Note").first();
    const RelationshipDescription *facets = again->entity()->relationshipNamed(key("facets"));
    // Has to be asked before the first access, because toMany() itself loads the members. The pair
    // of checks around that call shows that the fetch of the note did not load them.
    EXPECT_FALSE(again->isToManyLoaded(facets));
    const QSet<ManagedObject *> members = again->toMany(facets);
    EXPECT_TRUE(again->isToManyLoaded(facets));
    ASSERT_EQ(members.size(), 2);
    for (ManagedObject *f : members) {
        // Only the to-many side was set for the facets, so this also checks that the inverse was
        // maintained and stored.
        EXPECT_EQ(f->toOne(key("note")), again);
        if (f->valueForKey(key("orderIndex")).toInt() == 1) {
            EXPECT_EQ(f->toMany(key("media")).size(), 1);
        } else {
            EXPECT_EQ(again->toOne(key("pinned")), f);
        }
    }
    ASSERT_EQ(again->toMany(key("tags")).size(), 1);
    // Goes from the note to its tag and back. Both directions must agree, and must lead to the
    // same object in the context, not a second copy of the row.
    EXPECT_EQ((*again->toMany(key("tags")).begin())->toMany(key("notes")), QSet<ManagedObject *>{again});
    EXPECT_EQ(again->toOne(key("text"))->toOne(key("note")), again);
    // One object per row: fetching again gives the same objects.
    EXPECT_EQ(fetchAll("Note").first(), again);
    EXPECT_EQ(asSet(fetchAll("Facet")), members);
}

// An update writes only the columns that changed: a to-one without an
// inverse, cleared, must still reach its column, whether its target was
// ever read or is only known by its key.
TEST_F(SqliteStoreTest, AClearedToOneWithoutInverseStaysClearedAfterReopening)
{
    ManagedObject *note = insert("Note"), *facet = insert("Facet");
    note->setToOne(key("pinned"), facet);
    save();
    const QString path = note->objectID().uriPath();
    reopen();
    // The two passes run on the same row. The end of a pass pins the facet again and saves, so the
    // second one also starts from a filled column.
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "the target read before" : "the target never read");
        // A fault, as a kept object id gives it back after reopening.
        ManagedObject *again = context->objectWithID(context->objectIDForURIRepresentation(path));
        // Reading the target first makes it an object in the context; in the other pass the
        // relationship is cleared while the context has not resolved it.
        if (readFirst) {
            ASSERT_TRUE(again->toOne(key("pinned")));
        }
        // With the title changed as well the row is updated in either case, so what is tested is
        // whether the cleared relationship is among the columns written.
        again->setValue(key("changed"), key("title"));
        again->setToOne(key("pinned"), nullptr);
        save();
        reopen();
        EXPECT_EQ(fetchAll("Note").first()->toOne(key("pinned")), nullptr);
        fetchAll("Note").first()->setToOne(key("pinned"), fetchAll("Facet").first());
        save();
        reopen();
    }
}

TEST_F(SqliteStoreTest, TemporaryIdsBecomePermanentAndAreNeverReused)
{
    ManagedObject *a = insert("Tag"), *b = insert("Tag");
    EXPECT_TRUE(a->objectID().isTemporary());
    // The letter before the number marks the kind of id: t for a temporary one, p for a permanent
    // one.
    EXPECT_TRUE(a->objectID().uriPath().startsWith(key("/Tag/t")));
    // An unsaved object can already be found by its temporary id, although no row exists for it.
    EXPECT_EQ(context->objectWithID(a->objectID()), a);
    save();
    EXPECT_FALSE(a->objectID().isTemporary());
    // Numbers follow the order of insertion and start at 1 in an empty table. The pointers stay
    // the same across the save; only their ids change.
    EXPECT_EQ(a->objectID().uriPath(), key("/Tag/p1"));
    EXPECT_EQ(b->objectID().uriPath(), key("/Tag/p2"));
    EXPECT_EQ(context->objectWithID(context->objectIDForURIRepresentation(key("/Tag/p2"))), b);
    // Both forms are accepted: the bare path, as in the line before, and the full URI.
    EXPECT_EQ(context->objectWithID(context->objectIDForURIRepresentation(b->objectID().uriRepresentation())), b);
    // p2 is the highest number at this point. A scheme that took the largest existing number plus
    // one would now give p2 away again; the next tag must become p3.
    context->deleteObject(b);
    save();
    EXPECT_EQ(insert("Tag")->objectID().isTemporary(), true);
    save();
    reopen();
    ManagedObject *c = insert("Tag");
    save();
    // The counter must survive reopening too: p1 and p3 exist, p2 stays unused, and the next is
    // p4.
    EXPECT_EQ(c->objectID().uriPath(), key("/Tag/p4"));
    QStringList paths;
    for (ManagedObject *o : fetchAll("Tag"))
        paths.append(o->objectID().uriPath());
    // The fetch order is not specified. Sorting as text is enough while the numbers have a single
    // digit.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{key("/Tag/p1"), key("/Tag/p3"), key("/Tag/p4")}));
    Error error;
    // Builds the id of the deleted row by hand. existingObjectWithID has to look for the row, so
    // it returns null with an error and does not hand out an object with nothing behind it.
    EXPECT_EQ(context->existingObjectWithID(ObjectID(c->entity(), store, 2, false), &error), nullptr);
    EXPECT_EQ(error.code(), ManagedObjectContext::ObjectInaccessibleError);
    // A path gives a null id when its row is gone, when its entity is unknown, and when it does
    // not begin with a slash.
    EXPECT_TRUE(context->objectIDForURIRepresentation(key("/Tag/p2")).isNull());
    EXPECT_TRUE(context->objectIDForURIRepresentation(key("/Nope/p1")).isNull());
    EXPECT_TRUE(context->objectIDForURIRepresentation(key("Tag/p1")).isNull());
}

TEST_F(SqliteStoreTest, InMemoryStoreObjectsNeverReachDisk)
{
    // The coordinator now has two stores. The insert that names no store goes to the one on disk,
    // as the reopened file shows at the end; the other names the memory store explicitly.
    PersistentStore *memory = coordinator->addInMemoryStore();
    ManagedObject *disk = insert("Tag");
    disk->setValue(key("on disk"), key("name"));
    ManagedObject *volatileTag = context->insertNewObject(key("Tag"), memory);
    volatileTag->setValue(key("MEMORY-ONLY-MARKER"), key("name"));
    save();
    EXPECT_EQ(volatileTag->objectID().persistentStore(), memory);
    // A fetch without affectedStores covers both stores and joins their results.
    EXPECT_EQ(fetchAll("Tag").size(), 2);
    FetchRequest onlyMemory(key("Tag"));
    onlyMemory.affectedStores = {memory};
    EXPECT_EQ(context->executeFetchRequest(onlyMemory), QList<ManagedObject *>{volatileTag});
    EXPECT_EQ(context->countForFetchRequest(onlyMemory), 1);

    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so the text would be noticed in any table or page, also
    // one that no fetch would ever read.
    EXPECT_FALSE(file.readAll().contains("MEMORY-ONLY-MARKER"));
    reopen();
    const QList<ManagedObject *> tags = fetchAll("Tag");
    // Only the object on disk is left after reopening; the contents of the memory store ended with
    // its coordinator.
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first()->valueForKey(key("name")), QVariant(key("on disk")));
}

TEST_F(SqliteStoreTest, LargeBinaryValuesLiveInFilesAndLoadLazily)
{
    SqliteStoreOptions options;
    // The limit is exclusive: of the values below, 1000 bytes stay in the row and 5000 go to a
    // file.
    options.externalDataThreshold = 1000;
    coordinator = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    context.reset();
    coordinator->addSqliteStore(storePath(), options);
    context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    const QByteArray big(5000, 'x'), small(1000, 's'), bigger(6000, 'y');
    ManagedObject *note = insert("Note");
    note->setValue(big, key("picture"));
    ManagedObject *inline_ = insert("Note");
    inline_->setValue(small, key("picture"));
    inline_->setValue(big, key("data")); // no external storage for this attribute
    save();
    // Three binary values were saved but one file exists: `small` does not exceed the limit, and
    // `data` holds its 5000 bytes in the row because the attribute does not allow external
    // storage.
    ASSERT_EQ(externalFiles().size(), 1);
    const QString path = note->objectID().uriPath();
    // A new context on the same coordinator, so that the picture is read from the row and not
    // found in the memory of the context that saved it.
    context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    ManagedObject *again = context->objectWithID(context->objectIDForURIRepresentation(path));
    const AttributeDescription *picture = again->entity()->attributeNamed(key("picture"));
    // primitiveValue shows what the slot holds without resolving it. It must come before
    // attributeValue, which loads the bytes.
    EXPECT_EQ(again->primitiveValue(picture->slot()).metaType(), QMetaType::fromType<ExternalDataReference>());
    EXPECT_EQ(again->attributeValue(picture), QVariant(big));
    // Replacing the value replaces the file once the save has committed.
    again->setValue(bigger, key("picture"));
    save();
    const QStringList files = externalFiles();
    // One file of the new size: the one with the 5000 bytes is gone, not merely joined by a
    // second.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(key(".Data_SUPPORT/_EXTERNAL_DATA/") + files.first())).size(), 6000);
    // A saved delete removes the file but the object stays readable.
    context->deleteObject(again);
    save();
    EXPECT_TRUE(externalFiles().isEmpty());
    EXPECT_EQ(again->attributeValue(picture), QVariant(bigger));
}

TEST_F(SqliteStoreTest, FetchMatchesUnsavedObjectsOnTheirCurrentValuesAndSorts)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    QList<ManagedObject *> notes;
    for (int i = 0; i < 5; ++i) {
        ManagedObject *n = insert("Note");
        // Dates run against the insertion order: notes[0] is at +500 s and notes[4] at +100 s.
        // Ascending order is therefore the reverse of the list, and a result in row order would be
        // noticed.
        n->setValue(base.addSecs(100 * (5 - i)), key("creationDate"));
        // The notes at 1 and 3 are "odd", those at 0, 2 and 4 "even".
        n->setValue(i % 2 ? key("odd") : key("even"), key("title"));
        notes.append(n);
    }
    save();
    const QList<SortDescriptor> byDate{SortDescriptor(key("creationDate"), true)};
    // Sorted and limited by the store (nothing unsaved).
    FetchRequest request(key("Note"), nullptr, byDate, 2);
    EXPECT_EQ(context->executeFetchRequest(request), (QList<ManagedObject *>{notes[4], notes[3]}));
    // Unsaved changes move an object and a new one joins.
    notes[0]->setValue(base, key("creationDate"));
    ManagedObject *fresh = insert("Note");
    fresh->setValue(base.addSecs(-1), key("creationDate"));
    fresh->setValue(key("odd"), key("title"));
    // notes[0] moves from +500 s to 0 and the new note is at -1 s, so both come before notes[4] at
    // +100 s. The limit of two must be applied after the unsaved objects are merged in; the
    // store's own first two would be notes[4] and notes[3].
    EXPECT_EQ(context->executeFetchRequest(request), (QList<ManagedObject *>{fresh, notes[0]}));
    // A predicate sees current values: notes[1] stored "odd" but now "even".
    notes[1]->setValue(key("even"), key("title"));
    context->deleteObject(notes[3]);
    // In the file 1 and 3 still match. The first has changed in memory and the second is deleted,
    // so only the unsaved note is left, and the count must follow the same rules as the fetch.
    FetchRequest odd(key("Note"), Predicate::withFormat(key("title == %@"), {key("odd")}), byDate);
    EXPECT_EQ(context->executeFetchRequest(odd), QList<ManagedObject *>{fresh});
    EXPECT_EQ(context->countForFetchRequest(odd), 1);
    save();
    reopen();
    FetchRequest even(key("Note"), Predicate::withFormat(key("title == 'even'")));
    // After the save the file alone must give the same picture: 0, 1, 2 and 4 are even, 3 is
    // deleted and the new note is odd.
    EXPECT_EQ(context->countForFetchRequest(even), 4);
}

// An update writes only the columns whose values differ from the row it
// read (a column left alone keeps its index entries), and what it leaves
// out must be exactly what a whole-row write would have written again: a
// fresh read gives back every value the saving context held. Two columns
// no case changes are given other values behind the store's back before
// each save: they must come back with those, untouched by the save.
TEST_F(SqliteStoreTest, UpdatesWriteTheChangedColumnsOnlyAndReadBackExactly)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    ManagedObject *note = insert("Note");
    ManagedObject *facet = insert("Facet"), *otherFacet = insert("Facet");
    note->setValue(key("uid-1"), key("uid"));
    note->setValue(key("read"), key("title"));
    note->setValue(date, key("creationDate"));
    note->setValue(-7, key("small"));
    note->setValue(qlonglong(1) << 40, key("big"));
    note->setValue(0.25, key("ratio"));
    note->setValue(float(1.5f), key("weight"));
    note->setValue(QByteArray("bytes"), key("data"));
    note->setValue(QVariantMap{{key("k"), key("v")}}, key("extra"));
    note->setToOne(key("pinned"), facet);
    note->setToMany(key("facets"), {facet, otherFacet});
    save();
    const QString path = note->objectID().uriPath();

    // The columns of Note's table other than the bookkeeping ones.
    const QStringList columns = {key("uid"),   key("title"), key("creationDate"), key("small"),
                                 key("medium"), key("big"),  key("ratio"),        key("weight"),
                                 key("flag"),  key("data"),  key("picture"),      key("extra"),
                                 key("pinned")};
    // Runs a statement through a connection of its own, so that neither the store nor the context
    // learns of the change.
    auto sql = [&](const QString &statement) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    reopen();

    // Looks the note up anew at each call, since the context it belongs to is replaced by every
    // reopen. Within one context it gives the same object.
    auto theNote = [&] { return context->objectWithID(context->objectIDForURIRepresentation(path)); };
    auto facetWithOrder = [&](int order) -> ManagedObject * {
        for (ManagedObject *f : fetchAll("Facet"))
            if (f->valueForKey(key("orderIndex")).toInt() == order)
                return f;
        return nullptr;
    };
    // Numbers the facets so that they can be named after a reopen: the one pinned at the start
    // gets 1, the other gets 2.
    theNote()->toOne(key("pinned"))->setValue(1, key("orderIndex"));
    for (ManagedObject *f : fetchAll("Facet"))
        if (f != theNote()->toOne(key("pinned")))
            f->setValue(2, key("orderIndex"));
    save();

    struct Case
    {
        const char *what;
        std::function<void(ManagedObject *)> change;
    };
    // The cases run one after another on the same row, each starting from what the one before it
    // saved. The order therefore counts: the to-one moves to facet 2 before the last case takes
    // facet 1 out of the to-many.
    const QList<Case> cases = {
        {"a text, with the to-one read first",
         [](ManagedObject *n) {
             ASSERT_TRUE(n->toOne(key("pinned")));
             n->setValue(key("changed"), key("title"));
         }},
        {"a text to null", [](ManagedObject *n) { n->setValue(QVariant(), key("title")); }},
        // Equal as texts, but one is written as NULL and the other not.
        {"an empty text after a null one held in memory",
         [&](ManagedObject *n) {
             // The save in the middle writes NULL while the context goes on holding a null
             // QString. Qt treats null and empty strings as equal, so a plain comparison with the
             // value held would find no difference and leave NULL in the column.
             n->setValue(QVariant::fromValue(QString()), key("title"));
             save();
             n->setValue(QString(QLatin1String("")), key("title"));
         }},
        {"a number changed and changed back",
         [](ManagedObject *n) {
             // Ends at the 0.25 the row already has, so the object was touched although no value
             // differs. The save must still go through and leave the ratio as it was.
             n->setValue(0.5, key("ratio"));
             n->setValue(0.25, key("ratio"));
         }},
        {"several types at once",
         [&](ManagedObject *n) {
             n->setValue(true, key("flag"));
             n->setValue(qlonglong(-3), key("big"));
             n->setValue(date.addMSecs(1), key("creationDate"));
             n->setValue(float(2.5f), key("weight"));
             n->setValue(12, key("small"));
         }},
        {"bytes to empty bytes", [](ManagedObject *n) { n->setValue(QByteArray(""), key("data")); }},
        {"a transformable value",
         [](ManagedObject *n) { n->setValue(QVariantList{qint64(1), key("x")}, key("extra")); }},
        {"a to-one moved to another object",
         [&](ManagedObject *n) { n->setToOne(key("pinned"), facetWithOrder(2)); }},
        {"a to-many only (no column of the row)",
         [&](ManagedObject *n) { n->removeFromToMany(key("facets"), facetWithOrder(1)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(theNote());
        // What a whole-row write would put in the row: the values held now.
        QVariantMap held;
        // Collected before the outside change, so that the context has read every column first. In
        // the first case it holds "uid-1" for uid; a save of the whole row would write that back
        // over 'outside' and be caught below.
        for (const QString &column : columns) {
            if (column == key("pinned")) {
                ManagedObject *pinned = theNote()->toOne(column);
                // Related objects are recorded by URI path, as the pointers cannot be compared
                // across two contexts.
                held.insert(column, pinned ? pinned->objectID().uriPath() : QString());
            } else {
                held.insert(column, theNote()->valueForKey(column));
            }
        }
        sql(key("UPDATE Note SET medium = 99, uid = 'outside'"));
        // For these two columns the expected value is the one from outside, not the one the
        // context held.
        held.insert(key("medium"), 99);
        held.insert(key("uid"), key("outside"));
        save();

        reopen();
        ManagedObject *again = theNote();
        ASSERT_TRUE(again);
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            QVariant got;
            if (it.key() == key("pinned")) {
                ManagedObject *pinned = again->toOne(it.key());
                got = pinned ? pinned->objectID().uriPath() : QString();
            } else {
                got = again->valueForKey(it.key());
            }
            // A null text is stored, and read back, as no value.
            const QVariant want =
                it.value().metaType() == QMetaType::fromType<QString>() && it.value().toString().isNull()
                    ? QVariant()
                    : it.value();
            // Presence is checked before type and value: NULL and an empty text must not stand for
            // each other.
            EXPECT_EQ(got.isValid(), want.isValid()) << qPrintable(it.key());
            if (!got.isValid() || !want.isValid())
                continue;
            EXPECT_EQ(got.metaType(), want.metaType()) << qPrintable(it.key());
            EXPECT_EQ(got, want) << qPrintable(it.key());
            if (got.metaType() == QMetaType::fromType<QString>()) {
                // The equality above does not tell a null string from an empty one, so this is
                // checked separately.
                EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << qPrintable(it.key());
            }
        }
    }
    // The to-many change above reached its join-free inverse.
    EXPECT_EQ(theNote()->toMany(key("facets")).size(), 1);
}

TEST_F(SqliteStoreTest, ConflictingSaveOfTheSameRowIsReported)
{
    ManagedObject *tag = insert("Tag");
    save();
    // A second coordinator on the same file acts as an independent writer. It knows nothing of the
    // first context, and the first learns of its save only from the row.
    auto other = std::make_shared<PersistentStoreCoordinator>(test::testModel());
    ASSERT_TRUE(other->addSqliteStore(storePath()));
    ManagedObjectContext otherContext(other, env.get());
    ManagedObject *twin = otherContext.executeFetchRequest(FetchRequest(key("Tag"))).first();
    twin->setValue(key("theirs"), key("name"));
    ASSERT_TRUE(otherContext.save());
    // The context still works from the row as it was at its own save. The other writer has since
    // committed, so this save must be refused and must not overwrite "theirs".
    tag->setValue(key("ours"), key("name"));
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code(), ManagedObjectContext::ManagedObjectMergeError);
    EXPECT_TRUE(tag->hasChanges()); // nothing was lost
}

TEST_F(SqliteStoreTest, RefusesStoresOfAnotherModelVersionAndFilesThatAreNotStores)
{
    context.reset();
    coordinator.reset();
    // Another version whose change cannot be migrated in place (a column's type).
    const char *json = R"({"name": "TestModel", "versionIdentifier": "8", "entities": [
        {"name": "Tag", "attributes": [{"name": "name", "type": "int64"}]}]})";
    // The file was created with the model of the fixture, where the name of a tag is a text; this
    // model declares the same attribute as an integer.
    auto c = std::make_shared<PersistentStoreCoordinator>(ManagedObjectModel::fromJson(json));
    Error error;
    EXPECT_EQ(c->addSqliteStore(storePath(), &error), nullptr);
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreIncompatibleVersionError);

    const QString junk = dir.filePath(key("junk.sqlite"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes without the header that begins every SQLite database. They are written and closed
    // before the store opens the file, so it sees the full content.
    file.write(QByteArray(4096, 'j'));
    file.close();
    EXPECT_EQ(c->addSqliteStore(junk, &error), nullptr);
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
}

// A child process saves in a loop and reports each committed save through a
// pipe; it is killed at an arbitrary moment, mid-save more often than not.
// The store must then open, pass SQLite's integrity check and hold every
// save it reported (and at most the one it was making).
TEST_F(SqliteStoreTest, KilledProcessLeavesTheLastCommittedStateReadable)
{
    // Closes the store before the fork: an SQLite connection must not be carried over into a child
    // process. Parent and child each open their own.
    context.reset();
    coordinator.reset();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        auto c = std::make_shared<PersistentStoreCoordinator>(test::testModel());
        // The child leaves with _exit, which runs no destructors or exit handlers, so it neither
        // continues the test run nor tears down what the fixture of the parent still needs. The
        // codes 2, 3 and 4 tell which step failed.
        if (!c->addSqliteStore(storePath()))
            _exit(2);
        ManagedObjectContext ctx(c, env.get());
        // Has no end of its own; the child runs until it is killed or a step fails.
        for (qint64 i = 1;; ++i) {
            ManagedObject *note = ctx.insertNewObject(key("Note"));
            note->setValue(i, key("big"));
            // With 20000 bytes and twenty facets a save spans many pages, which gives the kill a
            // wide window in which to hit a half-written state.
            note->setValue(QByteArray(20000, char('a' + i % 26)), key("data"));
            for (int f = 0; f < 20; ++f)
                ctx.insertNewObject(key("Facet"))->setToOne(key("note"), note);
            if (!ctx.save())
                _exit(3);
            // The number is sent only after save() has returned, so each number in the pipe stands
            // for a committed save. A write this small to a pipe is atomic: the parent never gets
            // part of a number.
            if (write(fds[1], &i, sizeof i) != sizeof i)
                _exit(4);
        }
    }
    // The parent must give up its copy of the write end. Otherwise the pipe would stay open after
    // the child is dead and the draining loop below would wait for ever.
    close(fds[1]);
    qint64 reported = 0, value = 0;
    // Waits for 25 reported saves so that there is a history to check, and stops early if the
    // child ends and the pipe closes.
    while (reported < 25 && read(fds[0], &value, sizeof value) == sizeof value)
        reported = value;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Collects the numbers sent between the last read and the kill. They count as committed too;
    // ignoring them would make the upper bound below too low.
    while (read(fds[0], &value, sizeof value) == sizeof value)
        reported = value;
    close(fds[0]);
    // A child that was not ended by the signal left through one of its own exits, and the code
    // says which.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended early with " << WEXITSTATUS(status);

    sqlite3 *db = nullptr;
    // Checked with plain SQLite before the store opens the file. The first read also makes SQLite
    // recover from whatever journal the killed process left behind.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    open();
    const QList<ManagedObject *> notes = fetchAll("Note");
    EXPECT_GE(notes.size(), reported);
    // One more than reported is allowed because the kill can fall between commit and report: with
    // save 31 committed and only 30 sent, 31 notes are correct.
    EXPECT_LE(notes.size(), reported + 1);
    QSet<qint64> numbers;
    for (ManagedObject *n : notes) {
        numbers.insert(n->valueForKey(key("big")).toLongLong());
        // A note and its facets were saved together, so a note with fewer than twenty would be
        // half a save.
        EXPECT_EQ(n->toMany(key("facets")).size(), 20);
    }
    // The numbers must run from 1 without a gap: no earlier save may be lost while a later one is
    // kept.
    for (qint64 i = 1; i <= notes.size(); ++i)
        EXPECT_TRUE(numbers.contains(i)) << i;
    // The count over the whole table also finds facets that belong to no surviving note, which the
    // check of each note would not see.
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(key("Facet"))), 20 * notes.size());
    // The store goes on from there.
    insert("Note");
    save();
}

// Whether a store holds an entity's rows is asked before many fetches: it
// looks for one row, and answers as a count would, entity by entity of a
// shared table.
TEST_F(SqliteStoreTest, HoldsRowsAnswersAsACountWouldForEachEntityOfATable)
{
    // Asks both ways and compares them, then returns the answer so that the callers can also check
    // it against what they inserted. Agreement alone would not notice both being wrong.
    const auto answers = [&](const char *entity, bool subentities) {
        StoreFetchRequest request;
        request.entity = test::testModel()->entityNamed(key(entity));
        request.includesSubentities = subentities;
        const bool holds = store->holdsRows(request);
        EXPECT_EQ(holds, store->countRows(request, nullptr) != 0) << entity << " " << subentities;
        return holds;
    };
    // The table is empty, so the answer is no for the abstract entity and for both entities below
    // it.
    for (const char *entity : {"Item", "SmartItem", "ManualItem"})
        EXPECT_FALSE(answers(entity, true)) << entity;
    insert("ManualItem");
    save();
    EXPECT_TRUE(answers("ManualItem", true));
    // The single row belongs to ManualItem but counts for Item when subentities are included.
    EXPECT_TRUE(answers("Item", true));
    EXPECT_FALSE(answers("Item", false)) << "the abstract entity has no rows of its own";
    // The shared table is no longer empty, yet none of its rows is a SmartItem: looking for just
    // any row of the table would give the wrong answer here.
    EXPECT_FALSE(answers("SmartItem", true));
}
