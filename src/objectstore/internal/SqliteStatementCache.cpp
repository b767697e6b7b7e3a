/*
 * Lends out prepared statements by their SQL text, marking each cached one as in use until its
 * lease ends.
 */
#include "objectstore/internal/SqliteStatementCache.h"

#include <utility>

namespace lk {

SqliteStatementCache::Lease::Lease(SqliteStatement *statement, bool *inUse)
    : m_statement(statement), m_inUse(inUse)
{
    *m_inUse = true;
}

// m_statement is declared before m_own, so the pointer is read before ownership moves; swapping
// the members would leave it null.
SqliteStatementCache::Lease::Lease(std::unique_ptr<SqliteStatement> own)
    : m_statement(own.get()), m_inUse(nullptr), m_own(std::move(own))
{
}

SqliteStatementCache::Lease::Lease(Lease &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_inUse(std::exchange(other.m_inUse, nullptr)),
      m_own(std::move(other.m_own))
{
}

SqliteStatementCache::Lease::~Lease()
{
    // A moved-from lease holds nothing, so only the final holder resets the statement.
    if (!m_statement)
        return;
    m_statement->reset();
    if (m_inUse)
        *m_inUse = false;
}

SqliteStatementCache::Lease SqliteStatementCache::statement(const QString &sql)
{
    std::shared_ptr<Entry> &entry = m_entries[sql];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->statement = SqliteStatement(m_db, sql);
    }
    if (entry->inUse)
        return Lease(std::make_unique<SqliteStatement>(m_db, sql));
    return Lease(&entry->statement, &entry->inUse);
}

} // namespace lk
