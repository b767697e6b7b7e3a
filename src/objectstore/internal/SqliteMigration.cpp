/*
 * Moves an SQLite store to the schema of another version of its model, keeping the rows that still
 * have a place there. The work runs in one transaction, so a step that fails leaves the store as
 * it was. Entity codes are settled first, because the schema is built from them; then the old
 * entity tables are renamed aside, new ones are created under the freed names, and each is
 * refilled from its predecessor and given defaults. The new model is recorded last. The steps
 * share the map of old entity codes to names and pass on lists of rebuilt tables and added
 * properties.
 */
#include "objectstore/internal/SqliteMigration.h"

#include "objectstore/AttributeDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"

#include <QSet>

#include <sqlite3.h>

namespace lk {

namespace {

// The type is upper case so that it can be compared directly with what columnsOf() reads from the
// old table. Several attribute types share one column type: turning a Double into a Date keeps
// REAL and passes that comparison, while turning a String into a Double changes TEXT to REAL and
// is refused.
QString columnType(const PropertyDescription *p)
{
    if (!p->isAttribute())
        return QStringLiteral("INTEGER");
    switch (static_cast<const AttributeDescription *>(p)->type()) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Serves one run on one connection. It keeps a reference to the model, which must outlive it, and
// does not close the connection.
class Migrator
{
public:
    Migrator(sqlite3 *db, const ManagedObjectModel &model, const QString &path)
        : m_db(db), m_model(model), m_path(path)
    {
    }

    bool run(QHash<QString, int> &codes, Error *error);

private:
    // Always answers false, so that a caller can return its result directly. With
    // withSqliteMessage it reads the connection's latest error, so call it before another SQLite
    // call on that connection replaces the message.
    bool fail(const QString &what, Error *error, bool withSqliteMessage = false)
    {
        if (error) {
            QString text = QStringLiteral("The store cannot be migrated to model version \"%1\": %2.")
                               .arg(m_model.versionIdentifier(), what);
            if (withSqliteMessage)
                text += QStringLiteral(" (%1)").arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
            *error = Error(ManagedObjectContext::ErrorDomain,
                           ManagedObjectContext::PersistentStoreIncompatibleVersionError,
                           {{Error::LocalizedDescriptionKey, text}, {QStringLiteral("NSFilePath"), m_path}});
        }
        return false;
    }
    bool exec(const QString &sql, Error *error)
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        return fail(QStringLiteral("cannot change the tables"), error, true);
    }
    // Runs one statement with its values bound in order: values[0] goes to parameter 1, since
    // SQLite counts parameters from 1.
    bool execWith(const QString &sql, const QVariantList &values, Error *error)
    {
        SqliteStatement stmt(m_db, sql);
        for (int i = 0; i < values.size(); ++i)
            stmt.bind(i + 1, values[i]);
        if (stmt.isValid()) {
            // Any result rows are ignored; stepping on to the end is what carries out the whole
            // statement. The loop also ends on an error, so ok() has to tell the two apart.
            while (stmt.step()) {
            }
            if (stmt.ok())
                return true;
        }
        return fail(QStringLiteral("cannot change the rows"), error, true);
    }
    // Lower-cased column name to declared type.
    QHash<QString, QString> columnsOf(const QString &table)
    {
        QHash<QString, QString> columns;
        SqliteStatement info(m_db, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        info.bindText(1, table);
        while (info.step())
            columns.insert(info.text(0).toLower(), info.text(1).toUpper());
        return columns;
    }
    // The steps, in order; each answers false with the error set.
    bool migrate(QHash<QString, int> &codes, Error *error);
    bool checkModelName(Error *error);
    bool assignEntityCodes(QHash<QString, int> &codes, Error *error);
    // Drops what the model no longer has and renames the tables to rebuild
    // ("_old_" + name), answering them in `rebuilt`.
    bool setAsideTables(const SqliteSchema &schema, QStringList &rebuilt, Error *error);
    bool dropRemovedRows(const SqliteSchema &schema, const QString &table, Error *error);
    bool renameAside(const QString &table, Error *error);
    // Copies the kept columns of a set-aside table into the new one;
    // answers the properties that have no column yet in `added`.
    bool refillTable(const SqliteSchema &schema, const EntityDescription *root, bool wasThere,
                     QList<const PropertyDescription *> &added, Error *error);
    bool fillDefaults(const SqliteSchema &schema, const EntityDescription *root,
                      const QList<const PropertyDescription *> &added, Error *error);
    bool recordModel(const QHash<QString, int> &codes, Error *error);

    sqlite3 *m_db;
    const ManagedObjectModel &m_model;
    QString m_path;
    // Entity codes of the store as it was, to names.
    QHash<int, QString> m_oldNames;
};

bool Migrator::run(QHash<QString, int> &codes, Error *error)
{
    // IMMEDIATE takes the write lock now rather than at the first change, so no other connection
    // can write between reading the old tables and altering them. It fails if a transaction is
    // already open on this connection.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot begin"), error, true);
    // Codes are collected apart from the caller's hash, which stays untouched unless the commit
    // succeeds.
    QHash<QString, int> result;
    if (!migrate(result, error) || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A step that failed has already described its error, which must not be overwritten; an
        // error still unset here means that COMMIT itself failed.
        if (error && !*error)
            fail(QStringLiteral("cannot commit"), error, true);
        // In SQLite, dropping, renaming and creating tables belong to the transaction too, so this
        // brings back the old tables as well as their rows.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    codes = result;
    return true;
}

bool Migrator::migrate(QHash<QString, int> &codes, Error *error)
{
    if (!checkModelName(error) || !assignEntityCodes(codes, error))
        return false;
    const SqliteSchema schema(m_model, codes);
    QStringList rebuilt;
    if (!setAsideTables(schema, rebuilt, error))
        return false;
    // The old entity tables must be out of the way by now, because the new ones take the same
    // names.
    for (const QString &sql : schema.createStatements()) {
        if (!exec(sql, error))
            return false;
    }
    for (const EntityDescription *root : m_model.entities()) {
        // Entities of one hierarchy share the table of their root, so the others are handled along
        // with it. Shared bases are skipped here as they are in setAsideTables().
        if (root->rootEntity() != root || root->isSharedBase())
            continue;
        // Carries the properties without an old column from refillTable() to fillDefaults(), which
        // treats them differently from kept ones.
        QList<const PropertyDescription *> added;
        if (!refillTable(schema, root, rebuilt.contains(schema.tableName(root)), added, error) ||
            !fillDefaults(schema, root, added, error))
            return false;
    }
    return recordModel(codes, error);
}

bool Migrator::checkModelName(Error *error)
{
    // Only versions of the same model migrate: a store of another model
    // would lose everything it holds.
    SqliteStatement name(m_db, QStringLiteral("SELECT value FROM _metadata WHERE key = 'modelName'"));
    const QString stored = name.step() ? name.text(0) : QString();
    if (stored != m_model.name())
        return fail(QStringLiteral("the store belongs to the model \"%1\"").arg(stored), error);
    return true;
}

bool Migrator::assignEntityCodes(QHash<QString, int> &codes, Error *error)
{
    // Entity codes: old entities keep theirs, new ones follow the largest.
    int largest = 0;
    {
        SqliteStatement entities(m_db, QStringLiteral("SELECT id, name FROM _entities"));
        while (entities.step()) {
            m_oldNames.insert(int(entities.int64(0)), entities.text(1));
            largest = std::max(largest, int(entities.int64(0)));
        }
        if (!entities.ok())
            return fail(QStringLiteral("its entity table is unreadable"), error, true);
    }
    for (auto it = m_oldNames.cbegin(); it != m_oldNames.cend(); ++it) {
        if (m_model.entityNamed(it.value()))
            codes.insert(it.value(), it.key());
    }
    for (const EntityDescription *e : m_model.entities()) {
        if (!codes.contains(e->name()))
            codes.insert(e->name(), ++largest);
    }
    return true;
}

bool Migrator::setAsideTables(const SqliteSchema &schema, QStringList &rebuilt, Error *error)
{
    // Tables the new model needs. An old table missing from these sets is dropped below.
    QSet<QString> newTables;
    QSet<QString> joinTables;
    for (const EntityDescription *e : m_model.entities()) {
        if (e->rootEntity() == e && !e->isSharedBase())
            newTables.insert(schema.tableName(e));
        for (const RelationshipDescription *r : e->relationships()) {
            if (auto join = schema.joinTable(r))
                joinTables.insert(join->name);
        }
    }

    QStringList oldTables;
    {
        // An underscore is a wildcard in LIKE, hence the escapes. Names that begin with one are
        // left out: bookkeeping tables such as _entities and _metadata must survive, and join
        // tables have their own query below.
        SqliteStatement list(
            m_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                 "'sqlite!_%' ESCAPE '!' AND name NOT LIKE '!_%' ESCAPE '!'"));
        while (list.step())
            oldTables.append(list.text(0));
        QStringList joins;
        SqliteStatement joinList(m_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                      "name LIKE '!_j!_%' ESCAPE '!'"));
        while (joinList.step())
            joins.append(joinList.text(0));
        // Names are gathered before the first drop, because SQLite refuses to drop a table while a
        // query on the same connection is still being read. A join table the model still uses
        // stays in place with its rows and is not rebuilt.
        for (const QString &join : joins) {
            if (!joinTables.contains(join) &&
                !exec(QStringLiteral("DROP TABLE %1").arg(SqliteSchema::quoted(join)), error))
                return false;
        }
    }
    for (const QString &table : oldTables) {
        // This has to come before the drop below: it stops the migration when the table still
        // holds rows of an entity that now belongs elsewhere, which the drop would otherwise
        // destroy.
        if (!dropRemovedRows(schema, table, error))
            return false;
        if (!newTables.contains(table)) {
            if (!exec(QStringLiteral("DROP TABLE %1").arg(SqliteSchema::quoted(table)), error))
                return false;
            continue;
        }
        if (!renameAside(table, error))
            return false;
        rebuilt.append(table);
    }
    return true;
}

bool Migrator::dropRemovedRows(const SqliteSchema &schema, const QString &table, Error *error)
{
    // Rows of removed entities go; rows of an entity that now lives in
    // another table would need moving, which is not a lightweight change.
    QList<int> present;
    {
        // Goes by the codes found in the rows, so an entity that changed tables but has no rows
        // here does not block the migration.
        SqliteStatement kinds(m_db,
                              QStringLiteral("SELECT DISTINCT _ent FROM %1").arg(SqliteSchema::quoted(table)));
        while (kinds.step())
            present.append(int(kinds.int64(0)));
        if (!kinds.ok())
            return fail(QStringLiteral("the table %1 is unreadable").arg(table), error, true);
    }
    for (int code : present) {
        const EntityDescription *entity = m_model.entityNamed(m_oldNames.value(code));
        if (entity && schema.tableName(entity) != table)
            return fail(QStringLiteral("the entity %1 moved to another table").arg(entity->name()), error);
        if (!entity &&
            !execWith(QStringLiteral("DELETE FROM %1 WHERE _ent = ?").arg(SqliteSchema::quoted(table)),
                      {qint64(code)}, error))
            return false;
    }
    return true;
}

bool Migrator::renameAside(const QString &table, Error *error)
{
    // Set aside for a rebuild in the new shape. Its indexes move with it
    // under their old names, which the new table's indexes reuse.
    QStringList indexes;
    {
        // Indexes without SQL text are those SQLite makes itself for UNIQUE and PRIMARY KEY
        // constraints; they cannot be dropped by hand.
        SqliteStatement list(m_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND "
                                                  "tbl_name=? AND sql IS NOT NULL"));
        list.bindText(1, table);
        while (list.step())
            indexes.append(list.text(0));
    }
    for (const QString &index : indexes) {
        if (!exec(QStringLiteral("DROP INDEX %1").arg(SqliteSchema::quoted(index)), error))
            return false;
    }
    return exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                    .arg(SqliteSchema::quoted(table), SqliteSchema::quoted(QStringLiteral("_old_") + table)),
                error);
}

// Compares declared column types before copying. Columns whose property is gone are never listed,
// so their values disappear with the old table.
bool Migrator::refillTable(const SqliteSchema &schema, const EntityDescription *root, bool wasThere,
                           QList<const PropertyDescription *> &added, Error *error)
{
    const QString table = schema.tableName(root);
    const QString oldTable = SqliteSchema::quoted(QStringLiteral("_old_") + table);
    // For a table that is new in this model the hash stays empty, so each stored property lands in
    // `added` and nothing is copied.
    const QHash<QString, QString> old =
        wasThere ? columnsOf(QStringLiteral("_old_") + table) : QHash<QString, QString>();
    // Row keys are copied unchanged, so references stored in other rows and in kept join tables
    // still point to the same objects.
    QStringList copied{SqliteSchema::KeyColumn, SqliteSchema::EntityColumn, SqliteSchema::VersionColumn};
    for (const PropertyDescription *p : schema.storedProperties(root)) {
        const QString column = schema.columnName(p);
        // SQLite column names ignore case, so a property that changed only in case finds its old
        // column.
        auto it = old.constFind(column.toLower());
        if (it == old.cend()) {
            added.append(p);
            continue;
        }
        if (!it->isEmpty() && *it != columnType(p))
            return fail(QStringLiteral("the type of %1.%2 changed").arg(p->entity()->name(), p->name()), error);
        copied.append(SqliteSchema::quoted(column));
    }
    if (!wasThere)
        return true;
    const QString columns = copied.join(QStringLiteral(", "));
    // The same column list serves both sides, so values are matched by name and the column order
    // of the old table does not matter.
    return exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                    .arg(SqliteSchema::quoted(table), columns, oldTable),
                error) &&
           exec(QStringLiteral("DROP TABLE %1").arg(oldTable), error);
}

bool Migrator::fillDefaults(const SqliteSchema &schema, const EntityDescription *root,
                            const QList<const PropertyDescription *> &added, Error *error)
{
    // Defaults: into new attributes, and into required ones where a value is
    // missing. A required value without default cannot be made up.
    const QString quotedTable = SqliteSchema::quoted(schema.tableName(root));
    for (const PropertyDescription *p : schema.storedProperties(root)) {
        if (!p->isAttribute())
            continue;
        const auto *a = static_cast<const AttributeDescription *>(p);
        const bool isNew = added.contains(p);
        // In a kept optional attribute NULL is a legitimate value and must not be replaced by the
        // default.
        if (!isNew && p->isOptional())
            continue;
        const QString column = SqliteSchema::quoted(schema.columnName(p));
        // Other entities in the same table may rightly have NULL in this column, so only rows the
        // property applies to are considered. An empty condition means no restriction; the 1 keeps
        // the AND below valid SQL.
        QString condition = schema.entityCondition(p->entity(), true);
        if (condition.isEmpty())
            condition = QStringLiteral("1");
        const QVariant fallback = SqliteSchema::storageValue(a, a->defaultValue());
        if (fallback.isValid() && a->type() != AttributeType::Transformable) {
            // Only NULLs are filled: for a kept required attribute with default 7, rows holding 3
            // and NULL become 3 and 7.
            if (!execWith(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 IS NULL AND %3")
                              .arg(quotedTable, column, condition),
                          {fallback}, error))
                return false;
        } else if (!p->isOptional()) {
            // Reached without a usable default, and for transformable values even with one. EXISTS
            // always gives one row, 0 or 1, so an empty table passes and a new required attribute
            // can be added to it. A new optional attribute simply stays NULL.
            SqliteStatement gaps(m_db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 IS NULL AND %3)")
                                           .arg(quotedTable, column, condition));
            if (!gaps.step() || gaps.int64(0) != 0)
                return fail(QStringLiteral("%1.%2 is required, has no default and is missing in stored rows")
                                .arg(p->entity()->name(), p->name()),
                            error);
        }
    }
    return true;
}

bool Migrator::recordModel(const QHash<QString, int> &codes, Error *error)
{
    // Rewritten as a whole, so removed entities lose their entry while kept ones return under
    // their old code. This shares the transaction with the table changes, so codes and rows cannot
    // disagree.
    if (!exec(QStringLiteral("DELETE FROM _entities"), error))
        return false;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        if (!execWith(QStringLiteral("INSERT INTO _entities (id, name) VALUES (?, ?)"),
                      {qint64(it.value()), it.key()}, error))
            return false;
    }
    return execWith(QStringLiteral("UPDATE _metadata SET value = ? WHERE key = 'modelVersion'"),
                    {m_model.versionIdentifier()}, error) &&
           execWith(QStringLiteral(
                        "INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelVersionOrder', ?)"),
                    {m_model.versionOrder()}, error) &&
           execWith(QStringLiteral("INSERT OR REPLACE INTO _metadata (key, value) VALUES ('modelName', ?)"),
                    {m_model.name()}, error);
}

} // namespace

// The connection must have no open transaction. On failure entityCodes keeps its former content.
bool SqliteMigration::migrate(sqlite3 *db, const ManagedObjectModel &model, const QString &path,
                              QHash<QString, int> &entityCodes, Error *error)
{
    return Migrator(db, model, path).run(entityCodes, error);
}

} // namespace lk
