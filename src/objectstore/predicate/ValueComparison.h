#pragma once

#include <QFlags>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <optional>

namespace lk {

// Options of a string comparison: [c] ignores letter case, [d] ignores
// diacritics. Both work by folding the two strings the same way (see
// ValueComparison::foldString) before they are compared.
enum class ComparisonOption
{
    CaseInsensitive = 0x1,
    DiacriticInsensitive = 0x2
};
Q_DECLARE_FLAGS(ComparisonOptions, ComparisonOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ComparisonOptions)

// How predicates and sort descriptors compare loose values:
// - nil (an invalid or null variant) equals only nil and has no order;
// - numbers compare by value whatever their type, and a boolean is 0 or 1;
// - strings compare by code units, after folding when options are given;
// - dates compare by time, objects (KeyValueCoding pointers) by identity;
// - collections (QVariantList) are equal when they hold equal members,
//   in any order;
// - values of unrelated kinds are unequal and unordered.
class ValueComparison
{
public:
    static bool isNil(const QVariant &v) { return !v.isValid() || v.isNull(); }
    static bool isNumber(const QVariant &v);
    static bool isIntegral(const QVariant &v);
    static bool isString(const QVariant &v) { return v.metaType().id() == QMetaType::QString; }
    static bool isDate(const QVariant &v) { return v.metaType().id() == QMetaType::QDateTime; }
    static bool isCollection(const QVariant &v);
    static bool isObject(const QVariant &v);

    // The members of a collection; a single value as a one-member list and
    // nil as an empty one.
    static QVariantList toList(const QVariant &v);

    static bool equal(const QVariant &a, const QVariant &b, ComparisonOptions options = {});
    // <0, 0 or >0 when the values have an order; nothing otherwise.
    static std::optional<int> compare(const QVariant &a, const QVariant &b, ComparisonOptions options = {});

    // Unicode folding for insensitive comparison: canonical decomposition,
    // then without combining marks ([d]) and case-folded ([c]).
    static QString foldString(const QString &s, ComparisonOptions options);

    // LIKE: `*` matches any run of characters, `?` one character, and a
    // backslash makes the next character literal. The whole string must match.
    static bool like(const QString &string, const QString &pattern, ComparisonOptions options = {});

    // The string operators, the same in memory and in SQL functions.
    enum class StringTest
    {
        Contains,
        BeginsWith,
        EndsWith,
        Like,
        Matches
    };
    static bool stringTest(StringTest test, const QString &string, const QString &pattern,
                           ComparisonOptions options = {});
    // MATCHES: the pattern must match the whole string; [c] ignores case, [d]
    // strips diacritics from pattern and string. An invalid pattern matches nothing.
    static QRegularExpression matchesExpression(const QString &pattern, ComparisonOptions options);
    static bool matches(const QString &string, const QRegularExpression &expression,
                        ComparisonOptions options);
};

} // namespace lk
