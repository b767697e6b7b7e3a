/*
 * Test stores built on the in-memory store, for checking how callers cope with failing storage and
 * with odd store identifiers. FailingStore looks at a public switch on each overridden call, then
 * either reports an error without reaching the base store or passes the call on unchanged. Failed
 * reads and failed saves are counted apart, so a test can tell that a refused call was really
 * made. HostileStore changes nothing but the identifier.
 */
#pragma once

#include "foundation/Error.h"
#include "objectstore/InMemoryStore.h"

#include <QString>

#include <memory>

namespace lk::test {

// An in-memory store that fails reads, saves or both while told to, with a
// plain error of TestDomain. Everything else behaves as the in-memory store.
class FailingStore : public InMemoryStore
{
public:
    using InMemoryStore::InMemoryStore;

    // The switches are read afresh on each call, so a test can fill the store first, set one, and
    // clear it again later with the stored rows still there.
    bool failReads = false;
    bool failSaves = false;
    int failedReads = 0;
    int failedSaves = 0;

    static const QString ErrorDomain; // "TestDomain"

    StoreFetchResult fetchRows(const StoreFetchRequest &request, const RowSink &sink, Error *error) override
    {
        // Returns before the base is called, so the sink receives no row at all on a failed fetch.
        if (failReads) {
            failRead(error);
            return StoreFetchResult::failed();
        }
        return InMemoryStore::fetchRows(request, sink, error);
    }
    qint64 countRows(const StoreFetchRequest &request, Error *error) override
    {
        // failRead() answers false in every case, so this yields -1: a failed count must differ
        // from 0, which is a valid count.
        if (failReads)
            return failRead(error) ? 0 : -1;
        return InMemoryStore::countRows(request, error);
    }
    qint64 countRowsMatchingPredicate(const StoreFetchRequest &request, Error *error) override
    {
        if (failReads)
            return failRead(error) ? 0 : -1;
        return InMemoryStore::countRowsMatchingPredicate(request, error);
    }
    bool loadRow(const EntityDescription *root, qint64 key, StoreRow &row, Error *error) override
    {
        if (failReads)
            return failRead(error);
        return InMemoryStore::loadRow(root, key, row, error);
    }
    bool loadToMany(const EntityDescription *entity, qint64 key, const RelationshipDescription *relationship,
                    const RowSink &sink, Error *error) override
    {
        if (failReads)
            return failRead(error);
        return InMemoryStore::loadToMany(entity, key, relationship, sink, error);
    }
    bool fetchRowsWithKeys(const EntityDescription *entity, const RelationshipDescription *toOne,
                           const std::vector<qint64> &keys, const RowSink &sink, Error *error) override
    {
        if (failReads)
            return failRead(error);
        return InMemoryStore::fetchRowsWithKeys(entity, toOne, keys, sink, error);
    }
    bool save(const StoreSaveRequest &request, Error *error) override
    {
        if (failSaves) {
            ++failedSaves;
            return fail(error, QStringLiteral("save failed"));
        }
        return InMemoryStore::save(request, error);
    }

private:
    bool failRead(Error *error)
    {
        // Counted even when the caller passes no error to fill in.
        ++failedReads;
        return fail(error, QStringLiteral("read failed"));
    }
    static bool fail(Error *error, const QString &what)
    {
        if (error)
            *error = Error::withDescription(ErrorDomain, 1, what);
        return false;
    }
};

// Inline, so that several source files can include this header and share one definition.
inline const QString FailingStore::ErrorDomain = QStringLiteral("TestDomain");

// An in-memory store whose identifier is whatever a peer or a downloaded
// file said it is: a path, "..", a name with slashes.
class HostileStore : public InMemoryStore
{
public:
    HostileStore(std::shared_ptr<const ManagedObjectModel> model, const QString &identifier)
        : InMemoryStore(std::move(model))
    {
        setIdentifier(identifier);
    }
};

} // namespace lk::test
