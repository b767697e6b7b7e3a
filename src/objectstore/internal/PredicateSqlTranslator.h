#pragma once

#include "objectstore/internal/SqliteSchema.h"

#include <QDateTime>


namespace lk {

class SqliteStore;

// Translates predicates into SQL conditions over an entity's hierarchy
// table (aliased "t") with bound parameters only: no value of a predicate
// ever becomes SQL text.
//
// A translation is exact or refused: when translate() answers true, the
// condition selects precisely the rows whose objects the predicate accepts
// in memory (for rows without unsaved changes), so a store may count with
// it and a fetch need not test its rows again. Refused (false) are key paths
// through properties the schema does not store (transient, derived, binary
// and transformable values, sub-entity properties), variables left in the
// predicate, comparisons of a key path with another key path, values of a
// kind the attribute never holds, and collection operators other than
// "<to-many>.@count" and "<to-many>.@sum/@avg/@min/@max.<attribute>". The
// fetch then evaluates in memory.
//
// What translates:
// - attributes of the entity, to-one chains (scalar subqueries; a reference
//   to a row that is gone reads as nil, as in memory);
// - ANY / ALL / NONE over to-one and to-many paths of any length as
//   EXISTS / NOT EXISTS, with members whose value is nil left out;
// - "to-many CONTAINS x" and "x IN string" in their memory meanings;
// - objects (managed objects of this store) by row key; SELF;
// - string options and string operators through the functions of
//   PredicateSqlFunctions, which run the in-memory code;
// - relative dates, resolved at the `now` the fetch gives (a predicate
//   holding one is refused without a valid `now`: the translator has no
//   clock of its own).
class PredicateSqlTranslator : public SqlPredicateTranslator
{
public:
    bool translate(const Predicate &predicate, const EntityDescription *entity, const SqliteSchema &schema,
                   const QDateTime &now, QString *condition, QVariantList *bindings) const override;
    // "<to-many>.@min|@max.<to-one>...<attribute>": the smallest or largest
    // value of the members' attribute (reached through the to-ones), NULL
    // when none has one. The attribute may belong to entities below the
    // last one; members of the others have no value, as in memory.
    bool translateOrderValue(const StoredOrder &order, const SqliteSchema &schema,
                             QString *value) const override;

    // Registers the SQL functions on the store's connection and makes this
    // translator the store's. False when the functions could not be registered.
    static bool install(SqliteStore &store);
};

} // namespace lk
