/*
 * Writes a graph of values as a keyed archive: a flat table of objects that refer to one another
 * by index (UID), plus a top dictionary of named references. The encode methods put values into
 * m_current, which is the top dictionary or, while a custom object encodes itself, that object's
 * own entry. referenceFor() turns a value into a UID, adding entries and calling itself for
 * members through the array and dictionary helpers. Tables of known scalars, classes and objects
 * let repeats share an entry. encodedData() hands both trees to the output, so it ends the
 * archiver's use.
 */
#include "archive/KeyedArchiver.h"
#include "foundation/VariantTypes.h"

#include "archive/ArchiveValues.h"
#include "archive/KeyedArchiveNames.h"
#include "foundation/Error.h"

#include <QDateTime>
#include <QStringList>

#include <cstring>
#include <limits>

namespace lk {

using namespace archive_names;

namespace {

QByteArray utf8WithoutNul(const QString &text, const char *what)
{
    // libplist takes C strings: a U+0000 would silently cut the text short.
    if (text.contains(QChar(0)))
        throw InvalidArgumentException(
            QStringLiteral("cannot archive a %1 holding U+0000").arg(QLatin1String(what)));
    return text.toUtf8();
}

// libplist copies the text, so the temporary byte array may go at the end of the statement.
plist_t newStringNode(const QString &text)
{
    return plist_new_string(utf8WithoutNul(text, "string").constData());
}

// Integers above the signed 64-bit range are written in the 16-byte form;
// libplist makes that form only for values it has read, so read one.
plist_t newUnsignedNode(quint64 value)
{
    // 9223372036854775807 still takes the ordinary form; 9223372036854775808 is the first value to
    // go through XML.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    const QByteArray xml =
        "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    if (!node)
        throw InvalidArgumentException(QStringLiteral("cannot archive the integer %1").arg(value));
    return node;
}

QByteArray escapedKey(const QString &key)
{
    // Keys of the format itself begin with "$"; the platform doubles the
    // first "$" of a caller's key so that the two never meet.
    QByteArray utf8 = utf8WithoutNul(key, "key");
    // "$top" becomes "$$top"; a "$" further on, as in "a$b", stays as it is.
    if (utf8.startsWith('$'))
        utf8.prepend('$');
    return utf8;
}

using variant::isIntegerType;
bool isUnsignedType(int id) { return variant::isUnsignedIntegerType(id); }

} // namespace

// m_current only borrows the top dictionary, which m_top owns.
KeyedArchiver::KeyedArchiver() : m_objects(plist_new_array()), m_top(plist_new_dict()), m_current(m_top.get())
{
    // Takes index 0, so that reference 0 means nil and real entries start at 1.
    plist_array_append_item(m_objects.get(), plist_new_string(NullString.toUtf8().constData()));
}

KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant &rootObject, Format format)
{
    KeyedArchiver archiver;
    archiver.encodeObject(rootObject, RootKey);
    return archiver.encodedData(format);
}

// After encodedData() the trees belong to the finished output, so there is nothing left to add to.
void KeyedArchiver::checkOpen() const
{
    if (m_finished)
        throw InvalidArgumentException(QStringLiteral("encoding into a finished keyed archive"));
}

// Takes ownership of the node at once, so it is freed when the archiver is finished or the key is
// refused; otherwise it passes to the dictionary.
void KeyedArchiver::setInCurrent(const QString &key, plist_t node)
{
    PlistHandle owned(node);
    checkOpen();
    const QByteArray name = escapedKey(key);
    plist_dict_set_item(m_current, name.constData(), owned.release());
}

void KeyedArchiver::encodeObject(const QVariant &object, const QString &key)
{
    // Checked before referenceFor(), which would otherwise append to an object table already given
    // away.
    checkOpen();
    const quint64 uid = referenceFor(object);
    setInCurrent(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString &key)
{
    setInCurrent(key, plist_new_bool(value));
}

void KeyedArchiver::encodeInt32(qint32 value, const QString &key)
{
    // Widened as a signed number first so the sign is carried: -1 becomes 18446744073709551615,
    // the same bits encodeInt64() gives for -1.
    setInCurrent(key, plist_new_uint(quint64(qint64(value))));
}

void KeyedArchiver::encodeInt64(qint64 value, const QString &key)
{
    setInCurrent(key, plist_new_uint(quint64(value)));
}

void KeyedArchiver::encodeDouble(double value, const QString &key)
{
    setInCurrent(key, plist_new_real(value));
}

QByteArray KeyedArchiver::encodedData(Format format)
{
    checkOpen();
    // Set before the trees are released, so a second call or a late encode throws instead of
    // working on null handles.
    m_finished = true;
    PlistHandle root(plist_new_dict());
    plist_dict_set_item(root.get(), VersionKey.toUtf8().constData(), plist_new_uint(ArchiveVersion));
    plist_dict_set_item(root.get(), ArchiverKey.toUtf8().constData(),
                        plist_new_string(ArchiverName.toUtf8().constData()));
    plist_dict_set_item(root.get(), TopKey.toUtf8().constData(), m_top.release());
    plist_dict_set_item(root.get(), ObjectsKey.toUtf8().constData(), m_objects.release());
    // The dictionary it pointed to now belongs to root and goes with it at the end of this method.
    m_current = nullptr;

    char *bytes = nullptr;
    uint32_t length = 0;
    QByteArray result;
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &bytes, &length);
        // The bytes are copied because the buffer is libplist's and must be given back through the
        // free function that matches the format.
        result = QByteArray(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root.get(), &bytes, &length);
        result = QByteArray(bytes, qsizetype(length));
        plist_to_xml_free(bytes);
    }
    return result;
}

plist_t KeyedArchiver::objectAt(quint64 uid) const
{
    return plist_array_get_item(m_objects.get(), uint32_t(uid));
}

// Adds an empty dictionary to be filled later and answers its index. A container reserves its
// place before its members are encoded: in a new archive the list ["a"] gets 1, "a" gets 2 and the
// class description 3.
quint64 KeyedArchiver::reserveObject()
{
    const quint64 uid = plist_array_get_size(m_objects.get());
    plist_array_append_item(m_objects.get(), plist_new_dict());
    return uid;
}

// Takes ownership of the node and frees it when an equal value is already in the table. The first
// letter of uniqueKey keeps types apart, so the text "1" ("s1") and the number 1 ("i1") get
// separate entries.
quint64 KeyedArchiver::scalarReference(const QByteArray &uniqueKey, plist_t node)
{
    PlistHandle owned(node);
    // Equal plain values are written once, as the platform does.
    const auto it = m_scalarReferences.constFind(uniqueKey);
    if (it != m_scalarReferences.constEnd())
        return it.value();
    const quint64 uid = plist_array_get_size(m_objects.get());
    plist_array_append_item(m_objects.get(), owned.release());
    m_scalarReferences.insert(uniqueKey, uid);
    return uid;
}

// Each class is described once, by name. The superclasses count only on the first call for that
// name; later calls get the first description whatever they pass.
quint64 KeyedArchiver::classReference(const QString &className, const QStringList &superclasses)
{
    const auto it = m_classReferences.constFind(className);
    if (it != m_classReferences.constEnd())
        return it.value();
    PlistHandle description(plist_new_dict());
    plist_t chain = plist_new_array();
    // Attached while still empty, so description owns the chain and frees it if a name below is
    // refused.
    plist_dict_set_item(description.get(), ClassesKey.toUtf8().constData(), chain);
    QStringList names = QStringList{className} + superclasses;
    // The chain ends in the root class without naming it twice: NSMutableArray with {NSArray}
    // gives NSMutableArray, NSArray, NSObject.
    if (names.last() != ObjectClass)
        names.append(ObjectClass);
    for (const QString &name : std::as_const(names))
        plist_array_append_item(chain, newStringNode(name));
    plist_dict_set_item(description.get(), ClassNameKey.toUtf8().constData(), newStringNode(className));
    const quint64 uid = plist_array_get_size(m_objects.get());
    plist_array_append_item(m_objects.get(), description.release());
    m_classReferences.insert(className, uid);
    return uid;
}

// Answers the UID for a value, adding whatever entries it needs. Scalars and custom objects can
// come back with a UID given earlier; null objects, dates and collections get a new entry at each
// use. A type with no archive form throws.
quint64 KeyedArchiver::referenceFor(const QVariant &object)
{
    if (!object.isValid())
        return 0;
    const int type = object.metaType().id();
    // The null object is a real entry with a class, unlike nil, which is only reference 0.
    if (isArchiveNull(object)) {
        const quint64 uid = reserveObject();
        plist_dict_set_item(objectAt(uid), ClassKey.toUtf8().constData(),
                            plist_new_uid(classReference(NullClass, {})));
        return uid;
    }
    if (type == QMetaType::QString) {
        const QString text = object.toString();
        return scalarReference("s" + text.toUtf8(), newStringNode(text));
    }
    if (type == QMetaType::QByteArray) {
        const QByteArray data = object.toByteArray();
        return scalarReference("d" + data, plist_new_data(data.constData(), quint64(data.size())));
    }
    if (type == QMetaType::Bool) {
        const bool value = object.toBool();
        return scalarReference(value ? "b1" : "b0", plist_new_bool(value));
    }
    if (isIntegerType(type)) {
        // Signed and unsigned values have separate keys, so a signed 1 and an unsigned 1 are two
        // entries.
        if (isUnsignedType(type)) {
            const quint64 value = object.toULongLong();
            return scalarReference("u" + QByteArray::number(value), newUnsignedNode(value));
        }
        const qint64 value = object.toLongLong();
        return scalarReference("i" + QByteArray::number(value), plist_new_uint(quint64(value)));
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double value = object.toDouble();
        // The key is the value's raw bytes, so 0.0 and -0.0 stay apart. A float is widened first
        // and shares the entry of an equal double.
        QByteArray key(1 + sizeof value, 'r');
        std::memcpy(key.data() + 1, &value, sizeof value);
        return scalarReference(key, plist_new_real(value));
    }
    if (type == QMetaType::QDateTime) {
        const QDateTime date = object.toDateTime();
        if (!date.isValid())
            throw InvalidArgumentException(QStringLiteral("cannot archive an invalid date"));
        // Subtracted as whole milliseconds before dividing, which keeps the fraction: 1.5 seconds
        // after the reference date is 978307201500 - 978307200000 = 1500, stored as 1.5. Earlier
        // dates come out negative.
        const double seconds = double(date.toMSecsSinceEpoch() - ReferenceDateUnixSeconds * 1000) / 1000.0;
        const quint64 uid = reserveObject();
        plist_t node = objectAt(uid);
        plist_dict_set_item(node, TimeValueKey.toUtf8().constData(), plist_new_real(seconds));
        plist_dict_set_item(node, ClassKey.toUtf8().constData(),
                            plist_new_uid(classReference(DateClass, {})));
        return uid;
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const quint64 uid = reserveObject();
        encodeArrayObject(uid, ArrayClass, {}, object.toList());
        return uid;
    }
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        const quint64 uid = reserveObject();
        // A hash is turned into a map here, so its entries are written in key order rather than
        // hash order.
        encodeDictionaryObject(uid, DictionaryClass, {}, object.toMap());
        return uid;
    }
    if (object.metaType() == QMetaType::fromType<ArchiveSet>()) {
        const quint64 uid = reserveObject();
        encodeArrayObject(uid, SetClass, {}, object.value<ArchiveSet>().objects);
        return uid;
    }
    if (object.metaType() == QMetaType::fromType<ArchiveMutable>())
        return mutableReference(object.value<ArchiveMutable>().value);
    if (object.metaType() == QMetaType::fromType<KeyedCodingPtr>()) {
        const KeyedCodingPtr coding = object.value<KeyedCodingPtr>();
        // An empty pointer is written like nil.
        if (!coding)
            return 0;
        // An object reached twice is encoded once and both places share its UID, which keeps its
        // identity in the archive.
        const auto known = m_objectReferences.constFind(coding.get());
        if (known != m_objectReferences.constEnd())
            return known.value();
        // An object gets into m_objectReferences only when its encoding is complete, so meeting it
        // earlier means it contains itself; without this check the recursion would not end.
        if (m_objectsInProgress.contains(coding.get()))
            throw InvalidArgumentException(
                QStringLiteral("cannot archive a cycle through an object of class %1")
                    .arg(coding->classNameForArchiver()));
        const quint64 uid = reserveObject();
        encodeCustomObject(uid, coding);
        return uid;
    }
    throw InvalidArgumentException(
        QStringLiteral("cannot archive a value of type %1").arg(QLatin1String(object.metaType().name())));
}

// Writes the value under its mutable class, with a new entry at each use: equal mutable strings
// are not merged, unlike plain ones. Numbers, dates and other types without a mutable class throw.
quint64 KeyedArchiver::mutableReference(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QString) {
        const quint64 uid = reserveObject();
        plist_t node = objectAt(uid);
        plist_dict_set_item(node, StringValueKey.toUtf8().constData(), newStringNode(value.toString()));
        plist_dict_set_item(node, ClassKey.toUtf8().constData(),
                            plist_new_uid(classReference(MutableStringClass, {StringClass})));
        return uid;
    }
    if (type == QMetaType::QByteArray) {
        const QByteArray data = value.toByteArray();
        const quint64 uid = reserveObject();
        plist_t node = objectAt(uid);
        plist_dict_set_item(node, DataValueKey.toUtf8().constData(),
                            plist_new_data(data.constData(), quint64(data.size())));
        plist_dict_set_item(node, ClassKey.toUtf8().constData(),
                            plist_new_uid(classReference(MutableDataClass, {DataClass})));
        return uid;
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const quint64 uid = reserveObject();
        encodeArrayObject(uid, MutableArrayClass, {ArrayClass}, value.toList());
        return uid;
    }
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        const quint64 uid = reserveObject();
        encodeDictionaryObject(uid, MutableDictionaryClass, {DictionaryClass}, value.toMap());
        return uid;
    }
    if (value.metaType() == QMetaType::fromType<ArchiveSet>()) {
        const quint64 uid = reserveObject();
        encodeArrayObject(uid, MutableSetClass, {SetClass}, value.value<ArchiveSet>().objects);
        return uid;
    }
    throw InvalidArgumentException(QStringLiteral("no mutable archive class for a value of type %1")
                                       .arg(QLatin1String(value.metaType().name())));
}

void KeyedArchiver::encodeArrayObject(quint64 uid, const QString &className, const QStringList &superclasses,
                                      const QVariantList &values)
{
    // Held by a handle until the members are done, since any of them may throw.
    PlistHandle references(plist_new_array());
    for (const QVariant &value : values)
        plist_array_append_item(references.get(), plist_new_uid(referenceFor(value)));
    plist_t node = objectAt(uid);
    plist_dict_set_item(node, ObjectsValueKey.toUtf8().constData(), references.release());
    plist_dict_set_item(node, ClassKey.toUtf8().constData(),
                        plist_new_uid(classReference(className, superclasses)));
}

void KeyedArchiver::encodeDictionaryObject(quint64 uid, const QString &className,
                                           const QStringList &superclasses, const QVariantMap &map)
{
    PlistHandle keys(plist_new_array());
    PlistHandle values(plist_new_array());
    // Keys are numbered first, then values, in the same map order, so position n in one array
    // belongs to position n in the other. In a new archive {"a": 1, "b": 2} is entry 1 with keys 2
    // and 3, values 4 and 5, and class 6.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        plist_array_append_item(keys.get(), plist_new_uid(referenceFor(it.key())));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        plist_array_append_item(values.get(), plist_new_uid(referenceFor(it.value())));
    plist_t node = objectAt(uid);
    plist_dict_set_item(node, KeysValueKey.toUtf8().constData(), keys.release());
    plist_dict_set_item(node, ObjectsValueKey.toUtf8().constData(), values.release());
    plist_dict_set_item(node, ClassKey.toUtf8().constData(),
                        plist_new_uid(classReference(className, superclasses)));
}

void KeyedArchiver::encodeCustomObject(quint64 uid, const KeyedCodingPtr &object)
{
    const QString className = object->classNameForArchiver();
    if (className.isEmpty())
        throw InvalidArgumentException(QStringLiteral("cannot archive an object without a class name"));
    // Marks the object as being encoded, for the cycle check in referenceFor().
    m_objectsInProgress.insert(object.get());
    plist_t saved = m_current;
    // The object's own encode calls now land in its entry. The previous target is put back
    // afterwards, also on a throw, so nested objects return to their parent's entry.
    m_current = objectAt(uid);
    try {
        object->encodeWithCoder(*this);
    } catch (...) {
        m_current = saved;
        m_objectsInProgress.remove(object.get());
        throw;
    }
    m_current = saved;
    m_objectsInProgress.remove(object.get());
    m_objectReferences.insert(object.get(), uid);
    // References are looked up by address, so the object is kept alive: were it freed, a new
    // object at the same address would be taken for it.
    m_encodedObjects.push_back(object);
    // Written after the object's own keys and unable to clash with them, since setInCurrent()
    // turns a caller's "$class" into "$$class".
    plist_dict_set_item(objectAt(uid), ClassKey.toUtf8().constData(),
                        plist_new_uid(classReference(className, object->superclassNamesForArchiver())));
}

} // namespace lk
