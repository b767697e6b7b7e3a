#pragma once

#include <QMetaType>
#include <QVariant>
#include <QVariantList>

namespace lk {

// Values of a keyed archive that have no Qt type of their own.
//
// The rest map directly: nil is an invalid QVariant, the null object
// ("NSNull") is QVariant::fromValue(nullptr), strings are QString, data
// QByteArray, booleans bool, integers qlonglong (qulonglong above the
// signed range), reals double, dates QDateTime, arrays QVariantList and
// dictionaries QVariantMap.

// An unordered collection ("NSSet"); the members keep the order of the
// archive so that round trips compare equal.
struct ArchiveSet
{
    QVariantList objects;

    friend bool operator==(const ArchiveSet &a, const ArchiveSet &b) { return a.objects == b.objects; }
    friend bool operator!=(const ArchiveSet &a, const ArchiveSet &b) { return !(a == b); }
};

// Asks the archiver to write a string, data, array, dictionary or set under
// its mutable class ("NSMutableString", "NSMutableData", ...), as a peer
// that archived a mutable object would. Decoding gives the plain value back.
struct ArchiveMutable
{
    QVariant value;

    friend bool operator==(const ArchiveMutable &a, const ArchiveMutable &b) { return a.value == b.value; }
    friend bool operator!=(const ArchiveMutable &a, const ArchiveMutable &b) { return !(a == b); }
};

inline QVariant archiveNull()
{
    return QVariant::fromValue(nullptr);
}

inline bool isArchiveNull(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

} // namespace lk

Q_DECLARE_METATYPE(lk::ArchiveSet)
Q_DECLARE_METATYPE(lk::ArchiveMutable)
