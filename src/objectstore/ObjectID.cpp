/*
 * Builds the text forms of an object id; a null id gives an empty string.
 */
#include "objectstore/ObjectID.h"

#include "objectstore/PersistentStore.h"

namespace lk {

QString ObjectID::uriPath() const
{
    if (!m_entity)
        return {};
    // key() drops the sign, so a temporary id held as -7 ends in "t7".
    return QStringLiteral("/%1/%2%3").arg(m_entity->name(), isTemporary() ? QStringLiteral("t") : QStringLiteral("p"),
                                          QString::number(key()));
}

QString ObjectID::uriRepresentation() const
{
    if (!m_entity)
        return {};
    return QStringLiteral("x-lkstore://%1%2").arg(m_store ? m_store->identifier() : QString(), uriPath());
}

} // namespace lk
