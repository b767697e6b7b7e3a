/*
 * Holds the key names, class names and constants with which KeyedArchiver builds an archive. They
 * are part of the stored format, so changing a value changes what is written and what other
 * readers can find.
 */
#pragma once

#include <QString>

// The strings of the keyed-archive format, spelled as peers spell them.
namespace lk::archive_names {

// These four keys form the outermost dictionary; "$top" holds references into the "$objects"
// array.
inline const QString ArchiverKey = QStringLiteral("$archiver");
inline const QString VersionKey = QStringLiteral("$version");
inline const QString TopKey = QStringLiteral("$top");
inline const QString ObjectsKey = QStringLiteral("$objects");
// "$class" in an object refers to a class description, which holds the other two: the class's own
// name and the list from that class up to its root.
inline const QString ClassKey = QStringLiteral("$class");
inline const QString ClassNameKey = QStringLiteral("$classname");
inline const QString ClassesKey = QStringLiteral("$classes");
// Written as entry 0 of "$objects", so reference 0 stands for nil.
inline const QString NullString = QStringLiteral("$null");
inline const QString ArchiverName = QStringLiteral("NSKeyedArchiver");
inline constexpr quint64 ArchiveVersion = 100000;
// The key in "$top" for an archive made from a single root object.
inline const QString RootKey = QStringLiteral("root");
// How a UID is spelled in XML property lists.
inline const QString XmlUidKey = QStringLiteral("CF$UID");

// Keys inside the entries of built-in classes. Arrays and sets use "NS.objects" alone;
// dictionaries pair it with "NS.keys" by position.
inline const QString ObjectsValueKey = QStringLiteral("NS.objects");
inline const QString KeysValueKey = QStringLiteral("NS.keys");
inline const QString StringValueKey = QStringLiteral("NS.string");
inline const QString DataValueKey = QStringLiteral("NS.data");
inline const QString TimeValueKey = QStringLiteral("NS.time");

inline const QString ObjectClass = QStringLiteral("NSObject");
inline const QString ArrayClass = QStringLiteral("NSArray");
inline const QString MutableArrayClass = QStringLiteral("NSMutableArray");
inline const QString DictionaryClass = QStringLiteral("NSDictionary");
inline const QString MutableDictionaryClass = QStringLiteral("NSMutableDictionary");
inline const QString SetClass = QStringLiteral("NSSet");
inline const QString MutableSetClass = QStringLiteral("NSMutableSet");
inline const QString StringClass = QStringLiteral("NSString");
inline const QString MutableStringClass = QStringLiteral("NSMutableString");
inline const QString DataClass = QStringLiteral("NSData");
inline const QString MutableDataClass = QStringLiteral("NSMutableData");
inline const QString DateClass = QStringLiteral("NSDate");
inline const QString NullClass = QStringLiteral("NSNull");

// Seconds from the Unix epoch to the archive's reference date, 2001-01-01 UTC.
inline constexpr qint64 ReferenceDateUnixSeconds = 978307200;

} // namespace lk::archive_names
