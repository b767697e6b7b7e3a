/*
 * Builds trees of conditions, tests values against them and writes them back as text. Nodes come
 * from the factories; parse() hands text to PredicateParser, which calls the same factories.
 * evaluateIn() walks the compounds down to a comparison, evaluates its two expressions, applies
 * the modifier and leaves each pair of values to compareOne(). A factory fills a node in before
 * returning it as a pointer to const, so subtrees can be shared. The regex and the object set are
 * derived in comparison() for compareOne() to use.
 */
#include "objectstore/predicate/Predicate.h"

#include "objectstore/KeyValueCoding.h"

#include "objectstore/predicate/PredicateParser.h"

namespace lk {

const QString Predicate::ErrorDomain = QStringLiteral("LKPredicateErrorDomain");
const QString Predicate::PositionKey = QStringLiteral("LKPredicateErrorPosition");

namespace {

// CONTAINS and IN also work on strings but are left out: they accept collections too, so
// compareOne() settles them before this test.
bool isStringOperator(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::Matches:
    case Predicate::Operator::Like:
    case Predicate::Operator::BeginsWith:
    case Predicate::Operator::EndsWith:
        return true;
    default:
        return false;
    }
}

} // namespace

PredicatePtr Predicate::parse(const QString &format, const QVariantList &args, Error *error)
{
    return PredicateParser(format, args).parse(error);
}

PredicatePtr Predicate::withFormat(const QString &format, const QVariantList &args)
{
    Error error;
    PredicatePtr p = parse(format, args, &error);
    if (!p)
        throw InvalidArgumentException(error.localizedDescription());
    return p;
}

PredicatePtr Predicate::truePredicate()
{
    static const PredicatePtr p(new Predicate(Kind::True));
    return p;
}

PredicatePtr Predicate::falsePredicate()
{
    static const PredicatePtr p(new Predicate(Kind::False));
    return p;
}

PredicatePtr Predicate::compound(Kind kind, const QList<PredicatePtr> &subpredicates)
{
    // Takes the list as it is, without the collapsing that andPredicate() and orPredicate() do.
    // The caller must give as many members as the kind needs: Not reads first(), which an empty
    // list does not have.
    auto p = std::shared_ptr<Predicate>(new Predicate(kind));
    p->m_subpredicates = subpredicates;
    return p;
}

PredicatePtr Predicate::andPredicate(const QList<PredicatePtr> &subpredicates)
{
    // One member is that member and none is true, as the text form reads them back.
    if (subpredicates.isEmpty())
        return truePredicate();
    if (subpredicates.size() == 1)
        return subpredicates.first();
    return compound(Kind::And, subpredicates);
}

PredicatePtr Predicate::orPredicate(const QList<PredicatePtr> &subpredicates)
{
    if (subpredicates.isEmpty())
        return falsePredicate();
    if (subpredicates.size() == 1)
        return subpredicates.first();
    return compound(Kind::Or, subpredicates);
}

PredicatePtr Predicate::notPredicate(const PredicatePtr &subpredicate)
{
    return compound(Kind::Not, {subpredicate});
}

PredicatePtr Predicate::comparison(const ExpressionPtr &left, Operator op, const ExpressionPtr &right,
                                   Modifier modifier, ComparisonOptions options)
{
    auto p = std::shared_ptr<Predicate>(new Predicate(Kind::Comparison));
    p->m_left = left;
    p->m_right = right;
    p->m_operator = op;
    p->m_modifier = modifier;
    p->m_options = options;
    // Only a constant string can be compiled ahead. With another constant m_regex stays empty, and
    // compareOne() turns the pair down before reaching it because the right side is not a string.
    // A variable or key path is compiled later, in matchesRegex().
    if (op == Operator::Matches && right->kind() == Expression::Kind::Constant &&
        ValueComparison::isString(right->constantValue())) {
        p->m_regex = ValueComparison::matchesExpression(right->constantValue().toString(), options);
    }
    if (op == Operator::In && right->kind() == Expression::Kind::Constant &&
        ValueComparison::isCollection(right->constantValue())) {
        const QVariantList members = ValueComparison::toList(right->constantValue());
        auto set = std::make_shared<QSet<const void *>>();
        set->reserve(members.size());
        for (const QVariant &member : members) {
            // A single plain value or nil drops the whole set, since a lookup by address would
            // miss values that are equal without being the same object. Such a mixed list is
            // walked member by member in compareOne().
            if (!ValueComparison::isObject(member) || ValueComparison::isNil(member)) {
                set.reset();
                break;
            }
            set->insert(objectFromVariant(member));
        }
        // An empty list leaves m_objectMembers null; the ordinary walk then finds no match and IN
        // is false.
        if (set && !set->isEmpty())
            p->m_objectMembers = std::move(set);
    }
    return p;
}

bool Predicate::evaluate(const QVariant &object, const QVariantMap &variables) const
{
    return evaluateIn(object, EvaluationContext{variables, QDateTime()});
}

bool Predicate::evaluate(const QVariant &object, const EvaluationContext &context) const
{
    return evaluateIn(object, context);
}

bool Predicate::evaluateIn(const QVariant &object, const EvaluationContext &context) const
{
    // AND and OR stop at the first member that decides, so a missing variable in a later one goes
    // unnoticed: in `a == 1 OR b == $X` with a = 1, $X is not looked up.
    switch (m_kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const PredicatePtr &p : m_subpredicates)
            if (!p->evaluateIn(object, context))
                return false;
        return true;
    case Kind::Or:
        for (const PredicatePtr &p : m_subpredicates)
            if (p->evaluateIn(object, context))
                return true;
        return false;
    case Kind::Not:
        return !m_subpredicates.first()->evaluateIn(object, context);
    case Kind::Comparison:
        break;
    }
    // Both sides are evaluated once per object, before the modifier is applied. The right side is
    // not repeated for each member, and a missing variable in it raises even when the left
    // collection is empty.
    const QVariant left = m_left->evaluate(object, context);
    const QVariant right = m_right->evaluate(object, context);
    switch (m_modifier) {
    case Modifier::Direct:
        return compareOne(left, right);
    case Modifier::Any:
        // A single value stands for a collection of one and nil for an empty one, so ANY on a
        // missing value is false even with an operator such as !=.
        if (!ValueComparison::isCollection(left))
            return !ValueComparison::isNil(left) && compareOne(left, right);
        for (const QVariant &member : ValueComparison::toList(left))
            if (compareOne(member, right))
                return true;
        return false;
    case Modifier::All:
        // With no members the loop does not run and ALL is true, where ANY would be false. `ALL
        // scores > 3` holds for {4, 5} and fails for {4, 2} at the second member.
        for (const QVariant &member : ValueComparison::toList(left))
            if (!compareOne(member, right))
                return false;
        return true;
    }
    return false;
}

bool Predicate::matchesRegex(const QString &string, const QVariant &pattern) const
{
    // m_regex was compiled in comparison() with the same m_options. Otherwise the pattern may
    // differ from object to object, so it is compiled on every call, also for each member under
    // ANY or ALL.
    if (m_right->kind() == Expression::Kind::Constant)
        return ValueComparison::matches(string, m_regex, m_options);
    return ValueComparison::matches(string, ValueComparison::matchesExpression(pattern.toString(), m_options),
                                    m_options);
}

bool Predicate::compareOne(const QVariant &left, const QVariant &right) const
{
    using VC = ValueComparison;
    // When compare() gives no order, <, <=, > and >= are all false. NOT (a < b) is therefore not
    // always the same as a >= b.
    switch (m_operator) {
    case Operator::EqualTo:
        return VC::equal(left, right, m_options);
    case Operator::NotEqualTo:
        return !VC::equal(left, right, m_options);
    case Operator::LessThan: {
        const auto c = VC::compare(left, right, m_options);
        return c && *c < 0;
    }
    case Operator::LessThanOrEqualTo: {
        const auto c = VC::compare(left, right, m_options);
        return c && *c <= 0;
    }
    case Operator::GreaterThan: {
        const auto c = VC::compare(left, right, m_options);
        return c && *c > 0;
    }
    case Operator::GreaterThanOrEqualTo: {
        const auto c = VC::compare(left, right, m_options);
        return c && *c >= 0;
    }
    case Operator::Contains:
        if (VC::isCollection(left)) {
            for (const QVariant &member : VC::toList(left))
                if (VC::equal(member, right, m_options))
                    return true;
            return false;
        }
        if (VC::isString(left) && VC::isString(right))
            return VC::stringTest(VC::StringTest::Contains, left.toString(), right.toString(), m_options);
        return false;
    case Operator::In:
        if (m_objectMembers) {
            // Every member is an object, which equals only the same object.
            return VC::isObject(left) && !VC::isNil(left) && m_objectMembers->contains(objectFromVariant(left));
        }
        if (VC::isCollection(right)) {
            for (const QVariant &member : VC::toList(right))
                if (VC::equal(left, member, m_options))
                    return true;
            return false;
        }
        // The sides swap roles against CONTAINS: `"ell" IN "hello"` looks for the left text inside
        // the right one.
        if (VC::isString(left) && VC::isString(right))
            return VC::stringTest(VC::StringTest::Contains, right.toString(), left.toString(), m_options);
        return false;
    case Operator::Between: {
        const QVariantList bounds = VC::toList(right);
        // Both ends belong to the range: with {1, 5}, the value 5 gives high = 0 and passes, while
        // 6 gives high > 0 and fails. Reversed bounds such as {5, 1} match nothing.
        if (!VC::isCollection(right) || bounds.size() != 2)
            return false;
        const auto low = VC::compare(left, bounds.at(0), m_options);
        const auto high = VC::compare(left, bounds.at(1), m_options);
        return low && high && *low >= 0 && *high <= 0;
    }
    default:
        break;
    }
    // toString() would turn a number into text, so both types are tested first: 12 BEGINSWITH "1"
    // is false instead of true.
    if (!isStringOperator(m_operator) || !VC::isString(left) || !VC::isString(right))
        return false;
    switch (m_operator) {
    case Operator::BeginsWith:
        return VC::stringTest(VC::StringTest::BeginsWith, left.toString(), right.toString(), m_options);
    case Operator::EndsWith:
        return VC::stringTest(VC::StringTest::EndsWith, left.toString(), right.toString(), m_options);
    case Operator::Like:
        return VC::stringTest(VC::StringTest::Like, left.toString(), right.toString(), m_options);
    case Operator::Matches:
        return matchesRegex(left.toString(), right);
    default:
        return false;
    }
}

bool Predicate::hasVariables() const
{
    if (m_kind == Kind::Comparison)
        return m_left->hasVariables() || m_right->hasVariables();
    for (const PredicatePtr &p : m_subpredicates)
        if (p->hasVariables())
            return true;
    return false;
}

PredicatePtr Predicate::predicateWithSubstitutionVariables(const QVariantMap &variables) const
{
    // Sharing this node is enough when nothing would change. shared_from_this() needs a shared_ptr
    // owner, which holds because the constructor is private and the factories wrap what they
    // create.
    if (!hasVariables())
        return shared_from_this();
    if (m_kind == Kind::Comparison) {
        // Going back through comparison() derives the regex or the object set anew, so `SELF IN
        // $LIST` gains the lookup by address once $LIST is a constant list of objects.
        return comparison(m_left->substitutingVariables(variables), m_operator,
                          m_right->substitutingVariables(variables), m_modifier, m_options);
    }
    QList<PredicatePtr> subs;
    for (const PredicatePtr &p : m_subpredicates)
        subs.append(p->predicateWithSubstitutionVariables(variables));
    return compound(m_kind, subs);
}

QString Predicate::operatorName(Operator op)
{
    // Each name must be a spelling PredicateParser accepts, or text written here could not be read
    // back.
    switch (op) {
    case Operator::LessThan:
        return QStringLiteral("<");
    case Operator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case Operator::GreaterThan:
        return QStringLiteral(">");
    case Operator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case Operator::EqualTo:
        return QStringLiteral("==");
    case Operator::NotEqualTo:
        return QStringLiteral("!=");
    case Operator::Matches:
        return QStringLiteral("MATCHES");
    case Operator::Like:
        return QStringLiteral("LIKE");
    case Operator::BeginsWith:
        return QStringLiteral("BEGINSWITH");
    case Operator::EndsWith:
        return QStringLiteral("ENDSWITH");
    case Operator::In:
        return QStringLiteral("IN");
    case Operator::Contains:
        return QStringLiteral("CONTAINS");
    case Operator::Between:
        return QStringLiteral("BETWEEN");
    }
    return {};
}

QString Predicate::predicateFormat() const
{
    switch (m_kind) {
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::Not: {
        const PredicatePtr &sub = m_subpredicates.first();
        // NOT binds tighter than AND: without the brackets, NOT (a AND b) would read back as (NOT
        // a) AND b.
        const bool wrap = sub->m_kind == Kind::And || sub->m_kind == Kind::Or;
        return wrap ? QStringLiteral("NOT (%1)").arg(sub->predicateFormat())
                    : QStringLiteral("NOT %1").arg(sub->predicateFormat());
    }
    case Kind::And:
    case Kind::Or: {
        // Nested compounds are always bracketed, so that reading the text
        // back rebuilds the same tree.
        QStringList parts;
        for (const PredicatePtr &p : m_subpredicates) {
            const bool wrap = p->m_kind == Kind::And || p->m_kind == Kind::Or;
            parts.append(wrap ? QLatin1Char('(') + p->predicateFormat() + QLatin1Char(')')
                              : p->predicateFormat());
        }
        return parts.join(m_kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Kind::Comparison:
        break;
    }
    QString out;
    if (m_modifier == Modifier::Any)
        out += QLatin1String("ANY ");
    else if (m_modifier == Modifier::All)
        out += QLatin1String("ALL ");
    out += m_left->format();
    out += QLatin1Char(' ');
    out += operatorName(m_operator);
    // The bracket follows the operator without a space, as in CONTAINS[cd], because the parser
    // takes options only when they touch it.
    if (m_options) {
        out += QLatin1Char('[');
        if (m_options & ComparisonOption::CaseInsensitive)
            out += QLatin1Char('c');
        if (m_options & ComparisonOption::DiacriticInsensitive)
            out += QLatin1Char('d');
        out += QLatin1Char(']');
    }
    out += QLatin1Char(' ');
    out += m_right->format();
    return out;
}

bool operator==(const Predicate &a, const Predicate &b)
{
    if (&a == &b)
        return true;
    if (a.m_kind != b.m_kind)
        return false;
    // The regex and the object set follow from the fields compared here, so they are left out.
    if (a.m_kind == Predicate::Kind::Comparison) {
        return a.m_operator == b.m_operator && a.m_modifier == b.m_modifier && a.m_options == b.m_options &&
               *a.m_left == *b.m_left && *a.m_right == *b.m_right;
    }
    if (a.m_subpredicates.size() != b.m_subpredicates.size())
        return false;
    // Order counts: a AND b is not equal to b AND a.
    for (qsizetype i = 0; i < a.m_subpredicates.size(); ++i)
        if (*a.m_subpredicates.at(i) != *b.m_subpredicates.at(i))
            return false;
    return true;
}

} // namespace lk
