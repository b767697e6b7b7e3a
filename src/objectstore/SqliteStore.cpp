/*
 * Serves the rows of a managed object model from one SQLite file: it opens and closes the file,
 * turns fetch requests into SQL, reads the answers back as typed values and words failures in
 * terms of the file. A store comes from open(), which must succeed before anything is read, since
 * the reads share the connection, the schema and the cached statements. fetchRows chooses between
 * full rows, keys alone, a window cut by SQLite and keys ordered in memory, and hands each row to
 * the caller's sink. The keyed reads and full-row fetches go through readPlan and readRows, which
 * agree on fixed column positions. countRowsGroupedByToOne works on a connection of its own
 * instead.
 */
#include "objectstore/SqliteStore.h"
#include "objectstore/internal/PredicateSqlFunctions.h"
#include "objectstore/internal/PredicateSqlTranslator.h"
#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/internal/SqliteStatementCache.h"

#include "foundation/Dates.h"
#include "foundation/FolderFiles.h"
#include "foundation/PropertyList.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/StoreFileErrors.h"
#include "objectstore/ValueTransformer.h"
#include "objectstore/internal/SqliteMigration.h"
#include "objectstore/internal/StoreOpenCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)

namespace lk {

namespace {
const QString MetadataTable = QStringLiteral("_metadata");
const QString EntitiesTable = QStringLiteral("_entities");
const QString SequencesTable = QStringLiteral("_sequences");

// Accepts a name only when it denotes an entry of one folder directly. Separators, "." and ".."
// would lead elsewhere, and a NUL would end the path early once it is passed on as a C string.
// "photo.jpg" passes; "../photo.jpg" and "a/b" do not.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
} // namespace

// Takes SQLite's write lock at once rather than at the first write, so that a competing writer
// shows up here and not halfway through the changes. When BEGIN fails, m_begun stays false and the
// destructor rolls nothing back.
SqliteStore::Transaction::Transaction(SqliteStore &store) : m_store(store)
{
    m_begun = sqlite3_exec(store.m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Leaving the scope without a successful commit() undoes the work, which covers early returns. The
// store must still have its connection open at this point.
SqliteStore::Transaction::~Transaction()
{
    if (m_begun && !m_committed)
        sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A failed COMMIT can leave the transaction open in SQLite. m_committed then stays false, so the
// destructor still sends the ROLLBACK.
bool SqliteStore::Transaction::commit()
{
    m_committed = sqlite3_exec(m_store.m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return m_committed;
}

// Only records the settings and works out the folder for external data; the database is opened
// later, by initialize() from open().
SqliteStore::SqliteStore(std::shared_ptr<const ManagedObjectModel> model, QString path,
                         SqliteStoreOptions options)
    : PersistentStore(std::move(model), QString()), m_path(std::move(path)), m_options(std::move(options)),
      m_statements(std::make_unique<SqliteStatementCache>())
{
    m_externalDir = m_options.externalDataDirectory;
    if (m_externalDir.isEmpty()) {
        // Reads m_path because the parameter has been moved from. For /home/a/Notes.sqlite the
        // folder becomes /home/a/.Notes_SUPPORT/_EXTERNAL_DATA; completeBaseName drops only the
        // last suffix, so Notes.v2.sqlite gives .Notes.v2_SUPPORT.
        const QFileInfo info(m_path);
        m_externalDir = info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() +
                        QStringLiteral("_SUPPORT/_EXTERNAL_DATA");
    }
}

// The order matters: returnUnusedKeys needs the open connection, the cached statements must go
// before the close, and a clean close may be recorded only once SQLite has really let go of the
// file.
SqliteStore::~SqliteStore()
{
    if (m_db)
        returnUnusedKeys();
    m_statements->clear();
    // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is left, and the
    // connection then stays open; sqlite3_close_v2 takes it over and finishes when the last
    // statement is gone.
    if (m_db && sqlite3_close(m_db) != SQLITE_OK) {
        // Something still holds a statement: SQLite closes the file later,
        // so this is no clean close to record.
        sqlite3_close_v2(m_db);
        return;
    }
    if (m_closesCleanly)
        StoreOpenCheck::recordCleanClose(m_path);
}

// Returns a store ready for use, or null with *error naming the file and a problem. The error is
// filled in before the return, because it is worded from the connection that the store's
// destructor closes. A caller that passes no error pointer learns only that the open failed.
std::unique_ptr<SqliteStore> SqliteStore::open(std::shared_ptr<const ManagedObjectModel> model,
                                               const QString &path, const SqliteStoreOptions &options,
                                               Error *error)
{
    std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(model), path, options));
    if (!store->initialize(error)) {
        if (error)
            *error = store->withFileProblem(*error);
        return nullptr;
    }
    // Fetches and counts translate predicates to SQL where they can.
    if (!PredicateSqlTranslator::install(*store)) {
        if (error)
            *error = store->withFileProblem(
                store->sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                   QStringLiteral("cannot register the predicate functions")));
        return nullptr;
    }
    return store;
}

namespace {

// What an SQLite failure says about the file, when it says anything: the
// extended result code and the system's errno behind it.
QString problemOfSqliteFailure(int extended, int systemError)
{
    // Must come before the switch: the low byte of this extended code is plain SQLITE_READONLY
    // (776 & 0xff is 8), which would be reported as a missing permission instead of an interrupted
    // save.
    if (extended == SQLITE_READONLY_ROLLBACK)
        return StoreFileErrors::CutShort;
    // The system's errno is asked before SQLite's own code because it is more exact: a write that
    // fails for lack of space can arrive as SQLITE_IOERR, which the switch below would call
    // damage.
    if (systemError == ENOSPC || systemError == EDQUOT)
        return StoreFileErrors::DiskFull;
    if (systemError == EACCES || systemError == EPERM || systemError == EROFS)
        return StoreFileErrors::NoPermission;
    // An extended code carries its primary code in the low eight bits, so the mask lets one case
    // cover all variants of, say, SQLITE_IOERR.
    switch (extended & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
        return StoreFileErrors::Damaged;
    case SQLITE_NOTADB:
        return StoreFileErrors::NotAStore;
    case SQLITE_FULL:
        return StoreFileErrors::DiskFull;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return StoreFileErrors::NoPermission;
    // Codes such as SQLITE_BUSY say nothing about the state of the file. The empty string tells
    // the callers so, and each decides what to make of it.
    default:
        return {};
    }
}

} // namespace

// Turns a problem constant into a sentence for the user, or an empty string for a value it does
// not know. Each sentence is a complete literal inside its translate() call, because Qt's
// translation tools collect texts from literals. A new problem constant needs a branch here, or
// its errors start with a blank.
QString SqliteStore::fileProblemSentence(const QString &problem) const
{
    if (problem == StoreFileErrors::Damaged)
        return QCoreApplication::translate("lk::SqliteStore", "The file %1 is damaged.").arg(m_path);
    if (problem == StoreFileErrors::NotAStore)
        return QCoreApplication::translate("lk::SqliteStore", "The file %1 is not a library of this program.")
            .arg(m_path);
    if (problem == StoreFileErrors::NewerVersion)
        return QCoreApplication::translate("lk::SqliteStore",
                                           "The file %1 was written by a newer version of the program.")
            .arg(m_path);
    if (problem == StoreFileErrors::NoPermission)
        return QCoreApplication::translate("lk::SqliteStore",
                                           "There is no permission to read or write the file %1.")
            .arg(m_path);
    if (problem == StoreFileErrors::DiskFull)
        return QCoreApplication::translate("lk::SqliteStore", "The disk holding the file %1 is full.")
            .arg(m_path);
    if (problem == StoreFileErrors::CutShort)
        return QCoreApplication::translate("lk::SqliteStore", "The file %1 holds a save that was cut short.")
            .arg(m_path);
    return {};
}

// Call it straight after the failing SQLite call: message, extended code and errno are those of
// the connection's most recent call, and another call in between can replace them. Without a
// connection it still gives an error, with the code 0.
Error SqliteStore::sqliteError(qint64 code, const QString &what) const
{
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : 0;
    QVariantMap info{{Error::LocalizedDescriptionKey, QStringLiteral("%1: %2").arg(what, detail)},
                     {QStringLiteral("NSFilePath"), m_path},
                     {QStringLiteral("NSSQLiteErrorDomain"), extended}};
    // A failure that says what is wrong with the file says it in words,
    // with the file, wherever it shows.
    const QString problem = problemOfSqliteFailure(extended, m_db ? sqlite3_system_errno(m_db) : 0);
    if (!problem.isEmpty()) {
        // The right-hand side is built from the old description before insert() replaces it. A
        // corrupt page met by readRows thus reads "The file … is damaged. cannot read the store:
        // database disk image is malformed".
        info.insert(Error::LocalizedDescriptionKey,
                    fileProblemSentence(problem) + QLatin1Char(' ') +
                        info.value(Error::LocalizedDescriptionKey).toString());
        info.insert(StoreFileErrors::PathKey, m_path);
        info.insert(StoreFileErrors::ProblemKey, problem);
    }
    return Error(ManagedObjectContext::ErrorDomain, code, info);
}

// Every error of an open names the file and one problem: where the failing
// step did not say which, the last SQLite failure does, and a file that
// cannot be made sense of otherwise is taken as damaged.
Error SqliteStore::withFileProblem(const Error &error) const
{
    // A null error means no failure, and adding user info would make it look like one.
    if (error.isNull())
        return error;
    Error result = error.withUserInfoValue(StoreFileErrors::PathKey, m_path);
    // The step that failed knew the cause better than the connection does now, so its problem is
    // kept and only the path is added.
    if (!error.userInfoValue(StoreFileErrors::ProblemKey).toString().isEmpty())
        return result;
    // The connection may be missing when the failure came before or during the opening; the
    // problem is then empty here and falls back to Damaged below.
    QString problem =
        m_db ? problemOfSqliteFailure(sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db)) : QString();
    if (problem.isEmpty())
        problem = StoreFileErrors::Damaged;
    result = result.withUserInfoValue(StoreFileErrors::ProblemKey, problem);
    const QString description = result.localizedDescription();
    // A description that names the file already is left alone, so that the user does not read the
    // same path twice.
    if (!description.contains(m_path))
        result = result.withUserInfoValue(Error::LocalizedDescriptionKey,
                                          fileProblemSentence(problem) + QLatin1Char(' ') + description);
    return result;
}

// Runs SQL whose result rows are of no interest. The error is worded as a failure to prepare the
// store and carries the open error code, so it suits setup statements best.
bool SqliteStore::exec(const QString &sql, Error *error)
{
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                             QStringLiteral("cannot prepare the store %1").arg(m_path));
    return false;
}

// Starts from the base class's values; a row of the table replaces a base value with the same key.
// Values come back as text, whatever they were when written.
QVariantMap SqliteStore::metadata() const
{
    QVariantMap values = PersistentStore::metadata();
    SqliteStatement meta(m_db, QStringLiteral("SELECT key, value FROM _metadata"));
    while (meta.step())
        values.insert(meta.text(0), meta.text(1));
    return values;
}

// --- Reading --------------------------------------------------------------------

const SqliteStore::ReadPlan &SqliteStore::readPlan(const EntityDescription *entity) const
{
    // Plans are built on first use and kept per entity. The plan sits behind a shared pointer, so
    // the reference handed out stays good when m_plans grows for another entity.
    std::shared_ptr<ReadPlan> &plan = m_plans[entity];
    if (plan)
        return *plan;
    plan = std::make_shared<ReadPlan>();
    // Only the columns that the entity and its sub-entities use: a wide
    // hierarchy table holds many more.
    QStringList columns{QStringLiteral("t._pk"), QStringLiteral("t._ent"), QStringLiteral("t._ver")};
    QHash<const PropertyDescription *, int> index;
    // All entities of a hierarchy share the root's table, so the candidates are the root's stored
    // properties. One is used when the entity that declares it is the asked entity, one of its
    // ancestors or one of its descendants.
    for (const PropertyDescription *p : m_schema->storedProperties(entity->rootEntity())) {
        bool used = false;
        for (const EntityDescription *e : entity->selfAndDescendants())
            used = used || e->isKindOfEntity(p->entity());
        if (!used)
            continue;
        // The position is taken before the column is appended, so it equals the column's place in
        // the SELECT. Three fixed columns come first, which gives the first property used the
        // index 3. readRows depends on 0, 1 and 2 being key, entity code and version.
        index.insert(p, int(columns.size()));
        columns.append(QStringLiteral("t.") + SqliteSchema::quoted(m_schema->columnName(p)));
    }
    plan->columns = columns.join(QStringLiteral(", "));
    // Each concrete entity gets its own list of column and property, so a row is filled only with
    // what its entity has; columns that belong to a sibling are passed over. The lookup by pointer
    // works because an inherited property is the same object in every entity.
    for (const EntityDescription *e : entity->selfAndDescendants()) {
        auto &list = plan->byEntity[e];
        for (const PropertyDescription *p : e->properties()) {
            if (index.contains(p))
                list.emplace_back(index.value(p), p);
        }
    }
    return *plan;
}

// Returns the transformer an attribute names, or null. Null answers are cached too, so an
// attribute without a transformer is not looked up for each row.
std::shared_ptr<const ValueTransformer> SqliteStore::transformerOf(const AttributeDescription *a) const
{
    const quint64 registrations = ValueTransformer::registrationCount();
    // A registration since the last call may have added or replaced a transformer, including one
    // cached here as null, so a changed count empties the whole cache.
    if (registrations != m_transformersRegistrationCount) {
        m_transformers.clear();
        m_transformersRegistrationCount = registrations;
    }
    auto found = m_transformers.constFind(a);
    if (found == m_transformers.constEnd())
        found =
            m_transformers.insert(a, ValueTransformer::valueTransformerForName(a->valueTransformerName()));
    return *found;
}

// Converts by the attribute's type in the model rather than by what SQLite stored, apart from
// binary columns, where the storage class carries meaning. NULL becomes an invalid QVariant for
// every type.
QVariant SqliteStore::readValue(const SqliteStatement &stmt, int column, const AttributeDescription *a) const
{
    if (stmt.isNull(column))
        return {};
    switch (a->type()) {
    case AttributeType::String:
        return stmt.text(column);
    case AttributeType::Int16:
    case AttributeType::Int32:
        return int(stmt.int64(column));
    case AttributeType::Int64:
        return qlonglong(stmt.int64(column));
    case AttributeType::Double:
        return stmt.real(column);
    case AttributeType::Float:
        return float(stmt.real(column));
    case AttributeType::Bool:
        return stmt.int64(column) != 0;
    case AttributeType::Date:
        // Dates are stored as a number of seconds from the reference date, which is why
        // isNumericColumn can count them as numbers.
        return Dates::dateWithTimeIntervalSinceReferenceDate(stmt.real(column));
    case AttributeType::Binary:
        // A binary column holds either the bytes themselves as a blob or, as text, the name of a
        // file with the bytes. The reference is returned unread; loadExternalData fetches the
        // content when it is wanted.
        if (stmt.columnType(column) == SQLITE_TEXT)
            return QVariant::fromValue(ExternalDataReference{stmt.text(column)});
        return stmt.blob(column);
    case AttributeType::Transformable: {
        const QByteArray data = stmt.blob(column);
        // With a transformer the blob is its output and is reversed by it. Without one it is a
        // property list; if that cannot be parsed, the failure is logged and the row is still
        // delivered.
        if (const auto transformer = transformerOf(a))
            return transformer->reverseTransformedValue(data);
        Error error;
        const QVariant value = PropertyList::fromData(data, &error);
        if (error)
            qCWarning(lcObjectStore) << "unreadable value of" << a->name() << error.toString();
        return value;
    }
    }
    return {};
}

// Reports a foreign key below 1, which can name no object. The result is false in every case, so
// that a reader can report and stop in one return statement; damagedRow works the same way.
bool SqliteStore::damagedReference(qint64 key, qint64 target, Error *error) const
{
    if (error)
        *error = Error(ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError,
                       {{Error::LocalizedDescriptionKey,
                         QStringLiteral("The store %1 is damaged: its row %2 refers to the key %3.")
                             .arg(m_path)
                             .arg(key)
                             .arg(target)},
                        {QStringLiteral("NSFilePath"), m_path}});
    return false;
}

bool SqliteStore::damagedRow(qint64 key, qint64 code, Error *error) const
{
    // A damaged or foreign row: hiding it would show the library without
    // it, and a key below 1 is no object's.
    if (error)
        *error = Error(
            ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError,
            {{Error::LocalizedDescriptionKey,
              key <= 0 ? QStringLiteral("The store %1 is damaged: it has a row with the key %2.")
                             .arg(m_path)
                             .arg(key)
                       : QStringLiteral("The store %1 is damaged: its row %2 has the entity code %3, which "
                                        "names no entity.")
                             .arg(m_path)
                             .arg(key)
                             .arg(code)},
             {QStringLiteral("NSFilePath"), m_path}});
    return false;
}

// Steps through a statement whose columns follow the plan and sends one StoreRow per row. On
// false, rows read before the failure have already gone to the sink, so the caller has to discard
// them.
bool SqliteStore::readRows(SqliteStatement &stmt, const ReadPlan &plan, const RowSink &sink, Error *error)
{
    while (stmt.step()) {
        const EntityDescription *entity = m_schema->entityForCode(int(stmt.int64(1)));
        if (!entity || stmt.int64(0) <= 0)
            return damagedRow(stmt.int64(0), stmt.int64(1), error);
        // The table may yield rows of entities outside the plan, since loadToMany adds no entity
        // condition to its SQL. Such a row is sound, only not asked for, so it is skipped rather
        // than reported.
        auto columns = plan.byEntity.constFind(entity);
        if (columns == plan.byEntity.cend())
            continue;
        StoreRow row;
        row.entity = entity;
        row.key = stmt.int64(0);
        row.version = stmt.int64(2);
        // Both arrays are sized for the row's own entity and indexed by slot. What the loop does
        // not fill stays an invalid value, or 0 for a relationship without a target.
        row.attributes.resize(entity->attributes().size());
        row.toOneKeys.assign(entity->relationships().size(), 0);
        for (const auto &[column, p] : *columns) {
            // The assignment sits inside the condition: a foreign key that is not NULL is stored
            // and tested at once, and one below 1 ends the read. NULL leaves the 0 that means no
            // target.
            if (p->isAttribute())
                row.attributes[size_t(p->slot())] =
                    readValue(stmt, column, static_cast<const AttributeDescription *>(p));
            else if (!stmt.isNull(column) && (row.toOneKeys[size_t(p->slot())] = stmt.int64(column)) <= 0)
                return damagedReference(row.key, stmt.int64(column), error);
        }
        sink(std::move(row));
    }
    // step() gives false both at the end of the rows and on a failure; ok() tells the two apart.
    // Without this check a broken read would pass for a short answer.
    if (!stmt.ok()) {
        if (error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot read the store"));
        return false;
    }
    return true;
}

namespace {

// Tells which attributes the in-memory sort may order. Booleans and dates are kept as numbers;
// strings, binary and transformable values are left to SQLite. It judges the model only, so
// sortValueAt still checks what each row really holds.
bool isNumericColumn(const AttributeDescription *attribute)
{
    switch (attribute->type()) {
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64:
    case AttributeType::Bool:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Date:
        return true;
    default:
        return false;
    }
}

// One sort value as SQLite orders numbers: NULL before every number,
// integers and reals compared by value.
struct SortValue
{
    enum Kind : quint8
    {
        Null,
        Integer,
        Real
    };
    // kind says which member is valid. For Null neither is set, so read a member only after
    // checking kind.
    union {
        qint64 integer;
        double real;
    };
    Kind kind = Null;
};

// Returns a negative number, 0 or a positive number. NULL equals NULL and is below every number; a
// key's nilsLast is handled by orderKeys before it gets here.
int compareSortValues(const SortValue &a, const SortValue &b)
{
    if (a.kind == SortValue::Null || b.kind == SortValue::Null)
        return int(a.kind != SortValue::Null) - int(b.kind != SortValue::Null);
    if (a.kind == SortValue::Integer && b.kind == SortValue::Integer)
        return a.integer < b.integer ? -1 : a.integer > b.integer;
    if (a.kind == SortValue::Real && b.kind == SortValue::Real)
        return a.real < b.real ? -1 : a.real > b.real;
    // Mixed: compare exactly, as an integer beyond 2^53 has no exact double.
    const bool aInteger = a.kind == SortValue::Integer;
    // From here on c compares the integer with the real, whichever side each came from, and the
    // return flips the sign when the real was a.
    const qint64 i = aInteger ? a.integer : b.integer;
    const double r = aInteger ? b.real : a.real;
    int c = 0;
    if (r != r) // NaN is stored as NULL by SQLite; never here, but keep it total
        c = 1;
    else if (r >= 9223372036854775808.0)
        c = -1;
    else if (r < -9223372036854775808.0)
        c = 1;
    else {
        // The range checks above make this cast defined, as a double outside the 64-bit range may
        // not be converted. Comparing integers keeps 9007199254740993 above 9007199254740992.0,
        // which a comparison as doubles would call equal. When the whole parts agree the fraction
        // decides: 3 against 3.5 gives -1, and -3 against -3.5 gives 1.
        const qint64 truncated = qint64(r);
        if (i != truncated)
            c = i < truncated ? -1 : 1;
        else
            c = double(truncated) < r ? -1 : (double(truncated) > r ? 1 : 0);
    }
    return aInteger ? c : -c;
}

} // namespace

// SQLite's sorter compares whole records through its generic record
// comparison. For a long list ordered by numbers or dates, reading the keys
// unordered and ordering them here with typed comparisons takes about half
// the time. Sends nothing to the sink when a value turns out not to be a
// number, so that the caller can let SQLite order the rows.
std::optional<QStringList> SqliteStore::sortValuesOf(const StoreFetchRequest &request) const
{
    // Gives one SQL expression per sort key, in the same order, so that callers can pair them by
    // index. It is all or nothing: leaving out a key that cannot be expressed would produce a
    // different order. A request without sort keys yields an empty list, which is not the same as
    // std::nullopt.
    QStringList values;
    for (const StoreSortKey &key : request.sortKeys) {
        if (key.attribute) {
            values.append(QStringLiteral("t.") + SqliteSchema::quoted(m_schema->columnName(key.attribute)));
            continue;
        }
        QString value;
        if (!m_translator || !key.storedOrder ||
            !m_translator->translateOrderValue(*key.storedOrder, *m_schema, &value))
            return std::nullopt;
        values.append(value);
    }
    return values;
}

// The rows of a key fetch ordered here, as read: each row's keys, and its
// sort values, `keyCount` a row, in one block.
struct SqliteStore::SortedKeys
{
    struct Key
    {
        qint64 key;
        qint64 entity;
        qint64 target = 0;
        qint64 secondTarget = 0;
    };
    // Row r owns the values from r * keyCount on: with two sort keys, the second value of row 3 is
    // values[7]. Both vectors stay in the order read and only `order` is sorted, so the entries
    // moved about are small.
    std::vector<Key> rows;
    std::vector<SortValue> values;
    size_t keyCount = 0;
    // The first key as a double orders almost every pair by itself; equal
    // doubles (and NULLs) are then ordered exactly, key by key.
    struct Entry
    {
        double first;
        // Index into rows, and through value() into the block of sort values. It is the link back
        // from a sorted entry to its row.
        quint32 row;
    };
    std::vector<Entry> order;

    const SortValue &value(size_t row, size_t k) const { return values[row * keyCount + k]; }
};

namespace {

// A sort value read from `column`; std::nullopt when it is not a number.
std::optional<SortValue> sortValueAt(const SqliteStatement &stmt, int column)
{
    // SQLite types each value, not each column, so an attribute declared as a number can still
    // hold text in some row. Only the storage class of the value at hand settles it.
    SortValue value;
    switch (stmt.columnType(column)) {
    case SQLITE_NULL:
        return value;
    case SQLITE_INTEGER:
        value.kind = SortValue::Integer;
        value.integer = stmt.int64(column);
        return value;
    case SQLITE_FLOAT:
        value.kind = SortValue::Real;
        value.real = stmt.real(column);
        return value;
    default:
        return std::nullopt;
    }
}

} // namespace

// Works in three steps: read every key with its sort values, order them, then send them. Nothing
// reaches the sink before all rows have been read and checked, so NotNumbers and Failed both leave
// it untouched and the caller can still choose another way.
SqliteStore::SortedHere SqliteStore::fetchKeysSortedHere(const StoreFetchRequest &request,
                                                         const QStringList &sortValues,
                                                         const QString &fromAndWhere,
                                                         const QVariantList &bindings, const RowSink &sink,
                                                         Error *error, bool *firstSortValuesRead)
{
    *firstSortValuesRead = false;
    SortedKeys keys;
    const SortedHere read = readKeysToSort(request, sortValues, fromAndWhere, bindings, keys, error);
    if (read != SortedHere::Done)
        return read;
    orderKeys(request, keys);
    const std::vector<SortedKeys::Entry> &order = keys.order;
    // All rows are checked before the first is sent. The send loop below can therefore use the
    // entity without testing it for null.
    for (const SortedKeys::Key &k : keys.rows) {
        if (!m_schema->entityForCode(int(k.entity)) || k.key <= 0) {
            damagedRow(k.key, k.entity, error);
            return SortedHere::Failed;
        }
    }
    // The number of rows is known before the first one goes out, so the receiver can make room for
    // them.
    if (request.expectRows)
        request.expectRows(order.size());
    // The first key's values go with the rows when they are all whole
    // numbers (or null), as an order index is.
    const bool withFirstValues =
        request.keysOnlyFirstSortValue &&
        std::none_of(order.begin(), order.end(), [&](const SortedKeys::Entry &entry) {
            // One real value among the first keys turns the feature off for the whole answer, as a
            // fraction would not survive as a qint64. Nulls do not: they are passed on as
            // std::nullopt.
            return keys.value(entry.row, 0).kind == SortValue::Real;
        });
    const RelationshipDescription *toOne = request.keysOnlyToOne;
    const RelationshipDescription *second = toOne ? request.keysOnlySecondToOne : nullptr;
    for (const SortedKeys::Entry &entry : order) {
        const SortedKeys::Key &k = keys.rows[entry.row];
        if (withFirstValues) {
            const SortValue &first = keys.value(entry.row, 0);
            // Called just before the sink gets the row it belongs to, so the receiver can pair
            // values and rows by their order.
            request.keysOnlyFirstSortValue(
                first.kind == SortValue::Integer ? std::optional<qint64>(first.integer) : std::nullopt);
        }
        StoreRow row;
        row.entity = m_schema->entityForCode(int(k.entity));
        row.key = k.key;
        if (toOne) {
            // Only the slots of the requested relationships are filled. The other zeros mean not
            // read here, not that the object has no target.
            row.toOneKeys.assign(row.entity->relationships().size(), 0);
            row.toOneKeys[size_t(toOne->slot())] = k.target;
            if (second)
                row.toOneKeys[size_t(second->slot())] = k.secondTarget;
        }
        sink(std::move(row));
    }
    *firstSortValuesRead = withFirstValues;
    return SortedHere::Done;
}

// Fills keys with the unordered answer. The columns are the key, the entity code, one value per
// sort key, and then the foreign keys asked for. After NotNumbers or Failed the contents of keys
// are incomplete and must not be used.
SqliteStore::SortedHere SqliteStore::readKeysToSort(const StoreFetchRequest &request,
                                                    const QStringList &sortValues,
                                                    const QString &fromAndWhere, const QVariantList &bindings,
                                                    SortedKeys &keys, Error *error)
{
    // A fault needs its key and entity only; its version comes with its row.
    QString sql = QStringLiteral("SELECT t._pk, t._ent");
    for (const QString &value : sortValues)
        sql += QStringLiteral(", ") + value;
    const RelationshipDescription *toOne = request.keysOnlyToOne;
    const RelationshipDescription *second = toOne ? request.keysOnlySecondToOne : nullptr;
    if (toOne)
        sql += QStringLiteral(", t.") + SqliteSchema::quoted(m_schema->columnName(toOne));
    if (second)
        sql += QStringLiteral(", t.") + SqliteSchema::quoted(m_schema->columnName(second));
    sql += fromAndWhere;

    keys.keyCount = request.sortKeys.size();
    // The foreign keys follow the sort values: with two sort keys the first is column 4 and the
    // second column 5.
    const int targetColumn = int(2 + keys.keyCount);
    keys.rows.reserve(1024);
    keys.values.reserve(1024 * keys.keyCount);
    const auto stmt = m_statements->statement(sql);
    // The placeholders all belong to the WHERE part. The sort expressions stand before it in the
    // text but bring no bindings, so the numbering still starts with the predicate's first value.
    for (int i = 0; i < bindings.size(); ++i)
        stmt->bind(i + 1, bindings[i]);
    while (stmt->step()) {
        SortedKeys::Key &row = keys.rows.emplace_back(SortedKeys::Key{stmt->int64(0), stmt->int64(1)});
        if (toOne && !stmt->isNull(targetColumn)) {
            row.target = stmt->int64(targetColumn);
            if (row.target <= 0) {
                damagedReference(row.key, row.target, error);
                return SortedHere::Failed;
            }
        }
        if (second && !stmt->isNull(targetColumn + 1)) {
            row.secondTarget = stmt->int64(targetColumn + 1);
            if (row.secondTarget <= 0) {
                damagedReference(row.key, row.secondTarget, error);
                return SortedHere::Failed;
            }
        }
        for (size_t k = 0; k < keys.keyCount; ++k) {
            const std::optional<SortValue> value = sortValueAt(*stmt, int(2 + k));
            // Gives up on the first value that is not a number instead of reading on, since the
            // whole answer has to be ordered by SQLite then.
            if (!value)
                return SortedHere::NotNumbers;
            keys.values.push_back(*value);
        }
    }
    if (!stmt->ok()) {
        if (error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot read the store"));
        return SortedHere::Failed;
    }
    return SortedHere::Done;
}

// Sorts keys.order and leaves rows and values where they are. The request needs at least one sort
// key, which fetchRows checks before it takes this route.
void SqliteStore::orderKeys(const StoreFetchRequest &request, SortedKeys &keys)
{
    // A missing value sorts as the smallest number, so first when ascending
    // and last when descending, unless it goes last in both directions.
    const StoreSortKey &firstKey = request.sortKeys.front();
    const double missingFirst = firstKey.ascending && firstKey.nilsLast
                                    ? std::numeric_limits<double>::infinity()
                                    : -std::numeric_limits<double>::infinity();
    std::vector<SortedKeys::Entry> &order = keys.order;
    order.resize(keys.rows.size());
    for (quint32 i = 0; i < order.size(); ++i) {
        const SortValue &v = keys.value(i, 0);
        // Rounding to double can make different integers equal but never reverses two of them. So
        // 9007199254740992 and 9007199254740993 tie here and are told apart by compareSortValues,
        // while unequal doubles can be trusted.
        const double approximate = v.kind == SortValue::Integer ? double(v.integer)
                                   : v.kind == SortValue::Real  ? v.real
                                                                : missingFirst;
        order[i] = {approximate, i};
    }
    const bool firstAscending = firstKey.ascending;
    const size_t keyCount = keys.keyCount;
    // Rows with equal keys by their keys, so that a window of the same
    // answer cut by SQLite (appendWindow) holds the same rows. Stable sort:
    // the faster where many keys are equal.
    std::stable_sort(order.begin(), order.end(), [&](const SortedKeys::Entry &a, const SortedKeys::Entry &b) {
        if (a.first != b.first)
            return firstAscending ? a.first < b.first : a.first > b.first;
        // Starts again at key 0, as a tie between the doubles does not mean that the first values
        // are equal.
        for (size_t k = 0; k < keyCount; ++k) {
            const SortValue &va = keys.value(a.row, k);
            const SortValue &vb = keys.value(b.row, k);
            const StoreSortKey &key = request.sortKeys[k];
            // Exactly one of the two is missing, and the other goes first whatever the direction.
            // Two missing values fall through, compare as equal and leave the decision to the next
            // key.
            if (key.nilsLast && (va.kind == SortValue::Null) != (vb.kind == SortValue::Null))
                return vb.kind == SortValue::Null;
            const int c = compareSortValues(va, vb);
            if (c != 0)
                return key.ascending ? c < 0 : c > 0;
        }
        // Equal keys by the row's key, as a window cut by SQLite orders them.
        return keys.rows[a.row].key < keys.rows[b.row].key;
    });
}

// Sends the rows to the sink and reports in the result how much of the request was done:
// predicate, order, window, keys only. What is not reported as done is left to the caller. Full
// rows and unsorted keys go out while they are read, so a failed result can follow rows already
// sent.
StoreFetchResult SqliteStore::fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *error)
{
    StoreFetchResult result;
    QVariantList bindings;
    const QString from = fromAndWhere(request, bindings, &result.predicateApplied);
    const ReadPlan &plan = readPlan(request.entity);
    // Keys alone suffice only if SQLite has judged the predicate. Otherwise the caller has to test
    // each object and needs its values, so full rows are read.
    result.keysOnly = request.keysOnly && (!request.predicate || result.predicateApplied);
    // The foreign key is read with the keys only from a single table whose
    // rows all hold the relationship.
    const RelationshipDescription *toOne = result.keysOnly ? request.keysOnlyToOne : nullptr;
    const RelationshipDescription *second = toOne ? request.keysOnlySecondToOne : nullptr;
    const auto heldByEveryRow = [&request](const RelationshipDescription *r) {
        return request.entity->relationshipNamed(r->name()) == r && !request.entity->isSharedBase();
    };
    // The two relationships stand or fall together: if the second cannot be read for every row,
    // the first is dropped too, and toOneKeyRead tells the caller so.
    if (toOne && (!heldByEveryRow(toOne) || (second && !heldByEveryRow(second)))) {
        toOne = nullptr;
        second = nullptr;
    }
    result.toOneKeyRead = toOne != nullptr;
    // The in-memory sort takes the relationships from the request itself, so a request that names
    // one dropped here is copied and corrected. The copy lives to the end of the function because
    // keysRequest points at it.
    StoreFetchRequest withToOne;
    const StoreFetchRequest *keysRequest = &request;
    if (toOne != request.keysOnlyToOne || second != request.keysOnlySecondToOne) {
        withToOne = request;
        withToOne.keysOnlyToOne = toOne;
        withToOne.keysOnlySecondToOne = second;
        keysRequest = &withToOne;
    }
    QString keyColumns = QStringLiteral("t._pk, t._ent");
    // These positions are what readKeyRows expects: key 0, entity code 1, first foreign key 2,
    // second foreign key 3.
    if (toOne)
        keyColumns += QStringLiteral(", t.") + SqliteSchema::quoted(m_schema->columnName(toOne));
    if (second)
        keyColumns += QStringLiteral(", t.") + SqliteSchema::quoted(m_schema->columnName(second));
    QString sql = QStringLiteral("SELECT ") + (result.keysOnly ? keyColumns : plan.columns) + from;
    // A key the store cannot work out leaves the order, and so the limit,
    // to the caller. So does a stored order where the keys are not ordered
    // here: the typed sort keeps rows with equal keys in the order they were
    // read, as the caller's own sort does, where SQLite's sorter leaves
    // their order open.
    const std::optional<QStringList> sortValues =
        request.storeMayOrderAndLimit ? sortValuesOf(request) : std::optional<QStringList>();
    const bool storedOrder = std::any_of(request.sortKeys.begin(), request.sortKeys.end(),
                                         [](const StoreSortKey &key) { return !key.attribute; });
    if (request.windowOnly) {
        // All or nothing: a window whose rows would be judged or ordered
        // after the store is the caller's to make from the whole answer.
        const std::optional<QStringList> windowValues = sortValuesOf(request);
        // Returns without sending a row and without setting windowApplied, which is how the caller
        // learns that it has to read the whole answer instead.
        if ((request.predicate && !result.predicateApplied) || !windowValues)
            return result;
        appendWindow(request, *windowValues, sql, bindings);
        result.orderApplied = true;
        result.windowApplied = true;
    } else if (result.keysOnly && sortValues && request.limit == 0 && !request.sortKeys.empty() &&
               std::all_of(request.sortKeys.begin(), request.sortKeys.end(), [](const StoreSortKey &key) {
                   return !key.attribute || isNumericColumn(key.attribute);
               })) {
        // This route is open only without a limit, as it reads and orders every key; with one,
        // SQLite can stop at the wanted number of rows.
        switch (fetchKeysSortedHere(*keysRequest, *sortValues, from, bindings, sink, error,
                                    &result.firstSortValuesRead)) {
        case SortedHere::Done:
            result.orderApplied = true;
            return result;
        case SortedHere::Failed:
            return StoreFetchResult::failed();
        case SortedHere::NotNumbers:
            // A damaged or foreign file: SQLite knows how to order
            // anything, so it orders these rows.
            break;
        }
    }
    // A window has its ORDER BY already, and a second one would not be valid SQL. When this step
    // is skipped for a stored order, the limit is not applied either, since cutting unordered rows
    // would keep the wrong ones.
    if (sortValues && !storedOrder && !request.windowOnly) {
        appendOrderAndLimit(request, *sortValues, sql, bindings);
        result.orderApplied = true;
    }
    // The values are bound by position, so bindings must follow the placeholders in the text: the
    // predicate's first, then those of LIMIT and OFFSET, which are appended last.
    const auto stmt = m_statements->statement(sql);
    for (int i = 0; i < bindings.size(); ++i)
        stmt->bind(i + 1, bindings[i]);
    const bool read =
        result.keysOnly ? readKeyRows(*stmt, toOne, second, sink, error) : readRows(*stmt, plan, sink, error);
    return read ? result : StoreFetchResult::failed();
}

// Builds the part of the query that the fetch variants share, with the table under the alias t
// that the column expressions use. A predicate that cannot be translated is left out and
// *predicateApplied is not set; the rows are then more than was asked for, and the caller has to
// filter them.
QString SqliteStore::fromAndWhere(const StoreFetchRequest &request, QVariantList &bindings,
                                  bool *predicateApplied) const
{
    QStringList conditions;
    const QString entityCondition =
        m_schema->entityCondition(request.entity, request.includesSubentities, QStringLiteral("t"));
    if (!entityCondition.isEmpty())
        conditions.append(entityCondition);
    QString predicateSql;
    if (request.predicate && m_translator &&
        m_translator->translate(*request.predicate, request.entity, *m_schema, request.now, &predicateSql,
                                &bindings)) {
        // The parentheses keep an OR inside the predicate from splitting the entity condition:
        // without them, "a OR b AND entity" would let rows matching a through from any entity of
        // the table.
        conditions.append(QLatin1Char('(') + predicateSql + QLatin1Char(')'));
        *predicateApplied = true;
    }
    const EntityDescription *root = request.entity->rootEntity();
    QString from = QStringLiteral(" FROM %1 AS t").arg(SqliteSchema::quoted(m_schema->tableName(root)));
    // NOT INDEXED keeps SQLite from choosing an index for this table. When most rows are wanted,
    // one pass over the table costs less than jumping to each row through an index.
    if (request.readsWholeTable)
        from += QStringLiteral(" NOT INDEXED");
    if (!conditions.isEmpty())
        from += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return from;
}

// Adds the order only if there are sort keys and the limit only if it is positive. The limit is
// bound rather than written out, so requests that differ only in their limit share one cached
// statement.
void SqliteStore::appendOrderAndLimit(const StoreFetchRequest &request, const QStringList &sortValues,
                                      QString &sql, QVariantList &bindings)
{
    QStringList order;
    for (size_t k = 0; k < request.sortKeys.size(); ++k)
        order.append(sortValues.at(qsizetype(k)) +
                     (request.sortKeys[k].ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    if (request.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        bindings.append(qint64(request.limit));
    }
}

void SqliteStore::appendWindow(const StoreFetchRequest &request, const QStringList &sortValues, QString &sql,
                               QVariantList &bindings)
{
    QStringList order;
    for (size_t k = 0; k < request.sortKeys.size(); ++k) {
        const StoreSortKey &key = request.sortKeys[k];
        // SQLite puts NULL first when ascending and last when descending,
        // as the typed sort does unless the key wants it last.
        order.append(sortValues.at(qsizetype(k)) +
                     (key.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) +
                     (key.nilsLast && key.ascending ? QStringLiteral(" NULLS LAST") : QString()));
    }
    // The row's key settles ties, so the order is total. Without it, rows with equal sort values
    // could change places between two windows, and one might appear twice or not at all while
    // paging.
    order.append(QStringLiteral("t._pk"));
    sql +=
        QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ? OFFSET ?");
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means none. Limit 0 with
    // offset 40 becomes LIMIT -1 OFFSET 40, which is everything after the first 40 rows; a
    // negative offset counts as 0.
    bindings.append(qint64(request.limit > 0 ? request.limit : -1));
    bindings.append(qint64(std::max(request.offset, 0)));
}

// The counterpart of readRows for keys only: it fills the entity, the key and the requested
// foreign keys, and leaves attributes and version unset.
bool SqliteStore::readKeyRows(SqliteStatement &stmt, const RelationshipDescription *toOne,
                              const RelationshipDescription *second, const RowSink &sink, Error *error)
{
    while (stmt.step()) {
        StoreRow row;
        row.entity = m_schema->entityForCode(int(stmt.int64(1)));
        row.key = stmt.int64(0);
        if (!row.entity || row.key <= 0)
            return damagedRow(row.key, stmt.int64(1), error);
        if (toOne) {
            row.toOneKeys.assign(row.entity->relationships().size(), 0);
            // As in readRows, the key is stored and tested in one go; NULL leaves the 0 that
            // stands for no target.
            if (!stmt.isNull(2) && (row.toOneKeys[size_t(toOne->slot())] = stmt.int64(2)) <= 0)
                return damagedReference(row.key, stmt.int64(2), error);
            if (second && !stmt.isNull(3) && (row.toOneKeys[size_t(second->slot())] = stmt.int64(3)) <= 0)
                return damagedReference(row.key, stmt.int64(3), error);
        }
        sink(std::move(row));
    }
    if (!stmt.ok()) {
        if (error)
            *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                 QStringLiteral("cannot read the store"));
        return false;
    }
    return true;
}

// Counts the rows of the entity, and of its sub-entities if asked, without regard to the request's
// predicate; countRowsMatchingPredicate takes that into account. Returns -1 on failure.
qint64 SqliteStore::countRows(const StoreFetchRequest &request, Error *error)
{
    const EntityDescription *root = request.entity->rootEntity();
    QString sql =
        QStringLiteral("SELECT COUNT(*) FROM %1 AS t").arg(SqliteSchema::quoted(m_schema->tableName(root)));
    const QString condition =
        m_schema->entityCondition(request.entity, request.includesSubentities, QStringLiteral("t"));
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    const auto stmt = m_statements->statement(sql);
    // COUNT(*) yields a row even for an empty table, so the lack of one means an error, not zero.
    if (!stmt->step()) {
        if (error)
            *error =
                sqliteError(ManagedObjectContext::PersistentStoreOpenError, QStringLiteral("cannot count"));
        return -1;
    }
    return stmt->int64(0);
}

// Returns CannotCount, without touching *error, when there is no predicate or it has no SQL form;
// the caller then has to count by other means. A failing query gives -1 and sets *error.
qint64 SqliteStore::countRowsMatchingPredicate(const StoreFetchRequest &request, Error *error)
{
    if (!request.predicate || !m_translator)
        return CannotCount;
    const EntityDescription *root = request.entity->rootEntity();
    QString predicateSql;
    QVariantList bindings;
    if (!m_translator->translate(*request.predicate, request.entity, *m_schema, request.now, &predicateSql,
                                 &bindings))
        return CannotCount;
    // With a limit the query selects a bare 1 per match, to be counted by the query wrapped around
    // it below. For a limit of 1 the answer is 0 or 1, and SQLite stops at the first match.
    QString sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE (%3)")
                      .arg(request.limit > 0 ? QStringLiteral("1") : QStringLiteral("COUNT(*)"),
                           SqliteSchema::quoted(m_schema->tableName(root)), predicateSql);
    const QString condition =
        m_schema->entityCondition(request.entity, request.includesSubentities, QStringLiteral("t"));
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND ") + condition;
    // A limited count (one: is there any?) stops at the limit's row
    // instead of counting every match.
    if (request.limit > 0)
        sql = QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT %2)").arg(sql).arg(request.limit);
    const auto stmt = m_statements->statement(sql);
    for (int i = 0; i < bindings.size(); ++i)
        stmt->bind(i + 1, bindings[i]);
    if (!stmt->step()) {
        if (error)
            *error =
                sqliteError(ManagedObjectContext::PersistentStoreOpenError, QStringLiteral("cannot count"));
        return -1;
    }
    return stmt->int64(0);
}

std::optional<QHash<qint64, quint64>>
SqliteStore::countRowsGroupedByToOne(const StoreFetchRequest &request, const RelationshipDescription *groupBy,
                                     Error *error, const std::function<bool()> &shouldStop)
{
    // Grouping by a column works only if the relationship is a to-one kept by every row of the
    // table. These early returns leave *error alone, which marks them as "cannot be answered this
    // way" rather than as failures.
    if (!groupBy || groupBy->isToMany() || request.entity->relationshipNamed(groupBy->name()) != groupBy ||
        request.entity->isSharedBase())
        return std::nullopt;
    const QString column = m_schema->columnName(groupBy);
    if (column.isEmpty())
        return std::nullopt;
    // Rows without a target would form a group under NULL, which has no key to file it under.
    // Targets that no row points to are missing from the result rather than present with 0.
    QStringList conditions{QStringLiteral("t.%1 IS NOT NULL").arg(SqliteSchema::quoted(column))};
    const QString entityCondition =
        m_schema->entityCondition(request.entity, request.includesSubentities, QStringLiteral("t"));
    if (!entityCondition.isEmpty())
        conditions.append(entityCondition);
    QVariantList bindings;
    if (request.predicate) {
        QString predicateSql;
        if (!m_translator || !m_translator->translate(*request.predicate, request.entity, *m_schema,
                                                      request.now, &predicateSql, &bindings))
            return std::nullopt;
        conditions.append(QLatin1Char('(') + predicateSql + QLatin1Char(')'));
    }
    const QByteArray sql = QStringLiteral("SELECT t.%1, COUNT(*) FROM %2 AS t WHERE %3 GROUP BY t.%1")
                               .arg(SqliteSchema::quoted(column),
                                    SqliteSchema::quoted(m_schema->tableName(request.entity->rootEntity())),
                                    conditions.join(QStringLiteral(" AND ")))
                               .toUtf8();

    // A connection of its own, read-only and opened for this count: a count
    // over a large library takes a while, and the store's own connection
    // (and the coordinator's lock) stays free for the reads of the screen
    // meanwhile. It sees what the last save committed.
    sqlite3 *db = nullptr;
    // Takes the message before closing, as the text belongs to the connection. It also serves a
    // failed open: SQLite usually hands back a handle even then, which must be closed, and closing
    // a null one does nothing.
    const auto failed = [&](const char *what) {
        if (error)
            *error = Error::withDescription(
                ManagedObjectContext::ErrorDomain, ManagedObjectContext::PersistentStoreOpenError,
                QStringLiteral("%1 %2: %3")
                    .arg(QString::fromUtf8(what), m_path,
                         QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
        sqlite3_close(db);
        return std::nullopt;
    };
    // NOMUTEX drops SQLite's own locking of the connection, which is fine as long as it stays
    // inside this one call.
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return failed("cannot open the store");
    // Functions and virtual tables named by the file's own schema may then run only if they are
    // marked as innocuous.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Waits up to five seconds for a lock held by another connection, such as a save in progress,
    // before giving up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // SQL functions belong to a connection. Those that open() installed for the store are unknown
    // here, and a translated predicate may call them.
    if (!PredicateSqlFunctions::registerOn(db))
        return failed("cannot count in the store");
    // Asked now and then while the query runs: a non-zero answer ends it
    // with SQLITE_INTERRUPT, a microsecond or so of work apart.
    if (shouldStop)
        sqlite3_progress_handler(
            db, 1000,
            [](void *stop) { return (*static_cast<const std::function<bool()> *>(stop))() ? 1 : 0; },
            const_cast<std::function<bool()> *>(&shouldStop));
    // Stays empty unless the query ran to its end. A stop asked for by shouldStop also ends as a
    // failed step, so the caller gets std::nullopt with an error and no partial counts.
    std::optional<QHash<qint64, quint64>> counts;
    {
        // The inner scope destroys the statement before sqlite3_close, which would otherwise
        // refuse to close the connection.
        SqliteStatement stmt(db, QString::fromUtf8(sql));
        if (!stmt.isValid())
            return failed("cannot count in the store");
        for (int i = 0; i < bindings.size(); ++i)
            stmt.bind(i + 1, bindings[i]);
        counts.emplace();
        while (stmt.step())
            counts->insert(stmt.int64(0), quint64(stmt.int64(1)));
        if (!stmt.ok())
            counts.reset();
    }
    if (!counts)
        return failed("cannot count in the store");
    sqlite3_close(db);
    return counts;
}

// Reads one row by key; any entity of the hierarchy will do, since a key is looked up in the
// root's table. A missing row returns false with *error untouched, so a caller that must tell it
// from a failure has to look at the error.
bool SqliteStore::loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error)
{
    root = root->rootEntity();
    // Uses the root's plan because the row's real entity is unknown until it is read; that plan
    // covers the columns of every entity in the table.
    const ReadPlan &plan = readPlan(root);
    const auto stmt =
        m_statements->statement(QStringLiteral("SELECT %1 FROM %2 AS t WHERE t._pk = ?")
                                    .arg(plan.columns, SqliteSchema::quoted(m_schema->tableName(root))));
    stmt->bindInt64(1, key);
    bool found = false;
    const bool ok = readRows(
        *stmt, plan,
        [&](StoreRow &&r) {
            row = std::move(r);
            found = true;
        },
        error);
    return ok && found;
}

// Finds the targets in one of two ways: through the foreign key in the destination's table when
// the inverse is a to-one, or through a join table. Rows arrive in no particular order.
bool SqliteStore::loadToMany(const EntityDescription *, qint64 key,
                             const RelationshipDescription *relationship, const RowSink &sink, Error *error)
{
    const EntityDescription *root = relationship->destinationEntity()->rootEntity();
    const ReadPlan &plan = readPlan(relationship->destinationEntity());
    const QString table = SqliteSchema::quoted(m_schema->tableName(root));
    QString sql;
    const QString fk = m_schema->inverseForeignKeyColumn(relationship);
    if (!fk.isEmpty()) {
        sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.%3 = ?")
                  .arg(plan.columns, table, SqliteSchema::quoted(fk));
    } else if (auto join = m_schema->joinTable(relationship)) {
        sql = QStringLiteral("SELECT %1 FROM %2 AS t JOIN %3 AS j ON j.%4 = t._pk WHERE j.%5 = ?")
                  .arg(plan.columns, table, SqliteSchema::quoted(join->name), join->destinationColumn,
                       join->sourceColumn);
    } else {
        // No column or table stores this relationship, so there is nothing to read: an empty
        // answer, not an error.
        return true;
    }
    const auto stmt = m_statements->statement(sql);
    stmt->bindInt64(1, key);
    return readRows(*stmt, plan, sink, error);
}

namespace {
// Keys bound to one statement of a keyed read: short statements that every
// chunk of the same size shares.
constexpr size_t KeysPerStatement = 500;

// "?,?,...,?" for `count` parameters.
QString parameterList(size_t count)
{
    // Starts with one "?" and adds the others with a comma, so 3 gives "?,?,?". The callers pass
    // at least 1, because their loops end when no keys are left.
    QString parameters = QStringLiteral("?");
    parameters.reserve(int(count) * 2);
    for (size_t i = 1; i < count; ++i)
        parameters += QStringLiteral(",?");
    return parameters;
}
} // namespace

// Reads the rows whose own key, or whose foreign key for toOne if given, is among the keys. An
// empty list runs no statement and succeeds. If a later chunk fails, the rows of earlier ones have
// been sent already.
bool SqliteStore::fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                                    const std::vector<qint64> &keysInAnyOrder, const RowSink &sink,
                                    Error *error)
{
    // A few hundred keys per statement (KeysPerStatement). The keys go in
    // ascending order, so that each chunk covers one stretch of the key
    // range: rows made together sit on the same pages, and a chunk reads
    // each of its pages once rather than once for every row that it wants
    // there.
    constexpr size_t chunkSize = KeysPerStatement;
    std::vector<qint64> sortedKeys;
    // Keys that come in order are used where they are; only others are copied and sorted. An empty
    // sortedKeys afterwards means that no copy was made, as an empty list counts as sorted.
    if (!std::is_sorted(keysInAnyOrder.begin(), keysInAnyOrder.end())) {
        sortedKeys = keysInAnyOrder;
        std::sort(sortedKeys.begin(), sortedKeys.end());
    }
    const std::vector<qint64> &keys = sortedKeys.empty() ? keysInAnyOrder : sortedKeys;
    const EntityDescription *root = entity->rootEntity();
    const ReadPlan &plan = readPlan(entity);
    const QString column = toOne ? SqliteSchema::quoted(m_schema->columnName(toOne)) : QStringLiteral("_pk");
    const QString entityCondition = m_schema->entityCondition(entity, true, QStringLiteral("t"));
    // With 1200 keys the chunks hold 500, 500 and 200. Full chunks share one SQL text, so their
    // statement is prepared once and taken from the cache after that.
    for (size_t first = 0; first < keys.size(); first += chunkSize) {
        const size_t count = std::min(chunkSize, keys.size() - first);
        const QString parameters = parameterList(count);
        QString sql =
            QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.%3 IN (%4)")
                .arg(plan.columns, SqliteSchema::quoted(m_schema->tableName(root)), column, parameters);
        if (!entityCondition.isEmpty())
            sql += QStringLiteral(" AND ") + entityCondition;
        const auto stmt = m_statements->statement(sql);
        for (size_t i = 0; i < count; ++i)
            stmt->bindInt64(int(i) + 1, keys[first + i]);
        if (!readRows(*stmt, plan, sink, error))
            return false;
    }
    return true;
}

// Reads the rows that point to one of the owners, but spares those already in memory: for these
// the sink gets entity and key only, with no values. `known` returns the entity of a loaded key,
// or null. The known rows come first and the full rows of the others after them, so the order says
// nothing.
bool SqliteStore::fetchRowsLinkedTo(const EntityDescription *entity, const RelationshipDescription *toOne,
                                    const std::vector<qint64> &ownerKeys, const KnownRow &known,
                                    const RowSink &sink, Error *error)
{
    // First the keys alone, which the foreign key's index answers without
    // visiting the table; then the full rows of the keys the reader lacks.
    constexpr size_t chunkSize = KeysPerStatement;
    std::vector<qint64> sortedOwners = ownerKeys;
    std::sort(sortedOwners.begin(), sortedOwners.end());
    const QString table = SqliteSchema::quoted(m_schema->tableName(entity->rootEntity()));
    const QString column = SqliteSchema::quoted(m_schema->columnName(toOne));
    std::vector<qint64> unknown;
    for (size_t first = 0; first < sortedOwners.size(); first += chunkSize) {
        const size_t count = std::min(chunkSize, sortedOwners.size() - first);
        const QString parameters = parameterList(count);
        // The query names no entity, because that would mean visiting the table. Known rows are
        // sorted out by their entity below, and unknown ones by the entity condition in
        // fetchRowsWithKeys.
        const auto stmt = m_statements->statement(
            QStringLiteral("SELECT t._pk FROM %1 AS t WHERE t.%2 IN (%3)").arg(table, column, parameters));
        for (size_t i = 0; i < count; ++i)
            stmt->bindInt64(int(i) + 1, sortedOwners[first + i]);
        while (stmt->step()) {
            const qint64 key = stmt->int64(0);
            // The entity code was not selected, so 0 is passed for it; the message for a key below
            // 1 does not show it.
            if (key <= 0)
                return damagedRow(key, 0, error);
            const EntityDescription *loaded = known(key);
            if (!loaded) {
                unknown.push_back(key);
                continue;
            }
            // A row of another entity of the table is not asked for.
            if (!loaded->isKindOfEntity(entity))
                continue;
            StoreRow row;
            row.entity = loaded;
            row.key = key;
            sink(std::move(row));
        }
        if (!stmt->ok()) {
            if (error)
                *error = sqliteError(ManagedObjectContext::PersistentStoreOpenError,
                                     QStringLiteral("cannot read the store"));
            return false;
        }
    }
    // The collected keys are the rows' own, hence the null relationship: fetchRowsWithKeys then
    // matches them against _pk.
    return unknown.empty() || fetchRowsWithKeys(entity, nullptr, unknown, sink, error);
}

// Returns the content of the file that a binary attribute refers to. A refused name and an
// unreadable file both give empty bytes and a logged warning instead of an error.
QByteArray SqliteStore::loadExternalData(const ExternalDataReference &reference) const
{
    // The name comes from the file: it must stay inside the data folder.
    if (!isPlainFileName(reference.fileName)) {
        qCWarning(lcObjectStore) << "refusing external data name" << reference.fileName;
        return {};
    }
    // Only a regular file of the folder itself, never one a planted link
    // leads to.
    QString readError;
    const std::optional<QByteArray> bytes = FolderFiles::read(m_externalDir, reference.fileName, &readError);
    if (!bytes) {
        qCWarning(lcObjectStore) << "external data unreadable:" << readError;
        return {};
    }
    return *bytes;
}

} // namespace lk
