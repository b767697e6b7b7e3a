// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKCase.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;

namespace generated {

class LKSmartCase : public lk::LKCase
{
public:
    explicit LKSmartCase(const EntityDescription *entity) : lk::LKCase(entity) {}

    static const QString EntityName;
    static const QString PredicateKey;
    static const QString SortDescriptorsKey;

    QVariant predicate() const;
    void setPredicate(const QVariant &value);
    QVariant sortDescriptors() const;
    void setSortDescriptors(const QVariant &value);

    // Registers lk::LKSmartCase with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
