#pragma once

#include <QByteArray>
#include <QString>

namespace lk {

// Strict syntax check of an XML property list, run before libplist reads it.
// libplist's XML reader is lenient (an integer "abc" reads as 0, a key
// without value is dropped), which would turn a damaged file into silently
// wrong values; this check turns it into an error with a line number.
class PropertyListXmlChecker
{
public:
    explicit PropertyListXmlChecker(int maxDepth) : m_maxDepth(maxDepth) {}

    // Returns true when the document is a well-formed property list;
    // otherwise false and a message naming the line.
    bool check(const QByteArray &xml, QString *message) const;

    static bool isValidInteger(const QString &text);
    static bool isValidReal(const QString &text);
    static bool isValidDate(const QString &text);
    static bool isValidBase64(const QString &text);

private:
    int m_maxDepth;
};

} // namespace lk
