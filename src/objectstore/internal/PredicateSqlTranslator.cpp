#include "objectstore/internal/PredicateSqlTranslator.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/RelationshipDescription.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/internal/FetchPlan.h"
#include "objectstore/internal/PredicateSqlFunctions.h"
#include "objectstore/predicate/Predicate.h"

#include <optional>

namespace lk {

namespace {

using Op = Predicate::Operator;
using VC = ValueComparison;

enum class ValueClass
{
    Numeric,
    String,
    Date,
    Object
};

// A value in SQL: an expression, the kind of values it holds, and what
// constants compared with it are converted by.
struct Value
{
    QString sql;
    ValueClass kind = ValueClass::Numeric;
    const AttributeDescription *attribute = nullptr;
    const EntityDescription *objectRoot = nullptr; // for objects: the hierarchy of the rows
    // A column of the row itself, cheap to name twice and usable with an
    // index.
    bool column = false;
};

struct Scope
{
    const EntityDescription *entity;
    QString alias;
};

// A key path resolved against the model: relationships to follow, then an
// attribute or nothing (the value is the object reached).
struct Path
{
    QList<const RelationshipDescription *> steps;
    const AttributeDescription *attribute = nullptr;
    bool hasToMany = false;
};

// One relationship step in SQL: tables to add and how they tie to the row before.
struct Link
{
    QString from;
    QString where; // the join to the outer row, and the kind of entity
    QString alias;
    // `where` in parts: `inner` (a column of `from`) equals `outer` (a
    // column of the outer row), and `filter` (may be empty) holds.
    QString inner;
    QString outer;
    QString filter;
};

std::optional<ValueClass> classOf(const AttributeDescription *a)
{
    switch (a->type()) {
    case AttributeType::String:
        return ValueClass::String;
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Bool:
        return ValueClass::Numeric;
    case AttributeType::Date:
        return ValueClass::Date;
    default:
        return std::nullopt;
    }
}

bool fits(ValueClass kind, const QVariant &c)
{
    switch (kind) {
    case ValueClass::Numeric:
        return VC::isNumber(c);
    case ValueClass::String:
        return VC::isString(c);
    case ValueClass::Date:
        return VC::isDate(c);
    case ValueClass::Object:
        return VC::isObject(c);
    }
    return false;
}

Op mirrored(Op op)
{
    switch (op) {
    case Op::LessThan:
        return Op::GreaterThan;
    case Op::LessThanOrEqualTo:
        return Op::GreaterThanOrEqualTo;
    case Op::GreaterThan:
        return Op::LessThan;
    case Op::GreaterThanOrEqualTo:
        return Op::LessThanOrEqualTo;
    case Op::In:
        return Op::Contains;
    case Op::Contains:
        return Op::In;
    default:
        return op;
    }
}

class Builder
{
public:
    Builder(const SqliteSchema &schema, QVariantList &bindings, QDateTime now)
        : m_schema(schema), m_bindings(bindings), m_now(std::move(now))
    {
    }

    std::optional<QString> predicate(const Predicate &p, const Scope &scope)
    {
        switch (p.kind()) {
        case Predicate::Kind::True:
            return QStringLiteral("1");
        case Predicate::Kind::False:
            return QStringLiteral("0");
        case Predicate::Kind::Not: {
            const auto inner = predicate(*p.subpredicates().first(), scope);
            if (!inner)
                return std::nullopt;
            return QStringLiteral("(NOT %1)").arg(*inner);
        }
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            QStringList parts;
            for (const PredicatePtr &sub : p.subpredicates()) {
                const auto part = predicate(*sub, scope);
                if (!part)
                    return std::nullopt;
                parts.append(*part);
            }
            const QLatin1String glue(p.kind() == Predicate::Kind::And ? " AND " : " OR ");
            return QLatin1Char('(') + parts.join(glue) + QLatin1Char(')');
        }
        case Predicate::Kind::Comparison:
            return comparison(p, scope);
        }
        return std::nullopt;
    }

    // "<to-many>.@min|@max.<to-one>...<attribute>" as one value per row of
    // the scope. A member whose to-one is missing (or names a row that is
    // gone) has no value, as the key path reads nil through it; so has a
    // member of an entity without the attribute.
    std::optional<QString> orderValue(const StoredOrder &order, const QString &scopeAlias)
    {
        const auto first = link(order.toMany, scopeAlias);
        if (!first)
            return std::nullopt;
        QString from = first->from;
        QString alias = first->alias;
        for (const RelationshipDescription *toOne : order.toOnes) {
            const auto l = link(toOne, alias);
            if (!l)
                return std::nullopt;
            from += QStringLiteral(" JOIN %1 ON %2").arg(l->from, l->where);
            alias = l->alias;
        }
        // Entities of one hierarchy keep an attribute of the same name in
        // columns of their own: each row is read in its entity's column.
        QString value;
        if (const AttributeDescription *a = order.attribute) {
            if (!orderable(a))
                return std::nullopt;
            value = QStringLiteral("%1.%2").arg(alias, SqliteSchema::quoted(m_schema.columnName(a)));
        } else {
            QStringList cases;
            for (const auto &[e, a] : order.attributesBelow) {
                if (!orderable(a))
                    return std::nullopt;
                cases.append(QStringLiteral("WHEN %1 THEN %2.%3")
                                 .arg(m_schema.entityCode(e))
                                 .arg(alias, SqliteSchema::quoted(m_schema.columnName(a))));
            }
            if (cases.isEmpty())
                return std::nullopt;
            value = QStringLiteral("CASE %1._ent %2 END").arg(alias, cases.join(QLatin1Char(' ')));
        }
        return QStringLiteral("(SELECT %1(%2) FROM %3 WHERE %4)")
            .arg(order.largest ? QLatin1String("MAX") : QLatin1String("MIN"), value, from, first->where);
    }

private:
    // A stored number or date, which SQL orders as memory does.
    bool orderable(const AttributeDescription *a) const
    {
        return isStoredOrderedValue(a) && !m_schema.columnName(a).isEmpty();
    }

    std::optional<QString> comparison(const Predicate &p, const Scope &scope)
    {
        ExpressionPtr left = p.leftExpression();
        ExpressionPtr right = p.rightExpression();
        Op op = p.operatorType();
        if (left->kind() == Expression::Kind::Constant && p.modifier() == Predicate::Modifier::Direct) {
            // "5 < a" is "a > 5"; "x IN a" and "list CONTAINS a" read the other way round.
            if (op == Op::BeginsWith || op == Op::EndsWith || op == Op::Like || op == Op::Matches ||
                op == Op::Between)
                return std::nullopt;
            std::swap(left, right);
            op = mirrored(op);
        }
        if (right->kind() != Expression::Kind::Constant)
            return std::nullopt;
        // No moment to measure a relative date from: memory judges it, and
        // says why it cannot.
        if (!m_now.isValid() && right->constantHoldsRelativeDates())
            return std::nullopt;
        const QVariant constant = Expression::resolveRelativeDates(right->constantValue(), m_now);
        const ComparisonOptions options = p.options();
        auto test = [&](const Value &v) { return compare(v, op, options, constant); };

        if (left->kind() == Expression::Kind::EvaluatedObject) {
            if (p.modifier() != Predicate::Modifier::Direct)
                return std::nullopt;
            Value self{scope.alias + QLatin1String("._pk"), ValueClass::Object, nullptr,
                       scope.entity->rootEntity(), true};
            return test(self);
        }
        if (left->kind() != Expression::Kind::KeyPath)
            return std::nullopt;
        const QStringList &components = left->keyPath().components();

        qsizetype opIndex = -1;
        for (qsizetype i = 0; i < components.size(); ++i) {
            if (components.at(i).startsWith(QLatin1Char('@'))) {
                opIndex = i;
                break;
            }
        }
        if (opIndex >= 0) {
            if (p.modifier() != Predicate::Modifier::Direct)
                return std::nullopt;
            const auto v = aggregate(components, opIndex, scope);
            if (!v)
                return std::nullopt;
            return test(*v);
        }

        const auto path = resolve(components, scope.entity);
        if (!path)
            return std::nullopt;
        switch (p.modifier()) {
        case Predicate::Modifier::Any:
            return anyExists(*path, 0, scope, test);
        case Predicate::Modifier::All: {
            const auto none = anyExists(*path, 0, scope, [&](const Value &v) -> std::optional<QString> {
                const auto c = test(v);
                if (!c)
                    return std::nullopt;
                return QStringLiteral("(NOT %1)").arg(*c);
            });
            if (!none)
                return std::nullopt;
            return QStringLiteral("(NOT %1)").arg(*none);
        }
        case Predicate::Modifier::Direct:
            break;
        }
        if (path->hasToMany) {
            // A collection CONTAINS x when one of its members equals x.
            if (op != Op::Contains)
                return std::nullopt;
            return anyExists(*path, 0, scope,
                             [&](const Value &v) { return compare(v, Op::EqualTo, options, constant); });
        }
        const auto v = scalar(*path, scope);
        if (!v)
            return std::nullopt;
        return test(*v);
    }

    // ---- key paths

    std::optional<Path> resolve(const QStringList &components, const EntityDescription *entity) const
    {
        Path path;
        for (const QString &name : components) {
            if (path.attribute || name.startsWith(QLatin1Char('@')))
                return std::nullopt;
            const PropertyDescription *property = entity->propertyNamed(name);
            if (!property || property->isTransient())
                return std::nullopt;
            if (property->isAttribute()) {
                const auto *a = static_cast<const AttributeDescription *>(property);
                if (!classOf(a) || m_schema.columnName(a).isEmpty())
                    return std::nullopt;
                path.attribute = a;
                continue;
            }
            const auto *r = static_cast<const RelationshipDescription *>(property);
            path.steps.append(r);
            path.hasToMany = path.hasToMany || r->isToMany();
            entity = r->destinationEntity();
        }
        return path;
    }

    std::optional<Link> link(const RelationshipDescription *r, const QString &outer)
    {
        const EntityDescription *destination = r->destinationEntity();
        const QString table = SqliteSchema::quoted(m_schema.tableName(destination->rootEntity()));
        Link l;
        l.alias = newAlias();
        if (!r->isToMany()) {
            const QString column = m_schema.columnName(r);
            if (column.isEmpty())
                return std::nullopt;
            l.from = QStringLiteral("%1 AS %2").arg(table, l.alias);
            l.inner = l.alias + QLatin1String("._pk");
            l.outer = QStringLiteral("%1.%2").arg(outer, SqliteSchema::quoted(column));
            l.where = QStringLiteral("%1 = %2").arg(l.inner, l.outer);
            return l;
        }
        l.outer = outer + QLatin1String("._pk");
        const QString inverse = m_schema.inverseForeignKeyColumn(r);
        if (!inverse.isEmpty()) {
            l.from = QStringLiteral("%1 AS %2").arg(table, l.alias);
            l.inner = QStringLiteral("%1.%2").arg(l.alias, SqliteSchema::quoted(inverse));
        } else if (const auto join = m_schema.joinTable(r)) {
            const QString j = newAlias();
            l.from = QStringLiteral("%1 AS %2 JOIN %3 AS %4 ON %4._pk = %2.%5")
                         .arg(SqliteSchema::quoted(join->name), j, table, l.alias,
                              SqliteSchema::quoted(join->destinationColumn));
            l.inner = QStringLiteral("%1.%2").arg(j, SqliteSchema::quoted(join->sourceColumn));
        } else {
            return std::nullopt;
        }
        // Entities of one hierarchy share a table and may share a column name.
        l.filter = m_schema.entityCondition(destination, true, l.alias);
        l.where = QStringLiteral("%1 = %2").arg(l.inner, l.outer);
        if (!l.filter.isEmpty())
            l.where += QLatin1String(" AND ") + l.filter;
        return l;
    }

    Value valueAt(const Path &path, const Scope &scope) const
    {
        if (path.attribute) {
            return Value{QStringLiteral("%1.%2").arg(
                             scope.alias, SqliteSchema::quoted(m_schema.columnName(path.attribute))),
                         *classOf(path.attribute), path.attribute, nullptr, true};
        }
        return Value{scope.alias + QLatin1String("._pk"), ValueClass::Object, nullptr,
                     scope.entity->rootEntity(), true};
    }

    // A path of to-one steps as one value; nil where a step is missing.
    std::optional<Value> scalar(const Path &path, const Scope &scope)
    {
        if (path.steps.isEmpty())
            return valueAt(path, scope);
        // The object one to-one away is named by the row's own foreign key:
        // compared as the column, with no lookup of the destination's row
        // for every row read (which made "case IN %@" read the whole table)
        // and with the column's index to use. Only where a deleted
        // destination cannot leave its key behind (an inverse that
        // nullifies, cascades or denies): in memory a to-one whose row is
        // gone answers nil, as the lookup does.
        if (path.steps.size() == 1 && !path.attribute && !path.steps.front()->isToMany()) {
            const RelationshipDescription *toOne = path.steps.front();
            const RelationshipDescription *inverse = toOne->inverseRelationship();
            const QString column = m_schema.columnName(toOne);
            if (inverse && inverse->deleteRule() != DeleteRule::NoAction && !column.isEmpty())
                return Value{QStringLiteral("%1.%2").arg(scope.alias, SqliteSchema::quoted(column)),
                             ValueClass::Object, nullptr, toOne->destinationEntity()->rootEntity(), true};
        }
        QString from, firstWhere, alias;
        const EntityDescription *entity = scope.entity;
        for (const RelationshipDescription *r : path.steps) {
            const auto l = link(r, alias.isEmpty() ? scope.alias : alias);
            if (!l)
                return std::nullopt;
            if (alias.isEmpty()) {
                from = l->from;
                firstWhere = l->where;
            } else {
                from += QStringLiteral(" JOIN %1 ON %2").arg(l->from, l->where);
            }
            alias = l->alias;
            entity = r->destinationEntity();
        }
        Value v = valueAt(path, Scope{entity, alias});
        v.sql = QStringLiteral("(SELECT %1 FROM %2 WHERE %3)").arg(v.sql, from, firstWhere);
        return v;
    }

    // Whether any member the path reaches has a non-nil value that passes
    // `test`: the outer row's key is among the keys of the rows that pass,
    // which the database finds once, rather than once per outer row as a
    // correlated EXISTS would. Nil keys are left out of the list so that a
    // row whose key is missing from it reads false, not unknown, under NOT.
    std::optional<QString> anyExists(const Path &path, qsizetype index, const Scope &scope,
                                     const std::function<std::optional<QString>(const Value &)> &test)
    {
        if (index == path.steps.size()) {
            const Value v = valueAt(path, scope);
            const auto c = test(v);
            if (!c)
                return std::nullopt;
            return QStringLiteral("(%1 IS NOT NULL AND %2)").arg(v.sql, *c);
        }
        const auto first = link(path.steps.at(index), scope.alias);
        if (!first)
            return std::nullopt;
        QString from = first->from;
        QString alias = first->alias;
        const EntityDescription *entity = path.steps.at(index)->destinationEntity();
        qsizetype i = index + 1;
        for (; i < path.steps.size() && !path.steps.at(i)->isToMany(); ++i) {
            const auto l = link(path.steps.at(i), alias);
            if (!l)
                return std::nullopt;
            from += QStringLiteral(" JOIN %1 ON %2").arg(l->from, l->where);
            alias = l->alias;
            entity = path.steps.at(i)->destinationEntity();
        }
        const auto inner = anyExists(path, i, Scope{entity, alias}, test);
        if (!inner)
            return std::nullopt;
        QString where = first->inner + QLatin1String(" IS NOT NULL");
        if (!first->filter.isEmpty())
            where += QLatin1String(" AND ") + first->filter;
        const QString in = QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE %4 AND %5)")
                               .arg(first->outer, first->inner, from, where, *inner);
        // The outer row's key is never nil; its foreign key may be.
        if (path.steps.at(index)->isToMany())
            return in;
        return QStringLiteral("(%1 IS NOT NULL AND %2)").arg(first->outer, in);
    }

    // "<to-many>.@count" and "<to-many>.@sum/@avg/@min/@max.<attribute>".
    std::optional<Value> aggregate(const QStringList &components, qsizetype opIndex, const Scope &scope)
    {
        if (opIndex != 1)
            return std::nullopt;
        const RelationshipDescription *r = scope.entity->relationshipNamed(components.at(0));
        if (!r || !r->isToMany() || r->isTransient())
            return std::nullopt;
        const QString &op = components.at(1);
        const auto l = link(r, scope.alias);
        if (!l)
            return std::nullopt;
        if (op == QLatin1String("@count")) {
            if (components.size() != 2)
                return std::nullopt;
            return Value{QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2)").arg(l->from, l->where),
                         ValueClass::Numeric};
        }
        if (components.size() != 3)
            return std::nullopt;
        const auto path = resolve({components.at(2)}, r->destinationEntity());
        if (!path || !path->attribute)
            return std::nullopt;
        const ValueClass kind = *classOf(path->attribute);
        const QString column =
            QStringLiteral("%1.%2").arg(l->alias, SqliteSchema::quoted(m_schema.columnName(path->attribute)));
        QString function;
        if (op == QLatin1String("@sum") && kind == ValueClass::Numeric)
            function = QStringLiteral("COALESCE(SUM(%1), 0)").arg(column);
        else if (op == QLatin1String("@avg") && kind == ValueClass::Numeric)
            function = QStringLiteral("AVG(%1)").arg(column);
        else if ((op == QLatin1String("@min") || op == QLatin1String("@max")) && kind != ValueClass::String)
            function = QStringLiteral("%1(%2)").arg(op == QLatin1String("@min") ? "MIN" : "MAX", column);
        else
            return std::nullopt;
        Value v{QStringLiteral("(SELECT %1 FROM %2 WHERE %3)").arg(function, l->from, l->where), kind,
                op == QLatin1String("@min") || op == QLatin1String("@max") ? path->attribute : nullptr};
        if (op == QLatin1String("@avg"))
            v.attribute = nullptr;
        return v;
    }

    // ---- comparisons of one value with a constant; always 0 or 1, never NULL

    std::optional<QString> compare(const Value &v, Op op, ComparisonOptions options, const QVariant &c)
    {
        switch (op) {
        case Op::EqualTo:
        case Op::NotEqualTo:
            return compareEquality(v, op == Op::EqualTo, options, c);
        case Op::LessThan:
        case Op::LessThanOrEqualTo:
        case Op::GreaterThan:
        case Op::GreaterThanOrEqualTo:
            return compareOrder(v, op, options, c);
        case Op::Contains:
        case Op::BeginsWith:
        case Op::EndsWith:
        case Op::Like:
        case Op::Matches:
            return compareString(v, op, options, c);
        case Op::In:
            return compareIn(v, options, c);
        case Op::Between:
            return compareBetween(v, options, c);
        }
        return std::nullopt;
    }

    static bool folds(const Value &v, ComparisonOptions options)
    {
        return v.kind == ValueClass::String && options;
    }
    static QString foldArgument(ComparisonOptions options) { return QString::number(options.toInt()); }
    // The value as compared: folded as the options ask for a string.
    static QString folded(const Value &v, ComparisonOptions options)
    {
        return folds(v, options) ? QStringLiteral("lk_fold(%1, %2)").arg(v.sql, foldArgument(options)) : v.sql;
    }

    std::optional<QString> compareEquality(const Value &v, bool equal, ComparisonOptions options, const QVariant &c)
    {
        if (VC::isNil(c))
            return QStringLiteral("(%1 %2)").arg(v.sql, equal ? "IS NULL" : "IS NOT NULL");
        if (!fits(v.kind, c))
            return std::nullopt;
        // "x IS ?" against a value that is not NULL answers as "x = ?"
        // does, but SQLite uses no index for IS, nor one that leaves
        // NULLs out; the added test keeps the answer 0 where x is NULL.
        if (equal && v.column && !folds(v, options))
            return QStringLiteral("(%1 = %2 AND %1 IS NOT NULL)").arg(v.sql, bind(v, c, options));
        return QStringLiteral("(%1 %2 %3)").arg(folded(v, options), equal ? "IS" : "IS NOT", bind(v, c, options));
    }

    std::optional<QString> compareOrder(const Value &v, Op op, ComparisonOptions options, const QVariant &c)
    {
        const char *sign = op == Op::LessThan            ? "<"
                           : op == Op::LessThanOrEqualTo ? "<="
                           : op == Op::GreaterThan       ? ">"
                                                         : ">=";
        if (VC::isNil(c))
            return QStringLiteral("0");
        if (!fits(v.kind, c) || v.kind == ValueClass::Object)
            return std::nullopt;
        if (v.kind == ValueClass::String) {
            return QStringLiteral("COALESCE(lk_compare(%1, %2, %3) %4 0, 0)")
                .arg(v.sql, bind(v, c, {}), foldArgument(options), QLatin1String(sign));
        }
        // As above: an index can serve the comparison, not COALESCE().
        if (v.column)
            return QStringLiteral("(%1 %2 %3 AND %1 IS NOT NULL)").arg(v.sql, QLatin1String(sign), bind(v, c, {}));
        return QStringLiteral("COALESCE(%1 %2 %3, 0)").arg(v.sql, QLatin1String(sign), bind(v, c, {}));
    }

    std::optional<QString> compareString(const Value &v, Op op, ComparisonOptions options, const QVariant &c)
    {
        // A value that is not a string (or nil) never passes a string test.
        if (v.kind != ValueClass::String || !VC::isString(c))
            return QStringLiteral("0");
        const auto test = op == Op::Contains     ? VC::StringTest::Contains
                          : op == Op::BeginsWith ? VC::StringTest::BeginsWith
                          : op == Op::EndsWith   ? VC::StringTest::EndsWith
                          : op == Op::Like       ? VC::StringTest::Like
                                                 : VC::StringTest::Matches;
        return QStringLiteral("lk_strtest(%1, %2, %3, %4)")
            .arg(int(test))
            .arg(v.sql, bind(v, c, {}), foldArgument(options));
    }

    std::optional<QString> compareIn(const Value &v, ComparisonOptions options, const QVariant &c)
    {
        if (VC::isString(c)) {
            if (v.kind != ValueClass::String)
                return std::nullopt;
            return QStringLiteral("lk_strtest(%1, %2, %3, %4)")
                .arg(int(VC::StringTest::Contains))
                .arg(bind(v, c, {}), v.sql, foldArgument(options));
        }
        if (!VC::isCollection(c))
            return std::nullopt;
        QStringList members;
        bool hasNil = false;
        for (const QVariant &m : VC::toList(c)) {
            if (VC::isNil(m)) {
                hasNil = true;
                continue;
            }
            if (!fits(v.kind, m))
                return std::nullopt;
            members.append(bind(v, m, options));
        }
        // Row keys and numbers are never bound as NULL, so "x IN (...)"
        // is NULL only where x is. On a column of the row itself the IN
        // then stays a term of its own, which SQLite answers through the
        // column's index (a long list of objects: by row key) instead of
        // testing every row.
        QString in;
        if (members.isEmpty())
            in = QStringLiteral("0");
        else if (v.column && !folds(v, options) && (v.kind == ValueClass::Object || v.kind == ValueClass::Numeric))
            in = QStringLiteral("(%1 IN (%2) AND %1 IS NOT NULL)").arg(v.sql, members.join(QLatin1String(", ")));
        else
            in = QStringLiteral("COALESCE(%1 IN (%2), 0)").arg(folded(v, options), members.join(QLatin1String(", ")));
        if (hasNil)
            in = QStringLiteral("(%1 IS NULL OR %2)").arg(v.sql, in);
        return in;
    }

    std::optional<QString> compareBetween(const Value &v, ComparisonOptions options, const QVariant &c)
    {
        const QVariantList bounds = VC::toList(c);
        if (!VC::isCollection(c) || bounds.size() != 2 || v.kind == ValueClass::Object)
            return std::nullopt;
        for (const QVariant &b : bounds)
            if (VC::isNil(b) || !fits(v.kind, b))
                return std::nullopt;
        // Parameters are numbered by position: bind in text order.
        const QString low = bind(v, bounds.at(0), {});
        const QString high = bind(v, bounds.at(1), {});
        if (v.kind == ValueClass::String) {
            return QStringLiteral("COALESCE(lk_compare(%1, %2, %4) >= 0 AND lk_compare(%1, %3, %4) <= 0, 0)")
                .arg(v.sql, low, high, foldArgument(options));
        }
        return QStringLiteral("COALESCE(%1 BETWEEN %2 AND %3, 0)").arg(v.sql, low, high);
    }

    // A parameter for a constant, converted as the column stores it.
    QString bind(const Value &v, const QVariant &c, ComparisonOptions options)
    {
        QVariant value;
        switch (v.kind) {
        case ValueClass::Numeric:
            if (c.metaType().id() == QMetaType::Bool)
                value = qlonglong(c.toBool() ? 1 : 0);
            else if (VC::isIntegral(c))
                value = c.toLongLong();
            else
                value = c.toDouble();
            break;
        case ValueClass::String:
            value = VC::foldString(c.toString(), options);
            break;
        case ValueClass::Date:
            value = v.attribute ? SqliteSchema::storageValue(v.attribute, c) : c;
            break;
        case ValueClass::Object:
            value = objectKey(c, v.objectRoot);
            break;
        }
        m_bindings.append(value);
        return QStringLiteral("?");
    }

    // The row key of a saved object of this store and hierarchy; -1, which no
    // row has, for anything else (unsaved, foreign, or not a managed object).
    qlonglong objectKey(const QVariant &c, const EntityDescription *root) const
    {
        const auto *object = dynamic_cast<const ManagedObject *>(objectFromVariant(c));
        if (!object)
            return -1;
        const ObjectID &id = object->objectID();
        const auto *store = dynamic_cast<const SqliteStore *>(id.persistentStore());
        if (id.isNull() || id.isTemporary() || !store || &store->schema() != &m_schema ||
            id.entity()->rootEntity() != root)
            return -1;
        return id.key();
    }

    QString newAlias() { return QStringLiteral("p%1").arg(++m_aliases); }

    const SqliteSchema &m_schema;
    QVariantList &m_bindings;
    QDateTime m_now;
    int m_aliases = 0;
};

} // namespace

bool PredicateSqlTranslator::translate(const Predicate &predicate, const EntityDescription *entity,
                                       const SqliteSchema &schema, const QDateTime &now, QString *condition,
                                       QVariantList *bindings) const
{
    if (predicate.hasVariables())
        return false;
    QVariantList values;
    Builder builder(schema, values, now);
    const auto sql = builder.predicate(predicate, Scope{entity, QStringLiteral("t")});
    if (!sql || sql->isEmpty())
        return false;
    *condition = *sql;
    bindings->append(values);
    return true;
}

bool PredicateSqlTranslator::translateOrderValue(const StoredOrder &order, const SqliteSchema &schema,
                                                 QString *value) const
{
    QVariantList unused;
    Builder builder(schema, unused, QDateTime());
    const auto sql = builder.orderValue(order, QStringLiteral("t"));
    if (!sql || !unused.isEmpty())
        return false;
    *value = *sql;
    return true;
}

bool PredicateSqlTranslator::install(SqliteStore &store)
{
    if (!PredicateSqlFunctions::registerOn(store.database()))
        return false;
    store.setPredicateTranslator(std::make_shared<PredicateSqlTranslator>());
    return true;
}

} // namespace lk
