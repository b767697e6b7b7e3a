/*
 * Orders lists of objects by one or more sort keys and converts the descriptions of such orders to
 * and from text. Sorting a list reads each object's keys once, turns them into plain integers
 * where possible, and sorts indexes rather than the objects. Both the integer path and the general
 * value comparison must give the same order, so a change to nil or direction handling in one has
 * to be repeated in the other. In the text form, descriptors are separated by commas and their
 * words by spaces.
 */
#include "objectstore/predicate/SortDescriptor.h"

#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/ValueComparison.h"

#include <QCollator>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace lk {

namespace {

// Values of unrelated kinds still need a total order in a sort: by kind first.
int kindRank(const QVariant &v)
{
    if (ValueComparison::isNumber(v))
        return 0;
    if (ValueComparison::isString(v))
        return 1;
    if (ValueComparison::isDate(v))
        return 2;
    // The type id keeps the remaining types apart; two values of one such type get the same rank
    // and so tie.
    return 3 + v.metaType().id();
}

bool needsCollator(SortDescriptor::Comparator c)
{
    return c == SortDescriptor::Comparator::LocalizedCaseInsensitiveCompare ||
           c == SortDescriptor::Comparator::LocalizedStandardCompare;
}

std::unique_ptr<QCollator> makeCollator(SortDescriptor::Comparator c)
{
    auto collator = std::make_unique<QCollator>();
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode compares runs of digits by value, so "item 2" sorts before "item 10"; without
    // it "item 10" comes first.
    collator->setNumericMode(c == SortDescriptor::Comparator::LocalizedStandardCompare);
    return collator;
}

Error sortError(const QString &text, const QString &message)
{
    return Error(Predicate::ErrorDomain, Predicate::SortOrderSyntaxError,
                 {{Error::LocalizedDescriptionKey,
                   QStringLiteral("Unable to read the sort order \"%1\": %2").arg(text, message)}});
}

} // namespace

// The key is kept as text besides the parsed path, because reversed() and toString() need the text
// again.
SortDescriptor::SortDescriptor(const QString &keyPath, bool ascending, Comparator comparator, bool nilsLast)
    : m_key(keyPath), m_keyPath(keyPath), m_ascending(ascending), m_comparator(comparator),
      m_nilsLast(nilsLast)
{
}

// Nils placed last stay last after reversal, since that flag is carried over unchanged. Without
// the flag they move from the front to the back.
SortDescriptor SortDescriptor::reversed() const
{
    return SortDescriptor(m_key, !m_ascending, m_comparator, m_nilsLast);
}

// Builds a collator on each call when the comparator needs one. sorted() avoids that cost by
// building one per descriptor and calling compareValues() directly.
int SortDescriptor::compareObjects(const QVariant &a, const QVariant &b) const
{
    std::unique_ptr<QCollator> collator;
    if (needsCollator(m_comparator))
        collator = makeCollator(m_comparator);
    return compareValues(m_keyPath.valueFor(a), m_keyPath.valueFor(b), collator.get());
}

// Returns -1, 0 or 1 with the direction already applied, so callers must not negate it again for
// descending order. The collator may be null; one is then made here if a localized comparison
// needs it.
int SortDescriptor::compareValues(const QVariant &a, const QVariant &b, const QCollator *collator) const
{
    const bool aNil = ValueComparison::isNil(a), bNil = ValueComparison::isNil(b);
    if (aNil || bNil) {
        if (aNil && bNil)
            return 0;
        // Nil is the smallest value, or the last in both directions.
        if (m_nilsLast)
            return aNil ? 1 : -1;
        const int c = aNil ? -1 : 1;
        return m_ascending ? c : -c;
    }
    int c = 0;
    // The string comparators apply only when both values are strings; any other pair falls through
    // to the general comparison, whatever the comparator.
    if (ValueComparison::isString(a) && ValueComparison::isString(b) && m_comparator != Comparator::Compare) {
        if (m_comparator == Comparator::CaseInsensitiveCompare) {
            c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
        } else {
            std::unique_ptr<QCollator> own;
            if (!collator) {
                own = makeCollator(m_comparator);
                collator = own.get();
            }
            c = collator->compare(a.toString(), b.toString());
        }
    } else if (const auto ordered = ValueComparison::compare(a, b)) {
        c = *ordered;
    } else {
        // Reached when the two values have no order between them. A number against a string gives
        // ranks 0 and 1, so the number comes first when ascending.
        const int ra = kindRank(a), rb = kindRank(b);
        c = ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    // Reduced to -1, 0 or 1 before the sign is flipped, as negating the smallest int would
    // overflow.
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return m_ascending ? c : -c;
}

namespace {

// A descriptor's keys as plain numbers, when every key is nil or every
// non-nil one is a valid date (milliseconds) or every one a whole number:
// they then compare as integers, in the order compareValues gives them,
// rather than through a QVariant comparison at every step of the sort.
struct TypedKeys
{
    bool usable = false;
    std::vector<qint64> values;
    std::vector<bool> nil;
};

// Gives up with usable left false as soon as one key does not fit, and the caller then uses
// compareValues() for that descriptor. Keys that are all nil remain usable.
TypedKeys typedKeys(const QVariantList &keys, SortDescriptor::Comparator comparator)
{
    TypedKeys typed;
    if (comparator != SortDescriptor::Comparator::Compare)
        return typed;
    const size_t n = size_t(keys.size());
    typed.values.resize(n);
    typed.nil.resize(n);
    enum class Kind
    {
        None,
        Date,
        Whole
    } kind = Kind::None;
    for (size_t i = 0; i < n; ++i) {
        const QVariant &v = keys.at(qsizetype(i));
        if (ValueComparison::isNil(v)) {
            // The number stored for a nil key stays 0 and must not be read; the nil flag has to be
            // checked first.
            typed.nil[i] = true;
            continue;
        }
        Kind k = Kind::None;
        if (ValueComparison::isDate(v)) {
            const QDateTime date = v.toDateTime();
            // An invalid date compares equal to every date: left to the
            // general comparison.
            if (!date.isValid())
                return {};
            typed.values[i] = date.toMSecsSinceEpoch();
            k = Kind::Date;
        } else if (ValueComparison::isIntegral(v)) {
            typed.values[i] = v.toLongLong();
            k = Kind::Whole;
        } else {
            return {};
        }
        // Milliseconds and whole numbers share one array but not one scale, so a mix of the two
        // cannot be compared as integers.
        if (kind != Kind::None && kind != k)
            return {};
        kind = k;
    }
    typed.usable = true;
    return typed;
}

} // namespace

// Earlier descriptors take precedence, and a later one is consulted only when all before it tie.
// Objects that tie on every descriptor keep their input order.
QVariantList SortDescriptor::sorted(const QVariantList &objects, const QList<SortDescriptor> &descriptors)
{
    if (descriptors.isEmpty() || objects.size() < 2)
        return objects;
    // Read every key once, then sort indexes.
    const qsizetype n = objects.size();
    QList<QVariantList> keys(descriptors.size());
    std::vector<TypedKeys> typed(size_t(descriptors.size()));
    // Entries stay null for descriptors whose comparator does not use a collator.
    std::vector<std::unique_ptr<QCollator>> collators(descriptors.size());
    for (qsizetype d = 0; d < descriptors.size(); ++d) {
        keys[d].reserve(n);
        for (const QVariant &object : objects)
            keys[d].append(descriptors.at(d).keyPath().valueFor(object));
        typed[size_t(d)] = typedKeys(keys.at(d), descriptors.at(d).comparator());
        if (needsCollator(descriptors.at(d).comparator()))
            collators[size_t(d)] = makeCollator(descriptors.at(d).comparator());
    }
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        for (qsizetype d = 0; d < descriptors.size(); ++d) {
            const SortDescriptor &descriptor = descriptors.at(d);
            const TypedKeys &t = typed[size_t(d)];
            int c = 0;
            if (t.usable) {
                // As compareValues orders them.
                const bool xNil = t.nil[size_t(x)], yNil = t.nil[size_t(y)];
                if (xNil || yNil) {
                    // Two nils tie on this key, so the next descriptor decides.
                    if (xNil == yNil)
                        continue;
                    // True when y is the nil one, so x goes first. Returning here skips the flip
                    // for descending order, as compareValues() does.
                    if (descriptor.nilsLast())
                        return yNil;
                    c = xNil ? -1 : 1;
                } else {
                    const qint64 a = t.values[size_t(x)], b = t.values[size_t(y)];
                    c = a < b ? -1 : (a > b ? 1 : 0);
                }
                if (!descriptor.ascending())
                    c = -c;
            } else {
                c = descriptor.compareValues(keys.at(d).at(x), keys.at(d).at(y), collators[size_t(d)].get());
            }
            if (c != 0)
                return c < 0;
        }
        // Equal elements must give false both ways round, or the ordering would be invalid for
        // std::stable_sort.
        return false;
    });
    QVariantList out;
    out.reserve(n);
    for (qsizetype i : order)
        out.append(objects.at(i));
    return out;
}

// These names are also what fromString() matches against, so changing one makes text already
// written with it unreadable.
QString SortDescriptor::comparatorName(Comparator comparator)
{
    switch (comparator) {
    case Comparator::Compare:
        return QStringLiteral("compare");
    case Comparator::CaseInsensitiveCompare:
        return QStringLiteral("caseInsensitiveCompare");
    case Comparator::LocalizedCaseInsensitiveCompare:
        return QStringLiteral("localizedCaseInsensitiveCompare");
    case Comparator::LocalizedStandardCompare:
        return QStringLiteral("localizedStandardCompare");
    }
    return {};
}

// Writes, for example, "name DESC caseInsensitiveCompare NILSLAST". The default comparator is left
// out, and fromString() assumes it when no name is given.
QString SortDescriptor::toString() const
{
    QString out = m_key + (m_ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    if (m_comparator != Comparator::Compare)
        out += QLatin1Char(' ') + comparatorName(m_comparator);
    if (m_nilsLast)
        out += QLatin1String(" NILSLAST");
    return out;
}

// Expects a key, a direction, then optional words in any order. The direction and NILSLAST are
// accepted in any case, but comparator names must match exactly. If several comparators are given,
// the last one wins. On failure the result is empty and the error is filled in if the caller
// passed one.
std::optional<SortDescriptor> SortDescriptor::fromString(const QString &text, Error *error)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto failWith = [&](const QString &message) -> std::optional<SortDescriptor> {
        if (error)
            *error = sortError(text, message);
        return std::nullopt;
    };
    if (words.size() < 2)
        return failWith(QStringLiteral("a key and ASC or DESC are needed"));
    const QString &key = words.at(0);
    // Only the first character of each component is checked. "a..b" fails because splitting at the
    // dots leaves an empty component, which must be tested before its first character is read.
    for (const QString &component : key.split(QLatin1Char('.'))) {
        if (component.isEmpty() || !(component.at(0).isLetter() || component.at(0) == QLatin1Char('_') ||
                                     KeyPath::isCollectionOperator(component)))
            return failWith(QStringLiteral("\"%1\" is not a key path").arg(key));
    }
    const QString direction = words.at(1).toUpper();
    if (direction != QLatin1String("ASC") && direction != QLatin1String("DESC"))
        return failWith(QStringLiteral("expected ASC or DESC but found \"%1\"").arg(words.at(1)));
    Comparator comparator = Comparator::Compare;
    bool nilsLast = false;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (w.toUpper() == QLatin1String("NILSLAST")) {
            nilsLast = true;
            continue;
        }
        bool known = false;
        for (Comparator c :
             {Comparator::Compare, Comparator::CaseInsensitiveCompare,
              Comparator::LocalizedCaseInsensitiveCompare, Comparator::LocalizedStandardCompare}) {
            if (w == comparatorName(c)) {
                comparator = c;
                known = true;
            }
        }
        if (!known)
            return failWith(QStringLiteral("unknown comparator \"%1\"").arg(w));
    }
    return SortDescriptor(key, direction == QLatin1String("ASC"), comparator, nilsLast);
}

QString SortDescriptor::listToString(const QList<SortDescriptor> &descriptors)
{
    QStringList parts;
    for (const SortDescriptor &d : descriptors)
        parts.append(d.toString());
    return parts.join(QLatin1String(", "));
}

// Blank text is an empty list, not an error. An empty part is an error, though, so "a ASC," fails
// at the trailing comma. One bad part rejects the whole list, and the message quotes that part
// alone.
std::optional<QList<SortDescriptor>> SortDescriptor::listFromString(const QString &text, Error *error)
{
    QList<SortDescriptor> out;
    if (text.trimmed().isEmpty())
        return out;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const auto d = fromString(part, error);
        if (!d)
            return std::nullopt;
        out.append(*d);
    }
    return out;
}

} // namespace lk
