/*
 * Implements the record of one change as typed accessors over the key-value storage of its managed
 * object. Most accessors only convert, but changed attributes pass through the spill folder of the
 * record's environment, on setting as well as on reading. Two cached members remember the last
 * stored value and its spilled form, so repeated reads neither write files again nor add mappings.
 * Entity classes have to be registered before a record is created or fetched, because the
 * factories cast the store's object to the C++ class.
 */
#include "sync/core/QSXSyncChange.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/core/ManagedObjectExtensions.h"
#include "sync/core/QSXSyncChangeDataFolder.h"
#include "sync/core/QSXSyncChangeSet.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QDebug>

#include <mutex>

namespace lk {

namespace {

const QString kChangeType = QStringLiteral("changeType");
const QString kObjectEntityName = QStringLiteral("objectEntityName");
const QString kObjectSyncID = QStringLiteral("objectSyncID");
const QString kRelevantKey = QStringLiteral("relevantKey");
const QString kChangedAttributes = QStringLiteral("changedAttributes");
const QString kChangedRelationships = QStringLiteral("changedRelationships");
const QString kRelatedObjectEntityName = QStringLiteral("relatedObjectEntityName");
const QString kLocalTimeStamp = QStringLiteral("localTimeStamp");

// Only byte arrays count, and the limit itself is still small: 10000 bytes stay in memory, 10001
// are spilled. A long string is never spilled.
bool isLargeData(const QVariant &value)
{
    return value.typeId() == QMetaType::QByteArray &&
           value.toByteArray().size() > QSXSyncChange::LargeDataThreshold;
}

QVariant lowMemoryValue(QSXSyncChangeDataFolder &folder, const QVariant &value)
{
    if (!isLargeData(value))
        return value;
    const QByteArray data = value.toByteArray();
    // A value that already lives in a mapping is returned as it is; otherwise passing a record's
    // value on to another record would write a second file.
    if (folder.isMapped(data))
        return value;
    // A new name for each value matters because the folder truncates an existing file of the same
    // name, which would change the bytes seen through an earlier mapping of it.
    return QSXSyncChange::mappedDataFromData(folder, data, QSXUtilities::uuidString());
}

// The spill folder of the change's own environment.
QSXSyncChangeDataFolder &spillFolderOf(const ManagedObject &change)
{
    return SyncEnvironment::of(change.environment()).syncChangeDataFolder();
}

// Whether two values are the same stored value (sharing their data), so
// that a value read before need not be spilled again.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    // Byte arrays are compared by address and size, without reading their contents, so the check
    // stays cheap for large values. The cached copy shares the buffer and keeps it alive, so the
    // address cannot be reused for other bytes meanwhile. Equal bytes in another buffer count as
    // different and are simply processed again.
    if (a.typeId() == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x.size() == y.size() && x.constData() == y.constData();
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        // Both maps iterate in key order and have equal sizes, so one pass pairs the entries and j
        // cannot run past its end. Nested maps are compared by the same rule through the
        // recursion.
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !sameValue(i.value(), j.value()))
                return false;
        }
        return true;
    }
    return a == b;
}

// Gives texts for log lines, which differ in part from the enumerator names: type 4 reads
// "ToManyRelationshipAddition". A number outside the enumeration, such as 7, gives "Unknown".
QString changeTypeName(qint32 type)
{
    switch (type) {
    case QSXSyncChange::InsertionChange:
        return QStringLiteral("Insertion");
    case QSXSyncChange::AttributeChange:
        return QStringLiteral("AttributeChange");
    case QSXSyncChange::ToOneRelationshipChange:
        return QStringLiteral("ToOneRelationshipChange");
    case QSXSyncChange::ToManyRelationshipAddedChange:
        return QStringLiteral("ToManyRelationshipAddition");
    case QSXSyncChange::ToManyRelationshipRemovedChange:
        return QStringLiteral("ToManyRelationshipRemoval");
    case QSXSyncChange::DeletionChange:
        return QStringLiteral("Deletion");
    default:
        return QStringLiteral("Unknown");
    }
}

QString debugText(const QVariant &value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

} // namespace

QString QSXSyncChange::qs_entityName()
{
    return QStringLiteral("QSXSyncChange");
}

// Registers both classes in one step, exactly once even when several threads arrive together;
// later calls return at once. QSXSyncChangeSet relies on this method too and has no registration
// of its own.
void QSXSyncChange::registerEntityClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        EntityClassRegistry::shared().registerClass<QSXSyncChange>(qs_entityName());
        EntityClassRegistry::shared().registerClass<QSXSyncChangeSet>(QSXSyncChangeSet::qs_entityName());
    });
}

QSXSyncChange *QSXSyncChange::syncChangeOfType(qint32 type, ManagedObjectContext &context)
{
    // Registration comes first so that the store builds the new object as a QSXSyncChange; an
    // object of another class would fail the cast below and give null.
    registerEntityClasses();
    auto *change = dynamic_cast<QSXSyncChange *>(
        ManagedObjectExtensions::objectInManagedObjectContext(qs_entityName(), context));
    if (!change)
        return nullptr;
    // The time comes from the environment's clock, not directly from the system. Apart from the
    // time and the type, the fields are left for the caller to fill in.
    change->setLocalTimeStamp(context.environment().clock().now());
    change->setChangeType(type);
    return change;
}

qint32 QSXSyncChange::changeType() const
{
    return valueForKey(kChangeType).toInt();
}

void QSXSyncChange::setChangeType(qint32 type)
{
    setValue(type, kChangeType);
}

QString QSXSyncChange::objectEntityName() const
{
    return valueForKey(kObjectEntityName).toString();
}

void QSXSyncChange::setObjectEntityName(const QString &name)
{
    setValue(name, kObjectEntityName);
}

QString QSXSyncChange::objectSyncID() const
{
    return valueForKey(kObjectSyncID).toString();
}

void QSXSyncChange::setObjectSyncID(const QString &syncID)
{
    setValue(syncID, kObjectSyncID);
}

QString QSXSyncChange::relevantKey() const
{
    return valueForKey(kRelevantKey).toString();
}

void QSXSyncChange::setRelevantKey(const QString &key)
{
    setValue(key, kRelevantKey);
}

QString QSXSyncChange::relatedObjectEntityName() const
{
    return valueForKey(kRelatedObjectEntityName).toString();
}

void QSXSyncChange::setRelatedObjectEntityName(const QString &name)
{
    setValue(name, kRelatedObjectEntityName);
}

QDateTime QSXSyncChange::localTimeStamp() const
{
    return valueForKey(kLocalTimeStamp).toDateTime();
}

void QSXSyncChange::setLocalTimeStamp(const QDateTime &date)
{
    setValue(date, kLocalTimeStamp);
}

QVariant QSXSyncChange::changedRelationships() const
{
    return valueForKey(kChangedRelationships);
}

void QSXSyncChange::setChangedRelationships(const QVariant &value)
{
    setValue(value, kChangedRelationships);
}

// Spills on demand: a stored value of 20000 bytes is written and mapped at the first read, and the
// next read finds the same buffer and returns the cached mapping. Although const, the method
// writes both cached members without a lock, so one record must not be read from two threads at
// once.
QVariant QSXSyncChange::changedAttributes() const
{
    const QVariant stored = valueForKey(kChangedAttributes);
    if (!sameValue(stored, m_lastStoredAttributes)) {
        m_lastLowMemoryAttributes = lowMemoryChangedAttributesFromAttributes(spillFolderOf(*this), stored);
        m_lastStoredAttributes = stored;
    }
    return m_lastLowMemoryAttributes;
}

// The value is spilled before it is stored, so the record receives the mapped form. The cache then
// takes what valueForKey() returns, not the argument, because that is what the next read compares
// against.
void QSXSyncChange::setChangedAttributes(const QVariant &value)
{
    const QVariant lowMemory = lowMemoryChangedAttributesFromAttributes(spillFolderOf(*this), value);
    setValue(lowMemory, kChangedAttributes);
    m_lastStoredAttributes = valueForKey(kChangedAttributes);
    m_lastLowMemoryAttributes = lowMemory;
}

QString QSXSyncChange::description() const
{
    const QString inherited =
        QStringLiteral("<%1 %2> type %3 %4 %5 key %6 related %7 at %8")
            .arg(entity()->name(), objectID().uriRepresentation())
            .arg(changeType())
            .arg(objectEntityName(), objectSyncID(), relevantKey(), relatedObjectEntityName(),
                 localTimeStamp().toString(Qt::ISODateWithMs));
    // All three texts go in through one arg() call, so a "%1" inside an attribute value stays
    // plain text. Reading the attributes here may itself spill a value that has not been read
    // before.
    return QStringLiteral("\n%1\nCHANGED ATTRIBUTES\n%2\nCHANGED RELATIONSHIPS\n%3")
        .arg(inherited, debugText(changedAttributes()), debugText(changedRelationships()));
}

QString QSXSyncChange::shortDescription() const
{
    return changeTypeName(changeType()) + QLatin1Char(' ') + objectEntityName();
}

QByteArray QSXSyncChange::mappedDataFromData(QSXSyncChangeDataFolder &folder, const QByteArray &data,
                                             const QString &fileName)
{
    return folder.mappedData(data, fileName);
}

QVariant QSXSyncChange::lowMemoryChangedAttributesFromAttributes(QSXSyncChangeDataFolder &folder,
                                                                 const QVariant &attributes)
{
    if (attributes.typeId() == QMetaType::QVariantMap) {
        // The work is done on a copy, so the caller's map keeps its values. With a title of 12
        // bytes and an image of 50000, only the image is replaced; large data inside a nested map
        // is not looked for.
        QVariantMap copy = attributes.toMap();
        for (auto i = copy.begin(); i != copy.end(); ++i) {
            if (isLargeData(i.value()))
                i.value() = lowMemoryValue(folder, i.value());
        }
        return copy;
    }
    return lowMemoryValue(folder, attributes);
}

} // namespace lk
