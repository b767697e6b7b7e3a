/*
 * Turns a QVariant of whatever type into a number, with 0 for null or unreadable values. The
 * integer reader picks its route by the stored type; the double reader leaves the conversion to
 * QVariant.
 */
#include "model/transformers/TransformerValues.h"

#include <cmath>
#include <limits>

namespace lk {

qint64 transformerIntegerValue(const QVariant &value)
{
    if (value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Drops the fraction toward zero, so -2.7 gives -2. NaN passes through and is caught
        // before the range tests, where its comparisons would all be false.
        const double d = std::trunc(value.toDouble());
        if (std::isnan(d))
            return 0;
        // 2^63 is exactly representable; anything at or beyond it saturates.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        // Strictly less, because -2^63 itself fits in a qint64.
        if (d < -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::ULongLong:
        return qint64(value.toULongLong()); // two's complement, as the stored bits
    default: {
        bool ok = false;
        const qint64 i = value.toLongLong(&ok);
        return ok ? i : 0;
    }
    }
}

double transformerDoubleValue(const QVariant &value)
{
    if (value.isNull())
        return 0.0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : 0.0;
}

} // namespace lk
