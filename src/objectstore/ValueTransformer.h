#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace lk {

// Converts values one way and, when it allows, back. Transformers are
// registered by name in one process-wide table, where the last registration
// under a name wins; a transformable attribute that names a transformer is
// stored as its forward output and read back through its reverse.
class ValueTransformer
{
public:
    virtual ~ValueTransformer() = default;

    virtual QVariant transformedValue(const QVariant &value) const = 0;
    virtual bool allowsReverseTransformation() const { return true; }
    virtual QVariant reverseTransformedValue(const QVariant &value) const
    {
        Q_UNUSED(value);
        return {};
    }

    // A null transformer removes the name.
    static void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString &name);
    static std::shared_ptr<const ValueTransformer> valueTransformerForName(const QString &name);
    // Changes with every registration or removal: a reader that keeps the
    // transformers it looked up asks again once this has moved.
    static quint64 registrationCount();
};

} // namespace lk
