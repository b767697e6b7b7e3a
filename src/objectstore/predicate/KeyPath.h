#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace lk {

// A dotted key path such as "facetPermutations.scheduleProgress.dueDate" or
// "noteOccurrences.@count", read against objects (KeyValueCoding), maps
// (QVariantMap) and collections (QVariantList).
//
// - Through a to-one value the path continues with that object.
// - Through a collection the next key is read from every member and
//   the results are gathered into one collection: nils are dropped, nested
//   collections are flattened, and an object reached twice is kept once (a
//   to-many relationship is a set). Other values are kept as often as they
//   occur, so a count or a sum over them counts every member.
// - A collection operator applies to the collection reached so far and
//   takes the rest of the path as its argument:
//     @count                      number of members (0 for nil);
//     @sum.k, @avg.k              sum (0 when empty) and mean (nil when empty) of k;
//     @min.k, @max.k              smallest and largest k (nil when empty);
//     @distinctUnionOfSets.k      union of the collections k, each member once.
// - A path that meets nil, or a key a value does not have, gives nil.
class KeyPath
{
public:
    KeyPath() = default;
    explicit KeyPath(const QString &path);

    static const QStringList &collectionOperators();
    static bool isCollectionOperator(const QString &component);

    const QStringList &components() const { return m_components; }
    QString toString() const { return m_components.join(QLatin1Char('.')); }
    bool isEmpty() const { return m_components.isEmpty(); }

    QVariant valueFor(const QVariant &target) const { return valueFrom(target, 0); }

    static QVariant valueForKeyPath(const QVariant &target, const QString &path);
    static QVariant valueForKey(const QVariant &target, const QString &key);

    friend bool operator==(const KeyPath &a, const KeyPath &b) { return a.m_components == b.m_components; }

private:
    QVariant valueFrom(const QVariant &target, qsizetype index) const;
    QVariant applyOperator(const QString &op, const QVariant &collection, qsizetype restIndex) const;

    QStringList m_components;
};

} // namespace lk
