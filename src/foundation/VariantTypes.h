#pragma once

#include <QMetaType>

namespace lk::variant {

// Qt puts integers into a QVariant under many meta types (int, long, short,
// char, each signed or not). Every layer that turns variants into a file or
// database format must treat them alike, so the lists live here once.

// Any integer meta type; booleans are not integers here.
inline bool isIntegerType(int metaTypeId)
{
    switch (metaTypeId) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

inline bool isUnsignedIntegerType(int metaTypeId)
{
    return metaTypeId == QMetaType::UInt || metaTypeId == QMetaType::ULongLong ||
           metaTypeId == QMetaType::UShort || metaTypeId == QMetaType::ULong || metaTypeId == QMetaType::UChar;
}

inline bool isFloatingType(int metaTypeId)
{
    return metaTypeId == QMetaType::Double || metaTypeId == QMetaType::Float;
}

} // namespace lk::variant
