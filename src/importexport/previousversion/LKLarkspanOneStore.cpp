/*
 * Reads the old model's objects from a SQLite library or an XML archive and hands both over in one
 * form: a key, typed values and to-one references. One table of entity, attribute and relationship
 * names drives both readers. The SQLite reader checks the schema once on opening and then runs a
 * query per request, while the XML reader loads the archive in one pass and answers from memory.
 * Binary content stays out of the objects and is fetched by key. SQLite failures travel as
 * ReadError: opening turns them into an Error, later reads let them through to the caller.
 */
#include "importexport/previousversion/LKLarkspanOneStore.h"

#include "foundation/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the stores' reference date.
constexpr qint64 ReferenceDateUnixSeconds = 978307200;

// Decides which stored values are accepted and what they become in Object::values: a QString, a
// bool, or for Date a double of seconds since the reference date. Object's accessors test for
// exactly these types, so both readers must insert them.
enum class Type
{
    String,
    Bool,
    Date,
    // Never put into Object::values; contentData reads it for one object at a time.
    Binary,
};

struct AttributeLayout
{
    QString name;
    Type type;
};

struct RelationshipLayout
{
    QString name;
    LKLarkspanOneStore::Entity destination;
};

// The names keep the old model's spelling. The SQLite reader derives column names from them, and
// the XML reader compares them without regard to case.
struct EntityLayout
{
    LKLarkspanOneStore::Entity entity;
    QString name;
    QList<AttributeLayout> attributes;
    QList<RelationshipLayout> relationships;
    // A store without it is no store of the old model.
    bool required;
};

using Entity = LKLarkspanOneStore::Entity;

// Built on first use and constant afterwards. The names written here are also the keys of
// Object::values and Object::references, however the file spells them, so renaming one changes
// what callers must ask for.
const QList<EntityLayout> &schema()
{
    static const QList<EntityLayout> layouts = [] {
        const QList<AttributeLayout> caseAttributes = {{QStringLiteral("name"), Type::String},
                                                       {QStringLiteral("syncWithTouchDevice"), Type::Bool},
                                                       {QStringLiteral("creationDate"), Type::Date},
                                                       {QStringLiteral("uniqueId"), Type::String}};
        QList<EntityLayout> list;
        list.append({Entity::CollectionGroup,
                     QStringLiteral("CollectionGroup"),
                     caseAttributes,
                     {{QStringLiteral("group"), Entity::CollectionGroup}},
                     true});
        list.append({Entity::ManualKnowledgeCollection,
                     QStringLiteral("ManualKnowledgeCollection"),
                     caseAttributes +
                         QList<AttributeLayout>{{QStringLiteral("overridesLearningSchedule"), Type::Bool},
                                                {QStringLiteral("overridesReversibility"), Type::Bool},
                                                {QStringLiteral("reversible"), Type::Bool}},
                     {{QStringLiteral("group"), Entity::CollectionGroup},
                      {QStringLiteral("learningSchedule"), Entity::LearningSchedule}},
                     true});
        // Not required: a store that lacks this entity still opens, and asking for its objects
        // gives an empty list.
        list.append({Entity::LearningSchedule,
                     QStringLiteral("LearningSchedule"),
                     {{QStringLiteral("uniqueId"), Type::String}},
                     {},
                     false});
        list.append({Entity::KnowledgeItem,
                     QStringLiteral("KnowledgeItem"),
                     {{QStringLiteral("creationDate"), Type::Date},
                      {QStringLiteral("uniqueId"), Type::String},
                      {QStringLiteral("prompt"), Type::String},
                      {QStringLiteral("textContent"), Type::String},
                      {QStringLiteral("overridesReversibility"), Type::Bool},
                      {QStringLiteral("reversible"), Type::Bool},
                      {QStringLiteral("isTrash"), Type::Bool},
                      {QStringLiteral("lastScheduledDate"), Type::Date},
                      {QStringLiteral("lastViewedDate"), Type::Date},
                      {QStringLiteral("nextDisplayDate"), Type::Date}},
                     {{QStringLiteral("knowledgeCollection"), Entity::ManualKnowledgeCollection},
                      {QStringLiteral("promptAudioMedia"), Entity::AudioMedia},
                      {QStringLiteral("audioMedia"), Entity::AudioMedia},
                      {QStringLiteral("promptImageContent"), Entity::ImageMedia},
                      {QStringLiteral("imageContent"), Entity::ImageMedia}},
                     true});
        list.append(
            {Entity::AudioMedia,
             QStringLiteral("AudioMedia"),
             {{QStringLiteral("contentData"), Type::Binary}, {QStringLiteral("mimeType"), Type::String}},
             {},
             false});
        list.append({Entity::ImageMedia,
                     QStringLiteral("ImageMedia"),
                     {{QStringLiteral("contentData"), Type::Binary}},
                     {},
                     false});
        return list;
    }();
    return layouts;
}

// The final return is reached only for an Entity value that has no layout in schema(), so a new
// entity needs an entry there.
const EntityLayout &layoutOf(Entity entity)
{
    for (const EntityLayout &layout : schema()) {
        if (layout.entity == entity)
            return layout;
    }
    return schema().first();
}

const QString ContentDataKey = QStringLiteral("contentData");

// Takes 1/0, yes/no and true/false in any letter case and with spaces around them, so " YES "
// gives true. Anything else, such as "2" or an empty text, gives nullopt; the attribute is then
// left out and Object::boolean answers false.
std::optional<bool> parseBool(QStringView text)
{
    const QString t = text.trimmed().toString().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<double> parseSeconds(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// --- SQLite -------------------------------------------------------------------

// A prepared statement whose engine steps, when it ends, are added to the
// store's count.
struct Statement
{
    sqlite3_stmt *handle = nullptr;
    qint64 *steps = nullptr;
    // Runs as well when step throws, so the work of an interrupted statement still counts against
    // the budget. Pass a Statement by pointer or reference: a copy would finalize the same handle
    // a second time.
    ~Statement()
    {
        // The counter has to be read before the finalize below frees the statement.
        if (handle && steps)
            *steps += sqlite3_stmt_status(handle, SQLITE_STMTSTATUS_VM_STEP, 0);
        // Finalizing a null handle does nothing, so a statement that failed to prepare needs no
        // special case.
        sqlite3_finalize(handle);
    }
};

// The progress handler is called every this many virtual-machine steps.
constexpr int StepsPerProgressCall = 1000;

// Usable only after open has succeeded, since that fills m_tables. Rows are not cached: each
// request prepares a statement of its own. Once the budget is spent or the import cancelled, the
// store stays stopped and further queries throw.
class SqliteStore : public LKLarkspanOneStore
{
public:
    explicit SqliteStore(const Limits &limits) : m_limits(limits) {}
    // SQLite may hand back a connection even when opening fails, so closing belongs here, where it
    // covers that case too. Closing a null connection does nothing.
    ~SqliteStore() override { sqlite3_close_v2(m_db); }

    // The limits are set before the schema is read, because reading the schema already runs
    // queries on the file. Only a ReadError raised while opening is caught here; one from a later
    // read reaches the caller.
    bool open(const QString &file, Error *error)
    {
        try {
            openHardened(file);
            readSchema();
        } catch (const ReadError &failure) {
            return fail(QString::fromUtf8(failure.what()), error);
        }
        return true;
    }

    QList<Object> objects(Entity entity) override { return select(entity, std::nullopt); }

    // A key of zero or less stands for no reference and costs no query. Otherwise this is the
    // query of objects narrowed to one key, so a row of the same table that belongs to an
    // unrelated entity is not found.
    std::optional<Object> object(Entity entity, qint64 key) override
    {
        if (key <= 0)
            return std::nullopt;
        const QList<Object> found = select(entity, key);
        if (found.isEmpty())
            return std::nullopt;
        return found.first();
    }

    // Gives an empty array for an unusable table, a missing column, an unknown key, and a value
    // that is NULL or not a blob; callers cannot tell these from an empty blob. A value over the
    // length limit throws instead.
    QByteArray contentData(Entity entity, qint64 key) override
    {
        const Table table = m_tables.value(int(entity));
        const QString column = columnFor(ContentDataKey);
        if (table.name.isEmpty() || !table.columns.contains(column) || key <= 0)
            return {};
        Statement st;
        // Table and column names cannot be bound as parameters, so they go into the text. That
        // holds because tableOf lets no name with a quote character through and the column name
        // comes from a constant.
        const QString sql = QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE Z_PK = ? AND Z_ENT IN (%3)")
                                .arg(column, table.name, placeholders(table.ents.size()));
        prepare(sql.toUtf8(), &st);
        sqlite3_bind_int64(st.handle, 1, key);
        // Parameters count from 1 and the key takes the first, so the entity numbers start at 2:
        // with entities 4 and 7 the text ends in "IN (?,?)" and they are bound at 2 and 3.
        for (qsizetype i = 0; i < table.ents.size(); ++i)
            sqlite3_bind_int64(st.handle, int(i) + 2, table.ents.at(i));
        if (!step(st) || sqlite3_column_type(st.handle, 0) != SQLITE_BLOB)
            return {};
        const int bytes = sqlite3_column_bytes(st.handle, 0);
        // The blob pointer is valid only until the statement moves on or is finalized, so the
        // bytes are copied out here.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st.handle, 0)), bytes);
    }

private:
    struct Table
    {
        // Empty when the entity cannot be read from this store; the queries test for that first.
        QString name;
        // The Z_ENT numbers of the entity and its descendants. A whole hierarchy shares one table,
        // so the queries filter by them.
        QList<qint64> ents;
        // The columns the file really has. Properties without a column are left out of the SELECT,
        // which would otherwise fail to prepare.
        QSet<QString> columns;
    };

    // The file is our private copy, but its contents come from outside: a
    // view, a trigger, a generated column or a virtual table could make a
    // plain SELECT run without end, fill the disk through the sorter or
    // call into code the file names. So the connection runs no views and
    // no triggers, trusts nothing in the schema, keeps its temporary data
    // in memory, and gives up (SQLITE_INTERRUPT) once the reading has taken
    // its budget of steps or memory.
    void openHardened(const QString &file)
    {
        // Opened without SQLITE_OPEN_CREATE so that a write-ahead log beside
        // the copy can be recovered; made query-only below.
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            throw ReadError("cannot open");
        const struct
        {
            int option;
            int value;
        } configs[] = {
            {SQLITE_DBCONFIG_DEFENSIVE, 1},
            {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
            {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
            {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
            {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
        };
        for (const auto &config : configs) {
            // SQLite writes the setting now in force here, which shows an option that was accepted
            // but did not take effect. The start value -1 matches neither wanted value.
            int now = -1;
            if (sqlite3_db_config(m_db, config.option, config.value, &now) != SQLITE_OK ||
                now != config.value)
                throw ReadError("cannot harden the connection");
        }
        // sqlite3_limit takes an int, and a negative one would only query the limit without
        // setting it, hence the clamp: 0 becomes 1, and 5'000'000'000 becomes 1'000'000'000.
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH,
                      int(std::clamp<qint64>(m_limits.valueBytes, 1, 1'000'000'000)));
        sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
        // Taken once the connection is open, so that the memory budget measures what reading adds
        // and not what the process already used.
        m_memoryAtOpen = sqlite3_memory_used();
        sqlite3_progress_handler(m_db, StepsPerProgressCall, &SqliteStore::progress, this);
        // Without memory mapping, an I/O problem comes back as an error code instead of a fault in
        // mapped memory. The cell size check finds damaged pages as they are loaded. A negative
        // cache size counts KiB, so -8192 allows 8 MiB.
        for (const char *pragma :
             {"PRAGMA query_only = ON", "PRAGMA temp_store = MEMORY", "PRAGMA mmap_size = 0",
              "PRAGMA cell_size_check = ON", "PRAGMA cache_size = -8192"}) {
            if (sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
                throw ReadError(pragma);
        }
    }

    // Called by SQLite every StepsPerProgressCall steps; a non-zero answer
    // interrupts the statement, and every later one at once.
    static int progress(void *self)
    {
        auto *store = static_cast<SqliteStore *>(self);
        // Relaxed order is enough, as no other data is read on the strength of this flag. The
        // pointer may be null when nobody can cancel.
        if (store->m_limits.cancelled && store->m_limits.cancelled->load(std::memory_order_relaxed)) {
            store->m_overBudget = "the import was cancelled";
            return 1;
        }
        // With 2000 steps from ended statements and a limit of 3500, the first call reaches 3000
        // and lets the statement go on; the second reaches 4000 and stops it. The exact count is
        // added to m_steps when the statement ends.
        store->m_stepsOfCurrent += StepsPerProgressCall;
        if (store->m_steps + store->m_stepsOfCurrent > store->m_limits.steps) {
            store->m_overBudget = "it takes too much work to read";
            return 1;
        }
        // SQLite counts its memory for the whole process; reading is the
        // only large user while an import runs.
        if (sqlite3_memory_used() - store->m_memoryAtOpen > store->m_limits.memoryBytes) {
            store->m_overBudget = "it takes too much memory to read";
            return 1;
        }
        return 0;
    }

    // The entities of the old model's key table, with their parents.
    struct EntityTree
    {
        QHash<QString, qint64> entByName;
        // 0 stands for no parent.
        QHash<qint64, qint64> superByEnt;
        QHash<qint64, QString> nameByEnt;

        // The root of an entity's hierarchy; empty for a broken chain.
        QString rootOf(qint64 ent) const
        {
            // The bound ends the walk when the file's parent numbers form a circle, such as 3
            // under 5 and 5 under 3; the name is then empty.
            for (int steps = 0; steps < 64; ++steps) {
                const qint64 super = superByEnt.value(ent, 0);
                // A parent that the key table does not list counts as no parent, so the entity
                // reached so far is taken as the root.
                if (super == 0 || !nameByEnt.contains(super))
                    return nameByEnt.value(ent);
                ent = super;
            }
            return {};
        }
        // An entity descends from itself here, which is how its own number gets into Table::ents.
        // The step bound again guards against circular parents.
        bool descends(qint64 ent, qint64 ancestor) const
        {
            for (int steps = 0; steps < 64 && ent != 0; ++steps) {
                if (ent == ancestor)
                    return true;
                ent = superByEnt.value(ent, 0);
            }
            return false;
        }
    };

    // Leaves one entry in m_tables for each layout, an empty one for an optional entity that
    // cannot be read. A missing required entity ends the opening.
    void readSchema()
    {
        // Every table the reader touches must be a real table of its own
        // columns: not a view, not a virtual table, without generated or
        // hidden columns.
        const QHash<QString, QString> kinds = readTableKinds();
        // Checked before readEntityTree selects from this table, so that the query never runs
        // against a view or a virtual table.
        if (kinds.value(QStringLiteral("Z_PRIMARYKEY")) != QLatin1String("table"))
            throw ReadError("no entity table");
        const EntityTree tree = readEntityTree();
        for (const EntityLayout &layout : schema()) {
            const auto found = tree.entByName.constFind(layout.name);
            const Table table = found != tree.entByName.cend() ? tableOf(*found, tree, kinds) : Table();
            if (table.name.isEmpty() && layout.required)
                throw ReadError(
                    QStringLiteral("no usable table for %1").arg(layout.name).toUtf8().constData());
            m_tables.insert(int(layout.entity), table);
        }
    }

    // Upper-cased name -> "table", "view", "virtual table".
    QHash<QString, QString> readTableKinds()
    {
        QHash<QString, QString> kinds;
        Statement st;
        prepare("SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', 'view')", &st);
        while (step(st)) {
            QString kind = columnText(st.handle, 0);
            // SQLite lists virtual tables with the type "table" too, so only their SQL tells them
            // apart. simplified() folds runs of white space, so that "create  virtual" over two
            // lines is still recognised.
            if (kind == QLatin1String("table") &&
                columnText(st.handle, 2)
                    .simplified()
                    .startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
                kind = QStringLiteral("virtual table");
            // SQLite ignores case in table names; upper-casing them lets the look-ups here do the
            // same.
            kinds.insert(columnText(st.handle, 1).toUpper(), kind);
        }
        return kinds;
    }

    // Rows whose number or name has the wrong storage class are passed over, and a parent that is
    // NULL or no integer becomes 0.
    EntityTree readEntityTree()
    {
        EntityTree tree;
        Statement st;
        prepare("SELECT Z_ENT, Z_NAME, Z_SUPER FROM Z_PRIMARYKEY", &st);
        while (step(st)) {
            if (sqlite3_column_type(st.handle, 0) != SQLITE_INTEGER ||
                sqlite3_column_type(st.handle, 1) != SQLITE_TEXT)
                continue;
            const qint64 ent = sqlite3_column_int64(st.handle, 0);
            const QString name = columnText(st.handle, 1);
            const qint64 super =
                sqlite3_column_type(st.handle, 2) == SQLITE_INTEGER ? sqlite3_column_int64(st.handle, 2) : 0;
            // If a name occurs twice, its first row decides the number. For a number that occurs
            // twice, the two maps below keep the last row.
            if (!tree.entByName.contains(name))
                tree.entByName.insert(name, ent);
            tree.nameByEnt.insert(ent, name);
            tree.superByEnt.insert(ent, super);
        }
        return tree;
    }

    // The table of an entity's hierarchy and the entities stored in it; a
    // table without a name when there is no usable one.
    Table tableOf(qint64 ent, const EntityTree &tree, const QHash<QString, QString> &kinds)
    {
        // The name is later placed between double quotes in SQL text, so one that does not fit
        // this pattern makes the entity unusable.
        static const QRegularExpression plainName(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
        Table table;
        // All entities of a hierarchy are stored in the table of its root: an entity whose topmost
        // parent is called Item is read from ZITEM.
        table.name = QLatin1Char('Z') + tree.rootOf(ent).toUpper();
        if (!plainName.match(table.name).hasMatch())
            table.name.clear();
        // Collects the numbers in no particular order, which is enough because they are only used
        // inside an IN list.
        for (auto it = tree.superByEnt.cbegin(); it != tree.superByEnt.cend(); ++it) {
            if (tree.descends(it.key(), ent))
                table.ents.append(it.key());
        }
        // A view or virtual table under this name ends the opening even for an optional entity. A
        // name that does not exist at all passes on to columnsOf, gets no columns and is cleared
        // below.
        if (!table.name.isEmpty() && kinds.contains(table.name) &&
            kinds.value(table.name) != QLatin1String("table"))
            throw ReadError(QStringLiteral("%1 is a %2, not a table")
                                .arg(table.name, kinds.value(table.name))
                                .toUtf8()
                                .constData());
        if (!table.name.isEmpty())
            table.columns = columnsOf(table.name);
        // Each object query needs both columns, Z_PK as the key and Z_ENT to tell the entities of
        // a shared table apart.
        if (table.columns.isEmpty() || !table.columns.contains(QStringLiteral("Z_PK")) ||
            !table.columns.contains(QStringLiteral("Z_ENT")))
            table.name.clear();
        return table;
    }

    // "creationDate" gives "ZCREATIONDATE".
    static QString columnFor(const QString &name) { return QLatin1Char('Z') + name.toUpper(); }
    // A count of 3 gives "?,?,?".
    static QString placeholders(qsizetype count)
    {
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks.append(QStringLiteral("?"));
        return marks.join(QLatin1Char(','));
    }
    static QString columnText(sqlite3_stmt *st, int column)
    {
        // The text has to be fetched before its length is asked for, because fetching may convert
        // the value and change the length. SQL NULL gives a null pointer and so a null string.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
    }

    // Statements are built only from the names of the old model, so one
    // that does not prepare means a damaged or hostile file.
    // Short statements never reach the progress handler, so the steps of
    // each are also counted when it ends, and a new one is refused once
    // the budget is spent.
    void prepare(const QByteArray &sql, Statement *st)
    {
        if (m_steps > m_limits.steps)
            m_overBudget = "it takes too much work to read";
        if (m_limits.cancelled && m_limits.cancelled->load(std::memory_order_relaxed))
            m_overBudget = "the import was cancelled";
        // Nothing resets m_overBudget, so after one stop every further query is refused here.
        if (m_overBudget)
            throw ReadError(readFailure("reading stopped").constData());
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st->handle, nullptr) != SQLITE_OK)
            throw ReadError(readFailure("cannot read").constData());
        // Set only after a successful prepare, so that the destructor has a statement to take the
        // count from.
        st->steps = &m_steps;
        m_stepsOfCurrent = 0;
    }

    // True for a row, false at the end; anything else (a damaged page, a
    // value over the length limit, the budget spent) ends the reading.
    bool step(const Statement &st) const
    {
        const int rc = sqlite3_step(st.handle);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw ReadError(readFailure("reading stopped").constData());
    }

    // The store's own reason goes before SQLite's, which would only report an interruption:
    // "reading stopped: it takes too much work to read".
    QByteArray readFailure(const char *what) const
    {
        QByteArray text(what);
        if (m_overBudget)
            text += QByteArray(": ") + m_overBudget;
        else if (m_db)
            text += QByteArray(": ") + sqlite3_errmsg(m_db);
        return text;
    }

    // The detail goes to the log, while the caller gets the general error. The constant false lets
    // open return this call directly.
    bool fail(const QString &why, Error *error) const
    {
        qCWarning(lcImportExport).noquote() << "Error creating import store:" << why;
        if (error)
            *error = unreadableStoreError();
        return false;
    }

    QSet<QString> columnsOf(const QString &table)
    {
        QSet<QString> columns;
        Statement st;
        // "hidden" is 0 for an ordinary column; generated and hidden ones
        // compute or hide what a plain read would return.
        prepare("SELECT name, hidden FROM pragma_table_xinfo(?)", &st);
        const QByteArray name = table.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the name, which is destroyed before the statement is
        // finalized.
        sqlite3_bind_text(st.handle, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (step(st)) {
            if (sqlite3_column_int(st.handle, 1) != 0)
                throw ReadError(
                    QStringLiteral("%1 has a generated or hidden column").arg(table).toUtf8().constData());
            columns.insert(columnText(st.handle, 0));
        }
        return columns;
    }

    // Builds the column list and reads side by side: entry i of reads describes result column i +
    // 1, as Z_PK is column 0. For a LearningSchedule stored in its own table under one entity
    // number, the text is SELECT Z_PK,"ZUNIQUEID" FROM "ZLEARNINGSCHEDULE" WHERE Z_ENT IN (?)
    // ORDER BY Z_PK, with AND Z_PK = ? before the ORDER BY when a key is given.
    QList<Object> select(Entity entity, std::optional<qint64> key)
    {
        QList<Object> result;
        const Table table = m_tables.value(int(entity));
        if (table.name.isEmpty() || table.ents.isEmpty())
            return result;
        const EntityLayout &layout = layoutOf(entity);
        QStringList columns = {QStringLiteral("Z_PK")};
        struct Read
        {
            QString name;
            std::optional<Type> type; // none: a relationship
        };
        QList<Read> reads;
        for (const AttributeLayout &attribute : layout.attributes) {
            // Leaving out binary columns keeps a full listing from loading the sounds and images.
            // A column the file lacks is no error; the value is simply absent from the object.
            if (attribute.type == Type::Binary || !table.columns.contains(columnFor(attribute.name)))
                continue;
            columns.append(QLatin1Char('"') + columnFor(attribute.name) + QLatin1Char('"'));
            reads.append({attribute.name, attribute.type});
        }
        for (const RelationshipLayout &relationship : layout.relationships) {
            if (!table.columns.contains(columnFor(relationship.name)))
                continue;
            columns.append(QLatin1Char('"') + columnFor(relationship.name) + QLatin1Char('"'));
            reads.append({relationship.name, std::nullopt});
        }
        QString sql = QStringLiteral("SELECT %1 FROM \"%2\" WHERE Z_ENT IN (%3)")
                          .arg(columns.join(QLatin1Char(',')), table.name, placeholders(table.ents.size()));
        if (key)
            sql += QStringLiteral(" AND Z_PK = ?");
        sql += QStringLiteral(" ORDER BY Z_PK");
        Statement st;
        prepare(sql.toUtf8(), &st);
        // The binding order follows the text: first the entity numbers, then the key if there is
        // one.
        int index = 1;
        for (qint64 ent : table.ents)
            sqlite3_bind_int64(st.handle, index++, ent);
        if (key)
            sqlite3_bind_int64(st.handle, index, *key);
        while (step(st)) {
            Object object;
            object.key = sqlite3_column_int64(st.handle, 0);
            for (qsizetype i = 0; i < reads.size(); ++i) {
                const int column = int(i) + 1;
                const int sqlType = sqlite3_column_type(st.handle, column);
                const Read &read = reads.at(i);
                if (!read.type) {
                    // NULL, zero, negative and non-integer references all count as no reference
                    // and get no entry.
                    if (sqlType == SQLITE_INTEGER && sqlite3_column_int64(st.handle, column) > 0)
                        object.references.insert(read.name, sqlite3_column_int64(st.handle, column));
                    continue;
                }
                // SQLite columns can hold values of any storage class whatever their declared
                // type. A value of the wrong class is left out, not converted, so callers see it
                // as absent.
                switch (*read.type) {
                case Type::String:
                    if (sqlType == SQLITE_TEXT)
                        object.values.insert(read.name, columnText(st.handle, column));
                    break;
                case Type::Bool:
                    if (sqlType == SQLITE_INTEGER || sqlType == SQLITE_FLOAT)
                        object.values.insert(read.name, sqlite3_column_double(st.handle, column) != 0.0);
                    break;
                case Type::Date:
                    if (sqlType == SQLITE_INTEGER || sqlType == SQLITE_FLOAT) {
                        const double seconds = sqlite3_column_double(st.handle, column);
                        // SQLite can store an infinite number, so the check is needed here as
                        // well.
                        if (std::isfinite(seconds))
                            object.values.insert(read.name, seconds);
                    }
                    break;
                case Type::Binary:
                    break;
                }
            }
            result.append(std::move(object));
        }
        return result;
    }

    Limits m_limits;
    sqlite3 *m_db = nullptr;
    // By entity (as int); filled by readSchema and only read afterwards.
    QHash<int, Table> m_tables;
    qint64 m_steps = 0;          // of the statements that ended
    qint64 m_stepsOfCurrent = 0; // of the running one, as the progress handler saw them
    sqlite3_int64 m_memoryAtOpen = 0;
    // Points to a string literal with the reason for stopping; null as long as reading may go on.
    const char *m_overBudget = nullptr;
};

// --- XML ----------------------------------------------------------------------

class XmlStore : public LKLarkspanOneStore
{
public:
    // Goes through the document once, collecting objects and unresolved references. These are
    // matched only after the loop, since a reference may name an object that comes later in the
    // file.
    bool open(const QString &path, Error *error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString(), error);
        QXmlStreamReader xml(&file);
        bool sawDatabase = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                // Entity declarations could expand without bound or name
                // files to read; the old archives never had any.
                if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
                    return fail(QStringLiteral("document type declares entities"), error);
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            // The first element must be the database element. Below it each child is consumed
            // whole, by readObject or by skipping, so this loop meets only its direct children.
            if (!sawDatabase) {
                if (xml.name() != QLatin1String("database"))
                    return fail(QStringLiteral("not a database"), error);
                sawDatabase = true;
                continue;
            }
            if (xml.name() == QLatin1String("object"))
                readObject(xml);
            else
                xml.skipCurrentElement();
        }
        // The loop also ends on a parse error, so a truncated archive is refused here instead of
        // being imported in part.
        if (xml.hasError() || !sawDatabase)
            return fail(xml.hasError() ? xml.errorString() : QStringLiteral("empty"), error);
        resolveReferences();
        buildIndex();
        return true;
    }

    QList<Object> objects(Entity entity) override { return m_objects.value(int(entity)); }

    // Each entity has its own index, so a key that belongs to an object of another entity finds
    // nothing.
    std::optional<Object> object(Entity entity, qint64 key) override
    {
        const QHash<qint64, qsizetype> index = m_index.value(int(entity));
        const auto found = index.constFind(key);
        if (found == index.cend())
            return std::nullopt;
        return m_objects.value(int(entity)).at(*found);
    }

    // m_content does not record the entity, so the look-up first makes sure that the key belongs
    // to the one asked for. An object without content gives an empty array, and decoding skips
    // characters outside the base64 alphabet, such as line breaks.
    QByteArray contentData(Entity entity, qint64 key) override
    {
        if (!object(entity, key))
            return {};
        return QByteArray::fromBase64(m_content.value(key));
    }

private:
    // A to-one reference read before its target; resolved once every object has a key.
    struct PendingReference
    {
        Entity entity;
        // Position of the referring object in its entity's list in m_objects; it stays right
        // because objects are only appended.
        qsizetype index;
        QString name;
        QString idref;
    };

    static bool fail(const QString &why, Error *error)
    {
        qCWarning(lcImportExport).noquote() << "Error creating import store:" << why;
        if (error)
            *error = unreadableStoreError();
        return false;
    }

    // Ignores case, so "KNOWLEDGEITEM" and "KnowledgeItem" name the same entity; an unknown type
    // gives nullopt.
    static std::optional<Entity> entityNamed(QStringView type)
    {
        for (const EntityLayout &layout : schema()) {
            if (type.compare(layout.name, Qt::CaseInsensitive) == 0)
                return layout.entity;
        }
        return std::nullopt;
    }

    // Reads one <object> element; objects of unknown type, without an id or
    // with an id seen before are skipped whole.
    void readObject(QXmlStreamReader &xml)
    {
        const QString id = xml.attributes().value(QLatin1String("id")).toString();
        const std::optional<Entity> entity = entityNamed(xml.attributes().value(QLatin1String("type")));
        if (!entity || id.isEmpty() || m_keyById.contains(id)) {
            xml.skipCurrentElement();
            return;
        }
        // Keys are given out in document order as 1, 2, 3 and so on, leaving 0 free to mean an
        // unknown id in resolveReferences. The test above for repeated ids is what keeps them
        // unique.
        const qint64 key = m_keyById.size() + 1;
        m_keyById.insert(id, key);
        const EntityLayout &layout = layoutOf(*entity);
        Object object;
        object.key = key;
        // Each branch must consume its element to the end; otherwise this call would step into
        // nested elements instead of the next sibling.
        while (xml.readNextStartElement()) {
            // Taken first, because reading the element's text moves the reader past its
            // attributes.
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (xml.name() == QLatin1String("attribute")) {
                readAttribute(layout, name, xml.readElementText(QXmlStreamReader::SkipChildElements), object);
            } else if (xml.name() == QLatin1String("relationship")) {
                // Only the first of several ids counts, as the relationships here are to-one: "z12
                // z15" gives "z12". A missing attribute gives an empty id and so no reference.
                const QString idref = xml.attributes()
                                          .value(QLatin1String("idrefs"))
                                          .toString()
                                          .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                          .value(0);
                xml.skipCurrentElement();
                for (const RelationshipLayout &relationship : layout.relationships) {
                    // The object is not in the list yet, so the list's present size is the
                    // position it gets from the append below. Nothing may be added to that list in
                    // between.
                    if (!idref.isEmpty() && name.compare(relationship.name, Qt::CaseInsensitive) == 0)
                        m_pending.append({*entity, m_objects[int(*entity)].size(), relationship.name, idref});
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        m_objects[int(*entity)].append(std::move(object));
    }

    // Stores a value under the model's spelling of its name and ignores names the layout does not
    // have. Text that does not parse as a bool or a date leaves no entry.
    void readAttribute(const EntityLayout &layout, const QString &name, const QString &text, Object &object)
    {
        for (const AttributeLayout &attribute : layout.attributes) {
            if (name.compare(attribute.name, Qt::CaseInsensitive) != 0)
                continue;
            switch (attribute.type) {
            case Type::String:
                object.values.insert(attribute.name, text);
                break;
            case Type::Bool:
                if (const auto value = parseBool(text))
                    object.values.insert(attribute.name, *value);
                break;
            case Type::Date:
                if (const auto value = parseSeconds(text))
                    object.values.insert(attribute.name, *value);
                break;
            case Type::Binary:
                // Base64 is plain ASCII, so Latin-1 keeps it unchanged and takes half the memory
                // of the QString.
                m_content.insert(object.key, text.toLatin1());
                break;
            }
        }
    }

    // An id that no object carries gives key 0 and leaves no reference. The target's entity is not
    // compared here; object() finds nothing if a caller asks for the key under another entity.
    void resolveReferences()
    {
        for (const PendingReference &reference : std::as_const(m_pending)) {
            const qint64 key = m_keyById.value(reference.idref);
            if (key > 0)
                m_objects[int(reference.entity)][reference.index].references.insert(reference.name, key);
        }
        m_pending.clear();
        m_keyById.clear();
    }

    // Runs after the last append, since the index stores list positions that object() later uses
    // without a further check.
    void buildIndex()
    {
        for (const EntityLayout &layout : schema()) {
            QHash<qint64, qsizetype> &index = m_index[int(layout.entity)];
            const QList<Object> &list = m_objects[int(layout.entity)];
            for (qsizetype i = 0; i < list.size(); ++i)
                index.insert(list.at(i).key, i);
        }
    }

    // By entity (as int); keys are unique across the whole archive.
    QHash<int, QList<Object>> m_objects;
    QHash<int, QHash<qint64, qsizetype>> m_index;
    QHash<qint64, QByteArray> m_content; // base64, decoded when asked for
    // Only while reading.
    QHash<QString, qint64> m_keyById;
    QList<PendingReference> m_pending;
};

} // namespace

// Gives a null string both for an absent value and for one of another type; nothing is converted.
QString LKLarkspanOneStore::Object::string(const QString &name) const
{
    const QVariant value = values.value(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// An absent value reads as false, so callers cannot tell it from a stored false.
bool LKLarkspanOneStore::Object::boolean(const QString &name) const
{
    const QVariant value = values.value(name);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Shifts seconds since 2001 to milliseconds since 1970, in UTC. For 86400.5 that is 86400500 +
// 978307200000 = 978393600500, half a second into 2 January 2001. An absent value gives nullopt.
std::optional<QDateTime> LKLarkspanOneStore::Object::date(const QString &name) const
{
    const QVariant value = values.value(name);
    if (value.typeId() != QMetaType::Double)
        return std::nullopt;
    const double seconds = value.toDouble();
    // Years 1 to 9999 lie well inside this range; anything beyond it would
    // overflow the conversion to milliseconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return std::nullopt;
    const qint64 msecs = qint64(std::llround(seconds * 1000.0)) + ReferenceDateUnixSeconds * 1000;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    // The range check above still admits some 31,700 years either way, so the year is tested as
    // well.
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        return std::nullopt;
    return date;
}

LKLarkspanOneStore::~LKLarkspanOneStore() = default;

QString LKLarkspanOneStore::entityName(Entity entity)
{
    return layoutOf(entity).name;
}

// Callers get this same error whichever step of opening failed; the particular cause is found only
// in the log.
Error LKLarkspanOneStore::unreadableStoreError()
{
    return Error::withDescription(
        QStringLiteral("LKErrorDomain"), UnreadableStoreError, QObject::tr("Could not import Larkspan data."),
        QObject::tr("If this is an old library or archive, import it into the latest version of Larkspan 1.x "
                    "before trying again in Larkspan 2."));
}

std::unique_ptr<LKLarkspanOneStore> LKLarkspanOneStore::open(const QString &path, Kind kind,
                                                             const QString &workFolder, Error *error)
{
    return open(path, kind, workFolder, error, Limits());
}

// Returns null with the error set on failure. For a library the work folder must exist and hold no
// Store.sqlite yet, because QFile::copy does not overwrite; the copy is not removed here. An
// archive is read in place.
std::unique_ptr<LKLarkspanOneStore> LKLarkspanOneStore::open(const QString &path, Kind kind,
                                                             const QString &workFolder, Error *error,
                                                             const Limits &limits)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        qCWarning(lcImportExport).noquote() << "Error creating import store: not a file:" << path;
        if (error)
            *error = unreadableStoreError();
        return nullptr;
    }
    if (kind == Kind::Archive) {
        auto store = std::make_unique<XmlStore>();
        if (!store->open(path, error))
            return nullptr;
        return store;
    }
    // A copy, so that nothing SQLite does (a journal, a checkpoint) can touch
    // the user's file, and the file is read as it was when the import began.
    const QString copy = QDir(workFolder).filePath(QStringLiteral("Store.sqlite"));
    bool copied = QFile::copy(path, copy);
    // The write-ahead log can hold committed changes that are not yet in the main file, so leaving
    // it behind would lose the latest edits. The copies keep the suffixes because SQLite finds
    // these files by name.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (copied && QFileInfo(path + suffix).isFile())
            copied = QFile::copy(path + suffix, copy + suffix);
    }
    if (!copied) {
        qCWarning(lcImportExport).noquote() << "Error creating import store: cannot copy" << path;
        if (error)
            *error = unreadableStoreError();
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(limits);
    // On failure the store is destroyed on return, which also closes a connection that was already
    // open.
    if (!store->open(copy, error))
        return nullptr;
    return store;
}

} // namespace lk
