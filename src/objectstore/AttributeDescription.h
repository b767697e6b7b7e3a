#pragma once

#include "objectstore/PropertyDescription.h"

#include <QVariant>

namespace lk {

enum class AttributeType { String, Int16, Int32, Int64, Double, Float, Bool, Date, Binary, Transformable };

class AttributeDescription : public PropertyDescription
{
public:
    AttributeDescription() : PropertyDescription(Kind::Attribute) {}

    AttributeType type() const { return m_type; }
    // Already in the attribute's canonical value type (see canonicalValue).
    const QVariant &defaultValue() const { return m_defaultValue; }
    bool allowsExternalBinaryDataStorage() const { return m_externalStorage; }
    // Empty when none is named.
    const QString &valueTransformerName() const { return m_transformerName; }
    bool isIndexed() const { return m_indexed; }

    // The value converted to the type the attribute keeps (int for the 16 and
    // 32 bit types, qint64, double, float, bool, QString, QDateTime in UTC,
    // QByteArray; transformable values are kept as given). An invalid
    // QVariant stays invalid; a value that cannot be converted gives an
    // invalid QVariant and sets ok to false.
    QVariant canonicalValue(const QVariant &value, bool *ok = nullptr) const;

    static QString typeName(AttributeType type);

private:
    friend class ModelLoader;

    AttributeType m_type = AttributeType::String;
    QVariant m_defaultValue;
    bool m_externalStorage = false;
    QString m_transformerName;
    bool m_indexed = false;
};

} // namespace lk
