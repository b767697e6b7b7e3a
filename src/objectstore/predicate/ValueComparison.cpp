/*
 * Compares loosely typed variants for equality and order, and tests strings against substrings,
 * globs and regular expressions. Both equal and compare settle nil first and then try one kind
 * after another; a pair that fits no kind is unequal in the one and has no order in the other.
 * With options given, both strings are folded the same way before they meet, except that regular
 * expressions leave case to their own flag. The functions share no state, so calls may come in any
 * order.
 */
#include "objectstore/predicate/ValueComparison.h"

#include "foundation/VariantTypes.h"
#include "objectstore/KeyValueCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace lk {

namespace {

// Reduces a 64-bit difference to its sign, since a plain cast to a 32-bit int could cut off high
// bits: 4294967296 would become 0.
int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int compareDoubles(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Glob match over code units with backtracking on the last star only,
// which is linear enough for the short patterns users type.
bool globMatch(const QString &s, const QString &p)
{
    // Only the latest star is remembered: starP is the pattern position after it, starS the string
    // position up to which it has taken text. For "a*c" on "abcc", b fails against c, so the star
    // takes b; the first c then matches but leaves text over, so the star takes that c too and the
    // second c completes the match.
    qsizetype si = 0, pi = 0;
    qsizetype starP = -1, starS = -1;
    const qsizetype sn = s.size(), pn = p.size();
    while (si < sn) {
        if (pi < pn) {
            const QChar pc = p.at(pi);
            if (pc == QLatin1Char('*')) {
                starP = ++pi;
                starS = si;
                continue;
            }
            if (pc == QLatin1Char('?')) {
                ++pi;
                ++si;
                continue;
            }
            QChar literal = pc;
            qsizetype width = 1;
            // A backslash at the end of the pattern has nothing to escape and is matched as
            // itself.
            if (pc == QLatin1Char('\\') && pi + 1 < pn) {
                literal = p.at(pi + 1);
                width = 2;
            }
            if (literal == s.at(si)) {
                pi += width;
                ++si;
                continue;
            }
        }
        if (starP < 0)
            return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < pn && p.at(pi) == QLatin1Char('*'))
        ++pi;
    return pi == pn;
}

} // namespace

bool ValueComparison::isNumber(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Bool || variant::isIntegerType(id) || variant::isFloatingType(id);
}

bool ValueComparison::isIntegral(const QVariant &v)
{
    const int id = v.metaType().id();
    return isNumber(v) && !variant::isFloatingType(id);
}

bool ValueComparison::isCollection(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

bool ValueComparison::isObject(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<KeyValueCoding *>();
}

QVariantList ValueComparison::toList(const QVariant &v)
{
    if (isNil(v))
        return {};
    if (v.metaType().id() == QMetaType::QVariantList)
        return v.toList();
    if (v.metaType().id() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString &s : v.toStringList())
            list.append(s);
        return list;
    }
    return {v};
}

QString ValueComparison::foldString(const QString &s, ComparisonOptions options)
{
    // Without options the string is not even normalized, so a composed é and an e followed by a
    // combining accent stay different; with either option both are decomposed to the same units.
    if (!options)
        return s;
    QString out = s.normalized(QString::NormalizationForm_D);
    if (options & ComparisonOption::DiacriticInsensitive) {
        // Compacts in place: w never runs ahead of r, so no unit is overwritten before it is read.
        // A decomposed é is e and U+0301, and only the e is kept.
        qsizetype w = 0;
        for (qsizetype r = 0; r < out.size(); ++r) {
            const QChar c = out.at(r);
            const auto cat = c.category();
            if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing)
                continue;
            out[w++] = c;
        }
        out.truncate(w);
    }
    if (options & ComparisonOption::CaseInsensitive)
        out = out.toCaseFolded();
    return out;
}

bool ValueComparison::like(const QString &string, const QString &pattern, ComparisonOptions options)
{
    if (!options)
        return globMatch(string, pattern);
    return globMatch(foldString(string, options), foldString(pattern, options));
}

bool ValueComparison::stringTest(StringTest test, const QString &string, const QString &pattern,
                                 ComparisonOptions options)
{
    switch (test) {
    case StringTest::Contains:
        return foldString(string, options).contains(foldString(pattern, options));
    case StringTest::BeginsWith:
        return foldString(string, options).startsWith(foldString(pattern, options));
    case StringTest::EndsWith:
        return foldString(string, options).endsWith(foldString(pattern, options));
    case StringTest::Like:
        return like(string, pattern, options);
    case StringTest::Matches:
        return matches(string, matchesExpression(pattern, options), options);
    }
    return false;
}

QRegularExpression ValueComparison::matchesExpression(const QString &pattern, ComparisonOptions options)
{
    const QString p = (options & ComparisonOption::DiacriticInsensitive)
                          ? foldString(pattern, ComparisonOption::DiacriticInsensitive)
                          : pattern;
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    // Case is left to the flag because folding the pattern would also lower its escapes: \D, a
    // non-digit, would turn into \d, a digit.
    if (options & ComparisonOption::CaseInsensitive)
        flags |= QRegularExpression::CaseInsensitiveOption;
    // Anchoring wraps the whole pattern, so "cat|dog" accepts "cat" but not "catdog", which an
    // unanchored search would.
    return QRegularExpression(QRegularExpression::anchoredPattern(p), flags);
}

// The expression must come from matchesExpression with the same options: [d] strips only the
// string here and relies on the pattern having been stripped there.
bool ValueComparison::matches(const QString &string, const QRegularExpression &expression,
                              ComparisonOptions options)
{
    if (!expression.isValid())
        return false;
    const QString subject = (options & ComparisonOption::DiacriticInsensitive)
                                ? foldString(string, ComparisonOption::DiacriticInsensitive)
                                : string;
    return expression.match(subject).hasMatch();
}

bool ValueComparison::equal(const QVariant &a, const QVariant &b, ComparisonOptions options)
{
    const bool aNil = isNil(a), bNil = isNil(b);
    if (aNil || bNil)
        return aNil && bNil;
    if (isNumber(a) && isNumber(b)) {
        // Integers are compared as 64-bit values because doubles would make 9007199254740993 and
        // 9007199254740992 equal. A mixed pair such as 1 and 1.0 goes through double.
        if (isIntegral(a) && isIntegral(b))
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (isString(a) && isString(b)) {
        if (!options)
            return a.toString() == b.toString();
        return foldString(a.toString(), options) == foldString(b.toString(), options);
    }
    if (isDate(a) && isDate(b))
        return a.toDateTime() == b.toDateTime();
    if (isObject(a) && isObject(b))
        return objectFromVariant(a) == objectFromVariant(b);
    if (isCollection(a) && isCollection(b)) {
        const QVariantList la = toList(a), lb = toList(b);
        if (la.size() != lb.size())
            return false;
        for (const QVariant &x : la) {
            bool found = false;
            for (const QVariant &y : lb) {
                if (equal(x, y, options)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }
    // Kinds without a rule above, such as byte arrays, are left to QVariant's own equality, and
    // only within one type; the string "1" and the number 1 are therefore unequal.
    if (a.metaType() == b.metaType())
        return a == b;
    return false;
}

std::optional<int> ValueComparison::compare(const QVariant &a, const QVariant &b, ComparisonOptions options)
{
    if (isNil(a) || isNil(b))
        return std::nullopt;
    if (isNumber(a) && isNumber(b)) {
        if (isIntegral(a) && isIntegral(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        // NaN is the only value unequal to itself. It has no order, so nothing is returned rather
        // than 0, which would claim a tie.
        if (x != x || y != y)
            return std::nullopt;
        return compareDoubles(x, y);
    }
    if (isString(a) && isString(b)) {
        const int c = options ? foldString(a.toString(), options).compare(foldString(b.toString(), options))
                              : a.toString().compare(b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (isDate(a) && isDate(b))
        return sign(b.toDateTime().msecsTo(a.toDateTime()));
    if (a.metaType().id() == QMetaType::QByteArray && b.metaType().id() == QMetaType::QByteArray) {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (isObject(a) && isObject(b) && objectFromVariant(a) == objectFromVariant(b))
        return 0;
    return std::nullopt;
}

} // namespace lk
