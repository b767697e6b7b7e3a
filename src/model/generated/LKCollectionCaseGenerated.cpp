// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKCollectionCaseGenerated.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKCollectionCase::EntityName = QStringLiteral("LKCollectionCase");
const QString LKCollectionCase::CasesKey = QStringLiteral("cases");

QList<lk::LKCase *> LKCollectionCase::cases() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(CasesKey));
    QList<lk::LKCase *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKCase *>(member))
            result.append(typed);
    return result;
}

void LKCollectionCase::setCases(const QList<lk::LKCase *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKCase *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(CasesKey), members);
}

void LKCollectionCase::addCasesObject(lk::LKCase *value)
{
    addToMany(entity()->relationshipNamed(CasesKey), value);
}

void LKCollectionCase::removeCasesObject(lk::LKCase *value)
{
    removeFromToMany(entity()->relationshipNamed(CasesKey), value);
}

void LKCollectionCase::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKCollectionCase>(EntityName);
}

} // namespace lk::generated
