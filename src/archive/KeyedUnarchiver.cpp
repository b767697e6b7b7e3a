/*
 * Turns the bytes of a keyed archive back into QVariant values and registered objects. Opening the
 * data checks its size and shape, parses it and validates its header, after which keyed lookups
 * read from one current dictionary, first the archive's top level and then whichever registered
 * object is being decoded. Object lookups follow a UID into the flat object table, where each
 * result is cached so that shared references give the same value. Depth, cycles and expanded size
 * are tracked along the way. The first failure is kept and makes later lookups come back empty, so
 * callers test for failure once the decoding is done.
 */
#include "archive/KeyedUnarchiver.h"

#include "archive/ArchiveValues.h"
#include "archive/KeyedArchiveNames.h"
#include "foundation/PropertyListShape.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace lk {

using namespace archive_names;

const QString KeyedUnarchiver::ErrorDomain = QStringLiteral("NSCocoaErrorDomain");

namespace {

// A keyed archive is flat: objects refer to each other by UID, so the
// property list itself is only a few levels deep.
constexpr int MaxPropertyListDepth = 32;

// The returned node still belongs to the dictionary and must not be freed. A null dictionary gives
// null too, because the PLIST_IS_ macros are false for null, so lookups can be chained without a
// test after each one.
plist_t dictItem(plist_t dict, const QString &key)
{
    if (!PLIST_IS_DICT(dict))
        return nullptr;
    // The temporary UTF-8 array lives until the end of this statement, which is long enough for
    // the lookup.
    return plist_dict_get_item(dict, key.toUtf8().constData());
}

// A UID, spelled natively (binary) or as a one-key "CF$UID" dictionary (XML).
bool uidOf(plist_t node, quint64 *uid)
{
    if (PLIST_IS_UID(node)) {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        *uid = value;
        return true;
    }
    // The size test matters: a dictionary with further keys beside "CF$UID" is an ordinary object,
    // not a reference.
    if (PLIST_IS_DICT(node) && plist_dict_get_size(node) == 1) {
        plist_t value = dictItem(node, XmlUidKey);
        if (PLIST_IS_UINT(value)) {
            uint64_t number = 0;
            plist_get_uint_val(value, &number);
            *uid = number;
            return true;
        }
    }
    return false;
}

// libplist keeps every integer in 64 bits; a value above the signed range is
// either a negative number or one written in the 16-byte unsigned form,
// which only the stored width tells apart.
bool isWideUnsigned(plist_t node, quint64 value)
{
    // Up to 9223372036854775807 the signed and unsigned readings agree, so the stored width need
    // not be looked at.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return false;
    PlistHandle narrow(plist_new_uint(value));
    return !plist_compare_node_value(node, narrow.get());
}

QVariant integerVariant(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (isWideUnsigned(node, value))
        return QVariant(qulonglong(value));
    // Reinterprets the 64 bits as signed: a stored 18446744073709551615 that is not wide becomes
    // -1.
    return QVariant(qlonglong(value));
}

QString stringOf(plist_t node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text)
        return QString();
    // Copies the characters out of the node, so the string stays valid after the property list is
    // released.
    return QString::fromUtf8(text, qsizetype(length));
}

QByteArray dataOf(plist_t node)
{
    uint64_t length = 0;
    const char *bytes = plist_get_data_ptr(node, &length);
    if (!bytes)
        return QByteArray();
    return QByteArray(bytes, qsizetype(length));
}

QString escapedKey(const QString &key)
{
    // Keys starting with "$" are reserved for the format, so a caller's "$size" is stored as
    // "$$size" and cannot collide with "$class". allKeys undoes this.
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

} // namespace

KeyedUnarchiver::KeyedUnarchiver(const ArchiveClassRegistry &registry, Limits limits)
    : m_registry(registry), m_limits(limits)
{
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// An invalid result alone does not mean failure: a root that refers to object 0 also decodes to an
// invalid QVariant. Callers that care must look at the error, which is overwritten on success too.
QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray &data,
                                                  const ArchiveClassRegistry &registry, Error *error,
                                                  Limits limits)
{
    KeyedUnarchiver unarchiver(registry, limits);
    QVariant result;
    if (unarchiver.open(data)) {
        if (!unarchiver.containsValueForKey(RootKey))
            unarchiver.failWithReason(QStringLiteral("the archive has no root object"));
        else
            result = unarchiver.decodeObjectForKey(RootKey);
    }
    // A root may have been partly built before the failure; it is dropped so that no caller sees
    // half an object graph.
    if (unarchiver.hasFailed())
        result = QVariant();
    if (error)
        *error = unarchiver.error();
    return result;
}

void KeyedUnarchiver::failWithError(const Error &error)
{
    // The first error wins. Failures that follow from it, such as a factory giving up because a
    // nested object was missing, would otherwise hide the cause.
    if (m_error.isNull() && !error.isNull())
        m_error = error;
}

// The reason is placed in the middle of a sentence, so it is passed as a fragment without a final
// full stop.
void KeyedUnarchiver::failWithReason(const QString &reason)
{
    failWithError(
        Error::withDescription(ErrorDomain, CorruptArchiveError,
                               QStringLiteral("The keyed archive cannot be read: %1.").arg(reason)));
}

bool KeyedUnarchiver::open(const QByteArray &data)
{
    // Everything from an earlier archive goes first, so one unarchiver can open several in turn.
    // The object table and current dictionary are borrowed pointers into the tree that m_root
    // owns, so they must be cleared along with it.
    m_root.reset();
    m_objects = m_current = nullptr;
    m_objectCount = 0;
    m_decoded.clear();
    m_inProgress.clear();
    // The bottom entry totals the values decoded by top-level calls; decodeReference pushes one
    // more entry for each object it is inside.
    m_sizes.assign(1, 0);
    m_depth = 0;
    m_error = Error();

    // The parser takes a 32-bit length, so a larger configured limit is cut down to what the casts
    // below can hold.
    const qint64 maxBytes = qMin<qint64>(m_limits.maxInputBytes, std::numeric_limits<uint32_t>::max());
    if (data.isEmpty()) {
        failWithReason(QStringLiteral("the data is empty"));
        return false;
    }
    if (data.size() > maxBytes) {
        failWithReason(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
        return false;
    }
    // For 1000 bytes of input and a limit of 100 objects, the walk may visit min(4 * 1000 + 4096,
    // 8 * 100) = 800 values, and the expanded bytes may reach 4000 + 67108864.
    PropertyListShape::Limits shape;
    shape.maxDepth = MaxPropertyListDepth;
    // Generous for real archives (a few nodes per object), small enough to
    // stop a file whose shared parts multiply when libplist copies them.
    shape.maxValues = qMin<qint64>(4 * qint64(data.size()) + 4096, 8 * qMax<qint64>(m_limits.maxObjects, 1));
    // The archive's own object count is checked once parsed; this only
    // bounds the walk.
    shape.maxObjects = shape.maxValues;
    // Strings and data are copied per reference too.
    shape.maxExpandedBytes = 4 * qint64(data.size()) + 64 * 1024 * 1024;
    // This has to come before parsing, because by the time libplist returns a tree the memory for
    // it has already been spent.
    const QString shapeProblem = PropertyListShape::check(data, shape);
    if (!shapeProblem.isEmpty()) {
        failWithReason(shapeProblem);
        return false;
    }

    plist_t root = nullptr;
    if (PropertyListShape::isBinary(data))
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    // Ownership is taken before the checks below, so their early returns cannot leak the tree.
    m_root.reset(root);
    if (!root) {
        failWithReason(QStringLiteral("it is not a property list, or the property list is truncated"));
        return false;
    }
    if (!PLIST_IS_DICT(root)) {
        failWithReason(QStringLiteral("its property list is not a dictionary"));
        return false;
    }
    plist_t archiver = dictItem(root, ArchiverKey);
    if (!PLIST_IS_STRING(archiver) || stringOf(archiver) != ArchiverName) {
        failWithReason(QStringLiteral("\"$archiver\" is not \"NSKeyedArchiver\""));
        return false;
    }
    plist_t version = dictItem(root, VersionKey);
    // Stays 0 when the version is absent or not an integer, so those cases fail the comparison
    // below without a branch of their own.
    uint64_t versionNumber = 0;
    if (PLIST_IS_UINT(version))
        plist_get_uint_val(version, &versionNumber);
    if (versionNumber != ArchiveVersion) {
        failWithReason(QStringLiteral("\"$version\" is not 100000"));
        return false;
    }
    plist_t top = dictItem(root, TopKey);
    if (!PLIST_IS_DICT(top)) {
        failWithReason(QStringLiteral("\"$top\" is missing or not a dictionary"));
        return false;
    }
    plist_t objects = dictItem(root, ObjectsKey);
    if (!PLIST_IS_ARRAY(objects) || plist_array_get_size(objects) == 0) {
        failWithReason(QStringLiteral("\"$objects\" is missing, empty or not an array"));
        return false;
    }
    m_objectCount = plist_array_get_size(objects);
    // A negative limit is raised to 0 before the cast; otherwise -1 would turn into the largest
    // unsigned value and switch the check off.
    if (m_objectCount > quint64(qMax<qint64>(m_limits.maxObjects, 0))) {
        failWithReason(QStringLiteral("it holds more than %1 objects").arg(m_limits.maxObjects));
        return false;
    }
    // Set only after every check has passed. After a failed open both stay null, and keyed lookups
    // find nothing.
    m_objects = objects;
    m_current = top;
    return true;
}

// After a failure every key looks absent. A factory can therefore run to its end on default values
// without checking each call, and its result is discarded afterwards.
plist_t KeyedUnarchiver::valueForKey(const QString &key) const
{
    if (!m_current || hasFailed())
        return nullptr;
    return dictItem(m_current, escapedKey(key));
}

// Also true for a key whose reference is to object 0, although decodeObjectForKey then returns an
// invalid QVariant. This is how a stored null is told from a missing key.
bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    return valueForKey(key) != nullptr;
}

// Lists the keys as callers spell them: "$$size" comes back as "$size", while the format's own
// keys, such as "$class", are left out.
QStringList KeyedUnarchiver::allKeys() const
{
    QStringList keys;
    if (!PLIST_IS_DICT(m_current) || hasFailed())
        return keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(m_current, &iter);
    for (;;) {
        char *rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(m_current, iter, &rawKey, &value);
        // A null key marks the end of the iteration. libplist allocates each key for the caller to
        // free, while the value stays part of the dictionary.
        if (!rawKey)
            break;
        const QString key = QString::fromUtf8(rawKey);
        free(rawKey);
        if (key.startsWith(QLatin1String("$$")))
            keys.append(key.mid(1));
        else if (!key.startsWith(QLatin1Char('$')))
            keys.append(key);
    }
    free(iter);
    return keys;
}

// Looks at the stored node without decoding it, so it neither counts towards the limits nor
// records an error. It accepts both forms of data: a plain data value, or an object with a class
// and inline "NS.data".
bool KeyedUnarchiver::containsDataForKey(const QString &key) const
{
    quint64 uid = 0;
    if (!uidOf(valueForKey(key), &uid) || uid == 0 || uid >= m_objectCount)
        return false;
    plist_t node = plist_array_get_item(m_objects, uint32_t(uid));
    if (PLIST_IS_DATA(node))
        return true;
    return PLIST_IS_DICT(node) && dictItem(node, ClassKey) && PLIST_IS_DATA(dictItem(node, DataValueKey));
}

// A missing key, or a value stored inline rather than by reference, such as a number, gives an
// invalid QVariant but is not recorded as an error.
QVariant KeyedUnarchiver::decodeObjectForKey(const QString &key)
{
    quint64 uid = 0;
    if (!uidOf(valueForKey(key), &uid))
        return QVariant();
    return decodeReference(uid);
}

bool KeyedUnarchiver::decodeBoolForKey(const QString &key)
{
    plist_t node = valueForKey(key);
    if (!PLIST_IS_BOOLEAN(node))
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// Tells only that an integer is stored, not that it fits: the integer decoders still return 0 for
// one outside their range.
bool KeyedUnarchiver::containsIntegerForKey(const QString &key) const
{
    return PLIST_IS_UINT(valueForKey(key));
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString &key)
{
    plist_t node = valueForKey(key);
    if (!PLIST_IS_UINT(node))
        return 0;
    const QVariant value = integerVariant(node);
    // An integer that came back unsigned is too large for qint64 and gives 0 instead of wrapping
    // to a negative number.
    return value.metaType().id() == QMetaType::LongLong ? value.toLongLong() : 0;
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString &key)
{
    const qint64 value = decodeInt64ForKey(key);
    // Out-of-range values become 0 rather than being truncated: 3000000000 would otherwise turn
    // into -1294967296.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(value);
}

double KeyedUnarchiver::decodeDoubleForKey(const QString &key)
{
    plist_t node = valueForKey(key);
    if (PLIST_IS_REAL(node)) {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    // Integers are accepted as well, so a stored 5 reads as 5.0.
    if (PLIST_IS_UINT(node))
        return integerVariant(node).toDouble();
    return 0;
}

QString KeyedUnarchiver::decodeStringForKey(const QString &key)
{
    const QVariant value = decodeObjectForKey(key);
    // The exact type is required because QVariant would convert on its own, turning a stored
    // number 5 into the string "5".
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

QByteArray KeyedUnarchiver::decodeDataForKey(const QString &key)
{
    const QVariant value = decodeObjectForKey(key);
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

// Adds to the innermost object being decoded. As each finished object passes its size on to its
// parent, the limit applies to the fully expanded graph rather than to the number of stored
// objects.
void KeyedUnarchiver::countValues(qint64 count)
{
    qint64 &total = m_sizes.back();
    total += count;
    if (total > m_limits.maxValues)
        failWithReason(QStringLiteral("it expands to more than %1 values").arg(m_limits.maxValues));
}

QVariant KeyedUnarchiver::decodeReference(quint64 uid)
{
    // Object 0 is the "$null" placeholder. It gives an invalid QVariant and counts for nothing,
    // unlike an encoded null object, which decodes to archiveNull().
    if (hasFailed() || uid == 0)
        return QVariant();
    if (uid >= m_objectCount) {
        failWithReason(QStringLiteral("the reference %1 is out of range (the archive holds %2 objects)")
                           .arg(uid)
                           .arg(m_objectCount));
        return QVariant();
    }
    const auto known = m_decoded.constFind(uid);
    if (known != m_decoded.constEnd()) {
        // A repeated reference costs its full size again although nothing is decoded. Ten
        // references to an array of ten strings count as 10 * 11 = 110 values, which stops small
        // archives that expand enormously through sharing.
        countValues(known->size);
        return hasFailed() ? QVariant() : known->value;
    }
    // Objects enter the cache only when complete, so meeting one that is still in progress means
    // the path has led back to it.
    if (m_inProgress.contains(uid)) {
        failWithReason(QStringLiteral("object %1 contains itself (a reference cycle)").arg(uid));
        return QVariant();
    }
    if (m_depth >= m_limits.maxDepth) {
        failWithReason(QStringLiteral("objects are nested deeper than %1 levels").arg(m_limits.maxDepth));
        return QVariant();
    }
    // These three steps are undone in reverse below, with no return in between. The new size
    // starts at 1 for the object itself; an array holding the same string twice ends at 1 + 1 + 1
    // = 3.
    ++m_depth;
    m_inProgress.insert(uid);
    m_sizes.push_back(1);
    QVariant value = decodeObjectAt(uid);
    const qint64 size = m_sizes.back();
    m_sizes.pop_back();
    m_inProgress.remove(uid);
    --m_depth;
    if (hasFailed())
        return QVariant();
    // Reached only if the object decoded without failure, so a partial value is not cached. Its
    // size is stored with it for later references and then charged to the parent.
    m_decoded.insert(uid, Decoded{value, size});
    countValues(size);
    return hasFailed() ? QVariant() : value;
}

QVariant KeyedUnarchiver::decodeObjectAt(quint64 uid)
{
    // The cast loses nothing: decodeReference has checked the UID against the table's size, which
    // libplist itself reports in 32 bits.
    plist_t node = plist_array_get_item(m_objects, uint32_t(uid));
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return stringOf(node);
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT:
        return integerVariant(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_DATA:
        return dataOf(node);
    case PLIST_DICT:
        return decodeClassInstance(uid, node);
    // Arrays land here as well: a list must be an object with a class, not a bare property-list
    // array in the table.
    default:
        failWithReason(QStringLiteral("object %1 is not a value the archiver writes").arg(uid));
        return QVariant();
    }
}

QVariant KeyedUnarchiver::decodeClassInstance(quint64 uid, plist_t node)
{
    quint64 classUid = 0;
    // The class description is read directly as a node, not through decodeReference, so it adds
    // nothing to the depth or the value count.
    if (!uidOf(dictItem(node, ClassKey), &classUid) || classUid == 0 || classUid >= m_objectCount) {
        failWithReason(QStringLiteral("object %1 has no valid \"$class\" reference").arg(uid));
        return QVariant();
    }
    const QString className = classNameToDecode(uid, plist_array_get_item(m_objects, uint32_t(classUid)));
    // An unknown class is not yet a failure here. Its name comes back unchanged and is refused in
    // decodeRegistered.
    if (hasFailed())
        return QVariant();
    if (className == ArrayClass || className == MutableArrayClass)
        return decodeList(node, className);
    if (className == SetClass || className == MutableSetClass) {
        const QVariantList members = decodeList(node, className);
        // An empty list can be a real empty set or the result of a failure, so the error state
        // decides.
        return hasFailed() ? QVariant() : QVariant::fromValue(ArchiveSet{members});
    }
    if (className == DictionaryClass || className == MutableDictionaryClass)
        return decodeDictionary(node, className);
    if (className == StringClass || className == MutableStringClass)
        return decodeStringObject(node);
    if (className == DataClass || className == MutableDataClass)
        return decodeDataObject(node);
    if (className == DateClass)
        return decodeDateObject(node);
    if (className == NullClass)
        return archiveNull();
    return decodeRegistered(className, node);
}

// Picks the name to decode by, which may be an ancestor's. With "$classname" "Foo" unregistered
// and "$classes" listing "Foo", "NSMutableArray", "NSArray", "NSObject", the result is
// "NSMutableArray".
QString KeyedUnarchiver::classNameToDecode(quint64 uid, plist_t description)
{
    plist_t classNameNode = dictItem(description, ClassNameKey);
    if (!PLIST_IS_STRING(classNameNode)) {
        failWithReason(QStringLiteral("the class of object %1 has no \"$classname\"").arg(uid));
        return QString();
    }
    const QString className = stringOf(classNameNode);
    // A class known by its own name is settled here, without reading its "$classes" at all.
    if (canDecodeClass(className))
        return className;
    // A subclass we do not know: as peers' decoders do, take the first
    // class up its chain that we do. The chain is a plain list of names;
    // anything else in it (a reference that could lead back to the
    // description itself, a number) is damage, refused here.
    plist_t classes = dictItem(description, ClassesKey);
    if (!classes)
        return className;
    if (!PLIST_IS_ARRAY(classes)) {
        failWithReason(QStringLiteral("the \"$classes\" of object %1 is not a list of class names").arg(uid));
        return QString();
    }
    const uint32_t count = plist_array_get_size(classes);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t entry = plist_array_get_item(classes, i);
        if (!PLIST_IS_STRING(entry)) {
            failWithReason(
                QStringLiteral("the \"$classes\" of object %1 holds something other than a class name")
                    .arg(uid));
            return QString();
        }
        const QString name = stringOf(entry);
        if (canDecodeClass(name))
            return name;
    }
    // Returning the object's own name lets the later error message name the class that was stored.
    return className;
}

bool KeyedUnarchiver::canDecodeClass(const QString &className) const
{
    // Each name here needs a matching branch in decodeClassInstance; without one it would fall
    // through to the registry. Those branches come first, so a factory registered under one of
    // these names is not called.
    static const QSet<QString> builtIn = {
        ArrayClass,  MutableArrayClass,  SetClass,  MutableSetClass,  DictionaryClass, MutableDictionaryClass,
        StringClass, MutableStringClass, DataClass, MutableDataClass, DateClass,       NullClass};
    return builtIn.contains(className) || m_registry.factoryForClassName(className) != nullptr;
}

// Collects the UIDs without checking their range, which decodeReference does when each is
// followed. On failure the output may be partly filled and should not be used.
bool KeyedUnarchiver::referenceList(plist_t array, const QString &what, QList<quint64> *uids)
{
    if (!PLIST_IS_ARRAY(array)) {
        failWithReason(QStringLiteral("%1 has no array of references").arg(what));
        return false;
    }
    const uint32_t count = plist_array_get_size(array);
    uids->reserve(qsizetype(count));
    for (uint32_t i = 0; i < count; ++i) {
        quint64 uid = 0;
        if (!uidOf(plist_array_get_item(array, i), &uid)) {
            failWithReason(QStringLiteral("%1 holds something other than a reference").arg(what));
            return false;
        }
        uids->append(uid);
    }
    return true;
}

QVariantList KeyedUnarchiver::decodeList(plist_t node, const QString &className)
{
    QList<quint64> uids;
    if (!referenceList(dictItem(node, ObjectsValueKey), QStringLiteral("an %1").arg(className), &uids))
        return {};
    QVariantList values;
    values.reserve(uids.size());
    for (quint64 uid : std::as_const(uids)) {
        // A reference to object 0 still adds an invalid QVariant, so the other elements keep their
        // positions.
        values.append(decodeReference(uid));
        if (hasFailed())
            return {};
    }
    return values;
}

QVariant KeyedUnarchiver::decodeDictionary(plist_t node, const QString &className)
{
    QList<quint64> keys;
    QList<quint64> objects;
    const QString what = QStringLiteral("an %1").arg(className);
    // Keys and values are two parallel lists, the key at index i belonging to the value at index
    // i. Both are read and their lengths compared before anything is decoded.
    if (!referenceList(dictItem(node, KeysValueKey), what, &keys) ||
        !referenceList(dictItem(node, ObjectsValueKey), what, &objects))
        return QVariant();
    if (keys.size() != objects.size()) {
        failWithReason(
            QStringLiteral("%1 has %2 keys but %3 values").arg(what).arg(keys.size()).arg(objects.size()));
        return QVariant();
    }
    QVariantMap map;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QVariant key = decodeReference(keys.at(i));
        if (hasFailed())
            return QVariant();
        // A key that refers to object 0 is refused here too, since its invalid QVariant is not a
        // string.
        if (key.metaType().id() != QMetaType::QString) {
            failWithReason(QStringLiteral("%1 has a key that is not a string").arg(what));
            return QVariant();
        }
        const QVariant value = decodeReference(objects.at(i));
        if (hasFailed())
            return QVariant();
        // The map sorts by key, so the stored order is not kept, and if a key occurs twice the
        // later value replaces the earlier one.
        map.insert(key.toString(), value);
    }
    return map;
}

// The text sits inline in the object rather than behind a reference. The result is a plain
// QString, so callers cannot tell this form, mutable or not, from a plain string.
QVariant KeyedUnarchiver::decodeStringObject(plist_t node)
{
    plist_t value = dictItem(node, StringValueKey);
    if (!PLIST_IS_STRING(value)) {
        failWithReason(QStringLiteral("a string object has no \"NS.string\""));
        return QVariant();
    }
    return stringOf(value);
}

QVariant KeyedUnarchiver::decodeDataObject(plist_t node)
{
    plist_t value = dictItem(node, DataValueKey);
    if (!PLIST_IS_DATA(value)) {
        failWithReason(QStringLiteral("a data object has no \"NS.data\""));
        return QVariant();
    }
    return dataOf(value);
}

QVariant KeyedUnarchiver::decodeDateObject(plist_t node)
{
    plist_t value = dictItem(node, TimeValueKey);
    double seconds = 0;
    if (PLIST_IS_REAL(value))
        plist_get_real_val(value, &seconds);
    else if (PLIST_IS_UINT(value))
        seconds = integerVariant(value).toDouble();
    else
        seconds = std::numeric_limits<double>::quiet_NaN();
    // About three million years either side: far inside what QDateTime holds.
    constexpr double Limit = 1e14;
    // NaN compares false with everything, so the limit alone would let it through. The limit also
    // keeps the multiplication by 1000 at 1e17 or less, well within a 64-bit integer.
    if (!std::isfinite(seconds) || std::fabs(seconds) > Limit) {
        failWithReason(QStringLiteral("a date has no valid \"NS.time\""));
        return QVariant();
    }
    // Rounds to the nearest millisecond, 1.2346 seconds giving 1235, and then moves from the
    // format's reference date to the Unix epoch.
    const qint64 msecs = qint64(std::llround(seconds * 1000.0)) + ReferenceDateUnixSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QVariant KeyedUnarchiver::decodeRegistered(const QString &className, plist_t node)
{
    const ArchiveClassRegistry::Factory *factory = m_registry.factoryForClassName(className);
    if (!factory) {
        failWithReason(
            QStringLiteral("it holds an object of class \"%1\", which this program does not decode")
                .arg(className));
        return QVariant();
    }
    // While the factory runs, its keyed calls must read this object's dictionary. Nested
    // registered objects save and restore in the same way, so each factory finds its own keys
    // again after decoding a child.
    plist_t saved = m_current;
    m_current = node;
    KeyedCodingPtr object;
    try {
        object = (*factory)(*this);
    } catch (const std::exception &exception) {
        // If a nested object had already failed before the factory threw, that earlier error is
        // the one kept.
        failWithReason(QStringLiteral("an object of class \"%1\" failed to decode (%2)")
                           .arg(className, QString::fromLocal8Bit(exception.what())));
    }
    m_current = saved;
    // Checked before the object itself, because a factory may return an object built from defaults
    // after one of its children failed.
    if (hasFailed())
        return QVariant();
    if (!object) {
        failWithReason(QStringLiteral("an object of class \"%1\" could not be decoded").arg(className));
        return QVariant();
    }
    return codingVariant(object);
}

} // namespace lk
