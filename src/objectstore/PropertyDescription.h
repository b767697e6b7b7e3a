#pragma once

#include <QString>
#include <QVariantMap>

namespace lk {

class EntityDescription;

// What attributes and relationships share: a name, the entity that declares
// it, optionality, transience and the per-property user info that the
// copying code reads. Every property has a slot: its index among the
// attributes (or relationships) of the declaring entity, which stays the same
// in every sub-entity because inherited properties come first.
class PropertyDescription
{
public:
    enum class Kind { Attribute, Relationship };

    virtual ~PropertyDescription() = default;
    PropertyDescription(const PropertyDescription &) = delete;
    PropertyDescription &operator=(const PropertyDescription &) = delete;

    Kind kind() const { return m_kind; }
    bool isAttribute() const { return m_kind == Kind::Attribute; }
    bool isRelationship() const { return m_kind == Kind::Relationship; }

    const QString &name() const { return m_name; }
    // The entity that declares the property (sub-entities inherit it).
    const EntityDescription *entity() const { return m_entity; }
    bool isOptional() const { return m_optional; }
    bool isTransient() const { return m_transient; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    int slot() const { return m_slot; }

protected:
    explicit PropertyDescription(Kind kind) : m_kind(kind) {}

private:
    friend class ManagedObjectModel;
    friend class ModelLoader;

    Kind m_kind;
    QString m_name;
    const EntityDescription *m_entity = nullptr;
    bool m_optional = true;
    bool m_transient = false;
    QVariantMap m_userInfo;
    int m_slot = -1;
};

} // namespace lk
