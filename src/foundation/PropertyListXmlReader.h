#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace lk {

// Reads an XML property list strictly: well-formed, known elements only,
// dictionary keys paired with values, number, date and base64 syntax
// checked, nesting limited. A lenient reader would turn a damaged file into
// silently wrong values (an integer "abc" read as 0, a key without value
// dropped); here any of these is an error naming the line.
//
// Values come back as PropertyList documents them: string QString, integer
// qint64, real double, true/false bool, date QDateTime (UTC, any year from
// the distant past to 9999), data QByteArray, array QVariantList, dict
// QVariantMap (a repeated key keeps its last value).
class PropertyListXmlReader
{
public:
    explicit PropertyListXmlReader(int maxDepth) : m_maxDepth(maxDepth) {}

    // The value; on failure an invalid QVariant and a message naming the line.
    QVariant read(const QByteArray &xml, QString *message) const;

private:
    int m_maxDepth;
};

} // namespace lk
