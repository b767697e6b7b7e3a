#pragma once

#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

struct sqlite3;

namespace lk {

class PersistentStoreCoordinator;
class SqlPredicateTranslator;
class SqliteSchema;
class SqliteStatement;
class SqliteStatementCache;
class ValueTransformer;

struct SqliteStoreOptions
{
    // DELETE keeps the whole store in its one file between saves, which
    // whole-store copies, uploads and replacements by rename rely on; WAL
    // lets readers run beside a writer. Both survive a crash at any point.
    enum class JournalMode { Delete, Wal };
    JournalMode journalMode = JournalMode::Delete;
    // Binary values of attributes that allow external storage and are larger
    // than this live in files beside the store.
    qint64 externalDataThreshold = 128 * 1024;
    // Default: "<folder>/.<store base name>_SUPPORT/_EXTERNAL_DATA".
    QString externalDataDirectory;
    // A save that inserts at least this many rows into a table, and no
    // fewer than the table held before, builds the table's indexes again
    // after the rows instead of growing them row by row.
    qint64 indexRebuildRows = 20000;
    // Opens an existing store without ever writing to it: saves are
    // refused, and a store of another model version is not migrated.
    bool readOnly = false;
};

// The SQLite store (schema in SqliteSchema.h). One save is one transaction;
// updates check the row version so that a row changed by someone else since
// it was read is reported instead of overwritten.
//
// Opening never turns a file into something it was not: only a path where
// nothing exists gets a new store (made aside and renamed into place, so
// that two processes making one at once both end up with the same whole
// store). A file that is not a whole store of this model, or that a newer
// version of the program wrote, is refused and left as it was. Several
// processes may save into one store at once: each takes its keys from the
// sequence stored in the file.
class SqliteStore : public PersistentStore
{
public:
    static std::unique_ptr<SqliteStore> open(std::shared_ptr<const ManagedObjectModel> model, const QString &path,
                                             const SqliteStoreOptions &options, Error *error);
    ~SqliteStore() override;

    QString type() const override { return QStringLiteral("SQLite"); }
    QString path() const override { return m_path; }
    QString externalDataDirectory() const override { return m_externalDir; }
    bool isReadOnly() const { return m_options.readOnly; }
    // The tables and columns of the model (objectstore/internal/SqliteSchema.h:
    // for the object store's own code, tests and benchmarks).
    const SqliteSchema &schema() const { return *m_schema; }
    sqlite3 *database() const { return m_db; }
    QVariantMap metadata() const override;

    // Files of external data that no row names are never deleted at open
    // unless a save cut short listed them: the others are moved into this
    // folder beside the store ("Unreferenced Files"), where the person can
    // look at them. The number this open moved (0 when none), for the
    // library to tell the person once.
    static inline const QString UnreferencedFilesFolderName = QStringLiteral("Unreferenced Files");
    QString unreferencedFilesFolder() const override;
    int unreferencedFilesMoved() const override { return m_unreferencedFilesMoved; }

    void setPredicateTranslator(std::shared_ptr<const SqlPredicateTranslator> translator)
    {
        m_translator = std::move(translator);
    }

    void prepareKeys(const std::vector<std::pair<const EntityDescription *, qint64>> &counts) override;
    qint64 allocateKeys(const EntityDescription *root, qint64 count) override;
    StoreFetchResult fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *error) override;
    qint64 countRows(const StoreFetchRequest &request, Error *error) override;
    // One row looked for, not the table counted (SqliteStoreHoldsRows.cpp).
    bool holdsRows(const StoreFetchRequest &request) override;
    qint64 countRowsMatchingPredicate(const StoreFetchRequest &request, Error *error) override;
    bool loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error) override;
    // Read through a read-only connection of its own, opened for the
    // count, so that it holds up no other read; it sees what the last save
    // committed. std::nullopt without an error for a predicate the store
    // cannot judge itself.
    std::optional<QHash<qint64, quint64>> countRowsGroupedByToOne(const StoreFetchRequest &request,
                                                                  const RelationshipDescription *groupBy,
                                                                  Error *error,
                                                                  const std::function<bool()> &shouldStop) override;
    bool loadToMany(const EntityDescription *entity, qint64 key, const RelationshipDescription *relationship,
                    const RowSink &sink, Error *error) override;
    bool fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                           const std::vector<qint64> &keys, const RowSink &sink, Error *error) override;
    bool fetchRowsLinkedTo(const EntityDescription *entity, const RelationshipDescription *toOne,
                           const std::vector<qint64> &keys, const KnownRow &known, const RowSink &sink,
                           Error *error) override;
    QByteArray loadExternalData(const ExternalDataReference &reference) const override;
    bool save(const StoreSaveRequest &request, Error *error) override;

    // Many large saves are about to follow each other (an import saved in
    // batches): the large cache a large save takes stays, with the pages it
    // holds, from one save to the next until the hold ends, so that each
    // save finds the index pages the one before it wrote. Holds nest.
    void holdSavingMemory(bool hold);
    // A hold on every SQLite store of a coordinator for as long as it lives
    // (taken and ended under the coordinator's lock).
    class SavingMemoryHold
    {
    public:
        explicit SavingMemoryHold(std::shared_ptr<PersistentStoreCoordinator> coordinator);
        ~SavingMemoryHold();
        SavingMemoryHold(const SavingMemoryHold &) = delete;
        SavingMemoryHold &operator=(const SavingMemoryHold &) = delete;

    private:
        std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
        QList<SqliteStore *> m_held;
    };

private:
    // The page cache holds SQLite's default while reading: fetched objects
    // keep their values themselves, so a large cache would mostly hold a
    // second copy of them for as long as the store is open. A large save
    // runs with the large cache, in which its index builds sort and fewer
    // pages spill, and gives the pages back when it ends.
    static constexpr int ReadingCacheKiB = 2000;
    static constexpr int SavingCacheKiB = 32768;
    static constexpr size_t LargeSaveRows = 1000;
    // Holds of holdSavingMemory: while there are any the cache stays large
    // between saves, so that a batch's save finds the pages of the indexes
    // the batch before it wrote.
    int m_savingMemoryHolds = 0;
    void setCacheKiB(int kib);
    class SavingCache
    {
    public:
        SavingCache(SqliteStore &store, bool large);
        ~SavingCache();

    private:
        SqliteStore &m_store;
        bool m_large;
    };

    // BEGIN IMMEDIATE on construction; rolled back unless committed.
    class Transaction
    {
    public:
        explicit Transaction(SqliteStore &store);
        ~Transaction();
        bool begun() const { return m_begun; }
        bool commit();

    private:
        SqliteStore &m_store;
        bool m_begun = false;
        bool m_committed = false;
    };
    SqliteStore(std::shared_ptr<const ManagedObjectModel> model, QString path, SqliteStoreOptions options);

    bool initialize(Error *error);
    bool createStoreFile(Error *error);
    struct FileLayout;
    bool readLayout(FileLayout &layout, Error *error);
    bool checkLayout(const FileLayout &layout, QHash<QString, int> &codes, bool &needsMigration, Error *error);
    // The steps of checkLayout; each false with the error set.
    bool refuseLayout(Error *error, const QString &problem, const QString &why) const;
    bool checkVersion(const FileLayout &layout, qint64 &order, Error *error) const;
    bool checkNothingUnknown(const FileLayout &layout, const SqliteSchema &schema, const QSet<QString> &ourTables,
                             const QHash<QString, const EntityDescription *> &rootOfTable, Error *error) const;
    bool checkTablesPresent(const FileLayout &layout, const SqliteSchema &schema, const QSet<QString> &ourTables,
                            const QHash<QString, int> &fileCodes, bool sameVersion, Error *error) const;
    bool checkRowCodes(const FileLayout &layout, const QHash<QString, const EntityDescription *> &rootOfTable,
                       bool sameVersion, Error *error);
    Error fileError(qint64 code, const QString &text, const QString &problem) const;
    // SQLite's quick check; false with a "damaged" error when it fails.
    bool passesQuickCheck(Error *error);
    void sweepOrphanedExternalData();
    // Moves a file of external data that no row names into the folder of
    // unreferenced files; false when it stays where it is.
    bool keepUnreferenced(const QString &name);
    // Takes `count` keys (at least) of a hierarchy from the stored sequence
    // in a short write transaction of its own.
    bool reserveKeys(const std::vector<std::pair<const EntityDescription *, qint64>> &counts);
    // At close: keys reserved but never used go back to the sequence when
    // no one has reserved any after them.
    void returnUnusedKeys();
    bool exec(const QString &sql, Error *error);
    // Every cached statement is used through its lease, which resets it.
    // With the file and, where SQLite's failure tells, the problem with it
    // (StoreFileErrors.h).
    Error sqliteError(qint64 code, const QString &what) const;
    Error withFileProblem(const Error &error) const;
    QString fileProblemSentence(const QString &problem) const;
    // What to select for rows of an entity and its sub-entities (table alias
    // "t"), and where each entity finds its properties among the columns.
    struct ReadPlan
    {
        QString columns;
        QHash<const EntityDescription *, std::vector<std::pair<int, const PropertyDescription *>>> byEntity;
    };
    const ReadPlan &readPlan(const EntityDescription *entity) const;
    bool damagedRow(qint64 key, qint64 code, Error *error) const;
    // A foreign key below 1 in the row `key`.
    bool damagedReference(qint64 key, qint64 target, Error *error) const;
    bool readRows(SqliteStatement &stmt, const ReadPlan &plan, const RowSink &sink, Error *error);
    // The steps of fetchRows: " FROM <table> AS t [WHERE ...]" with the
    // predicate's values added to `bindings` (*predicateApplied set when
    // the predicate is in the SQL); the order and limit; the rows of a key
    // fetch (entity, key and up to two foreign keys).
    QString fromAndWhere(const StoreFetchRequest &request, QVariantList &bindings, bool *predicateApplied) const;
    static void appendOrderAndLimit(const StoreFetchRequest &request, const QStringList &sortValues, QString &sql,
                                    QVariantList &bindings);
    // ORDER BY every sort key (missing values placed as the typed sort
    // places them), then the row's key; LIMIT and OFFSET of the window.
    static void appendWindow(const StoreFetchRequest &request, const QStringList &sortValues, QString &sql,
                             QVariantList &bindings);
    bool readKeyRows(SqliteStatement &stmt, const RelationshipDescription *toOne,
                     const RelationshipDescription *second, const RowSink &sink, Error *error);
    enum class SortedHere { Done, Failed, NotNumbers };
    // Sets *firstSortValuesRead when it called the request's
    // keysOnlyFirstSortValue for every row.
    // `sortValues` holds the SQL value of each of the request's sort keys.
    SortedHere fetchKeysSortedHere(const StoreFetchRequest &request, const QStringList &sortValues,
                                   const QString &fromAndWhere, const QVariantList &bindings, const RowSink &sink,
                                   Error *error, bool *firstSortValuesRead);
    // Its steps: the keys and sort values as read, then their order.
    struct SortedKeys;
    SortedHere readKeysToSort(const StoreFetchRequest &request, const QStringList &sortValues,
                              const QString &fromAndWhere, const QVariantList &bindings, SortedKeys &keys,
                              Error *error);
    static void orderKeys(const StoreFetchRequest &request, SortedKeys &keys);
    // The SQL value of each sort key of the request over the table "t"; empty
    // when one of them cannot be worked out here.
    std::optional<QStringList> sortValuesOf(const StoreFetchRequest &request) const;
    QVariant readValue(const SqliteStatement &stmt, int column, const AttributeDescription *a) const;
    // The transformer of an attribute, looked up by name once for all the
    // rows read while no transformer is registered anew.
    std::shared_ptr<const ValueTransformer> transformerOf(const AttributeDescription *a) const;
    // The external data files of a save: those it wrote, those it replaced
    // or deleted, and the list of both kept for the next open.
    struct SaveFiles;
    bool bindObject(SqliteStatement &stmt, int firstIndex, const ManagedObject *object,
                    const std::vector<const PropertyDescription *> &stored, SaveFiles &files, Error *error);
    bool writeJoins(const ManagedObject *object, bool inserted, Error *error);
    // The steps of a save, inside its transaction. False on failure, with
    // `error` set or `what` saying what failed in SQLite.
    bool deleteRows(const std::vector<ManagedObject *> &deleted, SaveFiles &files, QString &what);
    bool setIndexesAside(const std::vector<ManagedObject *> &inserted, std::vector<QByteArray> &indexesToBuild,
                         QString &what);
    bool insertRows(const std::vector<ManagedObject *> &inserted, SaveFiles &files, QString &what, Error *error);
    bool updateRows(const std::vector<ManagedObject *> &updated, SaveFiles &files, QString &what, Error *error);
    bool externalFilesOfRow(const EntityDescription *root, qint64 key, QStringList &files);
    QString insertSql(const EntityDescription *entity) const;
    // "UPDATE ... SET _ver = ?, <written columns> WHERE _pk = ? AND _ver = ?".
    QString updateSql(const EntityDescription *entity, const std::vector<const PropertyDescription *> &written) const;

    QString m_path;
    SqliteStoreOptions m_options;
    QString m_externalDir;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<SqliteSchema> m_schema;
    std::shared_ptr<const SqlPredicateTranslator> m_translator;
    std::unique_ptr<SqliteStatementCache> m_statements;
    // Keys reserved in the file for this connection, by root: the next to
    // hand out and the last reserved.
    struct KeyRange
    {
        qint64 next = 1;
        qint64 last = 0;
    };
    QHash<const EntityDescription *, KeyRange> m_keys;
    QHash<const EntityDescription *, bool> m_hasExternal;  // by root
    int m_unreferencedFilesMoved = 0;
    // Opened for writing: a close records the file as it leaves it, so that
    // the next open can tell whether it needs checking.
    bool m_closesCleanly = false;
    mutable QHash<const EntityDescription *, std::shared_ptr<ReadPlan>> m_plans;
    // Transformers by attribute, valid while the registration count is the
    // one they were looked up at.
    mutable QHash<const AttributeDescription *, std::shared_ptr<const ValueTransformer>> m_transformers;
    mutable quint64 m_transformersRegistrationCount = 0;
};

} // namespace lk
