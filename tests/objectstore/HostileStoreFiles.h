/*
 * Pairs ways of spoiling a store file with the error code, words and problem that opening the
 * result must report. The path runs from writeWholeStore, which fills a store and saves it, to the
 * make function of one case, which alters the file at that path through runSql or writeBytes. Some
 * cases rely on that content: swapping entity codes reads them from rows of Note and Facet, so
 * both tables must hold at least one. namedPictures and fileHash look at files from outside, so a
 * test can compare them before and after an open. The functions are inline so that several test
 * sources can include the header.
 */
#pragma once

// Makes, at test time, the damaged, gutted and foreign store files that an
// open must refuse: each case starts from a whole store of the test model
// and changes it with plain SQL (or plain file writes), as another program,
// a newer version of ours or a damaged disk would leave it. Nothing large is
// kept in the source tree.

#include "ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/StoreFileErrors.h"

#include <QCryptographicHash>
#include <QFile>

#include <sqlite3.h>

#include <functional>
#include <vector>

namespace lk::test {

// Runs SQL on a store file outside the object store; false on any error.
inline bool runSql(const QString &path, const char *sql)
{
    // SQLite usually hands back a connection even when opening fails, so the error text can be
    // read from it and it must still be closed. Closing a null handle does nothing.
    sqlite3 *db = nullptr;
    // The create flag lets a case start from no file at all. sqlite3_exec runs the statements in
    // turn and stops at the first error; without a BEGIN in the SQL, those before it stay applied.
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // ADD_FAILURE marks the test as failed but carries on, so the caller still gets false. The
    // message belongs to the connection and has to be read before the close.
    if (!ok)
        ADD_FAILURE() << "SQL on " << path.toStdString() << " failed: " << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_close(db);
    return ok;
}

// Replaces the whole content and creates the file if there is none. Empty bytes succeed too, since
// 0 written equals size 0, and leave a file of 0 bytes.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The names of the external data files that the notes of a store name,
// read outside the object store, in order.
inline QStringList namedPictures(const QString &path)
{
    QStringList named;
    sqlite3 *db = nullptr;
    // Opened read-only and without the create flag, so a missing file gives an empty list and is
    // not brought into being by the look.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // Only a picture column of type text names a file; notes with a null or a blob there are
        // skipped. If the statement cannot be prepared, stmt stays null, the loop finds no row and
        // the list is empty.
        sqlite3_prepare_v2(db, "SELECT picture FROM Note WHERE typeof(picture) = 'text'", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            named.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        // An unfinalized statement would make sqlite3_close refuse and leave the connection open.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    // The query sets no order, so sorting is what makes two readings of the same store comparable.
    named.sort();
    return named;
}

// An unreadable file gives an empty array, while a readable file of 0 bytes still gives a hash of
// 64 hex digits, so the two can be told apart.
inline QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// A whole store of the test model with a few of everything: notes with
// facets, a tag, a text and a picture kept outside.
inline void writeWholeStore(const QString &path, Environment *env)
{
    // A failed ASSERT returns from this function only, so a caller that must not go on has to
    // check for a fatal failure itself.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    SqliteStoreOptions options;
    // The pictures below are 2000 bytes each, above this threshold, and so go to external files.
    options.externalDataThreshold = 1000;
    Error error;
    ASSERT_TRUE(coordinator->addSqliteStore(path, options, &error)) << error.toString().toStdString();
    ManagedObjectContext context(coordinator, env);
    // Makes three notes, "note 0" to "note 2", with pictures filled with a, b and c so that no two
    // are alike. Each gets two facets and one tag, six facets and three tags in all.
    for (int n = 0; n < 3; ++n) {
        ManagedObject *note = context.insertNewObject(key("Note"));
        note->setValue(QStringLiteral("note %1").arg(n), key("title"));
        note->setValue(QByteArray(2000, char('a' + n)), key("picture"));
        for (int f = 0; f < 2; ++f) {
            ManagedObject *facet = context.insertNewObject(key("Facet"));
            facet->setValue(f, key("orderIndex"));
            facet->setToOne(key("note"), note);
        }
        ManagedObject *tag = context.insertNewObject(key("Tag"));
        // The pointer is stored as KeyValueCoding * on purpose: QVariant would treat a
        // ManagedObject * as a different type.
        tag->setValue(QVariantList{QVariant::fromValue<KeyValueCoding *>(note)}, key("notes"));
    }
    ManagedObject *smart = context.insertNewObject(key("SmartItem"));
    smart->setValue(key("smart"), key("name"));
    ASSERT_TRUE(context.save(&error)) << error.toString().toStdString();
}

// The table below fills these fields by position, so their order matters.
struct HostileStoreFile
{
    const char *name;
    // Turns a whole store at the path into the hostile file.
    std::function<bool(const QString &path)> make;
    qint64 code;               // the error the open must give
    const char *words;         // and words its text must hold
    QString problem;           // and the problem it names (StoreFileErrors.h)
};

inline const std::vector<HostileStoreFile> &hostileStoreFiles()
{
    using Ctx = ManagedObjectContext;
    // Built once, on the first call, and shared afterwards. The lambdas capture nothing, so a case
    // can be run on as many paths as needed.
    static const std::vector<HostileStoreFile> files{
        {"cut to 0 bytes", [](const QString &p) { return writeBytes(p, {}); }, Ctx::PersistentStoreOpenError,
         "is empty", StoreFileErrors::Damaged},
        {"not a database",
         [](const QString &p) { return writeBytes(p, QByteArray(8192, 'j')); }, Ctx::PersistentStoreOpenError,
         "not a store", StoreFileErrors::NotAStore},
        {"another program's database",
         [](const QString &p) {
             // writeBytes makes sure there is a file, because remove fails without one. runSql
             // then creates a new database that keeps nothing of the whole store.
             return writeBytes(p, {}) && QFile::remove(p) &&
                    runSql(p, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                              "INSERT INTO notes (body) VALUES ('theirs');");
         },
         Ctx::PersistentStoreOpenError, "no store metadata", StoreFileErrors::NotAStore},
        {"store identifier missing",
         [](const QString &p) { return runSql(p, "DELETE FROM _metadata WHERE key = 'storeIdentifier'"); },
         Ctx::PersistentStoreOpenError, "metadata is incomplete", StoreFileErrors::NotAStore},
        {"note table dropped", [](const QString &p) { return runSql(p, "DROP TABLE Note"); },
         Ctx::PersistentStoreOpenError, "table note is missing", StoreFileErrors::NotAStore},
        {"join table dropped",
         [](const QString &p) {
             sqlite3 *db = nullptr;
             sqlite3_open(QFile::encodeName(p).constData(), &db);
             sqlite3_stmt *stmt = nullptr;
             // The table's name is looked up by its prefix _j_. In LIKE a bare underscore matches
             // any character, so ! escapes both to mean themselves.
             sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '!_j!_%' ESCAPE '!'",
                                -1, &stmt, nullptr);
             // Holds a copy of the name, since the text SQLite returns is gone once the statement
             // is finalized.
             QByteArray drop;
             if (sqlite3_step(stmt) == SQLITE_ROW)
                 drop = "DROP TABLE \"" + QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))) + "\"";
             sqlite3_finalize(stmt);
             sqlite3_close(db);
             // Finding no join table returns false, so an unchanged store is not passed off as a
             // damaged one. The lookup's connection is closed by now and cannot block the drop.
             return !drop.isEmpty() && runSql(p, drop.constData());
         },
         Ctx::PersistentStoreOpenError, "is missing", StoreFileErrors::NotAStore},
        {"entity table dropped", [](const QString &p) { return runSql(p, "DROP TABLE _entities"); },
         Ctx::PersistentStoreOpenError, "entity table is missing", StoreFileErrors::NotAStore},
        {"key table dropped", [](const QString &p) { return runSql(p, "DROP TABLE _sequences"); },
         Ctx::PersistentStoreOpenError, "key table is missing", StoreFileErrors::NotAStore},
        {"entity codes shifted", [](const QString &p) { return runSql(p, "UPDATE _entities SET id = id + 100"); },
         Ctx::PersistentStoreOpenError, "entity codes that do not match", StoreFileErrors::NotAStore},
        {"entity codes of two tables swapped",
         [](const QString &p) {
             // Parking Note at -1 keeps the two entities from sharing a code on the way. With Note
             // 1 and Facet 2, Note becomes -1, Facet takes 1 from a Note row, and the parked entry
             // takes 2 from a Facet row. The rows keep their old codes, so only comparing them
             // with the entity table shows the swap.
             return runSql(p, "UPDATE _entities SET id = -1 WHERE name = 'Note';"
                              "UPDATE _entities SET id = (SELECT _ent FROM Note LIMIT 1) WHERE name = 'Facet';"
                              "UPDATE _entities SET id = (SELECT _ent FROM Facet LIMIT 1) WHERE id = -1;");
         },
         Ctx::PersistentStoreOpenError, "entity codes that do not match", StoreFileErrors::NotAStore},
        {"entity missing from the entity table",
         [](const QString &p) { return runSql(p, "DELETE FROM _entities WHERE name = 'Media'"); },
         Ctx::PersistentStoreOpenError, "lacks the entity Media", StoreFileErrors::NotAStore},
        {"keys that are not whole numbers",
         [](const QString &p) {
             // CREATE TABLE AS copies columns and rows but no primary key, so the renamed table
             // looks the same yet its key is an ordinary column.
             return runSql(p, "CREATE TABLE FacetCopy AS SELECT * FROM Facet; DROP TABLE Facet;"
                              "ALTER TABLE FacetCopy RENAME TO Facet;");
         },
         Ctx::PersistentStoreOpenError, "not keyed by whole numbers", StoreFileErrors::NotAStore},
        {"a trigger planted",
         [](const QString &p) {
             // Nothing is inserted here, so the trigger does not fire; its presence alone must be
             // refused. Left in place, each new note would empty Facet.
             return runSql(p, "CREATE TRIGGER planted AFTER INSERT ON Note BEGIN DELETE FROM Facet; END");
         },
         Ctx::PersistentStoreOpenError, "views or triggers", StoreFileErrors::NotAStore},
        {"version order not a number",
         [](const QString &p) {
             return runSql(p, "INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelVersionOrder', 'soon')");
         },
         Ctx::PersistentStoreOpenError, "order is not a number", StoreFileErrors::NotAStore},
        // Written by a newer version of the program.
        {"newer model version",
         [](const QString &p) {
             return runSql(p, "UPDATE _metadata SET value = '8' WHERE key = 'modelVersion';"
                              "INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelVersionOrder', 8)");
         },
         Ctx::PersistentStoreIncompatibleVersionError, "newer version of the program", StoreFileErrors::NewerVersion},
        {"newer model version without a recorded order",
         [](const QString &p) {
             // With the order row gone, the version text '12' is all that marks the file as newer.
             return runSql(p, "UPDATE _metadata SET value = '12' WHERE key = 'modelVersion';"
                              "DELETE FROM _metadata WHERE key = 'modelVersionOrder'");
         },
         Ctx::PersistentStoreIncompatibleVersionError, "newer version of the program", StoreFileErrors::NewerVersion},
        {"newer model version with a table this version does not know",
         [](const QString &p) {
             // The Ledger table alone counts as damage in a later case; here the newer version
             // must decide the answer first.
             return runSql(p, "UPDATE _metadata SET value = '8' WHERE key = 'modelVersion';"
                              "INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelVersionOrder', 8);"
                              "CREATE TABLE Ledger (_pk INTEGER PRIMARY KEY, entry TEXT)");
         },
         Ctx::PersistentStoreIncompatibleVersionError, "newer version of the program", StoreFileErrors::NewerVersion},
        // This version's own model version, yet holding what this version
        // never writes: damage, not a newer program.
        {"an entity this version does not know",
         [](const QString &p) {
             // The entity entry and the row agree on code 90, so the entity itself is what the
             // open must object to, not a code mismatch.
             return runSql(p, "CREATE TABLE Gadget (_pk INTEGER PRIMARY KEY, _ent INTEGER, _ver INTEGER, name TEXT);"
                              "INSERT INTO _entities (id, name) VALUES (90, 'Gadget');"
                              "INSERT INTO Gadget VALUES (1, 90, 1, 'kept by the newer version');");
         },
         Ctx::PersistentStoreOpenError, "damaged: it stores the entity Gadget", StoreFileErrors::Damaged},
        {"a table this version does not know",
         [](const QString &p) { return runSql(p, "CREATE TABLE Ledger (_pk INTEGER PRIMARY KEY, entry TEXT)"); },
         Ctx::PersistentStoreOpenError, "damaged: it has the table Ledger", StoreFileErrors::Damaged},
        {"a column this version does not know",
         [](const QString &p) {
             // A new column starts out null in existing rows; the update gives it a value in every
             // note.
             return runSql(p, "ALTER TABLE Note ADD COLUMN mood TEXT; UPDATE Note SET mood = 'kept'");
         },
         Ctx::PersistentStoreOpenError, "column mood", StoreFileErrors::Damaged},
    };
    return files;
}

} // namespace lk::test
