/*
 * Judges the structure of a property list before it is parsed, returning an empty string to accept
 * it or the reason for refusal. Binary data goes to BinaryWalk, which validates the trailer, then
 * recurses from the top object, checking offsets and lengths and adding up what each object
 * expands to. Results are remembered per object, so shared objects are walked once yet counted for
 * every reference. XML gets a single forward scan that tracks the nesting of arrays and
 * dictionaries.
 */
#include "foundation/PropertyListShape.h"

#include <vector>

namespace lk {

namespace {

constexpr qsizetype HeaderSize = 8;
constexpr qsizetype TrailerSize = 32;

// Serves one run() and keeps a bare pointer into the QByteArray, which must outlive it unmodified.
class BinaryWalk
{
public:
    BinaryWalk(const QByteArray &data, const PropertyListShape::Limits &limits)
        : m_data(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size())),
          m_limits(limits)
    {
    }

    QString run()
    {
        // The smallest size let through is 41 bytes: header, trailer and one byte between them.
        if (m_size < quint64(HeaderSize + TrailerSize + 1))
            return QStringLiteral("the binary property list is truncated");
        const quint64 trailer = m_size - TrailerSize;
        m_offsetSize = m_data[trailer + 6];
        m_referenceSize = m_data[trailer + 7];
        quint64 top = 0;
        // The sizes are settled here because later code divides by them and passes them to
        // readUInt as widths.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8 ||
            !readUInt(trailer + 8, 8, &m_objectCount) || !readUInt(trailer + 16, 8, &top) ||
            !readUInt(trailer + 24, 8, &m_tableOffset))
            return QStringLiteral("the binary property list has a damaged trailer");
        // Every object takes at least one byte, so a count above the size is a lie.
        if (m_objectCount == 0 || m_objectCount > m_size || top >= m_objectCount ||
            m_tableOffset < quint64(HeaderSize) || m_tableOffset > trailer ||
            m_objectCount > (trailer - m_tableOffset) / quint64(m_offsetSize))
            return QStringLiteral("the binary property list is truncated or its offset table is damaged");
        if (m_objectCount > quint64(qMax<qint64>(m_limits.maxObjects, 0)))
            return QStringLiteral("too many objects: the property list holds more than %1")
                .arg(m_limits.maxObjects);
        // Allocated only after the count has passed both the file size and the limit, so a false
        // count cannot demand a huge table. It is not resized afterwards, which keeps the
        // reference held in visit valid.
        m_known.assign(size_t(m_objectCount), Expansion{Unknown, 0});
        visit(top, 1);
        return m_failure;
    }

private:
    static constexpr qint64 Unknown = -1;
    static constexpr qint64 InProgress = -2;

    // What libplist makes of one object: its values, shared children
    // counted once per reference, and the bytes of their strings and data.
    struct Expansion
    {
        qint64 values;
        qint64 bytes;
    };

    // Big-endian. The space left is found by subtraction, after position is known to be within the
    // data, because position + width could wrap around.
    bool readUInt(quint64 position, int width, quint64 *value) const
    {
        if (width < 1 || width > 8 || position > m_size || quint64(width) > m_size - position)
            return false;
        quint64 result = 0;
        for (int i = 0; i < width; ++i)
            result = (result << 8) | m_data[position + quint64(i)];
        *value = result;
        return true;
    }

    // Keeps the first reason. The negative value count tells each caller up the recursion to stop
    // and pass the failure on.
    Expansion fail(const QString &reason)
    {
        if (m_failure.isEmpty())
            m_failure = reason;
        return {-1, 0};
    }

    // The length of a data, string or collection object and where its
    // contents start; false when the length is damaged.
    bool readLength(quint64 offset, quint64 *length, quint64 *contents) const
    {
        *length = m_data[offset] & 0x0F;
        *contents = offset + 1;
        // Lengths 0 to 14 sit in the marker itself; 15 says that an integer object with the real
        // length follows.
        if (*length != 0x0F)
            return true;
        if (*contents >= m_tableOffset || (m_data[*contents] >> 4) != 0x1)
            return false;
        // The low half is a power of two: after marker 5F, the bytes 10 14 mean a one-byte length
        // of 20, with contents at offset + 3. Widths above 8 are refused by readUInt.
        const int width = 1 << (m_data[*contents] & 0x0F);
        if (!readUInt(*contents + 1, width, length))
            return false;
        *contents += 1 + quint64(width);
        return true;
    }

    // Measures an object without children. The caller guarantees that offset lies before the
    // offset table, so the subtraction in the final size test cannot wrap.
    Expansion leaf(quint64 offset)
    {
        const uchar marker = m_data[offset];
        const int type = marker >> 4;
        quint64 payload = 0;
        switch (type) {
        case 0x1: // integer
        case 0x2: // real
            // The low half is an exponent, so marker 13 has 2^3 = 8 bytes of payload.
            payload = quint64(1) << (marker & 0x0F);
            break;
        case 0x3: // date
            payload = 8;
            break;
        case 0x8: // uid
            payload = quint64(marker & 0x0F) + 1;
            break;
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: // UTF-16 string
        {
            quint64 length = 0;
            quint64 contents = 0;
            if (!readLength(offset, &length, &contents))
                return fail(QStringLiteral("the binary property list has a damaged length"));
            // The stored length of a UTF-16 string counts two-byte units, not bytes.
            const quint64 unit = type == 0x6 ? 2 : 1;
            // contents may already lie past the table after a long length field, so that is ruled
            // out before subtracting. Dividing by the unit avoids overflow in length * unit.
            if (contents > m_tableOffset || length > (m_tableOffset - contents) / unit)
                return fail(QStringLiteral("the binary property list has a value larger than the file"));
            if (type != 0x4 && m_limits.refuseNulInStrings && holdsNul(contents, length, unit))
                return fail(QStringLiteral("a string holds a NUL character"));
            return {1, qint64(length * unit)};
        }
        // Types not listed count as one value without payload; collections do not arrive here,
        // since visit handles them.
        default:
            return {1, 0};
        }
        if (payload > m_tableOffset - offset - 1)
            return fail(QStringLiteral("the binary property list has a value larger than the file"));
        return {1, qint64(payload)};
    }

    // Steps by whole units, so in UTF-16 the bytes 01 00 00 41 hold no NUL although two zeros are
    // adjacent. The caller has checked that the contents fit.
    bool holdsNul(quint64 contents, quint64 length, quint64 unit) const
    {
        for (quint64 j = 0; j < length; ++j) {
            const uchar *c = m_data + contents + j * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0))
                return true;
        }
        return false;
    }

    // Returns the expansion of one object and everything below it. The top object is level 1 and
    // leaves count as a level too; testing the depth on entry also bounds this function's own
    // recursion.
    Expansion visit(quint64 index, int depth)
    {
        if (depth > m_limits.maxDepth)
            return fail(QStringLiteral("nested too deeply: the property list is nested deeper than %1 levels")
                            .arg(m_limits.maxDepth));
        Expansion &known = m_known[size_t(index)];
        // Still in progress means that this object is one of its own ancestors on the current
        // path. A merely shared object is finished by then and is answered from the table.
        if (known.values == InProgress)
            return fail(QStringLiteral("the binary property list contains a reference cycle"));
        // Reusing the total keeps the walk short while the count still grows: if each array refers
        // twice to the next, a leaf counts 1, then 3, 7, 15, and 30 such levels exceed two billion
        // values.
        if (known.values >= 0)
            return known;

        quint64 offset = 0;
        if (!readUInt(m_tableOffset + index * quint64(m_offsetSize), m_offsetSize, &offset) ||
            offset < quint64(HeaderSize) || offset >= m_tableOffset)
            return fail(QStringLiteral("the binary property list has an object offset outside the file"));
        const int type = m_data[offset] >> 4;
        const bool isDictionary = type == 0xD;
        if (type != 0xA && type != 0xB && type != 0xC && !isDictionary) {
            const Expansion value = leaf(offset);
            // Only successes are stored, as the failure value equals Unknown.
            if (value.values >= 0)
                m_known[size_t(index)] = value;
            return value;
        }

        quint64 count = 0;
        quint64 position = 0;
        if (!readLength(offset, &count, &position))
            return fail(QStringLiteral("the binary property list has a damaged collection size"));
        // qMin makes this zero when the contents start past the table, where the subtraction would
        // wrap to a huge number.
        const quint64 available = (m_tableOffset - qMin(position, m_tableOffset)) / quint64(m_referenceSize);
        // A dictionary stores a key and a value reference per pair, so 3 pairs with two-byte
        // references need 12 bytes. Halving the available count avoids doubling an unchecked one.
        if (count > available || (isDictionary && count > available / 2))
            return fail(QStringLiteral("the binary property list has a collection larger than the file"));
        const quint64 references = isDictionary ? count * 2 : count;

        // Must be set before the children are visited, or a cycle would recurse until the depth
        // limit and be reported as nesting.
        known.values = InProgress;
        // Starts at 1 for the collection itself; dictionary keys are added like any other child.
        Expansion total{1, 0};
        for (quint64 i = 0; i < references; ++i) {
            quint64 child = 0;
            // The result needs no test: the collection was shown to fit before the offset table.
            readUInt(position + i * quint64(m_referenceSize), m_referenceSize, &child);
            if (child >= m_objectCount)
                return fail(
                    QStringLiteral("the binary property list refers to an object that does not exist"));
            const Expansion part = visit(child, depth + 1);
            if (part.values < 0)
                return part;
            total.values += part.values;
            total.bytes += part.bytes;
            // Tested after each child rather than at the end, so the walk stops early and the sums
            // stay far from overflow under ordinary limits.
            if (total.values > m_limits.maxValues)
                return fail(
                    QStringLiteral("too many objects: the property list expands to more than %1 values")
                        .arg(m_limits.maxValues));
            if (total.bytes > m_limits.maxExpandedBytes)
                return fail(QStringLiteral("too large: the property list expands to more than %1 bytes")
                                .arg(m_limits.maxExpandedBytes));
        }
        m_known[size_t(index)] = total;
        return total;
    }

    const uchar *m_data;
    quint64 m_size;
    PropertyListShape::Limits m_limits;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    // Also the end of the object area: contents of objects must lie before it.
    quint64 m_tableOffset = 0;
    // One entry per object index: Unknown, InProgress or the finished expansion.
    std::vector<Expansion> m_known;
    QString m_failure;
};

// The position may equal the size of the data but not exceed it, as sliced requires.
bool startsWithAt(const QByteArray &data, qsizetype position, const char *text)
{
    return QByteArrayView(data).sliced(position).startsWith(QByteArrayView(text));
}

// Demands a delimiter after the name, so that "dictionary" is not taken for "dict". A name cut off
// by the end of the data counts as a match.
bool isNameAt(const QByteArray &data, qsizetype position, const char *name)
{
    const QByteArrayView view(name);
    if (!startsWithAt(data, position, name))
        return false;
    const qsizetype end = position + view.size();
    if (end >= data.size())
        return true;
    const char next = data.at(end);
    return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// XML has no shared objects; only the nesting of arrays and dictionaries
// can hurt, so count it.
QString checkXml(const QByteArray &data, int maxDepth)
{
    int depth = 0;
    qsizetype position = data.indexOf('<');
    // A '<' in the last byte starts no tag, and stopping there keeps the reads at next within the
    // data.
    while (position >= 0 && position + 1 < data.size()) {
        qsizetype next = position + 1;
        // Tags inside comments and CDATA are plain text and must not change the depth. If the end
        // marker is missing, the scan stops and reports nothing, as malformed XML is not judged
        // here.
        if (startsWithAt(data, next, "!--")) {
            const qsizetype end = data.indexOf("-->", next);
            position = end < 0 ? -1 : data.indexOf('<', end + 3);
            continue;
        }
        if (startsWithAt(data, next, "![CDATA[")) {
            const qsizetype end = data.indexOf("]]>", next);
            position = end < 0 ? -1 : data.indexOf('<', end + 3);
            continue;
        }
        const qsizetype close = data.indexOf('>', next);
        if (close < 0)
            break;
        const bool closing = data.at(next) == '/';
        const qsizetype name = closing ? next + 1 : next;
        const bool nests = isNameAt(data, name, "array") || isNameAt(data, name, "dict");
        if (nests && closing) {
            // Held at zero so that stray closing tags cannot build up credit against later opening
            // ones.
            depth = qMax(0, depth - 1);
        } else if (nests && data.at(close - 1) != '/') {
            // Empty elements such as <array/> do not get here, since no closing tag would bring
            // the depth back down.
            if (++depth > maxDepth)
                return QStringLiteral("nested too deeply: the property list is nested deeper than %1 levels")
                    .arg(maxDepth);
        }
        position = data.indexOf('<', close + 1);
    }
    return {};
}

} // namespace

QString PropertyListShape::check(const QByteArray &data, const Limits &limits)
{
    if (isBinary(data))
        return BinaryWalk(data, limits).run();
    return checkXml(data, limits.maxDepth);
}

} // namespace lk
