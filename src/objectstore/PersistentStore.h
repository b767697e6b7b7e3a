#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObjectModel.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lk {

class ManagedObject;
class Predicate;
class RelationshipDescription;
struct StoredOrder;

// A binary value kept in a file beside the store, not yet read: stores put
// it in place of the bytes when they load a row, and the object reads the
// file on first access.
struct ExternalDataReference
{
    QString fileName;
    friend bool operator==(const ExternalDataReference &a, const ExternalDataReference &b)
    {
        return a.fileName == b.fileName;
    }
};

// One stored object as a store hands it to a context.
struct StoreRow
{
    const EntityDescription *entity = nullptr;
    qint64 key = 0;
    qint64 version = 0;
    std::vector<QVariant> attributes; // by attribute slot, canonical values
    std::vector<qint64> toOneKeys;    // by relationship slot; 0 for none and for to-many slots
    // For a row a parent context gives its child: one bit per to-many slot
    // (below 64) that the parent holds loaded and empty, so that the child
    // takes it as loaded and empty instead of asking for its members. Stores
    // leave it 0.
    quint64 emptyToMany = 0;
};

// One key a store orders rows by: a column of the row, or a value the store
// works out for each row from a stored key path.
struct StoreSortKey
{
    const AttributeDescription *attribute = nullptr;
    // Without an attribute: an aggregate "<to-many>.@min|@max.<to-one>...
    // <attribute>" of the row's members (EntityClassRegistry::
    // registerStoredOrder), resolved in the model. A store orders by it
    // only where it hands over keys alone with no limit, keeping rows with
    // equal keys in the order it read them; otherwise, or when it cannot
    // work the value out, it leaves the order to the caller.
    std::shared_ptr<const StoredOrder> storedOrder;
    bool ascending = true;
    // For a key path: missing values after all others in both directions;
    // otherwise they come first when ascending and last when descending.
    bool nilsLast = false;
};

// What a context asks a store for. The store may apply `sortKeys` and `limit`
// only when the context sets `storeMayOrderAndLimit` (it does so when no
// unsaved change can alter the answer; `limit` is 0 unless nothing filters
// the rows after the store).
struct StoreFetchRequest
{
    const EntityDescription *entity = nullptr;
    bool includesSubentities = true;
    std::shared_ptr<const Predicate> predicate; // stores that can translate it may use it
    // The moment relative dates in the predicate stand for, read from the
    // fetching context's clock (invalid: the predicate holds none a store
    // may resolve, so a store leaves such a predicate to memory).
    QDateTime now;
    std::vector<StoreSortKey> sortKeys;
    bool storeMayOrderAndLimit = false;
    int limit = 0;
    // A store that filters by the whole predicate itself may then return
    // rows with only their entity and key (the context makes faults of them,
    // which learn their version when they load).
    bool keysOnly = false;
    // With keysOnly: a to-one relationship of the entity whose foreign key
    // each row carries as well, in toOneKeys (sized to the entity's
    // relationships). A store that cannot leaves the rows without it and
    // does not set StoreFetchResult::toOneKeyRead.
    const RelationshipDescription *keysOnlyToOne = nullptr;
    // With keysOnlyToOne: a second to-one read the same way, its foreign key
    // in toOneKeys beside the first. A store reads both or neither.
    const RelationshipDescription *keysOnlySecondToOne = nullptr;
    // With keysOnly and sortKeys the store orders by: when set, called with
    // each row's value of the first sort key just before the row goes to
    // the sink (no value: null), for a caller that keeps the keys with
    // their order. A store that calls it sets
    // StoreFetchResult::firstSortValuesRead; it calls it only for integers.
    std::function<void(std::optional<qint64>)> keysOnlyFirstSortValue;
    // When set, a store that knows how many rows it is about to hand over
    // says so first, so that the caller can make room for them at once.
    std::function<void(size_t)> expectRows;
    // FetchRequest::readsWholeTable.
    bool readsWholeTable = false;
    // A window of an ordered answer: the store judges the whole predicate,
    // orders by every sort key (stored orders included, rows with equal
    // keys by their key), skips `offset` rows and hands over at most
    // `limit`, all in its own query; when it cannot do all of that it reads
    // nothing and leaves StoreFetchResult::windowApplied unset.
    bool windowOnly = false;
    int offset = 0;
};

// What a store did with a fetch: whether it read the rows at all (when not,
// the error says why), and which parts of the request it took on itself.
struct StoreFetchResult
{
    bool ok = true;
    // Only rows satisfying the whole predicate came: the caller need not
    // judge them again.
    bool predicateApplied = false;
    // The rows came in the order of `sortKeys`.
    bool orderApplied = false;
    // The rows hold only their entity and key.
    bool keysOnly = false;
    // Those rows hold the foreign key of `keysOnlyToOne` too (and of
    // `keysOnlySecondToOne` when one was asked for).
    bool toOneKeyRead = false;
    // keysOnlyFirstSortValue was called for every row.
    bool firstSortValuesRead = false;
    // The rows are the window asked for with windowOnly.
    bool windowApplied = false;

    static StoreFetchResult failed()
    {
        StoreFetchResult result;
        result.ok = false;
        return result;
    }
    explicit operator bool() const { return ok; }
};

// The objects a context saves into one store. All have permanent ids.
struct StoreSaveRequest
{
    std::vector<ManagedObject *> inserted;
    std::vector<ManagedObject *> updated;
    std::vector<ManagedObject *> deleted;
};

// The interface between contexts and one place where objects are kept. A
// store is owned by its coordinator and used under the coordinator's lock.
class PersistentStore
{
public:
    using RowSink = std::function<void(StoreRow &&)>;

    virtual ~PersistentStore();
    PersistentStore(const PersistentStore &) = delete;
    PersistentStore &operator=(const PersistentStore &) = delete;

    // "SQLite" or "InMemory".
    virtual QString type() const = 0;
    const QString &identifier() const { return m_identifier; }
    const ManagedObjectModel &model() const { return *m_model; }
    // The store's own data: "modelVersion", "modelName", "storeIdentifier".
    virtual QVariantMap metadata() const;

    // The file the store keeps its objects in, and the folder of the large
    // values it keeps beside that file; empty for a store without a file
    // (one held in memory only).
    virtual QString path() const { return {}; }
    virtual QString externalDataDirectory() const { return {}; }
    // Files beside the store that no object referred to when it opened,
    // which it moved into unreferencedFilesFolder() rather than deleting
    // them: how many (0 when none, and always for a store without a file).
    virtual int unreferencedFilesMoved() const { return 0; }
    virtual QString unreferencedFilesFolder() const { return {}; }

    // Reserves `count` new keys of a hierarchy and answers the first; keys
    // are never handed out twice in the store's life.
    virtual qint64 allocateKeys(const EntityDescription *root, qint64 count) = 0;
    // Says how many keys of each hierarchy are about to be allocated, so that
    // a store that must reserve them somewhere does so once for all of them.
    // Allocation answers 0 when the keys could not be had.
    virtual void prepareKeys(const std::vector<std::pair<const EntityDescription *, qint64>> &counts)
    {
        (void)counts;
    }

    virtual StoreFetchResult fetchRows(const StoreFetchRequest &request, const RowSink &sink,
                                       Error *error) = 0;
    virtual qint64 countRows(const StoreFetchRequest &request, Error *error) = 0;
    // Whether any row of the request's entity is here (its predicate, sort
    // and limit aside): countRows() != 0 without counting them all. A store
    // that cannot tell answers true, as a failed count would.
    virtual bool holdsRows(const StoreFetchRequest &request) { return countRows(request, nullptr) != 0; }
    // The number of rows whose objects satisfy the request's predicate, when
    // the store can decide that exactly without the objects (translated
    // SQL); CannotCount otherwise, and the caller evaluates in memory. With
    // a limit, a count may stop there (the caller cuts the sum to it).
    static constexpr qint64 CannotCount = -2;
    virtual qint64 countRowsMatchingPredicate(const StoreFetchRequest &request, Error *error);
    // The rows of `request` counted by their foreign key of the to-one
    // `groupBy` (a relationship of request.entity): destination key to
    // count, rows without one left out. Unlike the other operations it is
    // called without the coordinator's lock, so a store that cannot read
    // apart from its other users answers as the base does: std::nullopt
    // without an error, "cannot count so", and the caller counts otherwise.
    // With `error` when the read fails or `shouldStop`, asked now and then,
    // answered true.
    virtual std::optional<QHash<qint64, quint64>>
    countRowsGroupedByToOne(const StoreFetchRequest &request, const RelationshipDescription *groupBy,
                            Error *error, const std::function<bool()> &shouldStop);
    // False (no error) when the row does not exist.
    virtual bool loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error) = 0;
    // The rows of the members of a to-many relationship of the given row.
    virtual bool loadToMany(const EntityDescription *entity, qint64 key,
                            const RelationshipDescription *relationship, const RowSink &sink,
                            Error *error) = 0;
    // The rows of `entity` (sub-entities included) whose primary key, or with
    // `toOne` (a to-one relationship of the entity) whose foreign key, is
    // one of `keys`: the members or targets of a relationship of many
    // objects in one go. The base reads every row of the entity and keeps
    // the matching ones.
    virtual bool fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                                   const std::vector<qint64> &keys, const RowSink &sink, Error *error);
    // The same with `toOne`, for a reader that already holds some of those
    // rows: `known` answers, for a key, the entity of the object the reader
    // has loaded under it (nullptr when it has none), and such a row comes
    // as its entity and key alone. The base reads every row in full.
    using KnownRow = std::function<const EntityDescription *(qint64 key)>;
    virtual bool fetchRowsLinkedTo(const EntityDescription *entity, const RelationshipDescription *toOne,
                                   const std::vector<qint64> &keys, const KnownRow &known,
                                   const RowSink &sink, Error *error);
    // The bytes behind an external reference (empty when the file is gone).
    virtual QByteArray loadExternalData(const ExternalDataReference &reference) const;

    // Writes one save, all or nothing.
    virtual bool save(const StoreSaveRequest &request, Error *error) = 0;

protected:
    PersistentStore(std::shared_ptr<const ManagedObjectModel> model, QString identifier);
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

private:
    std::shared_ptr<const ManagedObjectModel> m_model;
    QString m_identifier;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::ExternalDataReference)
