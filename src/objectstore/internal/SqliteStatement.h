#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lk {

// One prepared statement. Values are always bound as parameters: SQL text
// never carries data.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt *handle() const { return m_stmt; }

    // Parameters count from 1. A QVariant binds by its type: invalid/null
    // as NULL, bool and integers as INTEGER, floating point and dates
    // (seconds since the reference date) as REAL, strings as TEXT, byte
    // arrays as BLOB.
    void bind(int index, const QVariant &value);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString &value);
    void bindBlob(int index, const QByteArray &value);
    void bindNull(int index);

    // True while a row is available; false at the end or on error (see ok()).
    bool step();
    bool ok() const { return m_ok; }
    // Resets for the next use and clears the bindings.
    void reset();

    int columnType(int column) const; // SQLITE_INTEGER ...
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_ok = true;
    // Bound text per parameter (index - 1); SQLite reads it without a copy.
    std::vector<std::vector<char>> m_texts;
};

} // namespace lk
