// Opening an SQLite store: making a new one, recognising a file as a whole
// store of our model before anything writes to it, bringing an older one
// forward, and tidying what crashed saves left beside it. Also the
// allocation of keys, which several processes share through the file.

#include "objectstore/SqliteStore.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/internal/SqliteStatementCache.h"

#include "foundation/Logging.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/StoreFileErrors.h"
#include "objectstore/internal/ExternalFileJournal.h"
#include "objectstore/internal/StoreOpenCheck.h"
#include "objectstore/internal/SqliteMigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)

namespace lk {

namespace {

const QString MetadataTable = QStringLiteral("_metadata");
const QString EntitiesTable = QStringLiteral("_entities");
const QString SequencesTable = QStringLiteral("_sequences");

// Keys a connection reserves at a time beyond what it needs at once, so
// that a run of small saves reserves rarely.
constexpr qint64 KeyReserve = 256;

// Whether anything at all is at the path: a link that leads nowhere counts,
// and so does an entry we may not look at, so that neither is taken for
// room to make a new store in.
bool somethingAt(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

// Moves `from` to `to` unless something is already at `to`; errno-style
// code in `code` on failure (EEXIST when something was there).
bool renameWithoutReplacing(const QString &from, const QString &to, int *code)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *code = errno;
        return false;
    }
    // File systems without the flag: a hard link fails as well on an
    // existing name.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    *code = errno;
    return false;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The names this store gives files of external data (upper-case UUIDs),
// and the temporary names they are written under first.
bool isOwnExternalDataName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(?:\\.[A-Za-z0-9]{6})?"
        "|\\.[0-9A-F-]+\\.partial)$"));
    return pattern.match(name).hasMatch();
}

} // namespace

// What the file holds, read before anything is written to it.
struct SqliteStore::FileLayout
{
    // Lower-cased table name to its name as stored and its lower-cased columns.
    QHash<QString, QPair<QString, QSet<QString>>> tables;
    // Lower-cased names of the tables whose "_pk" is their integer row key.
    QSet<QString> keyedTables;
    QStringList otherObjects; // views and triggers, which no store of ours has
    QHash<QString, QString> metadata;
    QHash<int, QString> entityNames; // by code
    int entityRows = 0;
    bool hasTable(const QString &name) const { return tables.contains(name.toLower()); }
};

Error SqliteStore::fileError(qint64 code, const QString &text, const QString &problem) const
{
    return Error(ManagedObjectContext::ErrorDomain, code,
                 {{Error::LocalizedDescriptionKey, text},
                  {QStringLiteral("NSFilePath"), m_path},
                  {StoreFileErrors::PathKey, m_path},
                  {StoreFileErrors::ProblemKey, problem}});
}

bool SqliteStore::initialize(Error *error)
{
    const bool readOnly = m_options.readOnly;
    bool created = false;
    if (!somethingAt(m_path)) {
        if (readOnly) {
            if (error)
                *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                                   QStringLiteral("There is no store to open read-only at %1.").arg(m_path),
                                   StoreFileErrors::NotAStore);
            return false;
        }
        if (!createStoreFile(error))
            return false;
        created = true;
    }

    const QFileInfo info(m_path);
    if (info.isFile() && info.size() == 0) {
        if (error)
            *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                               QStringLiteral("The file %1 is empty: it holds no store.").arg(m_path),
                               StoreFileErrors::Damaged);
        return false;
    }
    // Never created here: a file that exists is opened as it is.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot open the store %1").arg(m_path));
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // The file's schema is not ours until checked: nothing in it (a view, a
    // trigger, an index expression) may call our functions, and SQL may not
    // write the schema behind SQLite's back.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_busy_timeout(m_db, 5000);
    m_statements->setDatabase(m_db);

    FileLayout layout;
    if (!readLayout(layout, error))
        return false;
    // Before anything writes to it, and only where it may have been left
    // damaged: reading every page of a large library at each start would
    // make starting slow.
    if (!readOnly && !created && StoreOpenCheck::isNeeded(m_path) && !passesQuickCheck(error))
        return false;
    QHash<QString, int> codes;
    bool needsMigration = false;
    if (!checkLayout(layout, codes, needsMigration, error))
        return false;
    setIdentifier(layout.metadata.value(QStringLiteral("storeIdentifier")));

    if (!exec(QStringLiteral("PRAGMA synchronous=FULL"), error) ||
        !exec(QStringLiteral("PRAGMA cache_size=%1").arg(-ReadingCacheKiB), error))
        return false;
    if (!readOnly) {
        const QString journal = m_options.journalMode == SqliteStoreOptions::JournalMode::Wal ? QStringLiteral("WAL")
                                                                                               : QStringLiteral("DELETE");
        if (!exec(QStringLiteral("PRAGMA journal_mode=%1").arg(journal), error))
            return false;
    }
    if (needsMigration) {
        if (readOnly) {
            if (error)
                *error = fileError(ManagedObjectContext::PersistentStoreIncompatibleVersionError,
                                   QStringLiteral("The store %1 was written with model version \"%2\", not \"%3\", "
                                                  "and cannot be brought forward when opened read-only.")
                                       .arg(m_path, layout.metadata.value(QStringLiteral("modelVersion")),
                                            model().versionIdentifier()),
                                   StoreFileErrors::NotAStore);
            return false;
        }
        codes.clear();
        if (!SqliteMigration::migrate(m_db, model(), m_path, codes, error))
            return false;
    }
    m_schema = std::make_unique<SqliteSchema>(model(), codes);

    for (const EntityDescription *root : model().entities()) {
        if (root->rootEntity() != root || root->isSharedBase())
            continue;
        bool external = false;
        for (const EntityDescription *e : root->selfAndDescendants()) {
            for (const AttributeDescription *a : e->attributes())
                external = external || (a->allowsExternalBinaryDataStorage() && !a->isTransient());
        }
        m_hasExternal.insert(root, external);
    }
    if (!readOnly) {
        sweepOrphanedExternalData();
        m_closesCleanly = true;
    }
    return true;
}

bool SqliteStore::passesQuickCheck(Error *error)
{
    SqliteStatement check(m_db, QStringLiteral("PRAGMA quick_check(1)"));
    QString finding;
    if (check.isValid() && check.step()) {
        finding = check.text(0);
        if (finding == QLatin1String("ok"))
            return true;
    } else {
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // Another connection is writing it: it was checked, or closed
            // cleanly before, when that one opened it.
            qCInfo(lcObjectStore) << "not checking" << m_path << "while another connection writes to it";
            return true;
        }
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB && code != SQLITE_IOERR) {
            if (error)
                *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                     QStringLiteral("cannot check the store %1").arg(m_path));
            return false;
        }
        finding = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    systemLog(QStringLiteral("The store %1 failed SQLite's quick check: %2").arg(m_path, finding));
    if (error)
        *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                           QCoreApplication::translate("lk::SqliteStore",
                                                       "The file %1 is damaged (%2). It was not opened for changes, "
                                                       "so nothing more in it is lost; the library's dated backups "
                                                       "hold earlier whole copies of it.")
                               .arg(m_path, finding),
                           StoreFileErrors::Damaged);
    return false;
}

// Builds the whole store in a file of its own beside the path and moves it
// to the path only if nothing has appeared there meanwhile: a process that
// loses the race opens the winner's store instead of writing into it.
bool SqliteStore::createStoreFile(Error *error)
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    QDir().mkpath(folder);
    const QString temporary = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto discard = [&] {
        m_statements->clear();
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-journal"));
    };
    if (sqlite3_open_v2(QFile::encodeName(temporary).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot create a store in %1").arg(folder));
        discard();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    const SqliteSchema schema(model());
    bool made = exec(QStringLiteral("PRAGMA journal_mode=DELETE"), error) &&
                exec(QStringLiteral("PRAGMA synchronous=FULL"), error);
    if (made) {
        Transaction tx(*this);
        made = tx.begun() &&
               exec(QStringLiteral("CREATE TABLE _metadata (key TEXT PRIMARY KEY, value)"), error) &&
               exec(QStringLiteral("CREATE TABLE _entities (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"), error) &&
               exec(QStringLiteral("CREATE TABLE _sequences (name TEXT PRIMARY KEY, last INTEGER NOT NULL)"), error);
        for (const QString &sql : schema.createStatements())
            made = made && exec(sql, error);
        if (made) {
            setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            SqliteStatement meta(m_db, QStringLiteral("INSERT INTO _metadata (key, value) VALUES (?, ?)"));
            const QVariantMap values = PersistentStore::metadata();
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                meta.reset();
                meta.bindText(1, it.key());
                meta.bind(2, it.value());
                meta.step();
                made = made && meta.ok();
            }
            SqliteStatement entities(m_db, QStringLiteral("INSERT INTO _entities (id, name) VALUES (?, ?)"));
            for (const EntityDescription *e : model().entities()) {
                entities.reset();
                entities.bindInt64(1, schema.entityCode(e));
                entities.bindText(2, e->name());
                entities.step();
                made = made && entities.ok();
            }
            made = made && tx.commit();
        }
        if (!made && error && !*error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot create the store %1").arg(m_path));
    }
    m_statements->clear();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (!made) {
        discard();
        return false;
    }
    int code = 0;
    if (!renameWithoutReplacing(temporary, m_path, &code)) {
        discard();
        if (code == EEXIST)
            return true; // another process made it first: open theirs
        if (error)
            *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                               QStringLiteral("Cannot put the new store in place at %1: %2")
                                   .arg(m_path, QString::fromLocal8Bit(std::strerror(code))),
                               code == ENOSPC || code == EDQUOT ? StoreFileErrors::DiskFull
                                                                : StoreFileErrors::NoPermission);
        return false;
    }
    syncFolder(folder);
    return true;
}

bool SqliteStore::readLayout(FileLayout &layout, Error *error)
{
    // One read transaction, so that the parts agree with each other.
    auto unreadable = [&](const QString &what) {
        if (error) {
            const int code = sqlite3_extended_errcode(m_db);
            if (code == SQLITE_READONLY_ROLLBACK)
                *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                                   QStringLiteral("The store %1 holds a save that was cut short; it cannot be "
                                                  "opened read-only until it has been opened for writing once, "
                                                  "which undoes that save.")
                                       .arg(m_path),
                                   StoreFileErrors::CutShort);
            else if ((code & 0xff) == SQLITE_NOTADB)
                *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                                   QStringLiteral("The file %1 is not a store of this program (%2: %3)")
                                       .arg(m_path, what, QString::fromUtf8(sqlite3_errmsg(m_db))),
                                   StoreFileErrors::NotAStore);
            else
                *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                     QStringLiteral("The store %1 cannot be read (%2)").arg(m_path, what));
        }
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return unreadable(QStringLiteral("cannot begin reading"));
    {
        SqliteStatement objects(m_db, QStringLiteral("SELECT type, name FROM sqlite_master"));
        if (!objects.isValid())
            return unreadable(QStringLiteral("unreadable"));
        QStringList tables;
        while (objects.step()) {
            const QString type = objects.text(0);
            if (type == QLatin1String("table"))
                tables.append(objects.text(1));
            else if (type != QLatin1String("index"))
                layout.otherObjects.append(objects.text(1));
        }
        if (!objects.ok())
            return unreadable(QStringLiteral("unreadable"));
        for (const QString &table : tables) {
            SqliteStatement info(m_db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
            info.bindText(1, table);
            QSet<QString> columns;
            int keyColumns = 0;
            bool integerKey = false;
            while (info.step()) {
                columns.insert(info.text(0).toLower());
                if (info.int64(2) > 0) {
                    ++keyColumns;
                    integerKey = info.text(0).compare(SqliteSchema::KeyColumn, Qt::CaseInsensitive) == 0 &&
                                 info.text(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
                }
            }
            if (keyColumns == 1 && integerKey)
                layout.keyedTables.insert(table.toLower());
            if (!info.ok())
                return unreadable(QStringLiteral("the table %1 is unreadable").arg(table));
            layout.tables.insert(table.toLower(), {table, columns});
        }
    }
    if (layout.hasTable(MetadataTable)) {
        SqliteStatement meta(m_db, QStringLiteral("SELECT key, value FROM _metadata"));
        while (meta.step())
            layout.metadata.insert(meta.text(0), meta.text(1));
        if (!meta.isValid() || !meta.ok())
            return unreadable(QStringLiteral("its metadata is unreadable"));
    }
    if (layout.hasTable(EntitiesTable)) {
        SqliteStatement entities(m_db, QStringLiteral("SELECT id, name FROM _entities"));
        while (entities.step()) {
            ++layout.entityRows;
            layout.entityNames.insert(int(entities.int64(0)), entities.text(1));
        }
        if (!entities.isValid() || !entities.ok())
            return unreadable(QStringLiteral("its entity table is unreadable"));
    }
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}

namespace {
// Whether a table of the store lacks a column that the model stores: files
// written while inherited attributes of shared bases had no columns need the
// migration even though their model version is current.
bool lacksColumns(const SqliteSchema &schema, const QHash<QString, QPair<QString, QSet<QString>>> &tables)
{
    for (const EntityDescription *root : schema.model().entities()) {
        if (root->rootEntity() != root || root->isSharedBase())
            continue;
        const QSet<QString> present = tables.value(schema.tableName(root).toLower()).second;
        for (const PropertyDescription *p : schema.storedProperties(root)) {
            if (!present.contains(schema.columnName(p).toLower()))
                return true;
        }
    }
    return false;
}
} // namespace

bool SqliteStore::refuseLayout(Error *error, const QString &problem, const QString &why) const
{
    if (!error)
        return false;
    if (problem == StoreFileErrors::NewerVersion)
        *error = fileError(ManagedObjectContext::PersistentStoreIncompatibleVersionError,
                           QStringLiteral("The store %1 was written by a newer version of the program (%2); this "
                                          "version cannot open it without losing what the newer one keeps there.")
                               .arg(m_path, why),
                           problem);
    else if (problem == StoreFileErrors::Damaged)
        *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                           QStringLiteral("The store %1 is damaged: %2.").arg(m_path, why), problem);
    else
        *error = fileError(ManagedObjectContext::PersistentStoreOpenError,
                           QStringLiteral("The file %1 is not a whole store of this program: %2.").arg(m_path, why),
                           problem);
    return false;
}

// The metadata: a store of this model, and not of a later version of it.
bool SqliteStore::checkVersion(const FileLayout &layout, qint64 &order, Error *error) const
{
    const QString &notAStore = StoreFileErrors::NotAStore;
    if (!layout.hasTable(MetadataTable))
        return refuseLayout(error, notAStore, QStringLiteral("it has no store metadata"));
    if (!layout.otherObjects.isEmpty())
        return refuseLayout(error, notAStore,
                            QStringLiteral("it holds views or triggers (%1)")
                                .arg(layout.otherObjects.join(QStringLiteral(", "))));
    const QString identifier = layout.metadata.value(QStringLiteral("storeIdentifier"));
    const QString modelName = layout.metadata.value(QStringLiteral("modelName"));
    const QString version = layout.metadata.value(QStringLiteral("modelVersion"));
    if (identifier.isEmpty() || modelName.isEmpty())
        return refuseLayout(error, notAStore, QStringLiteral("its store metadata is incomplete"));
    if (modelName != model().name()) {
        if (error)
            *error = fileError(ManagedObjectContext::PersistentStoreIncompatibleVersionError,
                               QStringLiteral("The store %1 cannot be migrated to model version \"%2\": the store "
                                              "belongs to the model \"%3\", not \"%4\".")
                                   .arg(m_path, model().versionIdentifier(), modelName, model().name()),
                               notAStore);
        return false;
    }
    bool numeric = false;
    if (layout.metadata.contains(QStringLiteral("modelVersionOrder"))) {
        order = layout.metadata.value(QStringLiteral("modelVersionOrder")).toLongLong(&numeric);
        if (!numeric || order < 0)
            return refuseLayout(error, notAStore, QStringLiteral("its model version order is not a number"));
    } else {
        // Stores made before the order was recorded: their version
        // identifiers were whole numbers.
        order = version.toLongLong(&numeric);
        if (!numeric || order < 0)
            order = 0;
    }
    if (order > model().versionOrder())
        return refuseLayout(error, StoreFileErrors::NewerVersion,
                            QStringLiteral("model version \"%1\", later than this version's \"%2\"")
                                .arg(version, model().versionIdentifier()));
    return true;
}

// A store of this model version order (a later one was refused by its
// metadata) holding an entity, a table or a column that this model does
// not know: no version of the program put it there. Migrating would drop it.
bool SqliteStore::checkNothingUnknown(const FileLayout &layout, const SqliteSchema &schema,
                                      const QSet<QString> &ourTables,
                                      const QHash<QString, const EntityDescription *> &rootOfTable, Error *error) const
{
    const QString &damaged = StoreFileErrors::Damaged;
    const QString ownVersion = QStringLiteral(", although its model version is this version's own");
    for (auto it = layout.entityNames.cbegin(); it != layout.entityNames.cend(); ++it) {
        if (!model().entityNamed(it.value()))
            return refuseLayout(error, damaged,
                                QStringLiteral("it stores the entity %1, which this version does not know").arg(it.value()) +
                                    ownVersion);
    }
    for (auto it = layout.tables.cbegin(); it != layout.tables.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("sqlite_")))
            continue;
        if (!ourTables.contains(it.key()))
            return refuseLayout(error, damaged,
                                QStringLiteral("it has the table %1, which this version does not know").arg(it->first) +
                                    ownVersion);
        const EntityDescription *root = rootOfTable.value(it.key());
        if (!root)
            continue;
        QSet<QString> known{SqliteSchema::KeyColumn, SqliteSchema::EntityColumn, SqliteSchema::VersionColumn};
        for (const PropertyDescription *p : schema.storedProperties(root))
            known.insert(schema.columnName(p).toLower());
        for (const QString &column : it->second) {
            if (!known.contains(column))
                return refuseLayout(error, damaged,
                                    QStringLiteral("its table %1 has the column %2, which this version does not know")
                                            .arg(it->first, column) +
                                        ownVersion);
        }
    }
    return true;
}

// Every table the file's version must have is there.
bool SqliteStore::checkTablesPresent(const FileLayout &layout, const SqliteSchema &schema,
                                     const QSet<QString> &ourTables, const QHash<QString, int> &fileCodes,
                                     bool sameVersion, Error *error) const
{
    const QString &notAStore = StoreFileErrors::NotAStore;
    if (sameVersion) {
        // A store of this very version holds every table and entity of it.
        for (const EntityDescription *e : model().entities()) {
            if (!fileCodes.contains(e->name()))
                return refuseLayout(error, notAStore, QStringLiteral("its entity table lacks the entity %1").arg(e->name()));
        }
        for (const QString &table : ourTables) {
            if (!layout.hasTable(table))
                return refuseLayout(error, notAStore, QStringLiteral("the table %1 is missing").arg(table));
        }
        return true;
    }
    // An older store: an entity both versions have keeps its table, unless
    // the older version had it below another root.
    for (const EntityDescription *e : model().entities()) {
        if (e->rootEntity() != e || e->isSharedBase() || !fileCodes.contains(e->name()))
            continue;
        if (!layout.hasTable(schema.tableName(e)))
            return refuseLayout(error, notAStore, QStringLiteral("the table %1 is missing").arg(schema.tableName(e)));
    }
    return true;
}

// The rows' entity codes must be those the file's entity table gives this
// table's entities. The first and the last row stand for the rest (reading
// every row would make opening a large store slow); fetches refuse any
// other row whose code is unknown.
bool SqliteStore::checkRowCodes(const FileLayout &layout, const QHash<QString, const EntityDescription *> &rootOfTable,
                                bool sameVersion, Error *error)
{
    const QString &notAStore = StoreFileErrors::NotAStore;
    for (auto it = rootOfTable.cbegin(); it != rootOfTable.cend(); ++it) {
        if (!layout.hasTable(it.key()))
            continue;
        // Keys of objects are the rows' own integer keys: anything else
        // could give two rows one key.
        if (!layout.keyedTables.contains(it.key()))
            return refuseLayout(error, notAStore, QStringLiteral("the table %1 is not keyed by whole numbers").arg(it.key()));
        const QString table = SqliteSchema::quoted(layout.tables.value(it.key()).first);
        for (const char *direction : {"ASC", "DESC"}) {
            SqliteStatement row(m_db, QStringLiteral("SELECT _ent FROM %1 ORDER BY _pk %2 LIMIT 1")
                                          .arg(table, QLatin1String(direction)));
            if (!row.isValid())
                return refuseLayout(error, notAStore, QStringLiteral("the table %1 is not one of its tables").arg(it.key()));
            if (!row.step()) {
                if (row.ok())
                    break; // empty
                const bool corrupt = (sqlite3_extended_errcode(m_db) & 0xff) == SQLITE_CORRUPT;
                return refuseLayout(error, corrupt ? StoreFileErrors::Damaged : notAStore,
                                    QStringLiteral("the table %1 is unreadable").arg(it.key()));
            }
            const int code = int(row.int64(0));
            const QString name = layout.entityNames.value(code);
            const EntityDescription *entity = model().entityNamed(name);
            const bool matches = sameVersion ? entity && entity->rootEntity() == it.value()
                                             : layout.entityNames.contains(code);
            if (!matches)
                return refuseLayout(error, notAStore,
                                    QStringLiteral("the rows of %1 carry entity codes that do not match its model")
                                        .arg(it.key()));
        }
    }
    return true;
}

bool SqliteStore::checkLayout(const FileLayout &layout, QHash<QString, int> &codes, bool &needsMigration,
                              Error *error)
{
    qint64 order = 0;
    if (!checkVersion(layout, order, error))
        return false;
    const QString &notAStore = StoreFileErrors::NotAStore;
    if (!layout.hasTable(EntitiesTable))
        return refuseLayout(error, notAStore, QStringLiteral("its entity table is missing"));
    if (!layout.hasTable(SequencesTable))
        return refuseLayout(error, notAStore, QStringLiteral("its key table is missing"));
    QHash<QString, int> fileCodes;
    for (auto it = layout.entityNames.cbegin(); it != layout.entityNames.cend(); ++it)
        fileCodes.insert(it.value(), it.key());
    if (fileCodes.size() != layout.entityRows || fileCodes.contains(QString()))
        return refuseLayout(error, notAStore, QStringLiteral("its entity table names an entity twice or not at all"));

    // The tables and columns this version of the model has, against the file.
    const SqliteSchema schema(model(), fileCodes);
    QSet<QString> ourTables{MetadataTable, EntitiesTable, SequencesTable};
    QHash<QString, const EntityDescription *> rootOfTable;
    for (const EntityDescription *e : model().entities()) {
        if (e->rootEntity() == e && !e->isSharedBase()) {
            ourTables.insert(schema.tableName(e).toLower());
            rootOfTable.insert(schema.tableName(e).toLower(), e);
        }
        for (const RelationshipDescription *r : e->relationships()) {
            if (auto join = schema.joinTable(r))
                ourTables.insert(join->name.toLower());
        }
    }
    const bool sameVersion = layout.metadata.value(QStringLiteral("modelVersion")) == model().versionIdentifier();
    if (order >= model().versionOrder() && !checkNothingUnknown(layout, schema, ourTables, rootOfTable, error))
        return false;
    if (!checkTablesPresent(layout, schema, ourTables, fileCodes, sameVersion, error) ||
        !checkRowCodes(layout, rootOfTable, sameVersion, error))
        return false;

    needsMigration = !sameVersion || lacksColumns(schema, layout.tables);
    codes = fileCodes;
    return true;
}

// Files of external data that no row names. Only those that a save cut
// short listed in its journal (and that no row names) are deleted: a save
// lists every file it places or gives up before placing it or committing.
// Any other such file may be what a damaged row meant, so it is kept: moved
// into the folder of unreferenced files beside the store, counted and
// reported once. This runs only under the write lock: no other process is
// then between placing a file and committing the row that names it. Only
// files named as this store names them are touched; anything else in the
// folder is not ours.
void SqliteStore::sweepOrphanedExternalData()
{
    QList<const EntityDescription *> roots;
    for (auto it = m_hasExternal.cbegin(); it != m_hasExternal.cend(); ++it) {
        if (it.value())
            roots.append(it.key());
    }
    if (roots.isEmpty() || !QFileInfo(m_externalDir).isDir())
        return;
    // Another process saving now: the next open looks again.
    sqlite3_busy_timeout(m_db, 0);
    Transaction tx(*this);
    sqlite3_busy_timeout(m_db, 5000);
    if (!tx.begun())
        return;
    QStringList candidates;
    QStringList journals;
    QDirIterator entries(m_externalDir, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        if (isOwnExternalDataName(entries.fileName()))
            candidates.append(entries.fileName());
        else if (ExternalFileJournal::isJournalName(entries.fileName()))
            journals.append(entries.fileName());
    }
    if (candidates.isEmpty() && journals.isEmpty())
        return;
    QSet<QString> named;
    for (const EntityDescription *root : roots) {
        for (const PropertyDescription *p : m_schema->storedProperties(root)) {
            if (!p->isAttribute() || !static_cast<const AttributeDescription *>(p)->allowsExternalBinaryDataStorage())
                continue;
            const QString column = SqliteSchema::quoted(m_schema->columnName(p));
            SqliteStatement names(m_db, QStringLiteral("SELECT %1 FROM %2 WHERE typeof(%1) = 'text'")
                                            .arg(column, SqliteSchema::quoted(m_schema->tableName(root))));
            while (names.step())
                named.insert(names.text(0));
            if (!names.isValid() || !names.ok())
                return; // unsure what is named: touch nothing
        }
    }
    // What saves cut short left: their files and the temporaries they were
    // being written under.
    QSet<QString> listed;
    QStringList finishedJournals;
    for (const QString &journal : std::as_const(journals)) {
        QStringList names;
        if (!ExternalFileJournal::read(m_externalDir, journal, &names))
            continue;
        finishedJournals.append(journal);
        for (const QString &name : std::as_const(names)) {
            if (isOwnExternalDataName(name) && !named.contains(name)) {
                listed.insert(name);
                listed.insert(ExternalFileJournal::temporaryName(name));
            }
        }
    }
    int removed = 0;
    int kept = 0;
    bool removedAll = true;
    for (const QString &name : std::as_const(candidates)) {
        if (named.contains(name))
            continue;
        if (listed.contains(name)) {
            // Removing a name removes a link itself, never what it leads to.
            if (QFile::remove(m_externalDir + QLatin1Char('/') + name))
                ++removed;
            else
                removedAll = false;
        } else if (keepUnreferenced(name)) {
            ++kept;
        }
    }
    if (removedAll) {
        for (const QString &journal : std::as_const(finishedJournals))
            QFile::remove(m_externalDir + QLatin1Char('/') + journal);
    }
    tx.commit();
    if (removed > 0)
        systemLog(QStringLiteral("Removed %1 external data file(s) that an interrupted save left in %2")
                      .arg(removed)
                      .arg(m_externalDir));
    if (kept > 0) {
        m_unreferencedFilesMoved = kept;
        systemLog(QStringLiteral("Moved %1 external data file(s) of %2 that no row names to %3")
                      .arg(kept)
                      .arg(m_path, unreferencedFilesFolder()));
    }
}

QString SqliteStore::unreferencedFilesFolder() const
{
    return QFileInfo(m_path).absolutePath() + QLatin1Char('/') + UnreferencedFilesFolderName;
}

bool SqliteStore::keepUnreferenced(const QString &name)
{
    const QString folder = unreferencedFilesFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcObjectStore) << "cannot make" << folder << "for unreferenced files";
        return false;
    }
    const QString from = m_externalDir + QLatin1Char('/') + name;
    // Never over a file kept there before: a second one of the same name
    // gets a number.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString to = folder + QLatin1Char('/') +
                           (attempt == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(attempt));
        int code = 0;
        if (renameWithoutReplacing(from, to, &code))
            return true;
        if (code == EEXIST)
            continue;
        if (code == EXDEV && !QFileInfo(from).isSymLink() && !somethingAt(to) && QFile::copy(from, to)) {
            // Another file system: a whole copy first, then the original.
            QFile::remove(from);
            return true;
        }
        qCWarning(lcObjectStore) << "cannot move the unreferenced file" << from << "to" << to << std::strerror(code);
        return false;
    }
    return false;
}

// --- Keys ----------------------------------------------------------------------

void SqliteStore::prepareKeys(const std::vector<std::pair<const EntityDescription *, qint64>> &counts)
{
    std::vector<std::pair<const EntityDescription *, qint64>> missing;
    for (const auto &[entity, count] : counts) {
        const KeyRange &range = m_keys[entity->rootEntity()];
        if (range.last - range.next + 1 < count)
            missing.emplace_back(entity->rootEntity(), count);
    }
    if (!missing.empty())
        reserveKeys(missing);
}

qint64 SqliteStore::allocateKeys(const EntityDescription *root, qint64 count)
{
    root = root->rootEntity();
    if (m_keys[root].last - m_keys[root].next + 1 < count && !reserveKeys({{root, count}}))
        return 0;
    KeyRange &range = m_keys[root];
    const qint64 first = range.next;
    range.next += count;
    return first;
}

// The stored sequence is the last key any connection has taken; a
// connection takes the next stretch of keys and moves the sequence past it
// in one write transaction, so that two processes never hand out one key.
// The largest key in use counts too, for rows written by older versions.
bool SqliteStore::reserveKeys(const std::vector<std::pair<const EntityDescription *, qint64>> &counts)
{
    if (m_options.readOnly) {
        // Nothing is written to such a store; saves are refused anyway.
        for (const auto &[root, count] : counts) {
            KeyRange &range = m_keys[root];
            range.next = range.last + 1;
            range.last += count;
        }
        return true;
    }
    Transaction tx(*this);
    if (!tx.begun()) {
        qCWarning(lcObjectStore) << "cannot reserve keys in" << m_path << sqlite3_errmsg(m_db);
        return false;
    }
    QHash<const EntityDescription *, KeyRange> reserved;
    for (const auto &[root, count] : counts) {
        SqliteStatement last(m_db, QStringLiteral("SELECT MAX(COALESCE((SELECT last FROM _sequences WHERE name = ?), 0), "
                                                  "COALESCE((SELECT MAX(_pk) FROM %1), 0))")
                                       .arg(SqliteSchema::quoted(m_schema->tableName(root))));
        last.bindText(1, root->name());
        if (!last.step()) {
            qCWarning(lcObjectStore) << "cannot read the last key of" << root->name() << "in" << m_path
                                     << sqlite3_errmsg(m_db);
            return false;
        }
        KeyRange range;
        range.next = std::max(last.int64(0), m_keys.value(root).last) + 1;
        range.last = range.next + std::max(count, KeyReserve) - 1;
        last.reset();
        SqliteStatement record(m_db, QStringLiteral("INSERT OR REPLACE INTO _sequences (name, last) VALUES (?, ?)"));
        record.bindText(1, root->name());
        record.bindInt64(2, range.last);
        record.step();
        if (!record.ok()) {
            qCWarning(lcObjectStore) << "cannot record the keys taken for" << root->name() << "in" << m_path
                                     << sqlite3_errmsg(m_db);
            return false;
        }
        reserved.insert(root, range);
    }
    if (!tx.commit()) {
        qCWarning(lcObjectStore) << "cannot reserve keys in" << m_path << sqlite3_errmsg(m_db);
        return false;
    }
    for (auto it = reserved.cbegin(); it != reserved.cend(); ++it)
        m_keys[it.key()] = it.value();
    return true;
}

void SqliteStore::returnUnusedKeys()
{
    if (m_options.readOnly)
        return;
    bool unused = false;
    for (const KeyRange &range : std::as_const(m_keys))
        unused = unused || range.next <= range.last;
    if (!unused)
        return;
    // Closing never waits for another process's save: the keys are then
    // simply not used by anyone.
    sqlite3_busy_timeout(m_db, 0);
    Transaction tx(*this);
    if (!tx.begun())
        return;
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        if (it->next > it->last)
            continue;
        SqliteStatement back(m_db, QStringLiteral("UPDATE _sequences SET last = ? WHERE name = ? AND last = ?"));
        back.bindInt64(1, it->next - 1);
        back.bindText(2, it.key()->name());
        back.bindInt64(3, it->last);
        back.step();
    }
    tx.commit();
}

} // namespace lk
