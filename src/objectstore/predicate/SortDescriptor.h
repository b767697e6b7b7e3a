#pragma once

#include "foundation/Error.h"
#include "objectstore/predicate/KeyPath.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QCollator;

namespace lk {

// One key of an order: a key path, a direction and a comparator. Values
// missing (nil) sort before all others when ascending and after them when
// descending, unless nilsLast puts them after in both directions.
//
// Text form: "<key path> ASC|DESC [<comparator>] [NILSLAST]", e.g.
// "title ASC localizedStandardCompare"; a list joins them with ", ".
class SortDescriptor
{
public:
    enum class Comparator
    {
        Compare,                         // "compare": values by their own order
        CaseInsensitiveCompare,          // "caseInsensitiveCompare": strings ignoring case
        LocalizedCaseInsensitiveCompare, // "localizedCaseInsensitiveCompare": collation, ignoring case
        LocalizedStandardCompare         // "localizedStandardCompare": collation with numbers by value
    };

    SortDescriptor() = default;
    SortDescriptor(const QString &keyPath, bool ascending, Comparator comparator = Comparator::Compare,
                   bool nilsLast = false);

    const QString &key() const { return m_key; }
    const KeyPath &keyPath() const { return m_keyPath; }
    bool ascending() const { return m_ascending; }
    Comparator comparator() const { return m_comparator; }
    bool nilsLast() const { return m_nilsLast; }

    SortDescriptor reversed() const;

    // <0, 0 or >0 for the key path's values of two objects, in this
    // descriptor's direction.
    int compareObjects(const QVariant &a, const QVariant &b) const;
    // The same for values already read.
    int compareValues(const QVariant &a, const QVariant &b, const QCollator *collator = nullptr) const;

    QString toString() const;
    static std::optional<SortDescriptor> fromString(const QString &text, Error *error = nullptr);
    static QString listToString(const QList<SortDescriptor> &descriptors);
    static std::optional<QList<SortDescriptor>> listFromString(const QString &text, Error *error = nullptr);

    // A stable sort of `objects` by the descriptors, first to last.
    static QVariantList sorted(const QVariantList &objects, const QList<SortDescriptor> &descriptors);

    static QString comparatorName(Comparator comparator);

    friend bool operator==(const SortDescriptor &a, const SortDescriptor &b)
    {
        return a.m_key == b.m_key && a.m_ascending == b.m_ascending && a.m_comparator == b.m_comparator &&
               a.m_nilsLast == b.m_nilsLast;
    }
    friend bool operator!=(const SortDescriptor &a, const SortDescriptor &b) { return !(a == b); }

private:
    QString m_key;
    KeyPath m_keyPath;
    bool m_ascending = true;
    Comparator m_comparator = Comparator::Compare;
    bool m_nilsLast = false;
};

} // namespace lk
