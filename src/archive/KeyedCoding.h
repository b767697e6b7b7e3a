#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace lk {

class KeyedArchiver;

// An object of our own that can be written into a keyed archive. Reading
// one back is the job of the factory registered for its class name in an
// ArchiveClassRegistry: only registered classes are ever made from an archive.
// Such objects travel inside a QVariant as std::shared_ptr<KeyedCoding> (see
// codingVariant); an archive keeps identity, so one object encoded twice is
// written once and decoded back as one shared object.
class KeyedCoding
{
public:
    virtual ~KeyedCoding() = default;

    // The name written as "$classname" and looked up in the registry.
    virtual QString classNameForArchiver() const = 0;
    // The superclasses between this class and "NSObject", nearest first;
    // written into the class description's "$classes" chain.
    virtual QStringList superclassNamesForArchiver() const { return {}; }
    virtual void encodeWithCoder(KeyedArchiver &coder) const = 0;
};

using KeyedCodingPtr = std::shared_ptr<KeyedCoding>;

} // namespace lk

Q_DECLARE_METATYPE(lk::KeyedCodingPtr)

namespace lk {

inline QVariant codingVariant(KeyedCodingPtr object)
{
    return QVariant::fromValue(std::move(object));
}

// The object a variant carries, or null when it carries none or one of
// another class.
template <class T = KeyedCoding> std::shared_ptr<T> codingFromVariant(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<KeyedCodingPtr>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<KeyedCodingPtr>());
}

} // namespace lk
