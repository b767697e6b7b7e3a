#pragma once

#include "objectstore/ManagedObjectModel.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

namespace lk {

class Predicate;
struct StoredOrder;

// How a model maps onto SQLite tables:
// - one table per entity hierarchy, named after the root entity, with the
//   columns "_pk" (INTEGER PRIMARY KEY), "_ent" (the entity code), "_ver"
//   (row version, for optimistic locking) and one column per stored
//   attribute and to-one relationship of every entity of the hierarchy;
// - a to-one relationship is a column holding the target's "_pk", indexed;
// - a to-many relationship whose inverse is to-one is read through that
//   inverse's column; every other to-many (many-to-many, or without
//   inverse) has a join table (src, dst) shared by both sides of a pair;
// - dates are REAL seconds since 2001-01-01 UTC, booleans 0/1, binary BLOB
//   (TEXT naming a file when kept outside), transformable BLOB.
// Predicate translation uses this mapping to build SQL over a table
// aliased "t".
class SqliteSchema
{
public:
    static const QString KeyColumn;     // "_pk"
    static const QString EntityColumn;  // "_ent"
    static const QString VersionColumn; // "_ver"

    struct JoinTable
    {
        QString name;
        QString sourceColumn;      // holds the key of the relationship's owner
        QString destinationColumn; // holds the key of the member
    };

    // Entity codes by entity; missing entities get index() + 1.
    SqliteSchema(const ManagedObjectModel &model, QHash<QString, int> entityCodes = {});

    const ManagedObjectModel &model() const { return m_model; }

    QString tableName(const EntityDescription *entity) const;
    // The column of a stored attribute or to-one relationship; empty for
    // transient properties and to-many relationships.
    QString columnName(const PropertyDescription *property) const;
    // The join table of a to-many relationship that has one.
    std::optional<JoinTable> joinTable(const RelationshipDescription *relationship) const;
    // For a to-many read through its inverse: the inverse's column in the
    // destination table.
    QString inverseForeignKeyColumn(const RelationshipDescription *relationship) const;

    int entityCode(const EntityDescription *entity) const { return m_codes.value(entity, 0); }
    const EntityDescription *entityForCode(int code) const { return m_byCode.value(code); }
    // "_ent IN (2,3)" (codes are numbers of our own), or empty when every row
    // of the table qualifies.
    QString entityCondition(const EntityDescription *entity, bool includesSubentities,
                            const QString &tableAlias = {}) const;

    // Every column of a hierarchy table after the three system columns, in
    // SELECT order.
    const std::vector<const PropertyDescription *> &storedProperties(const EntityDescription *root) const;
    // The value as it is bound for a column of this attribute (dates as
    // REAL seconds, booleans as integers).
    static QVariant storageValue(const AttributeDescription *attribute, const QVariant &value);

    QStringList createStatements() const;
    static QString quoted(const QString &identifier);

private:
    const ManagedObjectModel &m_model;
    QHash<const EntityDescription *, int> m_codes;
    QHash<int, const EntityDescription *> m_byCode;
    QHash<const PropertyDescription *, QString> m_columns;
    QHash<const EntityDescription *, std::vector<const PropertyDescription *>> m_stored;
    QHash<const RelationshipDescription *, JoinTable> m_joins;
};

// Turns a predicate into an SQL condition over the hierarchy table of an
// entity, aliased "t", with its parameter values. Installed on SQLite stores
// by the predicate layer; fetches fall back to evaluation in memory for what
// it does not translate. `now` is the moment relative dates stand for: the
// fetching context's, so that the rows the store selects and the objects
// judged in memory are judged at one moment.
class SqlPredicateTranslator
{
public:
    virtual ~SqlPredicateTranslator() = default;
    virtual bool translate(const Predicate &predicate, const EntityDescription *entity,
                           const SqliteSchema &schema, const QDateTime &now, QString *condition,
                           QVariantList *bindings) const = 0;
    // The value of a stored order (StoreSortKey::storedOrder) for each row
    // of the table read (aliased "t"), as an SQL expression: exactly what
    // the key path reads in memory for rows without unsaved changes. False
    // where the translator cannot say.
    virtual bool translateOrderValue(const StoredOrder &order, const SqliteSchema &schema,
                                     QString *value) const
    {
        (void)order;
        (void)schema;
        (void)value;
        return false;
    }
};

} // namespace lk
