#pragma once

#include "objectstore/ValueTransformer.h"
#include "objectstore/predicate/Predicate.h"

namespace lk {

// Stores a predicate (a QVariant holding a PredicatePtr) as its format text,
// so that a smart case's query survives saving and syncing in a form any
// version can read; relative-date constants keep their relativeDate(...)
// spelling. Forward answers the text as a QString, reverse reads a QString
// or UTF-8 data back. Either direction answers a null value for anything it
// cannot read (reverse logs the parse error). Registered under its class name.
class LKPredicateToStringValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKPredicateToStringValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The predicate a value holds, or null.
    static PredicatePtr predicateFromValue(const QVariant &value);
    static QVariant valueWithPredicate(const PredicatePtr &predicate);
};

} // namespace lk
