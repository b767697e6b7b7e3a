#pragma once

#include "objectstore/internal/SqliteStatement.h"

#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;

namespace lk {

// Prepared statements of one connection, kept by their SQL and lent out one
// use at a time. A statement that has stepped keeps its read transaction
// open until it is reset, which stops other connections to the file from
// committing (or, with a write-ahead log, keeps this connection on an old
// snapshot); so every lease resets its statement when it goes out of scope,
// on every return and error path alike, and nothing else needs to.
class SqliteStatementCache
{
public:
    class Lease
    {
    public:
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        SqliteStatement &operator*() const { return *m_statement; }
        SqliteStatement *operator->() const { return m_statement; }

    private:
        friend class SqliteStatementCache;
        Lease(SqliteStatement *statement, bool *inUse);
        explicit Lease(std::unique_ptr<SqliteStatement> own);

        SqliteStatement *m_statement;
        bool *m_inUse;                          // the cached statement's flag, null for an own one
        std::unique_ptr<SqliteStatement> m_own; // while the cached one is lent out already
    };

    explicit SqliteStatementCache(sqlite3 *db = nullptr) : m_db(db) {}
    void setDatabase(sqlite3 *db) { m_db = db; }

    // The statement for sql, reset and without bindings. A statement that is
    // still lent out (a read that reads again from inside its own loop) is
    // not disturbed: the caller gets one of its own for the time being.
    Lease statement(const QString &sql);
    // Finalises every statement; none may be lent out.
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        SqliteStatement statement;
        bool inUse = false;
    };
    sqlite3 *m_db;
    // Held by pointer: leases keep theirs while other statements are added.
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace lk
