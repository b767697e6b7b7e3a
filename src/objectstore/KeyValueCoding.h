#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace lk {

// Anything whose properties can be read by name: managed objects, and the
// plain value objects that predicates, sort descriptors and key paths are
// evaluated against. An object travels inside a QVariant as a
// KeyValueCoding pointer (see objectVariant); a to-many value is a
// QVariantList of such variants, in no particular order.
class KeyValueCoding
{
public:
    virtual ~KeyValueCoding() = default;

    // The value of one property, or an invalid QVariant when it has none.
    virtual QVariant valueForKey(const QString &key) const = 0;
};

inline QVariant objectVariant(const KeyValueCoding *object)
{
    return QVariant::fromValue(const_cast<KeyValueCoding *>(object));
}

} // namespace lk

Q_DECLARE_METATYPE(lk::KeyValueCoding *)

namespace lk {

// The object a variant carries, or null when it carries none.
inline KeyValueCoding *objectFromVariant(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<KeyValueCoding *>())
        return nullptr;
    return value.value<KeyValueCoding *>();
}

} // namespace lk
