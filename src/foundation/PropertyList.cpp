/*
 * Converts between QVariant trees and property lists in XML or binary form, and reads and writes
 * them as files. Writing goes through Encoder, which builds a libplist tree; libplist serializes
 * it, and the real dates are then put into the output. Reading splits by format: XML goes to
 * PropertyListXmlReader, while binary data has its dates taken out, its shape checked, and only
 * then passes through libplist and Decoder. Dates travel through libplist as indexes into a table
 * held by the Encoder or Decoder. An invalid QVariant, an empty byte array or false means failure,
 * and success resets the caller's error.
 */
#include "foundation/PropertyList.h"

#include "foundation/PropertyListDates.h"
#include "foundation/PropertyListShape.h"
#include "foundation/PropertyListXmlReader.h"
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
    // plist_free() releases a node with everything below it, so holding the root is enough to own
    // a whole tree.
    void operator()(void *node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter
{
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocDeleter>;

constexpr qint64 MsPerSecond = 1000;

Error makeError(PropertyList::ErrorCode code, const QString &description)
{
    return Error::withDescription(PropertyList::ErrorDomain, code, description);
}

void setError(Error *error, const Error &value)
{
    // Callers may pass no error object when they do not want the reason.
    if (error)
        *error = value;
}

// ---- QVariant -> plist ------------------------------------------------------------------------------

class Encoder
{
public:
    // One Encoder serves one document: the date tables grow as values are encoded, and the
    // placeholders are positions in them.
    explicit Encoder(PropertyList::Format format) : m_format(format) {}

    // Returns a node the caller owns, or null with the reason in m_failure. The root has depth 0,
    // so a value at depth MaxDepth is still accepted and one a level deeper is refused. This also
    // bounds the recursion through encodeArray() and encodeDict().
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
            // A signed -1 passes above as the bit pattern 2^64 - 1 and is turned back into -1 by
            // Decoder. An unsigned 2^63 has no such reading and is refused here, while 2^63 - 1 is
            // the largest that passes.
            const quint64 v = value.toULongLong();
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("integer %1 does not fit in 64 signed bits").arg(v));
            return plist_new_uint(v);
        }
        if (variant::isFloatingType(type))
            return plist_new_real(value.toDouble());
        switch (type) {
        case QMetaType::QString:
            // The type is matched before the null test further down, so a null QString is written
            // as an empty string and not refused.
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
        // The id of a registered type is known only at run time, so it cannot be a case label in
        // the switch.
        if (type == qMetaTypeId<PropertyListUid>())
            return plist_new_uid(value.value<PropertyListUid>().value);
        // An invalid variant has no matching type above and arrives here, as does a null value of
        // an unsupported type.
        if (!value.isValid() || value.isNull())
            return fail(QStringLiteral("a property list cannot hold a null value"));
        return fail(QStringLiteral("a property list cannot hold a value of type %1").arg(value.typeName()));
    }

    const QString &failure() const { return m_failure; }

    // Puts the real dates into libplist's output.
    bool fillDates(QByteArray *output) const
    {
        // Must run on the output of the same tree this Encoder built, in the same format, since
        // only the table for that format was filled.
        return m_format == PropertyList::Format::Xml ? plist_dates::fillXmlDates(output, m_texts)
                                                     : plist_dates::fillBinaryDates(output, m_seconds);
    }

private:
    plist_t fail(const QString &why)
    {
        // Keeps the first reason, so the cause found deepest in the tree is the one reported.
        if (m_failure.isEmpty())
            m_failure = why;
        return nullptr;
    }

    // Checks both strings and dictionary keys, and stops at the first bad character. NUL is
    // refused in both formats, because libplist is given C strings and the text would end there.
    bool checkText(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            if (u == 0) {
                fail(QStringLiteral("a string holds a NUL character"));
                return false;
            }
            // Written as UTF-8, an unpaired surrogate would change on the way.
            if (QChar::isSurrogate(u)) {
                // A proper pair such as D83D DE00 is one character beyond the 16-bit range. Both
                // halves are skipped, one here and one by the loop.
                if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                    ++i;
                    continue;
                }
                fail(QStringLiteral("a string holds an unpaired surrogate U+%1")
                         .arg(int(u), 4, 16, QLatin1Char('0')));
                return false;
            }
            // Tab, line feed and carriage return are the control characters below U+0020 that XML
            // allows. A string with U+0001 therefore fails as XML but can be written as binary.
            const bool xmlCannotCarry =
                (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF;
            if (m_format == PropertyList::Format::Xml && xmlCannotCarry) {
                fail(QStringLiteral("a string holds character U+%1, which XML cannot carry")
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

    // libplist gets a placeholder, the date's index in the table, and the
    // real value is written into its output (see PropertyListDates.h).
    plist_t encodeDate(const QDateTime &date)
    {
        qint64 ms = 0;
        QString why;
        if (!plist_dates::millisecondsOf(date, &ms, &why))
            return fail(why);
        // The index is the table size before the date is added: the first date gets 0, the second
        // 1. Each format has its own table, because XML needs text and binary needs a number of
        // seconds.
        const auto index = int32_t(m_format == PropertyList::Format::Xml ? m_texts.size() : m_seconds.size());
        if (m_format == PropertyList::Format::Xml)
            m_texts.push_back(plist_dates::isoText(ms)); // whole seconds, rounded down
        else
            m_seconds.push_back(double(ms) / double(MsPerSecond));
        // The second argument, the microseconds, stays 0; only the index has a meaning.
        return plist_new_date(index, 0);
    }

    plist_t encodeArray(const QVariantList &list, int depth)
    {
        // The guard frees the array and the items already added if a later item fails. An appended
        // node belongs to the array, so it needs no guard of its own.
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
        // QVariantMap iterates in key order, which makes the output the same for equal maps.
        PlistPtr dict(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The key is checked before the value is encoded, so no loose node is left to free
            // when the key is bad. A NUL would also cut the key short and could make two keys
            // equal.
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
    std::vector<double> m_seconds; // binary
    std::vector<QString> m_texts;  // XML
};

// ---- plist -> QVariant ------------------------------------------------------------------------------

class Decoder
{
public:
    // The dates must be in the order in which their placeholders were numbered.
    explicit Decoder(std::vector<QDateTime> dates) : m_dates(std::move(dates)) {}

    // An invalid QVariant means failure, and it is passed up through each level. Empty arrays,
    // dictionaries and strings are valid variants, so they are not mistaken for one.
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
            // The unsigned bits are read as signed: 2^64 - 1 comes out as -1, the reverse of what
            // Encoder does.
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
            // The length comes from libplist, so the text is not measured by searching for a NUL.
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
                // The item still belongs to the array node; only the root is freed, by the caller.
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
        // libplist allocates the iterator with malloc and leaves it to the caller, so it is freed
        // on each way out of the loop.
        std::unique_ptr<void, decltype(&std::free)> iterGuard(iter, &std::free);
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &value);
            // Each key is a copy the caller must free, and is guarded before the test for the end.
            // The value belongs to the dictionary and is not freed here.
            CString key(rawKey);
            if (!value)
                break;
            QVariant item = decode(value, depth + 1);
            if (!item.isValid())
                return {};
            // Inserting replaces, so if a key came up twice the later value would stay.
            map.insert(QString::fromUtf8(key ? key.get() : ""), std::move(item));
        }
        return map;
    }

    // The date node holds the index of the real date, taken from the bytes
    // before libplist read them.
    QVariant decodeDate(plist_t node)
    {
        int32_t index = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &index, &usec);
        // The index is checked before use because it comes out of the parsed data. With 3 dates, 0
        // to 2 are accepted; a microsecond part means that the node is not one of the
        // placeholders.
        if (index < 0 || usec != 0 || size_t(index) >= m_dates.size())
            return fail(QStringLiteral("a date is damaged"));
        return m_dates[size_t(index)];
    }

    std::vector<QDateTime> m_dates;
    QString m_failure;
};

// The bounds of a binary read. libplist copies a shared object once per
// reference and recurses without limit, so both are checked on the raw
// bytes first; the limits are generous for any file this program or a
// peer writes.
PropertyListShape::Limits binaryLimits(qsizetype size)
{
    PropertyListShape::Limits limits;
    limits.maxDepth = PropertyList::MaxDepth;
    limits.maxObjects = 4'000'000;
    // Grows with the input up to a fixed ceiling: 1000 bytes allow 4 * 1000 + 4096 = 8096 values,
    // and the ceiling of 16,000,000 takes over from 3,998,976 bytes on. The sum is done in 64
    // bits, so a large size cannot overflow it.
    limits.maxValues = qMin<qint64>(4 * qint64(size) + 4096, 16'000'000);
    // For the same 1000 bytes this allows 4000 + 67,108,864 = 67,112,864 bytes.
    limits.maxExpandedBytes = 4 * qint64(size) + 64 * 1024 * 1024;
    limits.refuseNulInStrings = true;
    return limits;
}

} // namespace

QByteArray PropertyList::toData(const QVariant &value, Format format, Error *error)
{
    // The encoder must live until fillDates() below, as it holds the real dates and also the
    // reason for a failure.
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
    // Stays null if libplist cannot encode the tree, which is what the test below relies on.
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
    // A deep copy, so libplist's buffer can be freed at once, and fillDates() works on memory of
    // our own.
    QByteArray result(out, qsizetype(length));
    if (format == Format::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    if (!encoder.fillDates(&result)) {
        setError(error, makeError(WriteInvalidError, QStringLiteral("The dates could not be written.")));
        return {};
    }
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
    // Sets the error and returns the invalid value, so that each refusal below is a single return.
    auto corrupt = [&](const QString &why) {
        setError(error, makeError(ReadCorruptError,
                                  QStringLiteral("The data is not a valid property list: %1").arg(why)));
        return QVariant();
    };
    if (data.isEmpty())
        return corrupt(QStringLiteral("it is empty"));
    // libplist takes the length as 32 bits; a longer input would be cut by the conversion.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return corrupt(QStringLiteral("it is too large"));

    const bool binary = PropertyListShape::isBinary(data);
    // Set before parsing, so the caller learns the detected format even if the content then proves
    // damaged. Empty or oversized input leaves it unchanged.
    if (format)
        *format = binary ? Format::Binary : Format::Xml;
    if (!binary) {
        QString why;
        QVariant value = PropertyListXmlReader(MaxDepth).read(data, &why);
        if (!value.isValid())
            return corrupt(why);
        setError(error, Error());
        return value;
    }

    // The dates first: their placeholders change bytes that, in a damaged
    // file, other objects may share, so the shape is checked on the bytes
    // libplist will read.
    QByteArray bytes = data;
    // Filled by takeBinaryDates() and then moved into the Decoder, which looks the dates up by
    // index.
    std::vector<QDateTime> dates;
    QString dateProblem;
    if (!plist_dates::takeBinaryDates(&bytes, &dates, &dateProblem))
        return corrupt(dateProblem);
    const QString shapeProblem = PropertyListShape::check(bytes, binaryLimits(bytes.size()));
    if (!shapeProblem.isEmpty())
        return corrupt(shapeProblem);
    plist_t raw = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &raw);
    // Takes ownership whatever the outcome; a null root is how a failed parse shows.
    PlistPtr root(raw);
    if (!root)
        return corrupt(QStringLiteral("damaged binary property list"));
    Decoder decoder(std::move(dates));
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
    // readAll() returns what it got before an error, so a short result alone would not reveal one.
    if (file.error() != QFileDevice::NoError) {
        setError(error,
                 makeError(FileReadError, QStringLiteral("The file \u201c%1\u201d could not be read: %2")
                                              .arg(path, file.errorString())));
        return {};
    }
    // A local error is used so that a failure can be told apart even when the caller passed none,
    // and so that the path can be added to it.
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
    // QFile also opens Qt resource paths such as ":/name", so no separate reading code is needed.
    return fromFile(path, error);
}

bool PropertyList::writeDataAtomically(const QByteArray &data, const QString &path, Error *error)
{
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(), so the
    // old content survives a failure before that.
    QSaveFile file(path);
    auto failed = [&]() {
        // The error text is read before cancelWriting(), while it still describes the original
        // failure.
        setError(error,
                 makeError(FileWriteError, QStringLiteral("The file \u201c%1\u201d could not be written: %2")
                                               .arg(path, file.errorString()))
                     .withUserInfoValue(QStringLiteral("NSFilePath"), path));
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // A short write counts as failure too; going on to commit would replace the file with a
    // truncated one.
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
    // Even an empty dictionary encodes to some bytes, so empty data can only mean failure, and
    // toData() has already set the error.
    if (data.isEmpty())
        return false;
    return writeDataAtomically(data, path, error);
}

} // namespace lk
