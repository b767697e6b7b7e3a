/*
 * Wraps one SQLite prepared statement: compile, bind parameters, step through rows, read columns,
 * reset. A failed prepare or step is remembered in m_ok rather than thrown, so a caller loops on
 * step() and checks ok() afterwards. Once stepped, the statement needs reset() before it is bound
 * again. Bound text stays in m_texts, which SQLite reads directly, so those buffers must live and
 * move with the handle.
 */
#include "objectstore/internal/SqliteStatement.h"

#include "foundation/Dates.h"
#include "foundation/VariantTypes.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <utility>

namespace lk {

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                           nullptr) != SQLITE_OK) {
        m_stmt = nullptr;
        m_ok = false;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

// SQLite may hold pointers into the text buffers. Moving the vectors hands over their storage
// without changing its address, so existing bindings stay valid.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_ok(other.m_ok), m_texts(std::move(other.m_texts))
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        // Finalise first: the old statement may still point into the buffers replaced below.
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_ok = other.m_ok;
        m_texts = std::move(other.m_texts);
    }
    return *this;
}

void SqliteStatement::bind(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    const int id = value.metaType().id();
    if (variant::isIntegerType(id)) {
        // Unsigned values keep their bits: 18446744073709551615 is stored as -1.
        bindInt64(index,
                  variant::isUnsignedIntegerType(id) ? qint64(value.toULongLong()) : value.toLongLong());
        return;
    }
    if (variant::isFloatingType(id)) {
        bindDouble(index, value.toDouble());
        return;
    }
    switch (id) {
    case QMetaType::Bool:
        bindInt64(index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::QDateTime:
        bindDouble(index, Dates::timeIntervalSinceReferenceDate(value.toDateTime()));
        break;
    case QMetaType::QByteArray:
        bindBlob(index, value.toByteArray());
        break;
    // A type that QVariant cannot convert to a string ends up as empty text, not NULL.
    default:
        bindText(index, value.toString());
        break;
    }
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::bindText(int index, const QString &value)
{
    // Text goes into a buffer of the parameter that outlives the binding
    // (until it is bound again or the statement is reset), so neither we nor
    // SQLite copy it on the heap for every row once the buffer has grown.
    if (index < 1)
        return;
    if (m_texts.size() < size_t(index))
        m_texts.resize(size_t(index));
    std::vector<char> &buffer = m_texts[size_t(index) - 1];
    const qsizetype length = value.size();
    const ushort *chars = value.utf16();
    bool ascii = true;
    for (qsizetype i = 0; i < length; ++i)
        ascii = ascii && chars[i] < 0x80;
    if (ascii) {
        // The extra byte keeps data() non-null for an empty string, because a null pointer would
        // bind NULL. The length passed to SQLite leaves it out.
        buffer.resize(size_t(length) + 1);
        for (qsizetype i = 0; i < length; ++i)
            buffer[size_t(i)] = char(chars[i]);
    } else {
        // The length counts bytes, not characters: "café" has 4 characters but binds 5 bytes.
        const QByteArray utf8 = value.toUtf8();
        buffer.assign(utf8.constData(), utf8.constData() + utf8.size() + 1);
    }
    sqlite3_bind_text64(m_stmt, index, buffer.data(), sqlite3_uint64(buffer.size() - 1), SQLITE_STATIC,
                        SQLITE_UTF8);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the array need not outlive it.
void SqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // An empty array is still a value, not NULL.
    sqlite3_bind_blob64(m_stmt, index, value.constData() ? value.constData() : "",
                        sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool SqliteStatement::step()
{
    if (!m_stmt) {
        m_ok = false;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Reaching the end is success; any other code, such as a busy database, is an error.
    m_ok = rc == SQLITE_DONE;
    return false;
}

void SqliteStatement::reset()
{
    // Returning early leaves m_ok false after a failed prepare, so the failure stays visible.
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_ok = true;
}

int SqliteStatement::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

// Ask before reading the value: a read may convert the column, after which its type is undefined.
// int64() and real() give 0 for NULL.
bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    // Fetch the text before its size, since the fetch may convert the value and change the byte
    // count.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for an empty blob as well as for NULL; both become an empty,
    // non-null array.
    return data ? QByteArray(data, size) : QByteArray("", 0);
}

} // namespace lk
