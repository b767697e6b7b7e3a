/*
 * Turns the expanded rows of the source list into settings values and back. Each row becomes its
 * own keyed archive, so encodeExpandedItems and decodeExpandedItems only walk the list and leave
 * each entry to archivePersistentItem and unarchivePersistentItem. A case's address travels inside
 * a small URL object that the local registry knows how to rebuild. Both directions share the two
 * dictionary keys, which must stay as they are for saved settings to remain readable.
 */
#include "mainwindow/sourcelist/SourceListExpansion.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <QVariantMap>

namespace lk::sourcelist {

const QString ExpandedItemsDefaultsKey = QStringLiteral("LKCasesSourceListExpandedItems");
const QString GroupIndexKey = QStringLiteral("groupIndex");
const QString CaseObjectIDKey = QStringLiteral("caseObjectID");

namespace {

// A URL in a keyed archive, as the platform's archiver writes one: no base,
// the address as "NS.relative".
class ArchivedURL : public KeyedCoding
{
public:
    explicit ArchivedURL(QString address) : m_address(std::move(address)) {}
    QString classNameForArchiver() const override { return QStringLiteral("NSURL"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        // The null base is written out explicitly; the decoder below accepts an archive only if
        // this key yields no valid object.
        coder.encodeObject(QVariant(), QStringLiteral("NS.base"));
        coder.encodeString(m_address, QStringLiteral("NS.relative"));
    }
    const QString &address() const { return m_address; }

private:
    QString m_address;
};

// The registry is built on first use and is constant afterwards. C++ makes the initialisation of a
// local static thread-safe, so concurrent callers share one instance.
const ArchiveClassRegistry &registry()
{
    static const ArchiveClassRegistry instance = [] {
        ArchiveClassRegistry r;
        r.registerClass(QStringLiteral("NSURL"), [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
            // The address is stored without being resolved, so a URL that depends on a base could
            // not be represented and fails the whole archive.
            if (coder.decodeObjectForKey(QStringLiteral("NS.base")).isValid()) {
                coder.failWithReason(QStringLiteral("a relative URL"));
                return nullptr;
            }
            const QString address = coder.decodeStringForKey(QStringLiteral("NS.relative"));
            if (address.isEmpty()) {
                coder.failWithReason(QStringLiteral("a URL without an address"));
                return nullptr;
            }
            return std::make_shared<ArchivedURL>(address);
        });
        return r;
    }();
    return instance;
}

} // namespace

QByteArray archivePersistentItem(const PersistentItem &item)
{
    QVariantMap dictionary;
    switch (item.kind) {
    case PersistentItem::Kind::Group:
        dictionary.insert(GroupIndexKey, QVariant::fromValue<quint64>(quint64(item.groupIndex)));
        break;
    case PersistentItem::Kind::Case:
        dictionary.insert(CaseObjectIDKey, codingVariant(std::make_shared<ArchivedURL>(item.caseURI)));
        break;
    // Nothing is inserted, and the resulting empty dictionary is what reading maps back to
    // Kind::Other.
    case PersistentItem::Kind::Other:
        break;
    }
    return KeyedArchiver::archivedDataWithRootObject(dictionary);
}

std::optional<PersistentItem> unarchivePersistentItem(const QByteArray &data)
{
    Error error;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, registry(), &error);
    if (!error.isNull() || root.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap dictionary = root.toMap();
    // The group key is tested first, so a dictionary holding both keys reads as a group.
    if (dictionary.contains(GroupIndexKey)) {
        const QVariant value = dictionary.value(GroupIndexKey);
        bool ok = false;
        const qlonglong index = value.toLongLong(&ok);
        // QVariant would convert the text "2" to the number 2 without complaint; strings and byte
        // arrays are therefore refused by type, even if the conversion succeeded.
        const bool isNumber = value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray;
        if (!ok || !isNumber || index < 0 || index >= GroupCount)
            return std::nullopt;
        return PersistentItem::group(int(index));
    }
    if (dictionary.contains(CaseObjectIDKey)) {
        const auto url = codingFromVariant<ArchivedURL>(dictionary.value(CaseObjectIDKey));
        if (!url)
            return std::nullopt;
        return PersistentItem::forCase(url->address());
    }
    // Only a truly empty dictionary means another kind of row. One with unknown keys counts as
    // damaged.
    if (!dictionary.isEmpty())
        return std::nullopt;
    return PersistentItem{};
}

// One bad entry discards the entries already decoded, so the caller gets either the full list or
// an empty one with the flag set. The flag is reset at the start, and the pointer must not be
// null.
QList<PersistentItem> decodeExpandedItems(const QVariant &value, bool *damaged)
{
    *damaged = false;
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QVariantList) {
        *damaged = true;
        return {};
    }
    QList<PersistentItem> items;
    for (const QVariant &entry : value.toList()) {
        std::optional<PersistentItem> item;
        if (entry.typeId() == QMetaType::QByteArray)
            item = unarchivePersistentItem(entry.toByteArray());
        if (!item) {
            *damaged = true;
            return {};
        }
        items.append(*item);
    }
    return items;
}

QVariantList encodeExpandedItems(const QList<PersistentItem> &items)
{
    QVariantList list;
    for (const PersistentItem &item : items)
        list.append(archivePersistentItem(item));
    return list;
}

} // namespace lk::sourcelist
