#pragma once

#include <QByteArray>
#include <QString>

namespace lk {

// A look at the raw bytes of a property list before libplist parses it.
// libplist 2.2 parses binary property lists recursively and copies every
// shared object once per reference, so a small hostile file can exhaust the
// stack or the memory. This walk refuses such files first: nesting deeper
// than maxDepth, more objects than maxObjects, more than maxValues values or
// maxExpandedBytes bytes of strings and data once shared objects are
// expanded, reference cycles, and offsets or sizes outside the file.
//
// It is the one gate for every binary read: the property-list reader and
// the keyed-archive reader both call it, with their own limits. The walk
// itself is bounded by the same limits (its recursion by maxDepth, its
// memory by maxObjects).
class PropertyListShape
{
public:
    struct Limits
    {
        int maxDepth = 512;
        qint64 maxObjects = 4'000'000;
        qint64 maxValues = 16'000'000;
        qint64 maxExpandedBytes = qint64(1) << 30;
        // libplist asserts on a dictionary key holding NUL; a reader that
        // cannot tell keys from values refuses every such string.
        bool refuseNulInStrings = false;
    };

    // An empty text when the data may be given to libplist, else the reason
    // ("nested too deeply ...", "too many objects ...", ...).
    static QString check(const QByteArray &data, const Limits &limits);

    static bool isBinary(const QByteArray &data) { return data.startsWith("bplist00"); }
};

} // namespace lk
