/*
 * Reads dotted paths by carrying a current value from key to key. A plain key replaces that value,
 * and on a collection it is read from each member and the results are merged into one flat list.
 * The first component starting with @ ends the walk: the operator takes the collection reached so
 * far and evaluates the remaining components on each member, which can lead back into the same
 * walk.
 */
#include "objectstore/predicate/KeyPath.h"

#include "objectstore/KeyValueCoding.h"
#include "objectstore/predicate/ValueComparison.h"

#include <QSet>

namespace lk {

namespace {

// Appends `value` to a gathered collection: nil dropped, collections
// flattened, an object already present not added again.
void gather(QVariantList &out, QSet<const KeyValueCoding *> &seen, const QVariant &value)
{
    // Dropping nil here is what keeps members without a value out of later counts and sums.
    if (ValueComparison::isNil(value))
        return;
    if (ValueComparison::isCollection(value)) {
        for (const QVariant &member : ValueComparison::toList(value))
            gather(out, seen, member);
        return;
    }
    // Objects are recognised by address. The set of seen objects is shared by the nested calls, so
    // one reached through two members is added once. Plain values skip this test: 1, nil and the
    // list {1, 2} gather to 1, 1, 2.
    if (const KeyValueCoding *object = objectFromVariant(value)) {
        if (seen.contains(object))
            return;
        seen.insert(object);
    }
    out.append(value);
}

} // namespace

KeyPath::KeyPath(const QString &path)
{
    // Splitting an empty string would give one empty component. Leaving the list empty makes an
    // empty path return the target itself.
    if (!path.isEmpty())
        m_components = path.split(QLatin1Char('.'));
}

const QStringList &KeyPath::collectionOperators()
{
    static const QStringList operators{QStringLiteral("@count"), QStringLiteral("@sum"),
                                       QStringLiteral("@min"),   QStringLiteral("@max"),
                                       QStringLiteral("@avg"),   QStringLiteral("@distinctUnionOfSets")};
    return operators;
}

bool KeyPath::isCollectionOperator(const QString &component)
{
    return collectionOperators().contains(component);
}

QVariant KeyPath::valueForKeyPath(const QVariant &target, const QString &path)
{
    return KeyPath(path).valueFor(target);
}

QVariant KeyPath::valueForKey(const QVariant &target, const QString &key)
{
    if (ValueComparison::isNil(target))
        return {};
    if (const KeyValueCoding *object = objectFromVariant(target))
        return object->valueForKey(key);
    switch (target.metaType().id()) {
    case QMetaType::QVariantMap:
        return target.toMap().value(key);
    case QMetaType::QVariantHash:
        return target.toHash().value(key);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        QSet<const KeyValueCoding *> seen;
        // A member may itself be a collection, in which case the key is read from its members in
        // turn and gather() flattens the outcome. The order of first appearance is kept.
        for (const QVariant &member : ValueComparison::toList(target))
            gather(out, seen, valueForKey(member, key));
        return out;
    }
    default:
        return {};
    }
}

QVariant KeyPath::valueFrom(const QVariant &target, qsizetype index) const
{
    QVariant current = target;
    for (qsizetype i = index; i < m_components.size(); ++i) {
        const QString &component = m_components.at(i);
        // The operator consumes the rest of the path, so the walk must return here and not go on
        // to the next component.
        if (component.startsWith(QLatin1Char('@')))
            return applyOperator(component, current, i + 1);
        current = valueForKey(current, component);
        if (ValueComparison::isNil(current)) {
            // A missing to-many relationship counts as empty.
            const bool countFollows =
                i + 1 < m_components.size() && m_components.at(i + 1) == QLatin1String("@count");
            return countFollows ? QVariant(qlonglong(0)) : QVariant();
        }
    }
    return current;
}

QVariant KeyPath::applyOperator(const QString &op, const QVariant &collection, qsizetype restIndex) const
{
    const QVariantList members = ValueComparison::toList(collection);
    // Answered before the rest of the path is read, so members are counted even if a key after
    // @count would give nil for them.
    if (op == QLatin1String("@count"))
        return qlonglong(members.size());

    QVariantList values;
    values.reserve(members.size());
    for (const QVariant &member : members) {
        QVariant v = restIndex < m_components.size() ? valueFrom(member, restIndex) : member;
        if (!ValueComparison::isNil(v))
            values.append(v);
    }

    if (op == QLatin1String("@distinctUnionOfSets")) {
        QVariantList out;
        QSet<const KeyValueCoding *> seen;
        for (const QVariant &v : values) {
            for (const QVariant &m : ValueComparison::toList(v)) {
                if (ValueComparison::isObject(m)) {
                    gather(out, seen, m);
                    continue;
                }
                bool present = false;
                // Values that are not objects are compared with each one kept so far, since their
                // equality is a matter of value and not of address. The sets {1, 2} and {2, 3}
                // give {1, 2, 3}. The cost grows with the square of the number of distinct values.
                for (const QVariant &o : out)
                    present = present || ValueComparison::equal(o, m);
                if (!present && !ValueComparison::isNil(m))
                    out.append(m);
            }
        }
        return out;
    }
    if (op == QLatin1String("@sum") || op == QLatin1String("@avg")) {
        // Both sums are kept because the type of the result is known only after the last value. 1
        // and 2 sum to the integer 3, but 1 and 2.5 give 3.5 from the double sum.
        bool integral = true;
        qint64 isum = 0;
        double dsum = 0;
        qsizetype n = 0;
        for (const QVariant &v : values) {
            // Values that are not numbers are left out of the divisor too, so they do not pull the
            // mean down.
            if (!ValueComparison::isNumber(v))
                continue;
            integral = integral && ValueComparison::isIntegral(v);
            isum += v.toLongLong();
            dsum += v.toDouble();
            ++n;
        }
        // The mean is a double even for integers: 1 and 2 give 1.5. Without numbers it is nil,
        // which also avoids dividing by zero.
        if (op == QLatin1String("@avg"))
            return n == 0 ? QVariant() : QVariant(dsum / double(n));
        return integral ? QVariant(qlonglong(isum)) : QVariant(dsum);
    }
    if (op == QLatin1String("@min") || op == QLatin1String("@max")) {
        const bool wantMax = op == QLatin1String("@max");
        QVariant best;
        for (const QVariant &v : values) {
            if (ValueComparison::isNil(best)) {
                best = v;
                continue;
            }
            const auto c = ValueComparison::compare(v, best);
            // A value that cannot be compared with the best one so far is passed over. The strict
            // tests keep the earlier of two equal values.
            if (c && (wantMax ? *c > 0 : *c < 0))
                best = v;
        }
        return best;
    }
    // An @ component that matches none of the operators above gives nil and does not raise.
    return {};
}

} // namespace lk
