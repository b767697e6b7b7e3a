/*
 * Writes one batch of object changes to the SQLite database inside a single transaction, with
 * large binary values going to files beside it. `save` drives the work: deletes, then dropping
 * indexes for big imports, inserts, index rebuilding, updates, the file journal and the commit.
 * The row helpers share a `SaveFiles` that collects the files created and the files no longer
 * named, and `save` settles both lists according to how the transaction ends. A helper reports
 * failure by returning false, having either filled `*error` itself or left a short text in `what`.
 * The cache classes raise SQLite's page cache for large saves and lower it again when nothing
 * needs it.
 */
#include "objectstore/SqliteStore.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/internal/SqliteStatementCache.h"
#include "objectstore/internal/ExternalFileJournal.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/ValueTransformer.h"
#include "foundation/Dates.h"
#include "foundation/FolderFiles.h"
#include "foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)

namespace lk {

namespace {
// Keeps the order of `entity->properties()`, and that order ties SQL text to bound values:
// `insertSql` names its columns from this list and `bindObject` fills the marks from it. A
// different order in one place would put values into the wrong columns. Properties without a
// column are left out.
std::vector<const PropertyDescription *> storedPropertiesOf(const EntityDescription *entity, const SqliteSchema &schema)
{
    std::vector<const PropertyDescription *> list;
    for (const PropertyDescription *p : entity->properties()) {
        if (!schema.columnName(p).isEmpty())
            list.push_back(p);
    }
    return list;
}
} // namespace

// Bookkeeping for one call of `save`, handed by reference to the helpers that create files or stop
// naming them.
struct SqliteStore::SaveFiles
{
    explicit SaveFiles(const QString &folder) : journal(folder) {}
    // Files created by this save. No committed row names them yet, so a failed save deletes them.
    QStringList written;
    // Files that the rows named before this save and will not name after it. They may be deleted
    // only after the commit, since a rollback brings the old rows back.
    QStringList obsolete;
    ExternalFileJournal journal;
};

void SqliteStore::setCacheKiB(int kib)
{
    // SQLite reads a negative cache_size as KiB and a positive one as a number of pages, hence the
    // minus sign: 2000 becomes -2000, about 2 MB whatever the page size.
    const QByteArray sql = "PRAGMA cache_size=" + QByteArray::number(-kib);
    sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
}

// Under a hold the cache is already large and stays so after the save.
SqliteStore::SavingCache::SavingCache(SqliteStore &store, bool large)
    : m_store(store), m_large(large && store.m_savingMemoryHolds == 0)
{
    if (m_large)
        m_store.setCacheKiB(SavingCacheKiB);
}

SqliteStore::SavingCache::~SavingCache()
{
    // The holds are tested again because one may have begun during the save. Lowering the cache
    // here would then take away the memory that the hold asked for.
    if (m_large && m_store.m_savingMemoryHolds == 0)
        m_store.setCacheKiB(ReadingCacheKiB);
}

// Raises the cache of every SQLite store of the coordinator for as long as this object lives, so
// that a run of saves does not resize it each time. A null coordinator makes an empty hold. The
// stores touched are remembered so that the destructor releases exactly those.
SqliteStore::SavingMemoryHold::SavingMemoryHold(std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : m_coordinator(std::move(coordinator))
{
    if (!m_coordinator)
        return;
    std::lock_guard lock(m_coordinator->mutex());
    for (PersistentStore *store : m_coordinator->persistentStores())
        if (auto *sqlite = dynamic_cast<SqliteStore *>(store)) {
            sqlite->holdSavingMemory(true);
            m_held.append(sqlite);
        }
}

SqliteStore::SavingMemoryHold::~SavingMemoryHold()
{
    if (!m_coordinator)
        return;
    // The pointers in `m_held` are only compared, never followed, as a store may have been
    // destroyed since. Walking the coordinator's present list also leaves out stores added after
    // the hold began, whose count was never raised.
    std::lock_guard lock(m_coordinator->mutex());
    // Only the stores still there: one removed meanwhile is gone.
    for (PersistentStore *store : m_coordinator->persistentStores())
        if (auto *sqlite = dynamic_cast<SqliteStore *>(store); sqlite && m_held.contains(sqlite))
            sqlite->holdSavingMemory(false);
}

// Holds are counted, so they may overlap: with two of them the first raises the cache, the second
// only counts, and the cache falls when the second release brings the count from 1 to 0. A release
// at zero does nothing, which keeps the count from going negative.
void SqliteStore::holdSavingMemory(bool hold)
{
    if (hold) {
        if (m_savingMemoryHolds++ == 0)
            setCacheKiB(SavingCacheKiB);
    } else if (m_savingMemoryHolds > 0 && --m_savingMemoryHolds == 0) {
        setCacheKiB(ReadingCacheKiB);
    }
}

// Puts key, entity and version first, then the stored columns. `insertRows` relies on this: it
// binds parameters 1 to 3 itself and has `bindObject` start at 4.
QString SqliteStore::insertSql(const EntityDescription *entity) const
{
    QStringList columns{SqliteSchema::KeyColumn, SqliteSchema::EntityColumn, SqliteSchema::VersionColumn};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")};
    for (const PropertyDescription *p : storedPropertiesOf(entity, *m_schema)) {
        columns.append(SqliteSchema::quoted(m_schema->columnName(p)));
        marks.append(QStringLiteral("?"));
    }
    // The names go in through one `arg` call, which replaces all the markers in a single pass.
    // With chained calls, a name containing something like %2 would itself be substituted.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(SqliteSchema::quoted(m_schema->tableName(entity)), columns.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

// Parameters run in this order: new version, one per column in `written`, key, version as read.
// The version is set even when `written` is empty, so the SET list never is, and an object with
// only join changes still moves its row version on. The WHERE clause matches no row if the version
// has changed since the read.
QString SqliteStore::updateSql(const EntityDescription *entity,
                               const std::vector<const PropertyDescription *> &written) const
{
    QStringList sets{SqliteSchema::VersionColumn + QStringLiteral(" = ?")};
    for (const PropertyDescription *p : written)
        sets.append(SqliteSchema::quoted(m_schema->columnName(p)) + QStringLiteral(" = ?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE _pk = ? AND _ver = ?")
        .arg(SqliteSchema::quoted(m_schema->tableName(entity)), sets.join(QStringLiteral(", ")));
}

// Binds the stored properties of the object (`stored`, in column order, as
// storedPropertiesOf gives them) from parameter firstIndex on.
bool SqliteStore::bindObject(SqliteStatement &stmt, int firstIndex, const ManagedObject *object,
                             const std::vector<const PropertyDescription *> &stored, SaveFiles &files, Error *error)
{
    // Each property must use up exactly one parameter, whichever branch it takes, NULL included. A
    // branch that bound none or two would shift every later value by a column.
    int index = firstIndex;
    for (const PropertyDescription *p : stored) {
        if (p->isRelationship()) {
            // Key 0 stands for no target and is stored as NULL.
            const qint64 key = object->toOneStoreKey(static_cast<const RelationshipDescription *>(p));
            if (key)
                stmt.bindInt64(index++, key);
            else
                stmt.bindNull(index++);
            continue;
        }
        const auto *a = static_cast<const AttributeDescription *>(p);
        const QVariant &value = object->primitiveValue(a->slot());
        if (!value.isValid()) {
            stmt.bindNull(index++);
            continue;
        }
        switch (a->type()) {
        case AttributeType::Binary: {
            // The value is still a reference to a file already on disk, so its name is written
            // back and the bytes are neither read nor copied. After an update, `updateRows` finds
            // the name still in the row and keeps the file.
            if (value.metaType() == QMetaType::fromType<ExternalDataReference>()) {
                stmt.bindText(index++, value.value<ExternalDataReference>().fileName);
                break;
            }
            const QByteArray bytes = value.toByteArray();
            // Only values larger than the threshold go to a file; one of exactly that size stays
            // in the row. The column type tells the two apart later: TEXT is a file name, BLOB is
            // the data itself.
            if (a->allowsExternalBinaryDataStorage() && bytes.size() > m_options.externalDataThreshold) {
                // A fresh name for each write means that the file named by the committed row is
                // never overwritten. If the save fails, the old row and its old file still belong
                // together.
                const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                QDir().mkpath(m_externalDir);
                // Listed before it is placed, so that a save cut short
                // leaves nothing the next open cannot account for; never
                // written through a link planted in the folder.
                QString writeError;
                if (!files.journal.record({name}, &writeError) ||
                    !FolderFiles::writeThrough(m_externalDir, name, ExternalFileJournal::temporaryName(name), bytes,
                                               &writeError)) {
                    if (error)
                        *error = Error::withDescription(ManagedObjectContext::ErrorDomain,
                                                        ManagedObjectContext::PersistentStoreSaveError,
                                                        QStringLiteral("Cannot write external data: %1").arg(writeError));
                    return false;
                }
                // Added only once the file is in place. `fail` in `save` takes a listed file that
                // it cannot remove as a reason to keep the journal, and a file never written could
                // not be removed.
                files.written.append(name);
                stmt.bindText(index++, name);
            } else {
                stmt.bindBlob(index++, bytes);
            }
            break;
        }
        case AttributeType::Transformable: {
            QByteArray bytes;
            // A named transformer decides the stored bytes. Without one the value is written as a
            // binary property list, which can hold only certain types, so a failure there is
            // reported with the object and the attribute at fault.
            if (auto transformer = ValueTransformer::valueTransformerForName(a->valueTransformerName())) {
                bytes = transformer->transformedValue(value).toByteArray();
            } else {
                Error plistError;
                bytes = PropertyList::toBinary(value, &plistError);
                if (plistError) {
                    if (error)
                        *error = Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreSaveError,
                                       {{Error::LocalizedDescriptionKey,
                                         QStringLiteral("%1.%2 holds a value that cannot be stored.")
                                             .arg(object->entity()->name(), a->name())},
                                        {ManagedObjectContext::ValidationObjectErrorKey, objectVariant(object)},
                                        {ManagedObjectContext::ValidationKeyErrorKey, a->name()}})
                                     .withUnderlyingError(plistError);
                    return false;
                }
            }
            stmt.bindBlob(index++, bytes);
            break;
        }
        // The common types bind straight from the held value: no converted
        // copy of every string on its way to the statement.
        case AttributeType::String:
            // Reading the variant's memory as a QString is valid only when it holds exactly that
            // type; other types go through the general `bind`. A null string is stored as NULL,
            // while an empty but non-null one stays empty text.
            if (value.metaType() == QMetaType::fromType<QString>()) {
                const QString &text = *static_cast<const QString *>(value.constData());
                if (text.isNull())
                    stmt.bindNull(index++);
                else
                    stmt.bindText(index++, text);
            } else {
                stmt.bind(index++, value);
            }
            break;
        case AttributeType::Date:
            stmt.bindDouble(index++, Dates::timeIntervalSinceReferenceDate(value.toDateTime()));
            break;
        case AttributeType::Bool:
            stmt.bindInt64(index++, value.toBool() ? 1 : 0);
            break;
        default:
            stmt.bind(index++, value);
            break;
        }
    }
    return true;
}

// Brings the join rows of one object in line with its to-many sets. The object needs its final key
// by now. A relationship that was never loaded is passed over and its join rows stay as they are.
bool SqliteStore::writeJoins(const ManagedObject *object, bool inserted, Error *error)
{
    const qint64 key = object->objectID().key();
    for (const RelationshipDescription *r : object->entity()->relationships()) {
        auto join = r->isToMany() && !r->isTransient() ? m_schema->joinTable(r) : std::nullopt;
        if (!join || !object->isToManyLoaded(r))
            continue;
        const QSet<ManagedObject *> current = object->toMany(r);
        if (inserted && current.isEmpty())
            continue;
        // For a new object, every current member is an addition. Otherwise only the difference is
        // written: with committed {A, B} and current {B, C}, C is inserted, A is deleted and the
        // row for B is not touched.
        QSet<ManagedObject *> added = current, removed;
        if (!inserted) {
            const QSet<ManagedObject *> committed = object->committedToMany(r);
            added.subtract(committed);
            removed = committed;
            removed.subtract(current);
        }
        const QString table = SqliteSchema::quoted(join->name);
        if (!added.isEmpty()) {
            // OR IGNORE lets a pair that would break a uniqueness rule of the join table pass
            // without an error, so a link already recorded does not fail the save.
            const auto add =
                m_statements->statement(QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?, ?)")
                                            .arg(table, join->sourceColumn, join->destinationColumn));
            for (ManagedObject *m : added) {
                // A member with a temporary ID, or one from another store, has no key in this
                // database that a join row could point to.
                if (m->objectID().isTemporary() || m->objectID().persistentStore() != this)
                    continue;
                // One statement serves the whole set. SQLite refuses new bindings on a statement
                // that has been stepped and not reset.
                add->reset();
                add->bindInt64(1, key);
                add->bindInt64(2, m->objectID().key());
                add->step();
                if (!add->ok()) {
                    if (error)
                        *error = sqliteError(ManagedObjectContext::PersistentStoreSaveError, QStringLiteral("cannot save"));
                    return false;
                }
            }
        }
        if (!removed.isEmpty()) {
            const auto remove =
                m_statements->statement(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                                            .arg(table, join->sourceColumn, join->destinationColumn));
            for (ManagedObject *m : removed) {
                remove->reset();
                remove->bindInt64(1, key);
                remove->bindInt64(2, m->objectID().key());
                remove->step();
            }
        }
    }
    return true;
}

// Appends to `files` the names of the external files that one row mentions, leaving what is
// already there. It must run before the row is changed or deleted, because the names exist only in
// the row. If the key has no row, nothing is added and the result is still true.
bool SqliteStore::externalFilesOfRow(const EntityDescription *root, qint64 key, QStringList &files)
{
    QStringList columns;
    for (const PropertyDescription *p : m_schema->storedProperties(root)) {
        if (p->isAttribute() && static_cast<const AttributeDescription *>(p)->allowsExternalBinaryDataStorage())
            columns.append(SqliteSchema::quoted(m_schema->columnName(p)));
    }
    if (columns.isEmpty())
        return true;
    const auto stmt = m_statements->statement(
        QStringLiteral("SELECT %1 FROM %2 WHERE _pk = ?")
            .arg(columns.join(QStringLiteral(", ")), SqliteSchema::quoted(m_schema->tableName(root))));
    stmt->bindInt64(1, key);
    if (stmt->step()) {
        for (int i = 0; i < columns.size(); ++i) {
            // Data kept in the row is a BLOB and a missing value is NULL; only TEXT is a file
            // name.
            if (stmt->columnType(i) == SQLITE_TEXT)
                files.append(stmt->text(i));
        }
    }
    return stmt->ok();
}

// Deleted rows, with their join rows on either side; the external data
// files they named go to `files.obsolete`.
bool SqliteStore::deleteRows(const std::vector<ManagedObject *> &deleted, SaveFiles &files, QString &what)
{
    for (ManagedObject *object : deleted) {
        const EntityDescription *root = object->entity()->rootEntity();
        const qint64 key = object->objectID().key();
        // Reads the file names first, as they cannot be recovered once the row is deleted.
        // `m_hasExternal` spares this query for tables without such columns.
        if (m_hasExternal.value(root) && !externalFilesOfRow(root, key, files.obsolete)) {
            what = QStringLiteral("cannot read a deleted row");
            return false;
        }
        const auto del = m_statements->statement(QStringLiteral("DELETE FROM %1 WHERE _pk = ?")
                                                     .arg(SqliteSchema::quoted(m_schema->tableName(root))));
        del->bindInt64(1, key);
        del->step();
        if (!del->ok()) {
            what = QStringLiteral("cannot delete a row");
            return false;
        }
        // Different relationships can lead to the same join table and column. Remembering the SQL
        // text runs each such delete once per object.
        QSet<QString> done;
        for (const EntityDescription *e : model().entities()) {
            for (const RelationshipDescription *r : e->relationships()) {
                auto join = m_schema->joinTable(r);
                if (!join || r->entity() != e)
                    continue;
                QString column;
                if (r->entity()->rootEntity() == root)
                    column = join->sourceColumn;
                else if (r->destinationEntity()->rootEntity() == root)
                    column = join->destinationColumn;
                else
                    continue;
                const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(SqliteSchema::quoted(join->name), column);
                if (done.contains(sql))
                    continue;
                done.insert(sql);
                const auto j = m_statements->statement(sql);
                j->bindInt64(1, key);
                j->step();
            }
        }
    }
    return true;
}

// A save that at least doubles a table (an import, a first download)
// builds the table's indexes afresh after its rows: sorting every key once
// is far cheaper than growing each index one random key at a time, which
// on a large table pushes pages out of the cache and back for every row.
// Dropped here and built again (`indexesToBuild`) inside the save's
// transaction, so a failure leaves them as they were.
bool SqliteStore::setIndexesAside(const std::vector<ManagedObject *> &inserted, std::vector<QByteArray> &indexesToBuild,
                                  QString &what)
{
    // What the test for a large import needs to know about one table, gathered under the root
    // entity whose table the rows go to.
    struct Growth
    {
        qint64 rows = 0;
        // The smallest key among the new rows; 0 means that none has been seen yet.
        qint64 firstKey = 0;
    };
    QHash<const EntityDescription *, Growth> growth;
    for (ManagedObject *object : inserted) {
        Growth &g = growth[object->entity()->rootEntity()];
        ++g.rows;
        const qint64 key = object->objectID().key();
        g.firstKey = g.firstKey ? std::min(g.firstKey, key) : key;
    }
    for (auto it = growth.cbegin(); it != growth.cend(); ++it) {
        // No more than `firstKey - 1` rows can have a positive key below the new ones, so that
        // number stands in for the old size of the table without a COUNT. With a smallest new key
        // of 1001, 1000 inserts pass the test and 999 do not. An import below `indexRebuildRows`
        // leaves the indexes alone whatever the table's size.
        if (it->rows < m_options.indexRebuildRows || it->rows < it->firstKey - 1)
            continue;
        // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have a NULL
        // `sql` and cannot be dropped. For the others, `sql` is the full CREATE INDEX text, which
        // is what `save` runs to build them again.
        SqliteStatement list(m_db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                                  "tbl_name = ? AND sql IS NOT NULL"));
        list.bindText(1, m_schema->tableName(it.key()));
        QStringList names;
        while (list.step()) {
            names.append(list.text(0));
            indexesToBuild.push_back(list.text(1).toUtf8());
        }
        if (!list.ok()) {
            what = QStringLiteral("cannot list the indexes");
            return false;
        }
        // The names are collected first and the listing is finished before anything is dropped,
        // because SQLite will not drop an index while a SELECT is still running on the same
        // connection.
        list.reset();
        for (const QString &name : names) {
            const QByteArray drop = QStringLiteral("DROP INDEX %1").arg(SqliteSchema::quoted(name)).toUtf8();
            if (sqlite3_exec(m_db, drop.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                what = QStringLiteral("cannot set an index aside");
                return false;
            }
        }
    }
    return true;
}

bool SqliteStore::insertRows(const std::vector<ManagedObject *> &inserted, SaveFiles &files, QString &what,
                             Error *error)
{
    // What every inserted entity needs, worked out once per save: objects
    // come in runs of one entity, so the last plan is usually the one.
    struct InsertPlan
    {
        // Empty until the plan is filled, which is also how the loop recognises a new plan. The
        // lease is held for the whole call, so one statement serves all rows of the entity.
        std::optional<SqliteStatementCache::Lease> statement;
        qint64 entityCode = 0;
        std::vector<const PropertyDescription *> stored;
        // Lets entities without join tables skip the walk over their relationships for each
        // object.
        bool hasJoins = false;
    };
    std::unordered_map<const EntityDescription *, InsertPlan> insertPlans;
    const EntityDescription *lastEntity = nullptr;
    InsertPlan *plan = nullptr;
    for (ManagedObject *object : inserted) {
        if (object->entity() != lastEntity) {
            lastEntity = object->entity();
            plan = &insertPlans[lastEntity];
            if (!plan->statement) {
                plan->statement.emplace(m_statements->statement(insertSql(lastEntity)));
                plan->entityCode = m_schema->entityCode(lastEntity);
                plan->stored = storedPropertiesOf(lastEntity, *m_schema);
                for (const RelationshipDescription *r : lastEntity->relationships())
                    plan->hasJoins = plan->hasJoins || (r->isToMany() && !r->isTransient() && m_schema->joinTable(r));
            }
        }
        SqliteStatement *stmt = &**plan->statement;
        stmt->reset();
        stmt->bindInt64(1, object->objectID().key());
        stmt->bindInt64(2, plan->entityCode);
        // New rows start at version 1; `updateRows` compares this number and raises it by one at
        // each update.
        stmt->bindInt64(3, 1);
        if (!bindObject(*stmt, 4, object, plan->stored, files, error))
            return false;
        stmt->step();
        if (!stmt->ok()) {
            what = QStringLiteral("cannot insert a row");
            return false;
        }
        if (plan->hasJoins && !writeJoins(object, true, error))
            return false;
    }
    return true;
}

// Updated rows in key order, table by table: a large save (the daily due
// update changes thousands of rows spread over big tables) then walks each
// table once instead of reading a page again for every row. Each row gets
// only the columns whose values may have changed since it was read: a
// column left alone keeps its index entries, where writing it again would
// take every indexed column's entry out of its index and put it back (a
// note's five indexes for a changed count). The version check makes sure
// the row is still the one read. The external data files that the new
// values no longer name go to `files.obsolete`.
bool SqliteStore::updateRows(const std::vector<ManagedObject *> &toUpdate, SaveFiles &files, QString &what,
                             Error *error)
{
    // The request is constant, so a copy is sorted. Tables are ordered by the root entity's name,
    // not by address, which gives the same order in every run.
    std::vector<ManagedObject *> updated = toUpdate;
    std::sort(updated.begin(), updated.end(), [](const ManagedObject *a, const ManagedObject *b) {
        const EntityDescription *ra = a->entity()->rootEntity();
        const EntityDescription *rb = b->entity()->rootEntity();
        if (ra != rb)
            return ra->name() < rb->name();
        return a->objectID().key() < b->objectID().key();
    });
    // The statement text and column list of each entity, made once per
    // save rather than once per row.
    struct UpdatePlan
    {
        std::vector<const PropertyDescription *> stored;
        // Statement texts by the columns written, as a mask over `stored`.
        std::unordered_map<std::string, QString> sqlByColumns;
    };
    // Kept per entity and not per root, since entities that share a table can store different
    // properties.
    std::unordered_map<const EntityDescription *, UpdatePlan> updatePlans;
    std::vector<const PropertyDescription *> written;
    std::string mask;
    for (ManagedObject *object : updated) {
        const EntityDescription *root = object->entity()->rootEntity();
        const qint64 key = object->objectID().key();
        // Read before the UPDATE, which overwrites the old names.
        QStringList oldFiles;
        if (m_hasExternal.value(root) && !externalFilesOfRow(root, key, oldFiles)) {
            what = QStringLiteral("cannot read an updated row");
            return false;
        }
        auto [planIt, added] = updatePlans.try_emplace(object->entity());
        if (added)
            planIt->second.stored = storedPropertiesOf(object->entity(), *m_schema);
        UpdatePlan &plan = planIt->second;
        written.clear();
        // One character per stored property: with four of them, of which the second and fourth may
        // have changed, the mask is "0101". Objects of the same entity with the same mask share
        // one SQL text.
        mask.assign(plan.stored.size(), '0');
        for (size_t i = 0; i < plan.stored.size(); ++i) {
            if (object->storedValueMayDifferFromRead(plan.stored[i])) {
                written.push_back(plan.stored[i]);
                mask[i] = '1';
            }
        }
        auto [sqlIt, newColumns] = plan.sqlByColumns.try_emplace(mask);
        if (newColumns)
            sqlIt->second = updateSql(object->entity(), written);
        const auto stmt = m_statements->statement(sqlIt->second);
        // For a row read at version 3 this sets version 4 where the version is still 3. With two
        // written columns the parameters are 1 for the new version, 2 and 3 for the columns, 4 for
        // the key and 5 for the version read.
        stmt->bindInt64(1, object->rowVersion() + 1);
        if (!bindObject(*stmt, 2, object, written, files, error))
            return false;
        const int count = int(written.size());
        stmt->bindInt64(count + 2, key);
        stmt->bindInt64(count + 3, object->rowVersion());
        stmt->step();
        if (!stmt->ok()) {
            what = QStringLiteral("cannot update a row");
            return false;
        }
        // An UPDATE that matches nothing is no error to SQLite, so the row count has to reveal a
        // conflict: 0 means that the row is gone or has another version. The count belongs to the
        // latest write on the connection and must be read before `writeJoins` makes more.
        if (sqlite3_changes(m_db) != 1) {
            if (error)
                *error = Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::ManagedObjectMergeError,
                               {{Error::LocalizedDescriptionKey,
                                 QStringLiteral("%1 was changed or deleted by someone else since it was read.")
                                     .arg(object->objectID().uriPath())},
                                {QStringLiteral("conflictList"), QVariantList{objectVariant(object)}}});
            return false;
        }
        if (!oldFiles.isEmpty()) {
            QStringList current;
            externalFilesOfRow(root, key, current);
            // Compares the names before and after the update: if the row named file A and now
            // names B, A is obsolete. A name still present belongs to a value that was not
            // replaced and is kept.
            for (const QString &name : oldFiles) {
                if (!current.contains(name))
                    files.obsolete.append(name);
            }
        }
        if (!writeJoins(object, false, error))
            return false;
    }
    return true;
}

// Writes the whole request or none of it. On false, the database and the files its rows name are
// left as before, and `error`, if given, says why.
bool SqliteStore::save(const StoreSaveRequest &request, Error *error)
{
    SaveFiles files(m_externalDir);
    QString what;
    // The shared way out once the transaction has been tried. An error already set by a helper,
    // such as a merge conflict, is more exact than the general text and is kept.
    auto fail = [&](const QString &failure) {
        if (error && !*error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreSaveError, failure);
        bool removedAll = true;
        // `remove` stands before `&&`, so each file is still tried after an earlier one has
        // failed.
        for (const QString &name : files.written)
            removedAll = QFile::remove(m_externalDir + QLatin1Char('/') + name) && removedAll;
        // A file that would not go stays listed for the next open.
        if (removedAll)
            files.journal.clear();
        return false;
    };
    // Cleared at the start because `fail` keeps whatever error it finds; one left from an earlier
    // call would hide the real cause.
    if (error)
        *error = Error();
    // Returns directly and not through `fail`, since no file or transaction exists yet that would
    // need undoing.
    if (m_options.readOnly) {
        if (error)
            *error = Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreSaveError,
                           {{Error::LocalizedDescriptionKey, QStringLiteral("The store was opened read-only.")},
                            {QStringLiteral("NSFilePath"), m_path}});
        return false;
    }
    // Declared before the transaction and so destroyed after it: the cache keeps its larger size
    // until the transaction has ended, on the failing paths as well.
    const SavingCache cache(*this, request.inserted.size() + request.updated.size() + request.deleted.size() >=
                                       LargeSaveRows);
    Transaction tx(*this);
    if (!tx.begun())
        return fail(QStringLiteral("cannot begin the save"));

    std::vector<QByteArray> indexesToBuild;
    // The chain stops at the first step that fails. Indexes must be set aside before the inserts,
    // or each new row would still have to be entered in them.
    if (!deleteRows(request.deleted, files, what) || !setIndexesAside(request.inserted, indexesToBuild, what) ||
        !insertRows(request.inserted, files, what, error))
        return fail(what);
    // Runs the CREATE INDEX texts collected earlier, now that the new rows are in. A unique index
    // that meets duplicate keys fails here, and the save with it.
    for (const QByteArray &sql : indexesToBuild) {
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(QStringLiteral("cannot build an index"));
    }
    if (!updateRows(request.updated, files, what, error))
        return fail(what);

    // Replaced files are listed too: a save cut short between its commit
    // and their removal leaves them for the next open to remove. Unlisted
    // (a folder we may not write), such a file is only kept aside later.
    files.obsolete.removeIf([](const QString &name) { return name.isEmpty() || name.contains(QLatin1Char('/')); });
    QString journalError;
    // A journal that cannot be written is only logged, because the rows do not depend on it.
    if (!files.journal.record(files.obsolete, &journalError))
        qCWarning(lcObjectStore) << journalError;
    // If the commit fails, the old rows still stand, so `fail` removes the new files and leaves
    // the obsolete ones alone.
    if (!tx.commit())
        return fail(QStringLiteral("cannot commit the save"));
    // Only now may replaced files go: until the commit the old rows named them.
    for (const QString &name : std::as_const(files.obsolete))
        QFile::remove(m_externalDir + QLatin1Char('/') + name);
    // Emptied last: the new files now belong to committed rows and removal of the replaced ones
    // has been tried, so this save has nothing left to list.
    files.journal.clear();
    return true;
}

} // namespace lk
