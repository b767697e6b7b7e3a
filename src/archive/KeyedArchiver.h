#pragma once

#include "archive/KeyedCoding.h"
#include "archive/PlistHandle.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <vector>

namespace lk {

// Writes keyed archives in the platform's format: a property list with
// "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" (the keys encoded
// at the top level, usually only "root") and "$objects", whose element 0 is
// "$null" and whose other elements are the encoded objects, referring to
// each other by UID. Strings, data, numbers and booleans are written as plain
// property-list values; dates, collections, the null object and our own
// classes as dictionaries whose "$class" refers to one shared class
// description per class.
//
// Also the encoding coder: a KeyedCoding object's encodeWithCoder writes its
// keys into the object being encoded with the encode* functions.
//
// Values that cannot be archived (an unsupported QVariant type, an invalid
// date, a string holding U+0000, an object graph with a cycle) are
// programming errors and throw InvalidArgumentException.
class KeyedArchiver
{
public:
    enum class Format
    {
        Binary,
        Xml
    };

    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver &) = delete;
    KeyedArchiver &operator=(const KeyedArchiver &) = delete;

    // The archive of one root object under the key "root".
    static QByteArray archivedDataWithRootObject(const QVariant &rootObject, Format format = Format::Binary);

    void encodeObject(const QVariant &object, const QString &key);
    void encodeBool(bool value, const QString &key);
    void encodeInt32(qint32 value, const QString &key);
    void encodeInt64(qint64 value, const QString &key);
    void encodeInt(int value, const QString &key) { encodeInt32(value, key); }
    void encodeDouble(double value, const QString &key);
    void encodeString(const QString &value, const QString &key) { encodeObject(value, key); }
    void encodeData(const QByteArray &value, const QString &key) { encodeObject(value, key); }

    // The finished archive; encoding may not go on afterwards.
    QByteArray encodedData(Format format = Format::Binary);

private:
    quint64 referenceFor(const QVariant &object);
    quint64 scalarReference(const QByteArray &uniqueKey, plist_t node);
    quint64 reserveObject();
    quint64 classReference(const QString &className, const QStringList &superclasses);
    void encodeArrayObject(quint64 uid, const QString &className, const QStringList &superclasses,
                           const QVariantList &values);
    void encodeDictionaryObject(quint64 uid, const QString &className, const QStringList &superclasses,
                                const QVariantMap &map);
    void encodeCustomObject(quint64 uid, const KeyedCodingPtr &object);
    quint64 mutableReference(const QVariant &value);
    plist_t objectAt(quint64 uid) const;
    void setInCurrent(const QString &key, plist_t node);
    void checkOpen() const;

    PlistHandle m_objects;
    PlistHandle m_top;
    plist_t m_current = nullptr;
    bool m_finished = false;
    QHash<QString, quint64> m_classReferences;
    QHash<QByteArray, quint64> m_scalarReferences;
    QHash<const KeyedCoding *, quint64> m_objectReferences;
    QSet<const KeyedCoding *> m_objectsInProgress;
    // Keeps encoded objects alive so that their addresses stay unique.
    std::vector<KeyedCodingPtr> m_encodedObjects;
};

} // namespace lk
