// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKCollectionCaseGenerated.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKCollectionCase::EntityName = QStringLiteral("LKCollectionCase");
const QString LKCollectionCase::CasesKey = QStringLiteral("cases");

QList<lk::LKCase *> LKCollectionCase::cases() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), CasesKey));
    QList<lk::LKCase *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKCase>(member))
            result.append(typed);
    return result;
}

void LKCollectionCase::setCases(const QList<lk::LKCase *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKCase *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), CasesKey), members);
}

void LKCollectionCase::addCasesObject(lk::LKCase *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), CasesKey), value);
}

void LKCollectionCase::removeCasesObject(lk::LKCase *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), CasesKey), value);
}

void LKCollectionCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCollectionCase>(EntityName);
}

} // namespace lk::generated
