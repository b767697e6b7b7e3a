#pragma once

#include <QVariant>

namespace lk {

// How the transformers read a number out of whatever a binding or a stored
// attribute hands them. A null value counts as 0.

// Integers as they stand, booleans as 0 or 1, floating-point values
// truncated toward zero (NaN as 0, out of range saturated), anything else as
// QVariant converts it (0 when it cannot).
qint64 transformerIntegerValue(const QVariant &value);

// The value as a double; 0 when it cannot be read as one.
double transformerDoubleValue(const QVariant &value);

} // namespace lk
