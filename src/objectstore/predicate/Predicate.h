#pragma once

#include "foundation/Error.h"
#include "objectstore/predicate/Expression.h"
#include "objectstore/predicate/ValueComparison.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace lk {

class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// A condition on an object: a comparison of two expressions, a compound of
// other predicates (AND, OR, NOT), or a constant truth. Immutable and
// shared; build it from a format string with parse() or in code with the
// factories (the predicate editor does the latter).
//
// Format strings, as parse() reads them:
//   comparisons      = == != <> < <= =< > >= =>
//   string operators CONTAINS BEGINSWITH ENDSWITH LIKE MATCHES, each with an
//                    optional [c], [d] or [cd] right after it
//                    (LIKE: * any run, ? one character, \ makes the next
//                    literal; MATCHES: a regular expression over the whole
//                    string)
//   IN, BETWEEN      x IN {1, 2}, x IN $LIST, x BETWEEN {1, 5}
//   modifiers        ANY / SOME, ALL, NONE (NONE x is read as NOT ANY x)
//   compounds        AND &&, OR ||, NOT !, parentheses; TRUEPREDICATE, FALSEPREDICATE
//   literals         'text' or "text" (\" \' \\ \n \t \r escapes), 12, -3.5, 0x1F,
//                    YES NO TRUE FALSE, NIL NULL, {a, b}, SELF, SELF.key
//   key paths        a.b.c with @count @sum @min @max @avg @distinctUnionOfSets;
//                    '#' before a reserved word makes it a key (#in)
//   arguments        %@ (any value; a string stays a string), %K (a key path),
//                    %d %i %ld %lld %u %lu (integers), %f %lf %g (doubles),
//                    %% (a literal %); inside quotes no argument is taken
//   variables        $NAME, given at evaluation or by substitution
//   dates            date("2024-05-01T10:00:00.000Z")
//   relative dates   relativeDate(<seconds from now>, <units>)
//   binary data      data("<base64>")
// Keywords are case-insensitive. The text form (predicateFormat) uses the
// same language, so parse(p->predicateFormat()) gives back an equal
// predicate (constants that are objects excepted: they print but do not parse).
class Predicate : public std::enable_shared_from_this<Predicate>
{
public:
    enum class Kind
    {
        True,
        False,
        And,
        Or,
        Not,
        Comparison
    };
    enum class Operator
    {
        LessThan,
        LessThanOrEqualTo,
        GreaterThan,
        GreaterThanOrEqualTo,
        EqualTo,
        NotEqualTo,
        Matches,
        Like,
        BeginsWith,
        EndsWith,
        In,
        Contains,
        Between
    };
    enum class Modifier
    {
        Direct,
        Any,
        All
    };

    // Parse errors carry this domain, PredicateSyntaxError, and the 0-based
    // character position of the fault in the user info under PositionKey.
    // Sort orders that cannot be read carry SortOrderSyntaxError.
    static const QString ErrorDomain; // "LKPredicateErrorDomain"
    static const QString PositionKey; // "LKPredicateErrorPosition"
    enum ErrorCode
    {
        PredicateSyntaxError = 1,
        SortOrderSyntaxError = 2,
    };

    // Null with `error` set when the format cannot be read.
    static PredicatePtr parse(const QString &format, const QVariantList &args = {}, Error *error = nullptr);
    // For formats written in the program: raises InvalidArgumentException
    // when the format cannot be read.
    static PredicatePtr withFormat(const QString &format, const QVariantList &args = {});

    static PredicatePtr truePredicate();
    static PredicatePtr falsePredicate();
    static PredicatePtr andPredicate(const QList<PredicatePtr> &subpredicates);
    static PredicatePtr orPredicate(const QList<PredicatePtr> &subpredicates);
    static PredicatePtr notPredicate(const PredicatePtr &subpredicate);
    static PredicatePtr comparison(const ExpressionPtr &left, Operator op, const ExpressionPtr &right,
                                   Modifier modifier = Modifier::Direct, ComparisonOptions options = {});

    Kind kind() const { return m_kind; }
    bool isCompound() const { return m_kind == Kind::And || m_kind == Kind::Or || m_kind == Kind::Not; }
    const QList<PredicatePtr> &subpredicates() const { return m_subpredicates; }
    const ExpressionPtr &leftExpression() const { return m_left; }
    const ExpressionPtr &rightExpression() const { return m_right; }
    Operator operatorType() const { return m_operator; }
    Modifier modifier() const { return m_modifier; }
    ComparisonOptions options() const { return m_options; }

    // Whether `object` (a KeyValueCoding object variant, a map or any
    // value) satisfies the predicate. A $VARIABLE missing from `variables`
    // raises InvalidArgumentException, and so does a relative date unless
    // `context.now` gives the moment it is measured from (the first form
    // gives none: use it for predicates without relative dates).
    bool evaluate(const QVariant &object, const QVariantMap &variables = {}) const;
    bool evaluate(const QVariant &object, const EvaluationContext &context) const;

    // A copy with the variables named in `variables` replaced by constants.
    PredicatePtr predicateWithSubstitutionVariables(const QVariantMap &variables) const;
    bool hasVariables() const;

    QString predicateFormat() const;

    friend bool operator==(const Predicate &a, const Predicate &b);
    friend bool operator!=(const Predicate &a, const Predicate &b) { return !(a == b); }

    static QString operatorName(Operator op);

private:
    explicit Predicate(Kind kind) : m_kind(kind) {}
    static PredicatePtr compound(Kind kind, const QList<PredicatePtr> &subpredicates);

    bool evaluateIn(const QVariant &object, const EvaluationContext &context) const;
    bool compareOne(const QVariant &left, const QVariant &right) const;
    bool matchesRegex(const QString &string, const QVariant &pattern) const;

    Kind m_kind;
    QList<PredicatePtr> m_subpredicates;
    ExpressionPtr m_left;
    ExpressionPtr m_right;
    Operator m_operator = Operator::EqualTo;
    Modifier m_modifier = Modifier::Direct;
    ComparisonOptions m_options;
    // MATCHES against a constant pattern compiles it once.
    QRegularExpression m_regex;
    // IN against a constant list of objects only (the usual "SELF IN %@"
    // over a selection) looks members up by identity instead of walking the
    // list for every object tested.
    std::shared_ptr<const QSet<const void *>> m_objectMembers;
};

} // namespace lk
