#pragma once

#include "objectstore/ValueTransformer.h"
#include "objectstore/predicate/Predicate.h"

namespace lk {

// Stores a predicate (a QVariant holding a PredicatePtr) as its format text,
// so that a smart case's query survives saving and syncing in a form any
// version can read; relative-date constants keep their relativeDate(...)
// spelling. Forward answers the text as a QString, reverse reads a QString
// or UTF-8 data back. Stored text that does not parse reads back as that
// text (a QString value, logged) and is written back unchanged, so that an
// unreadable query is kept, never lost; anything else either direction
// cannot read gives a null value. Registered under its class name.
class LKPredicateToStringValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKPredicateToStringValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The predicate a value holds, or null.
    static PredicatePtr predicateFromValue(const QVariant &value);
    static QVariant valueWithPredicate(const PredicatePtr &predicate);
    // The stored text a value keeps because it does not parse; empty for a
    // predicate or nothing.
    static QString unreadableText(const QVariant &value);
};

} // namespace lk
