#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace lk {

// A keyed-archive object reference ("UID" in binary property lists). It has
// no other use; ordinary values never produce it.
struct PropertyListUid
{
    quint64 value = 0;
    friend bool operator==(const PropertyListUid &a, const PropertyListUid &b) { return a.value == b.value; }
};

// QVariant <-> XML and binary property lists. Binary goes through libplist
// behind a raw-bytes check; XML is written by libplist and read by our own
// strict reader.
//
// Type mapping (both directions):
//   string      QString              integer  qint64 (QMetaType::LongLong)
//   real        double               boolean  bool
//   date        QDateTime (UTC)      data     QByteArray
//   array       QVariantList         dict     QVariantMap
//   uid         PropertyListUid
// On write, any integral QVariant type becomes an integer, float becomes a
// real, QStringList an array and QVariantHash a dictionary. Integers, reals
// and booleans stay distinct on read: an integer is never read back as a
// real or the other way round.
//
// What survives a round trip exactly:
// - integers: the whole qint64 range; reals: every double (17 significant
//   digits in XML), including infinities.
// - dates: any date from the distant past (year 1 of the Julian reckoning)
//   to the end of 9999, as peers write them: binary as an 8-byte real of
//   seconds since 2001-01-01 UTC, keeping the millisecond; XML as ISO 8601
//   text of whole seconds (the format has no fractions), rounded down. A date
//   outside that range is an error naming it, on write and on read.
// - strings may not contain NUL; in XML they may not contain other control
//   characters than tab, line feed and carriage return (XML cannot hold them).
//   Such values are refused on write.
// XML output is deterministic: dictionary keys are written in sorted order.
//
// Malformed input yields an Error (domain ErrorDomain) and a null QVariant.
// XML is read strictly (well-formed, known elements, number, date and base64
// syntax, dictionary key/value pairs). Binary input is checked on its raw
// bytes before libplist reads it (PropertyListShape): nesting beyond
// MaxDepth ("nested too deeply"), more objects or values than a file of its
// size can honestly hold once shared objects are expanded ("too many
// objects"), offsets outside the file and reference cycles are refused, so a
// small hostile file can neither crash the process nor exhaust its memory.
class PropertyList
{
public:
    enum class Format
    {
        Xml,
        Binary
    };

    static const QString ErrorDomain; // "LKPropertyListErrorDomain"
    enum ErrorCode
    {
        ReadCorruptError = 1,  // input is not a valid property list
        WriteInvalidError = 2, // the value cannot be represented
        FileReadError = 3,     // the file could not be read (or does not exist)
        FileWriteError = 4,    // the file could not be written; the old one is left
    };
    static constexpr int MaxDepth = 512;

    static QByteArray toXml(const QVariant &value, Error *error = nullptr);
    static QByteArray toBinary(const QVariant &value, Error *error = nullptr);
    static QByteArray toData(const QVariant &value, Format format, Error *error = nullptr);

    // Detects the format from the first bytes ("bplist00" means binary).
    static QVariant fromData(const QByteArray &data, Error *error = nullptr, Format *format = nullptr);

    static QVariant fromFile(const QString &path, Error *error = nullptr, Format *format = nullptr);
    // A property list compiled into the resources, e.g. ":/Defaults.plist".
    static QVariant fromResource(const QString &path, Error *error = nullptr);

    // Writes to a temporary file in the same folder and renames it into
    // place, so a reader sees the old or the new file, never a torn one; a
    // failure leaves the old file untouched.
    static bool writeFile(const QVariant &value, const QString &path, Format format = Format::Xml,
                          Error *error = nullptr);
    static bool writeDataAtomically(const QByteArray &data, const QString &path, Error *error = nullptr);

    // Seconds between 1970-01-01 and 2001-01-01, the plist date epoch.
    static constexpr qint64 ReferenceDateUnixSeconds = 978307200;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::PropertyListUid)
