/*
 * Builds, evaluates, prints and compares the operand nodes of predicates. Constants pass through
 * one normalising step when they are made, and values bound to variables pass through the same
 * step at evaluation, so both reach a comparison in the same form. Evaluation walks the tree with
 * the object and the context, and relative dates become real dates only there. Formatting and
 * equality work on the unresolved tree, so neither depends on the clock. Substitution shares the
 * nodes it leaves alone, and an aggregate whose members have all become constants collapses into a
 * single constant list.
 */
#include "objectstore/predicate/Expression.h"

#include "foundation/Error.h"
#include "foundation/VariantTypes.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/predicate/LKRelativeDate.h"
#include "objectstore/predicate/ValueComparison.h"

#include <QByteArray>
#include <QSet>

namespace lk {

namespace {

bool isRelativeDate(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<LKRelativeDate>();
}

// Lists are searched to any depth, so a date inside {1, {2, relativeDate(...)}} is found. Only
// QVariantList is opened, because a QStringList can hold nothing but strings.
bool holdsRelativeDates(const QVariant &v)
{
    if (isRelativeDate(v))
        return true;
    if (v.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &m : v.toList())
            if (holdsRelativeDates(m))
                return true;
    }
    return false;
}

// Relative dates resolved at the evaluation's moment; without one there is
// nothing to measure from, and guessing the system's time would let two
// readers of one library disagree.
QVariant resolvedAt(const QVariant &value, const QDateTime &now)
{
    if (!now.isValid() && holdsRelativeDates(value))
        throw InvalidArgumentException(
            QStringLiteral("A relative date was evaluated without the moment it is measured from"));
    return Expression::resolveRelativeDates(value, now);
}

// Escapes a string so that quotes, line breaks and percent signs inside it cannot end or alter the
// literal. For example, 5" and 10% comes out as "5\" and 10%%", with the outer quotes included.
QString quoted(const QString &s)
{
    QString out;
    // The two extra places are for the surrounding quotes; each escape makes the text longer than
    // this first estimate.
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '%':
            // The text form is itself a format string: a lone % is doubled.
            out += QLatin1String("%%");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString formatDouble(double d)
{
    // The shortest form that still reads back as the same double is used, so 0.1 prints as 0.1 and
    // not with a tail of rounding digits.
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Keeps a whole double distinguishable from an integer: 3.0 first prints as 3 and gets .0
    // added. An exponent already marks a double, as in 1e+20, and the test for n leaves inf and
    // nan untouched.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
        s += QLatin1String(".0");
    return s;
}

// Without the # a key called "in" or "any" would read as a word of the language. The test ignores
// case, but the key keeps its own spelling after the mark.
QString formatKey(const QString &component)
{
    return Expression::isReservedWord(component) ? QLatin1Char('#') + component : component;
}

} // namespace

ExpressionPtr Expression::forConstant(const QVariant &value)
{
    auto e = std::shared_ptr<Expression>(new Expression(Kind::Constant));
    e->m_constant = normalizedConstant(value);
    // Computed once from the normalised value. Since the node never changes afterwards, evaluate()
    // can return ordinary constants without searching their lists each time.
    e->m_constantHasRelativeDates = holdsRelativeDates(e->m_constant);
    return e;
}

ExpressionPtr Expression::forEvaluatedObject()
{
    return std::shared_ptr<Expression>(new Expression(Kind::EvaluatedObject));
}

ExpressionPtr Expression::forKeyPath(const QString &path)
{
    auto e = std::shared_ptr<Expression>(new Expression(Kind::KeyPath));
    e->m_keyPath = KeyPath(path);
    return e;
}

ExpressionPtr Expression::forVariable(const QString &name)
{
    auto e = std::shared_ptr<Expression>(new Expression(Kind::Variable));
    e->m_name = name;
    return e;
}

// Members must not be null, as each is dereferenced. An empty list counts as all constant and
// gives an empty constant list, not an Aggregate node.
ExpressionPtr Expression::forAggregate(const QList<ExpressionPtr> &members)
{
    bool allConstant = true;
    for (const ExpressionPtr &m : members)
        allConstant = allConstant && m->kind() == Kind::Constant;
    if (allConstant) {
        QVariantList values;
        for (const ExpressionPtr &m : members)
            values.append(m->constantValue());
        // Going through forConstant() also sets the relative date flag for the whole list. Nested
        // aggregates of constants were folded when they were made, so {1, {2, 3}} ends as one
        // constant holding a list within a list.
        return forConstant(values);
    }
    auto e = std::shared_ptr<Expression>(new Expression(Kind::Aggregate));
    e->m_members = members;
    return e;
}

QVariant Expression::normalizedConstant(const QVariant &value)
{
    // Everything that counts as nil becomes an invalid QVariant, so later code meets a single form
    // of nil whatever type the null value had.
    if (ValueComparison::isNil(value))
        return {};
    const int id = value.metaType().id();
    if (variant::isIntegerType(id))
        return qlonglong(value.toLongLong());
    if (variant::isFloatingType(id))
        return value.toDouble();
    switch (id) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QDateTime:
        // The moment stays the same; only its representation moves to UTC, whatever zone the
        // caller's value was in.
        return value.toDateTime().toUTC();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        // Members are normalised one by one, so a list of int 1 and float 2.5 becomes qlonglong 1
        // and double 2.5. Nil members keep their place as invalid values.
        for (const QVariant &m : ValueComparison::toList(value))
            out.append(normalizedConstant(m));
        return out;
    }
    default:
        return value;
    }
}

// Decides whether two constants are the same node content, which is stricter than the equality a
// predicate tests. After nil is settled the types must match, so qlonglong 1 and double 1.0 differ
// although they are numerically equal.
bool Expression::sameConstant(const QVariant &a, const QVariant &b)
{
    const bool aNil = ValueComparison::isNil(a), bNil = ValueComparison::isNil(b);
    if (aNil || bNil)
        return aNil && bNil;
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        // Order counts: {1, 2} and {2, 1} are different constants. The sizes were checked first,
        // so the index is valid in both lists.
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameConstant(la.at(i), lb.at(i)))
                return false;
        return true;
    }
    case QMetaType::QDateTime:
        return a.toDateTime() == b.toDateTime();
    default:
        break;
    }
    if (isRelativeDate(a))
        return a.value<LKRelativeDate>() == b.value<LKRelativeDate>();
    // Objects are the same only when both variants point to the same instance; their attribute
    // values are not looked at.
    if (ValueComparison::isObject(a))
        return objectFromVariant(a) == objectFromVariant(b);
    return a == b;
}

// Values without relative dates come back as they are, and lists are rebuilt member by member.
// Whether `now` is valid is not checked here; evaluate() does that through resolvedAt() before
// calling.
QVariant Expression::resolveRelativeDates(const QVariant &value, const QDateTime &now)
{
    if (isRelativeDate(value))
        return value.value<LKRelativeDate>().evaluateRelativeDateRelativeToDate(now);
    if (value.metaType().id() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant &m : value.toList())
            out.append(resolveRelativeDates(m, now));
        return out;
    }
    return value;
}

QVariant Expression::evaluate(const QVariant &object, const EvaluationContext &context) const
{
    switch (m_kind) {
    case Kind::Constant:
        return m_constantHasRelativeDates ? resolvedAt(m_constant, context.now) : m_constant;
    case Kind::EvaluatedObject:
        return object;
    case Kind::KeyPath:
        return m_keyPath.valueFor(object);
    case Kind::Variable: {
        const auto it = context.variables.constFind(m_name);
        // A name that is missing raises, while a name bound to a null value is found and evaluates
        // to nil. Looking up with value() would blur the two.
        if (it == context.variables.constEnd())
            throw InvalidArgumentException(QStringLiteral("No value for the variable $%1").arg(m_name));
        // The bound value gets the same treatment as a literal, so $N bound to int 5 gives
        // qlonglong 5. No flag is cached for it, so it is searched for relative dates on each
        // evaluation.
        return resolvedAt(normalizedConstant(*it), context.now);
    }
    case Kind::Aggregate: {
        // Nil results stay in the list, and a member that yields a list stays nested, so the
        // result has exactly one entry for each member.
        QVariantList out;
        for (const ExpressionPtr &m : m_members)
            out.append(m->evaluate(object, context));
        return out;
    }
    }
    return {};
}

bool Expression::isReservedWord(const QString &word)
{
    // The set is built on the first call and then reused. Its words are in capitals, which is why
    // the argument is converted before the lookup and "between" matches as well as "BETWEEN".
    static const QSet<QString> words{QStringLiteral("AND"),           QStringLiteral("OR"),
                                     QStringLiteral("NOT"),           QStringLiteral("ANY"),
                                     QStringLiteral("ALL"),           QStringLiteral("NONE"),
                                     QStringLiteral("SOME"),          QStringLiteral("IN"),
                                     QStringLiteral("LIKE"),          QStringLiteral("MATCHES"),
                                     QStringLiteral("CONTAINS"),      QStringLiteral("BEGINSWITH"),
                                     QStringLiteral("ENDSWITH"),      QStringLiteral("BETWEEN"),
                                     QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"),
                                     QStringLiteral("YES"),           QStringLiteral("NO"),
                                     QStringLiteral("TRUE"),          QStringLiteral("FALSE"),
                                     QStringLiteral("NIL"),           QStringLiteral("NULL"),
                                     QStringLiteral("SELF")};
    return words.contains(word.toUpper());
}

// Nil, relative dates and objects are sorted out before the switch on type ids, which has no case
// for them. Lists call back into this function, so a list of 1, 2.0 and "a" prints as {1, 2.0,
// "a"}.
QString Expression::formatConstant(const QVariant &value)
{
    if (ValueComparison::isNil(value))
        return QStringLiteral("nil");
    if (isRelativeDate(value)) {
        const LKRelativeDate r = value.value<LKRelativeDate>();
        return QStringLiteral("relativeDate(%1, %2)")
            .arg(formatDouble(r.timeIntervalSinceNow()))
            .arg(r.dateUnits());
    }
    // The address in hexadecimal tells objects apart only while they live in this process.
    if (ValueComparison::isObject(value))
        return QStringLiteral("<object 0x%1>").arg(quintptr(objectFromVariant(value)), 0, 16);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::Double:
    case QMetaType::Float:
        return formatDouble(value.toDouble());
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QDateTime:
        // Converted again because this function is public and may be given a date that was never
        // normalised. Milliseconds are printed so that they are not lost in the text.
        return QStringLiteral("date(\"%1\")").arg(value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QByteArray:
        return QStringLiteral("data(\"%1\")").arg(QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant &m : ValueComparison::toList(value))
            parts.append(formatConstant(m));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    default:
        break;
    }
    // Floating types were handled above, so the conversion to a whole number drops no fraction.
    if (ValueComparison::isNumber(value))
        return QString::number(value.toLongLong());
    return quoted(value.toString());
}

QString Expression::format() const
{
    switch (m_kind) {
    case Kind::Constant:
        return formatConstant(m_constant);
    case Kind::EvaluatedObject:
        return QStringLiteral("SELF");
    case Kind::KeyPath: {
        QStringList parts;
        // Each component is marked separately, so order.in prints as order.#in, with the # only
        // where it is needed.
        for (const QString &c : m_keyPath.components())
            parts.append(formatKey(c));
        return parts.join(QLatin1Char('.'));
    }
    case Kind::Variable:
        return QLatin1Char('$') + m_name;
    case Kind::Aggregate: {
        QStringList parts;
        for (const ExpressionPtr &m : m_members)
            parts.append(m->format());
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

bool Expression::hasVariables() const
{
    if (m_kind == Kind::Variable)
        return true;
    // Kinds other than Aggregate have no members, so for them the loop does nothing and the answer
    // is false.
    for (const ExpressionPtr &m : m_members)
        if (m->hasVariables())
            return true;
    return false;
}

// Returns this same node when there is nothing to replace. That needs a shared_ptr to own the node
// already, which the private constructor and the factories ensure.
ExpressionPtr Expression::substitutingVariables(const QVariantMap &variables) const
{
    if (m_kind == Kind::Variable) {
        const auto it = variables.constFind(m_name);
        if (it != variables.constEnd())
            return forConstant(*it);
    } else if (m_kind == Kind::Aggregate && hasVariables()) {
        QList<ExpressionPtr> members;
        for (const ExpressionPtr &m : m_members)
            members.append(m->substitutingVariables(variables));
        // Rebuilding through the factory lets the result fold: {$A, 2} with A bound to 1 becomes
        // the constant list {1, 2}. With A unbound it stays an Aggregate.
        return forAggregate(members);
    }
    return shared_from_this();
}

// Compares structure, not results: a variable never equals a constant, whatever it may be bound
// to. Aggregates must match member by member in the same order.
bool operator==(const Expression &a, const Expression &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Expression::Kind::Constant:
        return Expression::sameConstant(a.m_constant, b.m_constant);
    case Expression::Kind::EvaluatedObject:
        return true;
    case Expression::Kind::KeyPath:
        return a.m_keyPath == b.m_keyPath;
    case Expression::Kind::Variable:
        return a.m_name == b.m_name;
    case Expression::Kind::Aggregate:
        if (a.m_members.size() != b.m_members.size())
            return false;
        for (qsizetype i = 0; i < a.m_members.size(); ++i)
            if (*a.m_members.at(i) != *b.m_members.at(i))
                return false;
        return true;
    }
    return false;
}

} // namespace lk
