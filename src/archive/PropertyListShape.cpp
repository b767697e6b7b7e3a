/*
 * Judges a property list from its raw bytes and returns an empty text or the reason to refuse it.
 * Data with the binary magic goes to BinaryWalk, which reads the trailer and then follows
 * references from the top object through the offset table, keeping a size or a marker for each
 * object in m_expanded. Other data goes to checkXml, one forward scan that counts open arrays and
 * dictionaries; maxNodes plays no part there. No tree is built on either path.
 */
#include "archive/PropertyListShape.h"

#include <vector>

namespace lk {

namespace {

constexpr qsizetype HeaderSize = 8;
constexpr qsizetype TrailerSize = 32;

// Keeps a bare pointer into the caller's bytes, so the array must outlive the walk.
class BinaryWalk
{
public:
    BinaryWalk(const QByteArray &data, int maxDepth, qint64 maxNodes)
        : m_data(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size())),
          m_maxDepth(maxDepth), m_maxNodes(maxNodes)
    {
    }

    QString run()
    {
        // At least 8 + 32 + 1 = 41 bytes, which also keeps the subtraction below from wrapping.
        if (m_size < quint64(HeaderSize + TrailerSize + 1))
            return QStringLiteral("the binary property list is truncated");
        const quint64 trailer = m_size - TrailerSize;
        m_offsetSize = m_data[trailer + 6];
        m_referenceSize = m_data[trailer + 7];
        quint64 top = 0;
        // Both widths are checked before use because they later serve as divisors and read
        // lengths.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8 ||
            !readUInt(trailer + 8, 8, &m_objectCount) || !readUInt(trailer + 16, 8, &top) ||
            !readUInt(trailer + 24, 8, &m_tableOffset))
            return QStringLiteral("the binary property list has a damaged trailer");
        // Every object takes at least one byte, so a count above the size is a lie.
        if (m_objectCount == 0 || m_objectCount > m_size || top >= m_objectCount ||
            m_tableOffset < quint64(HeaderSize) || m_tableOffset > trailer ||
            m_objectCount > (trailer - m_tableOffset) / quint64(m_offsetSize))
            return QStringLiteral("the binary property list is truncated or its offset table is damaged");
        // The count is tied to the file by now: with the table at 100, the trailer at 120 and
        // 2-byte offsets, at most 10 objects pass, so this allocation stays in proportion to the
        // input.
        m_expanded.assign(size_t(m_objectCount), Unknown);
        visit(top, 1);
        return m_failure;
    }

private:
    static constexpr qint64 Unknown = -1;
    static constexpr qint64 InProgress = -2;

    bool readUInt(quint64 position, int width, quint64 *value) const
    {
        // Compares with the room left instead of adding, since position + width could wrap. With
        // 100 bytes, position 98 and width 4, 4 > 2 is refused.
        if (width < 1 || width > 8 || position > m_size || quint64(width) > m_size - position)
            return false;
        quint64 result = 0;
        for (int i = 0; i < width; ++i)
            result = (result << 8) | m_data[position + quint64(i)];
        *value = result;
        return true;
    }

    qint64 fail(const QString &reason)
    {
        if (m_failure.isEmpty())
            m_failure = reason;
        return -1;
    }

    // The number of nodes libplist will make for the object, its shared
    // children counted once per reference; -1 on failure.
    qint64 visit(quint64 index, int depth)
    {
        if (depth > m_maxDepth)
            return fail(QStringLiteral("the property list is nested deeper than %1 levels").arg(m_maxDepth));
        qint64 &known = m_expanded[size_t(index)];
        // The marker stands on the ancestors of the object being visited; a shared sibling already
        // has its size.
        if (known == InProgress)
            return fail(QStringLiteral("the binary property list contains a reference cycle"));
        if (known >= 0)
            return known;

        quint64 offset = 0;
        if (!readUInt(m_tableOffset + index * quint64(m_offsetSize), m_offsetSize, &offset) ||
            offset < quint64(HeaderSize) || offset >= m_tableOffset)
            return fail(QStringLiteral("the binary property list has an object offset outside the file"));
        const uchar marker = m_data[offset];
        const int type = marker >> 4;
        const bool isDictionary = type == 0xD;
        // The high half of the marker is the type. Anything but an array, a set or a dictionary is
        // one node, whatever its payload.
        if (type != 0xA && type != 0xB && type != 0xC && !isDictionary) {
            known = 1;
            return known;
        }

        quint64 count = marker & 0x0F;
        quint64 position = offset + 1;
        // A low half of 15 means that an integer object with the count follows. After 0xAF, the
        // bytes 0x11 0x01 0x00 give a width of 2 and a count of 256, and position moves on by 3.
        if (count == 0x0F) {
            if (position >= m_size || (m_data[position] >> 4) != 0x1)
                return fail(QStringLiteral("the binary property list has a damaged collection size"));
            const int width = 1 << (m_data[position] & 0x0F);
            if (!readUInt(position + 1, width, &count))
                return fail(QStringLiteral("the binary property list has a damaged collection size"));
            position += 1 + quint64(width);
        }
        // Counts the references that fit before the offset table; qMin yields zero rather than a
        // wrapped difference. Halving the room for a dictionary, instead of doubling its count,
        // avoids overflow: room for 10 references allows 5 entries.
        const quint64 available = (m_tableOffset - qMin(position, m_tableOffset)) / quint64(m_referenceSize);
        if (count > available || (isDictionary && count > available / 2))
            return fail(QStringLiteral("the binary property list has a collection larger than the file"));
        const quint64 references = isDictionary ? count * 2 : count;

        known = InProgress;
        qint64 total = 1;
        for (quint64 i = 0; i < references; ++i) {
            quint64 child = 0;
            readUInt(position + i * quint64(m_referenceSize), m_referenceSize, &child);
            if (child >= m_objectCount)
                return fail(
                    QStringLiteral("the binary property list refers to an object that does not exist"));
            const qint64 nodes = visit(child, depth + 1);
            if (nodes < 0)
                return -1;
            // A shared child adds its full size at each reference but is walked once. Above a
            // scalar, arrays that each hold the next one twice come to 3, 7 and 15.
            total += nodes;
            if (total > m_maxNodes)
                return fail(
                    QStringLiteral("the property list expands to more than %1 values").arg(m_maxNodes));
        }
        m_expanded[size_t(index)] = total;
        return total;
    }

    const uchar *m_data;
    quint64 m_size;
    int m_maxDepth;
    qint64 m_maxNodes;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_tableOffset = 0;
    std::vector<qint64> m_expanded;
    QString m_failure;
};

bool startsWithAt(const QByteArray &data, qsizetype position, const char *text)
{
    return QByteArrayView(data).sliced(position).startsWith(QByteArrayView(text));
}

// The character after the name must end it, so that "arrays" is not taken for "array".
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
    while (position >= 0 && position + 1 < data.size()) {
        qsizetype next = position + 1;
        // Tags inside a comment or a CDATA section are only text, so both are skipped whole; one
        // without an end stops the scan.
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
            // Held at zero, since surplus closing tags would otherwise buy extra levels for what
            // follows.
            depth = qMax(0, depth - 1);
        } else if (nests && data.at(close - 1) != '/') {
            if (++depth > maxDepth)
                return QStringLiteral("the property list is nested deeper than %1 levels").arg(maxDepth);
        }
        position = data.indexOf('<', close + 1);
    }
    return {};
}

} // namespace

QString PropertyListShape::check(const QByteArray &data, int maxDepth, qint64 maxNodes)
{
    if (isBinary(data))
        return BinaryWalk(data, maxDepth, maxNodes).run();
    return checkXml(data, maxDepth);
}

} // namespace lk
