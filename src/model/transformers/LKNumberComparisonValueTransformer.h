/*
 * Compares integers with a fixed N through one shared conversion and a test per subclass. The base
 * class's transformedValue handles null and reads the integer, then calls matches(), which each of
 * the three subclasses answers with a single signed comparison against integer().
 */
#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// Compares a number's integer value with a fixed N and answers a boolean
// QVariant (null for null). One way only. Registered with N = 0 ... 7 under
// "LKNumberEqualsZeroValueTransformer", "LKNumberNotEqualZeroValueTransformer",
// "LKNumberGreaterThanZeroValueTransformer" ... "...SevenValueTransformer".
class LKNumberComparisonValueTransformer : public ValueTransformer
{
public:
    qint64 integer() const { return m_integer; }

    // Final, so that a subclass can vary the comparison but not the null handling.
    QVariant transformedValue(const QVariant &value) const final;
    bool allowsReverseTransformation() const override { return false; }

protected:
    explicit LKNumberComparisonValueTransformer(qint64 integer) : m_integer(integer) {}
    // Receives the integer already truncated: 2.9 arrives as 2 and so is not greater than 2. Null
    // never gets here.
    virtual bool matches(qint64 value) const = 0;

private:
    const qint64 m_integer;
};

class LKNumberEqualsValueTransformer : public LKNumberComparisonValueTransformer
{
public:
    explicit LKNumberEqualsValueTransformer(qint64 integer) : LKNumberComparisonValueTransformer(integer) {}

protected:
    bool matches(qint64 value) const override { return value == integer(); }
};

class LKNumberNotEqualValueTransformer : public LKNumberComparisonValueTransformer
{
public:
    explicit LKNumberNotEqualValueTransformer(qint64 integer) : LKNumberComparisonValueTransformer(integer) {}

protected:
    bool matches(qint64 value) const override { return value != integer(); }
};

class LKNumberGreaterThanValueTransformer : public LKNumberComparisonValueTransformer
{
public:
    explicit LKNumberGreaterThanValueTransformer(qint64 integer) : LKNumberComparisonValueTransformer(integer) {}

protected:
    bool matches(qint64 value) const override { return value > integer(); }
};

} // namespace lk
