#include "objectstore/SqliteStore.h"

#include "objectstore/internal/SqliteSchema.h"
#include "objectstore/internal/SqliteStatement.h"
#include "objectstore/internal/SqliteStatementCache.h"

namespace lk {

bool SqliteStore::holdsRows(const StoreFetchRequest &request)
{
    // COUNT(*) walks every page of the table: on a large library that is
    // most of a small fetch that only asks which store holds its entity.
    const EntityDescription *root = request.entity->rootEntity();
    QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 AS t")
                      .arg(SqliteSchema::quoted(m_schema->tableName(root)));
    const QString condition =
        m_schema->entityCondition(request.entity, request.includesSubentities, QStringLiteral("t"));
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    sql += QLatin1Char(')');
    const auto stmt = m_statements->statement(sql);
    // Unreadable: as a failed count, the store may hold them.
    return !stmt->step() || stmt->int64(0) != 0;
}

} // namespace lk
