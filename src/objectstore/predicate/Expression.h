#pragma once

#include "objectstore/predicate/KeyPath.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace lk {

// What an evaluation reads besides the object: the values of $VARIABLES
// and the moment relative dates are measured from. `now` comes from the
// caller's clock (a context reads its environment's once per fetch); there
// is no fallback on the system's time, so a relative date evaluated without
// a `now` raises InvalidArgumentException instead of reading the wall clock.
struct EvaluationContext
{
    QVariantMap variables;
    QDateTime now;
};

class Expression;
using ExpressionPtr = std::shared_ptr<const Expression>;

// One side of a comparison: a constant, the evaluated object itself (SELF),
// a key path, a variable ($NAME) or an aggregate ({a, b, ...}). Immutable;
// build with the factories and share freely.
//
// Constants are normalised when made: every integer type becomes qlonglong,
// float becomes double, a QStringList becomes a QVariantList, and an
// aggregate of constants becomes one constant list. Relative dates
// (LKRelativeDate) stay themselves in the tree and turn into a date only
// when evaluated.
class Expression : public std::enable_shared_from_this<Expression>
{
public:
    enum class Kind
    {
        Constant,
        EvaluatedObject,
        KeyPath,
        Variable,
        Aggregate
    };

    static ExpressionPtr forConstant(const QVariant &value);
    static ExpressionPtr forEvaluatedObject();
    static ExpressionPtr forKeyPath(const QString &path);
    static ExpressionPtr forVariable(const QString &name);
    static ExpressionPtr forAggregate(const QList<ExpressionPtr> &members);

    Kind kind() const { return m_kind; }
    const QVariant &constantValue() const { return m_constant; }
    const KeyPath &keyPath() const { return m_keyPath; }
    const QString &variable() const { return m_name; }
    const QList<ExpressionPtr> &members() const { return m_members; }
    // Whether the constant is, or is a list holding, a relative date.
    bool constantHoldsRelativeDates() const { return m_constantHasRelativeDates; }

    // A variable without a value, or a relative date met while `context.now`
    // is invalid, raises InvalidArgumentException.
    QVariant evaluate(const QVariant &object, const EvaluationContext &context) const;

    // The text form, as the predicate parser reads it back.
    QString format() const;

    // This expression with the variables that `variables` names replaced by
    // constants; others are left as they are.
    ExpressionPtr substitutingVariables(const QVariantMap &variables) const;
    bool hasVariables() const;

    // Words of the predicate language; a key named like one is written
    // with a leading '#'.
    static bool isReservedWord(const QString &word);
    static QString formatConstant(const QVariant &value);
    static QVariant normalizedConstant(const QVariant &value);
    static bool sameConstant(const QVariant &a, const QVariant &b);
    // A relative date (or a list holding some) as the dates they stand for at `now`.
    static QVariant resolveRelativeDates(const QVariant &value, const QDateTime &now);

    friend bool operator==(const Expression &a, const Expression &b);
    friend bool operator!=(const Expression &a, const Expression &b) { return !(a == b); }

private:
    explicit Expression(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QVariant m_constant;
    KeyPath m_keyPath;
    QString m_name;
    QList<ExpressionPtr> m_members;
    bool m_constantHasRelativeDates = false;
};

} // namespace lk
