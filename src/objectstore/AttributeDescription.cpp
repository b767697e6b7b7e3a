/*
 * Converts loosely typed values into the one type an attribute keeps, and names the attribute
 * types. canonicalValue() picks the rule by type and sends the three integer types through
 * integerValue() with their limits. The ok flag tells "no value" from "not convertible", as both
 * return an invalid QVariant.
 */
#include "objectstore/AttributeDescription.h"

#include <QDateTime>

#include <limits>

namespace lk {

namespace {

// Writes to ok only on failure, so the caller must start it as true.
QVariant integerValue(const QVariant &value, qint64 min, qint64 max, bool *ok)
{
    bool converted = false;
    qint64 n = 0;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        n = value.toBool() ? 1 : 0;
        converted = true;
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Tested as a double, before the fraction is cut off: for 16 bits 2.9 becomes 2, but
        // 32767.5 is refused. NaN fails both comparisons.
        converted = d >= double(min) && d <= double(max);
        n = qint64(d);
        break;
    }
    case QMetaType::QString:
        n = value.toString().toLongLong(&converted);
        break;
    default:
        n = value.toLongLong(&converted);
        break;
    }
    // Catches text that parses but does not fit, such as "40000" for 16 bits.
    if (!converted || n < min || n > max) {
        *ok = false;
        return {};
    }
    // The limit decides the width: 16 and 32 bit attributes both hold an int, 64 bit ones a
    // qlonglong.
    if (max <= std::numeric_limits<int>::max())
        return QVariant(int(n));
    return QVariant(qlonglong(n));
}

} // namespace

QVariant AttributeDescription::canonicalValue(const QVariant &value, bool *okOut) const
{
    bool ok = true;
    QVariant result;
    // Having no value is legitimate for every type, so this succeeds before any conversion is
    // tried.
    if (!value.isValid() || value.isNull()) {
        if (okOut)
            *okOut = true;
        return {};
    }
    switch (m_type) {
    // Numbers become their text, 5 giving "5". Byte arrays are excluded by name because QVariant
    // would convert them to a string too.
    case AttributeType::String:
        if (value.metaType().id() == QMetaType::QString)
            result = value;
        else if (value.canConvert<QString>() && value.metaType().id() != QMetaType::QByteArray)
            result = value.toString();
        else
            ok = false;
        break;
    case AttributeType::Int16:
        result = integerValue(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(), &ok);
        break;
    case AttributeType::Int32:
        result = integerValue(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &ok);
        break;
    case AttributeType::Int64:
        result = integerValue(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), &ok);
        break;
    case AttributeType::Double:
        result = value.toDouble(&ok);
        break;
    case AttributeType::Float:
        result = value.toFloat(&ok);
        break;
    case AttributeType::Bool:
        // Text is refused because QVariant would read nearly any word, even "no", as true.
        if (value.metaType().id() == QMetaType::QString)
            ok = false;
        else
            result = value.toBool();
        break;
    case AttributeType::Date:
        if (value.metaType().id() == QMetaType::QDateTime) {
            const QDateTime d = value.toDateTime();
            // Kept in UTC, so 14:00 at two hours ahead is stored as 12:00.
            if (d.isValid())
                result = d.timeSpec() == Qt::UTC ? d : d.toUTC();
        } else {
            ok = false;
        }
        break;
    case AttributeType::Binary:
        if (value.metaType().id() == QMetaType::QByteArray)
            result = value;
        else
            ok = false;
        break;
    case AttributeType::Transformable:
        result = value;
        break;
    }
    if (okOut)
        *okOut = ok;
    return ok ? result : QVariant();
}

QString AttributeDescription::typeName(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("string");
    case AttributeType::Int16:
        return QStringLiteral("int16");
    case AttributeType::Int32:
        return QStringLiteral("int32");
    case AttributeType::Int64:
        return QStringLiteral("int64");
    case AttributeType::Double:
        return QStringLiteral("double");
    case AttributeType::Float:
        return QStringLiteral("float");
    case AttributeType::Bool:
        return QStringLiteral("bool");
    case AttributeType::Date:
        return QStringLiteral("date");
    case AttributeType::Binary:
        return QStringLiteral("binary");
    case AttributeType::Transformable:
        return QStringLiteral("transformable");
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new type lacks a name.
    return {};
}

} // namespace lk
