#pragma once

// The saved expansion of the source list: each expanded row is kept in the
// settings as a keyed archive of a small dictionary, a group as
// {"groupIndex": n} (0 LIBRARY, 1 DEVICES, 2 RECENT, 3 STACKS), a case as
// {"caseObjectID": URL of the case's ObjectID, whose URI form names the
// store}, any other row as an empty dictionary.
//
//     QByteArray data = archivePersistentItem(PersistentItem::group(3));
//     std::optional<PersistentItem> back = unarchivePersistentItem(data);
//
// Reading is strict: anything that is not such an archive (other bytes,
// other classes, a group index past the four groups) is damaged, and the
// caller falls back to the default expansion. A case whose URI no longer
// resolves is the caller's to drop.
//
// Threads: any.

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <optional>

namespace lk::sourcelist {

// The settings key of the list of archived expanded items.
extern const QString ExpandedItemsDefaultsKey; // "LKCasesSourceListExpandedItems"
extern const QString GroupIndexKey;            // "groupIndex"
extern const QString CaseObjectIDKey;          // "caseObjectID"
constexpr int GroupCount = 4;

struct PersistentItem
{
    enum class Kind
    {
        Group,
        Case,
        Other
    };
    Kind kind = Kind::Other;
    int groupIndex = -1;
    QString caseURI;

    static PersistentItem group(int index) { return {Kind::Group, index, {}}; }
    static PersistentItem forCase(const QString &uri) { return {Kind::Case, -1, uri}; }
    friend bool operator==(const PersistentItem &a, const PersistentItem &b)
    {
        return a.kind == b.kind && a.groupIndex == b.groupIndex && a.caseURI == b.caseURI;
    }
};

QByteArray archivePersistentItem(const PersistentItem &item);
// Empty when the data is damaged.
std::optional<PersistentItem> unarchivePersistentItem(const QByteArray &data);

// The saved list as the settings hold it; empty for a missing value, and
// empty with *damaged set for a value that is not a list of archives or
// holds a damaged one.
QList<PersistentItem> decodeExpandedItems(const QVariant &value, bool *damaged);
QVariantList encodeExpandedItems(const QList<PersistentItem> &items);

} // namespace lk::sourcelist
