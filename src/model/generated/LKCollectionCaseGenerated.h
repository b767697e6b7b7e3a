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
class LKCase;

namespace generated {

class LKCollectionCase : public lk::LKCase
{
public:
    explicit LKCollectionCase(const EntityDescription *entity) : lk::LKCase(entity) {}

    static const QString EntityName;
    static const QString CasesKey;

    // In no particular order.
    QList<lk::LKCase *> cases() const;
    void setCases(const QList<lk::LKCase *> &value);
    void addCasesObject(lk::LKCase *value);
    void removeCasesObject(lk::LKCase *value);

    // Registers lk::LKCollectionCase with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
