#pragma once

#include <QByteArray>
#include <QString>

namespace lk {

// A look at the raw bytes of a property list before libplist parses it.
// libplist 2.2 parses binary property lists recursively and copies every
// shared object once per reference, so a small hostile file can exhaust the
// stack or the memory. This walk refuses such files first: nesting deeper
// than maxDepth, more than maxNodes nodes once shared objects are expanded,
// reference cycles and offsets outside the file.
class PropertyListShape
{
public:
    // An empty text when the data may be given to libplist, else the reason.
    static QString check(const QByteArray &data, int maxDepth, qint64 maxNodes);

    static bool isBinary(const QByteArray &data) { return data.startsWith("bplist00"); }
};

} // namespace lk
