#include "foundation/PropertyList.h"

#include "foundation/PropertyListXmlChecker.h"
#include "foundation/VariantTypes.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace lk {

const QString PropertyList::ErrorDomain = QStringLiteral("LKPropertyListErrorDomain");

namespace {

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter
{
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocDeleter>;

constexpr qint64 MsPerSecond = 1000;
constexpr qint64 ReferenceMs = PropertyList::ReferenceDateUnixSeconds * MsPerSecond;

Error makeError(PropertyList::ErrorCode code, const QString &description)
{
    return Error::withDescription(PropertyList::ErrorDomain, code, description);
}

void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

// ---- QVariant -> plist ------------------------------------------------------------------------------

class Encoder
{
public:
    explicit Encoder(PropertyList::Format format) : m_format(format) {}

    plist_t encode(const QVariant &value, int depth)
    {
        if (depth > PropertyList::MaxDepth)
            return fail(QStringLiteral("nested too deeply"));
        const int type = value.metaType().id();
        if (variant::isIntegerType(type)) {
            // Property lists hold signed 64-bit integers; a larger unsigned
            // value would come back negative, so it is refused.
            if (!variant::isUnsignedIntegerType(type))
                return plist_new_uint(quint64(value.toLongLong()));
            const quint64 v = value.toULongLong();
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("integer %1 does not fit in 64 signed bits").arg(v));
            return plist_new_uint(v);
        }
        if (variant::isFloatingType(type))
            return plist_new_real(value.toDouble());
        switch (type) {
        case QMetaType::QString:
            return encodeString(value.toString());
        case QMetaType::Bool:
            return plist_new_bool(value.toBool() ? 1 : 0);
        case QMetaType::QDateTime:
            return encodeDate(value.toDateTime());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return plist_new_data(bytes.constData(), quint64(bytes.size()));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return encodeArray(value.toList(), depth);
        case QMetaType::QVariantMap:
            return encodeDict(value.toMap(), depth);
        case QMetaType::QVariantHash: {
            // Re-keyed into a map so that the output is sorted.
            const QVariantHash hash = value.toHash();
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
            return encodeDict(map, depth);
        }
        default:
            break;
        }
        if (type == qMetaTypeId<PropertyListUid>())
            return plist_new_uid(value.value<PropertyListUid>().value);
        if (!value.isValid() || value.isNull())
            return fail(QStringLiteral("a property list cannot hold a null value"));
        return fail(QStringLiteral("a property list cannot hold a value of type %1").arg(value.typeName()));
    }

    const QString &failure() const { return m_failure; }

private:
    plist_t fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        return nullptr;
    }

    bool checkText(const QString &text)
    {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u == 0) {
                fail(QStringLiteral("a string holds a NUL character"));
                return false;
            }
            if (m_format == PropertyList::Format::Xml && u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
                fail(QStringLiteral("a string holds control character U+%1, which XML cannot carry")
                         .arg(int(u), 4, 16, QLatin1Char('0')));
                return false;
            }
        }
        return true;
    }

    plist_t encodeString(const QString &text)
    {
        if (!checkText(text))
            return nullptr;
        return plist_new_string(text.toUtf8().constData());
    }

    plist_t encodeDate(const QDateTime &date)
    {
        if (!date.isValid())
            return fail(QStringLiteral("invalid date"));
        qint64 ms = date.toMSecsSinceEpoch() - ReferenceMs;
        // XML has whole seconds only; round down so that an instant keeps
        // the second it falls in (libplist would truncate towards 2001).
        if (m_format == PropertyList::Format::Xml)
            ms = (ms >= 0 ? ms / MsPerSecond : -((-ms + MsPerSecond - 1) / MsPerSecond)) * MsPerSecond;
        const qint64 sec = ms / MsPerSecond; // towards zero; usec carries the same sign
        const qint64 usec = (ms % MsPerSecond) * 1000;
        if (sec <= std::numeric_limits<qint32>::min() || sec >= std::numeric_limits<qint32>::max())
            return fail(QStringLiteral("date %1 is outside the range a property list can hold")
                            .arg(date.toUTC().toString(Qt::ISODate)));
        return plist_new_date(qint32(sec), qint32(usec));
    }

    plist_t encodeArray(const QVariantList &list, int depth)
    {
        PlistPtr array(plist_new_array());
        for (const QVariant &item : list) {
            plist_t node = encode(item, depth + 1);
            if (!node)
                return nullptr;
            plist_array_append_item(array.get(), node);
        }
        return array.release();
    }

    plist_t encodeDict(const QVariantMap &map, int depth)
    {
        PlistPtr dict(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!checkText(it.key()))
                return nullptr;
            plist_t node = encode(it.value(), depth + 1);
            if (!node)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), node);
        }
        return dict.release();
    }

    PropertyList::Format m_format;
    QString m_failure;
};

// ---- plist -> QVariant ------------------------------------------------------------------------------

class Decoder
{
public:
    QVariant decode(plist_t node, int depth)
    {
        if (depth > PropertyList::MaxDepth)
            return fail(QStringLiteral("nested too deeply"));
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return QVariant(v != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return QVariant(qint64(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return QVariant(v);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            return QVariant(QString::fromUtf8(text, qsizetype(length)));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *bytes = plist_get_data_ptr(node, &length);
            return QVariant(QByteArray(bytes, qsizetype(length)));
        }
        case PLIST_DATE:
            return decodeDate(node);
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return QVariant::fromValue(PropertyListUid{v});
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t count = plist_array_get_size(node);
            list.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                QVariant item = decode(plist_array_get_item(node, i), depth + 1);
                if (!item.isValid())
                    return {};
                list.append(std::move(item));
            }
            return list;
        }
        case PLIST_DICT:
            return decodeDict(node, depth);
        case PLIST_NONE:
            break;
        }
        return fail(QStringLiteral("unknown value type"));
    }

    const QString &failure() const { return m_failure; }

private:
    QVariant fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        return {};
    }

    QVariant decodeDict(plist_t node, int depth)
    {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return fail(QStringLiteral("unreadable dictionary"));
        std::unique_ptr<void, decltype(&std::free)> iterGuard(iter, &std::free);
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &value);
            CString key(rawKey);
            if (!value)
                break;
            QVariant item = decode(value, depth + 1);
            if (!item.isValid())
                return {};
            map.insert(QString::fromUtf8(key ? key.get() : ""), std::move(item));
        }
        return map;
    }

    QVariant decodeDate(plist_t node)
    {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist converts its double to 32-bit seconds; a date beyond that
        // range comes back as INT32_MIN on this platform.
        if (sec == std::numeric_limits<int32_t>::min())
            return fail(QStringLiteral("a date is outside the range this program can read"));
        // The microseconds come back without their sign; for a date before
        // 2001 the seconds carry it, except within the last second before
        // 2001, where a node comparison tells the two cases apart.
        qint64 micros = 0;
        if (sec > 0) {
            micros = qint64(sec) * 1000000 + usec;
        } else if (sec < 0) {
            micros = qint64(sec) * 1000000 - usec;
        } else {
            PlistPtr positive(plist_new_date(0, usec));
            micros = plist_compare_node_value(node, positive.get()) ? usec : -qint64(usec);
        }
        const qint64 ms = qint64(std::llround(double(micros) / 1000.0));
        return QDateTime::fromMSecsSinceEpoch(ms + ReferenceMs, Qt::UTC);
    }

    QString m_failure;
};

bool looksBinary(const QByteArray &data)
{
    return data.startsWith("bplist00");
}

quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist aborts the process (a failed assertion) when asked for a
// dictionary key that holds a NUL character, which a damaged or hostile
// binary plist can contain. This walks the object table and finds string
// objects holding NUL before libplist is asked for anything. Structural
// damage is left for libplist to report.
bool binaryHasStringWithNul(const QByteArray &data)
{
    constexpr qsizetype TrailerSize = 32;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + TrailerSize)
        return false;
    const uchar *trailer = bytes + size - TrailerSize;
    const int offsetSize = trailer[6];
    const quint64 objectCount = readBigEndian(trailer + 8, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    const quint64 objectsEnd = size - TrailerSize;
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > objectsEnd ||
        objectCount > (objectsEnd - tableOffset) / quint64(offsetSize))
        return false;
    for (quint64 i = 0; i < objectCount; ++i) {
        const quint64 offset = readBigEndian(bytes + tableOffset + i * quint64(offsetSize), offsetSize);
        if (offset >= objectsEnd)
            continue;
        const uchar marker = bytes[offset];
        const int kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            continue;
        quint64 length = marker & 0x0f;
        quint64 start = offset + 1;
        if (length == 0x0f) {
            if (start >= objectsEnd || (bytes[start] & 0xf0) != 0x10)
                continue;
            const int lengthSize = 1 << (bytes[start] & 0x0f);
            if (lengthSize > 8 || start + 1 + quint64(lengthSize) > objectsEnd)
                continue;
            length = readBigEndian(bytes + start + 1, lengthSize);
            start += 1 + quint64(lengthSize);
        }
        const quint64 unit = kind == 0x5 ? 1 : 2;
        if (length > (objectsEnd - start) / unit)
            continue;
        for (quint64 j = 0; j < length; ++j) {
            const uchar *c = bytes + start + j * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0))
                return true;
        }
    }
    return false;
}

} // namespace

QByteArray PropertyList::toData(const QVariant &value, Format format, Error *error)
{
    Encoder encoder(format);
    PlistPtr root(encoder.encode(value, 0));
    if (!root) {
        setError(
            error,
            makeError(
                WriteInvalidError,
                QStringLiteral("The value cannot be written as a property list: %1").arg(encoder.failure())));
        return {};
    }
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &out, &length);
    else
        plist_to_bin(root.get(), &out, &length);
    if (!out) {
        setError(error,
                 makeError(WriteInvalidError, QStringLiteral("The property list could not be encoded.")));
        return {};
    }
    QByteArray result(out, qsizetype(length));
    if (format == Format::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    setError(error, Error());
    return result;
}

QByteArray PropertyList::toXml(const QVariant &value, Error *error)
{
    return toData(value, Format::Xml, error);
}

QByteArray PropertyList::toBinary(const QVariant &value, Error *error)
{
    return toData(value, Format::Binary, error);
}

QVariant PropertyList::fromData(const QByteArray &data, Error *error, Format *format)
{
    auto corrupt = [&](const QString &why) {
        setError(error, makeError(ReadCorruptError,
                                  QStringLiteral("The data is not a valid property list: %1").arg(why)));
        return QVariant();
    };
    if (data.isEmpty())
        return corrupt(QStringLiteral("it is empty"));
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return corrupt(QStringLiteral("it is too large"));

    const bool binary = looksBinary(data);
    if (format)
        *format = binary ? Format::Binary : Format::Xml;
    plist_t raw = nullptr;
    if (binary) {
        if (binaryHasStringWithNul(data))
            return corrupt(QStringLiteral("a string holds a NUL character"));
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    } else {
        QString why;
        if (!PropertyListXmlChecker(MaxDepth).check(data, &why))
            return corrupt(why);
        // libplist does not expect a byte-order mark.
        const qsizetype skip = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
        plist_from_xml(data.constData() + skip, uint32_t(data.size() - skip), &raw);
    }
    PlistPtr root(raw);
    if (!root)
        return corrupt(binary ? QStringLiteral("damaged binary property list")
                              : QStringLiteral("damaged XML property list"));
    Decoder decoder;
    QVariant value = decoder.decode(root.get(), 0);
    if (!value.isValid())
        return corrupt(decoder.failure());
    setError(error, Error());
    return value;
}

QVariant PropertyList::fromFile(const QString &path, Error *error, Format *format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error,
                 makeError(FileReadError, QStringLiteral("The file \u201c%1\u201d could not be read: %2")
                                              .arg(path, file.errorString())));
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error,
                 makeError(FileReadError, QStringLiteral("The file \u201c%1\u201d could not be read: %2")
                                              .arg(path, file.errorString())));
        return {};
    }
    Error parseError;
    QVariant value = fromData(data, &parseError, format);
    if (parseError) {
        setError(error, parseError.withUserInfoValue(QStringLiteral("NSFilePath"), path));
        return {};
    }
    setError(error, Error());
    return value;
}

QVariant PropertyList::fromResource(const QString &path, Error *error)
{
    return fromFile(path, error);
}

bool PropertyList::writeDataAtomically(const QByteArray &data, const QString &path, Error *error)
{
    QSaveFile file(path);
    auto failed = [&]() {
        setError(error,
                 makeError(FileWriteError, QStringLiteral("The file \u201c%1\u201d could not be written: %2")
                                               .arg(path, file.errorString()))
                     .withUserInfoValue(QStringLiteral("NSFilePath"), path));
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    if (file.write(data) != data.size())
        return failed();
    if (!file.commit())
        return failed();
    setError(error, Error());
    return true;
}

bool PropertyList::writeFile(const QVariant &value, const QString &path, Format format, Error *error)
{
    // Encode first: a value that cannot be written never touches the file.
    const QByteArray data = toData(value, format, error);
    if (data.isEmpty())
        return false;
    return writeDataAtomically(data, path, error);
}

} // namespace lk
